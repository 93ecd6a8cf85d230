/*
 * Finds where the installed triggers and the published tables disagree. checkTriggerDrift reads
 * the published tables and passes them to compareTriggers, which loads all triggers and all
 * columns in one query each and does the rest in memory. Names are matched through Sql::nameKey on
 * both sides, while the results keep a readable spelling. Cancellation is looked at between the
 * queries and yields an empty list.
 */
#include "triggerdrift.h"

#include "triggerstatements.h"

#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tfield.h"
#include "platform/core/sqlnames.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

// The caller owns the open query, which must not outlive its use of the connection.
std::unique_ptr<TADOQuery> openQuery(TADOConnection *connection, const QString &sql)
{
    auto q = std::make_unique<TADOQuery>();
    q->SetConnection(connection);
    q->SQL().Add(sql);
    q->Open();
    return q;
}

QString text(TADOQuery *q, const char *name)
{
    return q->FieldByName(QString::fromLatin1(name))->AsString();
}

// A table counts when both its own enabled flag and its group's status are 1. The key list is read
// from the column named isnullable, which fills the third member, keys.
QList<PublishedTrigger> publishedTables(TADOConnection *connection)
{
    auto q = openQuery(connection, QStringLiteral(
        "select t.tablename, t.group_no, t.isnullable from pub_table t "
        "inner join pub_group g on g.group_no=t.group_no where g.status=1 and t.enabled=1"));
    QList<PublishedTrigger> tables;
    for (q->First(); !q->Eof(); q->Next())
        tables.append({text(q.get(), "tablename"), text(q.get(), "group_no"), text(q.get(), "isnullable")});
    return tables;
}

// Installed capture triggers by the table name their own name gives.
QHash<QString, QString> installedTriggers(TADOConnection *connection)
{
    auto q = openQuery(connection, QStringLiteral("select name from sysobjects where xtype='TR'"));
    QHash<QString, QString> triggers;
    for (q->First(); !q->Eof(); q->Next()) {
        const QString name = text(q.get(), "name");
        // The prefix is matched in any case and cut off: TR_Item is stored under the key of Item,
        // with Item as the value shown for an orphan. Triggers with other names are ignored.
        if (name.startsWith(u"tr_", Qt::CaseInsensitive))
            triggers.insert(Sql::nameKey(name.mid(3)), name.mid(3));
    }
    return triggers;
}

// The columns of every user table, by table: one query for the whole
// check, whatever the number of published tables.
using ColumnsByTable = QHash<QString, QSet<QString>>;

ColumnsByTable userTableColumns(TADOConnection *connection)
{
    auto q = openQuery(connection, QStringLiteral(
        "select o.name as tablename, c.name from syscolumns c inner join sysobjects o on o.id=c.id where o.type='U'"));
    ColumnsByTable columns;
    // The index operator creates the table's set on its first column, so a table is present here
    // exactly when the query returned a column of it.
    for (q->First(); !q->Eof(); q->Next())
        columns[Sql::nameKey(text(q.get(), "tablename"))].insert(Sql::nameKey(text(q.get(), "name")));
    return columns;
}

// Keeps the order of the key list, so the message lists the columns as the administrator wrote
// them.
QStringList lostColumns(const QSet<QString> &own, const PublishedTrigger &table)
{
    QStringList lost;
    for (const QString &key : Sql::splitKeyList(table.keys)) {
        if (!own.contains(Sql::nameKey(key)))
            lost.append(key);
    }
    return lost;
}

} // namespace

QString TriggerDrift::kindText() const
{
    switch (kind) {
    case Kind::Missing:
        return QStringLiteral("缺少触发器");
    case Kind::Orphaned:
        return QStringLiteral("多余的触发器");
    case Kind::KeyLost:
        return QStringLiteral("主键列已不存在");
    case Kind::TableMissing:
        // Leaves the switch for the return below, which also gives the function a value on every
        // path.
        break;
    }
    return QStringLiteral("表不存在");
}

QString TriggerDrift::describe() const
{
    // Group and lost columns are added when present; an orphan has neither, so its line ends after
    // the kind.
    QString line = "表名[" + table + "]" + kindText();
    if (!groupNo.isEmpty())
        line += "（组号" + groupNo + "）";
    if (!lostColumns.isEmpty())
        line += "：" + lostColumns.join(u',');
    return line;
}

QList<TriggerDrift> compareTriggers(TADOConnection *connection, const QList<PublishedTrigger> &published,
                                    const std::atomic_bool *cancelled)
{
    // A null flag means the comparison cannot be cancelled.
    const auto stopped = [cancelled] { return cancelled && cancelled->load(); };
    QHash<QString, QString> triggers = installedTriggers(connection);
    if (stopped())
        return {};
    const ColumnsByTable columns = userTableColumns(connection);
    if (stopped())
        return {};
    QList<TriggerDrift> drift;
    for (const PublishedTrigger &table : published) {
        const QString key = Sql::nameKey(table.table);
        // Taking the trigger out of the hash marks it as accounted for; what is left after the
        // loop belongs to no listed table.
        const bool installed = triggers.remove(key) > 0;
        const auto own = columns.constFind(key);
        // Comes after the removal, so a trigger named for a missing table is not reported a second
        // time as an orphan.
        if (own == columns.cend()) {
            drift.append({TriggerDrift::Kind::TableMissing, table.table, table.groupNo, table.keys, {}});
            continue;
        }
        const QStringList lost = lostColumns(*own, table);
        // A lost key column outranks a missing trigger: a table with both gets KeyLost, since no
        // trigger can be made from that key list.
        if (!lost.isEmpty())
            drift.append({TriggerDrift::Kind::KeyLost, table.table, table.groupNo, table.keys, lost});
        else if (!installed)
            drift.append({TriggerDrift::Kind::Missing, table.table, table.groupNo, table.keys, {}});
    }
    for (const QString &table : std::as_const(triggers))
        drift.append({TriggerDrift::Kind::Orphaned, table, {}, {}, {}});
    // Sorted by name, each name's key computed once.
    QList<std::pair<std::pair<QString, int>, qsizetype>> order;
    order.reserve(drift.size());
    // Each entry is name key, kind and position. The pair sorts by name, then by kind in the order
    // of the enum, and equal entries keep their order through the position.
    for (qsizetype i = 0; i < drift.size(); ++i)
        order.append({{Sql::nameKey(drift.at(i).table), int(drift.at(i).kind)}, i});
    std::sort(order.begin(), order.end());
    QList<TriggerDrift> sorted;
    sorted.reserve(drift.size());
    for (const auto &entry : std::as_const(order))
        sorted.append(drift.at(entry.second));
    return sorted;
}

QList<TriggerDrift> checkTriggerDrift(TADOConnection *connection, const std::atomic_bool *cancelled)
{
    const QList<PublishedTrigger> published = publishedTables(connection);
    // An empty list also stands for no differences, so a caller that can cancel has to look at its
    // flag to tell the two apart.
    if (cancelled && cancelled->load())
        return {};
    return compareTriggers(connection, published, cancelled);
}

QString driftSummary(const QList<TriggerDrift> &drift)
{
    if (drift.isEmpty())
        return QStringLiteral("触发器与发布配置一致");
    return QStringLiteral("触发器检查：%1 处不一致").arg(drift.size());
}
