/*
 * Gives a save two interchangeable destinations and the words to show it. SaveRunner executes
 * statements and pending batches on the server, while SaveRecorder collects both as statements in
 * call order, which the describe functions turn into display text.
 */
#include "savestatements.h"

#include "platform/core/tsql.h"

#include "platform/data/tablewriter.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"

SaveSink::~SaveSink() = default;

void SaveRunner::run(const SaveStatement &statement)
{
    m_connection->Execute(statement.sql, statement.params);
}

void SaveRunner::applyPending(TADOQuery *dataSet)
{
    dataSet->UpdateBatch(TAffectRecords::arAll);
}

void SaveRecorder::applyPending(TADOQuery *dataSet)
{
    for (const Data::PlannedWrite &write : dataSet->PendingStatements())
        m_statements.append({SaveStatement::Kind::CatalogueWrite, write.sql, write.params});
}

QString describeStatement(const SaveStatement &statement)
{
    switch (statement.kind) {
    case SaveStatement::Kind::CreateTrigger:
        return QStringLiteral("创建触发器");
    case SaveStatement::Kind::DropTrigger:
        return QStringLiteral("删除触发器");
    case SaveStatement::Kind::CatalogueWrite:
        break;
    }
    // The text up to the first space decides, in any letter case: "INSERT into t" gives insert. A
    // leading space gives an empty verb and the general answer.
    const QString verb = statement.sql.section(u' ', 0, 0).toLower();
    if (verb == u"insert")
        return QStringLiteral("新增记录");
    if (verb == u"update")
        return QStringLiteral("修改记录");
    if (verb == u"delete")
        return QStringLiteral("删除记录");
    return QStringLiteral("执行语句");
}

QString describeValue(const QVariant &value)
{
    // Tested first, since an invalid variant would otherwise end as a quoted empty text.
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return Tsql::literal(value.toString());
    }
}
