#include "delivery.h"
#include "platform/core/tsql.h"

#include "agenttables.h"
#include "keycondition.h"
#include "sqltext.h"

#include "platform/core/exception.h"
#include "platform/data/provider.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Sync {

namespace {

QString pendingKey(const QString &table, const QString &canonicalKey)
{
    return table.toLower() + u'\n' + canonicalKey;
}

QString rowJson(const QStringList &columns, const QVariantList &values)
{
    QJsonObject object;
    for (qsizetype i = 0; i < columns.size(); ++i)
        object.insert(columns.at(i), QJsonValue::fromVariant(values.at(i)));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Site rank for conflicts: headquarters first, then branches by code.
QString rank(const QString &code, const QString &hqCode)
{
    return code == hqCode ? QString() : u'~' + code;
}

} // namespace

Delivery::Delivery(const Link &link, Data::Provider &source, Data::Provider &target, const QString &hqCode,
                   DeliveryOptions options)
    : m_link(link), m_source(source), m_target(target), m_hqCode(hqCode), m_options(std::move(options))
{
}

Delivery::~Delivery() = default;

LinkReport Delivery::run()
{
    qint64 last = AgentTables::lastApplied(m_target, m_link.source);
    for (;;) {
        const QList<Change> batch = readBatch(last);
        if (batch.isEmpty())
            break;
        if (m_options.dryRun) {
            for (const Change &c : batch)
                plan(c);
        } else {
            Data::AtomicScope transaction(m_target);
            m_pending = pendingAtTarget();
            m_lost.clear();
            for (const Change &c : batch)
                apply(c);
            AgentTables::setLastApplied(m_target, m_link.source, batch.last().id);
            transaction.commit();
        }
        last = batch.last().id;
    }
    m_report.lastId = last;
    return m_report;
}

QList<Delivery::Change> Delivery::readBatch(qint64 after)
{
    const ResultSet rows = m_source
                               .execute(QStringLiteral("select top %1 id, tablename, operation, keywhere, change_time "
                                                       "from sys_change where id > ? order by id")
                                            .arg(m_options.batchSize),
                                        {after})
                               .resultSets.value(0);
    QList<Change> batch;
    batch.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        batch.append({rows.value(r, 0).toLongLong(), rows.value(r, 1).toString().trimmed(),
                      rows.value(r, 2).toString().trimmed().toUpper(), rows.value(r, 3).toString(),
                      rows.value(r, 4).toDateTime()});
    }
    return batch;
}

void Delivery::plan(const Change &change)
{
    if (!m_link.table(change.table))
        return;
    ++m_report.changes;
    m_report.planned << QStringLiteral("%1 -> %2 #%3 %4 %5 %6")
                            .arg(m_link.source, m_link.target)
                            .arg(change.id)
                            .arg(change.table, change.operation, change.key.trimmed());
}

void Delivery::apply(const Change &change)
{
    const PublishedTable *table = m_link.table(change.table);
    if (!table)
        return;
    ++m_report.changes;
    TableCounts &counts = m_report.tables[table->name];
    KeyCondition key;
    try {
        key = parseKeyCondition(change.key, table->keys);
    } catch (const Exception &e) {
        // Nothing is dropped without a record: the change stays in the
        // conflict table with the reason as its source version.
        AgentTables::recordConflict(m_target, {m_link.source, m_link.target, table->name, change.key.left(2000),
                                               change.operation, e.Message(), {}, m_link.target, change.time});
        ++counts.refused;
        return;
    }
    const QString where = key.whereClause();
    const std::optional<Row> row = readRow(m_source, *table, where, key.values, true);
    const bool present = row && row->inCondition;
    if (table->twoWay() && !resolveConflict(change, *table, where, key.values, row)) {
        ++counts.conflicts;
        return;
    }
    if (change.operation == QLatin1String("D") ? present : !row) {
        ++counts.superseded; // a later change of the same row follows
    } else if (present) {
        write(*table, *row, where, key.values);
        ++counts.written;
    } else {
        m_target.execute(QStringLiteral("delete from %1 where %2").arg(Tsql::bracketed(table->name), where), key.values);
        ++counts.deleted;
    }
    if (m_options.afterChange)
        m_options.afterChange(change.id);
}

std::optional<Delivery::Row> Delivery::readRow(Data::Provider &db, const PublishedTable &table, const QString &where,
                                               const QVariantList &key, bool withCondition)
{
    const bool filtered = withCondition && !table.condition.isEmpty();
    if (filtered)
        checkRowCondition(table.name, table.condition);
    const QString flag = filtered ? QStringLiteral(", case when (%1) then 1 else 0 end").arg(table.condition) : QString();
    const ResultSet rows = db.execute(QStringLiteral("select *%1 from %2 where %3").arg(flag, Tsql::bracketed(table.name), where),
                                      key)
                               .resultSets.value(0);
    if (rows.rowCount() == 0)
        return std::nullopt;
    Row row;
    const int columns = rows.columnCount() - (filtered ? 1 : 0);
    for (int c = 0; c < columns; ++c) {
        row.columns << rows.columns.at(c).name;
        row.values << rows.value(0, c);
    }
    row.inCondition = !filtered || rows.value(0, columns).toInt() == 1;
    return row;
}

void Delivery::write(const PublishedTable &table, const Row &row, const QString &where, const QVariantList &key)
{
    QStringList assignments;
    QVariantList values;
    for (qsizetype c = 0; c < row.columns.size(); ++c) {
        if (table.keys.contains(row.columns.at(c), Qt::CaseInsensitive))
            continue;
        assignments << Tsql::bracketed(row.columns.at(c)) + QLatin1String(" = ?");
        values << row.values.at(c);
    }
    const QString name = Tsql::bracketed(table.name);
    if (!assignments.isEmpty()) {
        const BatchResult updated = m_target.execute(
            QStringLiteral("update %1 set %2 where %3").arg(name, assignments.join(QLatin1String(", ")), where),
            values + key);
        if (updated.rowsAffected > 0)
            return;
    } else if (m_target.execute(QStringLiteral("select 1 from %1 where %2").arg(name, where), key).resultSets.value(0).rowCount()) {
        return;
    }
    QStringList names;
    for (const QString &c : row.columns)
        names << Tsql::bracketed(c);
    const QString markers = QStringLiteral("?, ").repeated(row.columns.size()).chopped(2);
    m_target.execute(QStringLiteral("insert into %1 (%2) values (%3)").arg(name, names.join(QLatin1String(", ")), markers),
                     row.values);
}

bool Delivery::sourceOutranksTarget() const
{
    return rank(m_link.source, m_hqCode) < rank(m_link.target, m_hqCode);
}

// The same row changed at the target since the target's last delivery to
// the source: the higher-ranked site's version stays, and both versions go
// into the target's conflict table. Returns whether the source's change
// is to be applied.
bool Delivery::resolveConflict(const Change &change, const PublishedTable &table, const QString &where,
                               const QVariantList &key, const std::optional<Row> &sourceRow)
{
    const QString id = pendingKey(table.name, parseKeyCondition(change.key, table.keys).canonical());
    if (m_lost.contains(id))
        return false;
    if (!m_pending.remove(id))
        return true;
    const std::optional<Row> targetRow = readRow(m_target, table, where, key, false);
    const bool sourceWins = sourceOutranksTarget();
    AgentTables::recordConflict(
        m_target, {m_link.source, m_link.target, table.name, change.key.left(2000), change.operation,
                   sourceRow ? rowJson(sourceRow->columns, sourceRow->values) : QString(),
                   targetRow ? rowJson(targetRow->columns, targetRow->values) : QString(),
                   sourceWins ? m_link.source : m_link.target, change.time});
    if (sourceWins)
        return true;
    m_lost.insert(id);
    return false;
}

// Keys of the two-way tables that changed at the target after the last
// change that the source has from the target.
QSet<QString> Delivery::pendingAtTarget()
{
    QSet<QString> pending;
    bool twoWay = false;
    for (const PublishedTable &t : m_link.tables)
        twoWay = twoWay || t.twoWay();
    if (!twoWay)
        return pending;
    const qint64 delivered = AgentTables::lastApplied(m_source, m_link.target);
    const ResultSet rows = m_target.execute(QStringLiteral("select tablename, keywhere from sys_change where id > ?"),
                                            {delivered})
                               .resultSets.value(0);
    for (int r = 0; r < rows.rowCount(); ++r) {
        const PublishedTable *table = m_link.table(rows.value(r, 0).toString().trimmed());
        if (!table || !table->twoWay())
            continue;
        try {
            pending.insert(pendingKey(table->name, parseKeyCondition(rows.value(r, 1).toString(), table->keys).canonical()));
        } catch (const Exception &) {
            // Refused when it is delivered the other way.
        }
    }
    return pending;
}

} // namespace Sync
