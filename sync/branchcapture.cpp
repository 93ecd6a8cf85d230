/*
 * Keeps the capture triggers at one branch in line with the tables its links publish. A run reads
 * the records of earlier installations from sync_capture, compares the triggers at the site with
 * the wanted tables, installs what is missing or changed, and then drops what is no longer
 * published. A trigger and its record change in one transaction, so that they stay in step after a
 * failure. A failed installation or drop is reported for its table and the run goes on with the
 * next; a dry run takes the same path but stops before it writes.
 */
#include "branchcapture.h"

#include "catalogue.h"

#include "capture/capturetrigger.h"
#include "capture/triggerdrift.h"
#include "capture/triggerstatements.h"

#include "platform/core/exception.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadotransaction.h"
#include "platform/core/sqlnames.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

namespace Sync {
namespace {

// triggerText finds the trigger by this name, so it must be the one the generated statement
// creates. Otherwise the text reads empty, and drop would never take the trigger for the agent's
// own.
QString triggerName(const QString &table)
{
    return u"tr_" + table;
}

// A statement that returns no result set gives an empty ResultSet here, so callers need only count
// rows.
ResultSet rows(TADOConnection &site, const QString &sql, const QVariantList &params = {})
{
    return site.provider()->execute(sql, params).resultSets.value(0);
}

} // namespace

QMap<QString, QList<PublishedTable>> BranchCapture::tablesBySource(const QList<Link> &links, const QString &hqCode)
{
    QMap<QString, QList<PublishedTable>> bySource;
    QMap<QString, QSet<QString>> seen;
    for (const Link &link : links) {
        if (link.source == hqCode)
            continue;
        // The entry is made before the link's tables are looked at: a branch whose links carry no
        // table still appears, with an empty list.
        QList<PublishedTable> &tables = bySource[link.source];
        for (const PublishedTable &table : link.tables) {
            // Compared by name key, so two spellings of one table count once. The first one met
            // stays, and its key list is the one the trigger is built from.
            if (!seen[link.source].contains(Sql::nameKey(table.name))) {
                seen[link.source].insert(Sql::nameKey(table.name));
                tables.append(table);
            }
        }
    }
    return bySource;
}

CaptureReport BranchCapture::ensure(const QList<PublishedTable> &tables)
{
    CaptureReport report;
    m_records = readRecords();
    // An empty list alone is no reason to stop: with records left over, their triggers still have
    // to be dropped.
    if (tables.isEmpty() && m_records.isEmpty())
        return report;
    // Read once for the whole run; install sets it when it has created the table.
    m_changeTable = hasTable(QStringLiteral("sys_change"));
    QList<PublishedTrigger> wanted;
    for (const PublishedTable &table : tables)
        wanted.append({table.name, table.group, table.keyList});
    // Missing tables and lost key columns, by table; what is installed is
    // compared below, with the statement the agent ran.
    QHash<QString, TriggerDrift> drift;
    for (const TriggerDrift &item : compareTriggers(&m_site, wanted)) {
        // Orphaned triggers are left out because the agent's own records, not this comparison,
        // decide what is dropped.
        if (item.kind != TriggerDrift::Kind::Orphaned)
            drift.insert(Sql::nameKey(item.table), item);
    }
    QSet<QString> published;
    for (const PublishedTable &table : tables) {
        const QString key = Sql::nameKey(table.name);
        // Entered whatever comes of the table below, so that a table missing at the site or
        // lacking a key column keeps its record and is not taken for one no longer published.
        published.insert(key);
        // No entry means that the comparison found the trigger in place; it may still be outdated,
        // which ensureTable checks with present set to true.
        const auto item = drift.constFind(key);
        if (item == drift.cend())
            ensureTable(table.name, table.keyList, true, report);
        else if (item->kind == TriggerDrift::Kind::Missing)
            ensureTable(table.name, table.keyList, false, report);
        else if (item->kind == TriggerDrift::Kind::TableMissing)
            report.errors << QStringLiteral("table %1 is missing at the site, its changes are not captured").arg(table.name);
        else
            report.errors << QStringLiteral("table %1 lacks its key column %2 at the site, its changes are not captured")
                                 .arg(table.name, item->lostColumns.join(QLatin1String(", ")));
    }
    // m_records still holds what was read at the start, since install writes to the database
    // alone.
    for (const Installed &record : std::as_const(m_records)) {
        if (!published.contains(Sql::nameKey(record.table)))
            drop(record, report);
    }
    return report;
}

void BranchCapture::ensureTable(const QString &table, const QString &keyList, bool present, CaptureReport &report)
{
    try {
        // Generated on each run, even for a trigger in good order: comparing it with the recorded
        // statement is how a changed key list or key column type shows.
        const QString statement = TriggerSql::createTriggerStatement(&m_site, table, keyList);
        const auto record = m_records.constFind(Sql::nameKey(table));
        // The trigger's text comes last because it costs a query; it is read only when all the
        // other conditions hold.
        const bool upToDate = present && m_changeTable && record != m_records.cend()
                              && record->statement == statement && record->triggerText == triggerText(table);
        if (upToDate)
            return;
        // Tested after the comparison, so that a dry run plans just the triggers a real run would
        // install.
        if (m_dryRun) {
            report.planned << QStringLiteral("install capture trigger %1").arg(triggerName(table));
            return;
        }
        install(table, statement);
        report.done << QStringLiteral("capture trigger %1 installed").arg(triggerName(table));
    } catch (const Exception &e) {
        report.errors << QStringLiteral("capture trigger %1 cannot be installed: %2").arg(triggerName(table), e.Message());
    }
}

void BranchCapture::install(const QString &table, const QString &statement)
{
    TADOTransaction transaction(&m_site, TTransactionLock::Write);
    Data::Provider &site = *m_site.provider();
    site.execute(QStringLiteral(
        "IF OBJECT_ID('sync_capture') IS NULL BEGIN create table sync_capture (tablename varchar(128) not null "
        "primary key, statement ntext not null, trigger_text ntext null, installed_time datetime not null) END"));
    // The procedure creates sys_change when it is missing.
    m_site.Execute(statement);
    // The text is read back after the statement has run, inside the same transaction. Later runs
    // compare against the server's form of it, so that form is recorded beside the statement.
    const QVariantList values{statement, triggerText(table), QDateTime::currentDateTime(), table};
    if (site.execute(QStringLiteral("update sync_capture set statement = ?, trigger_text = ?, installed_time = ? "
                                    "where tablename = ?"),
                     values)
            .rowsAffected
        == 0) {
        site.execute(QStringLiteral("insert into sync_capture (statement, trigger_text, installed_time, tablename) "
                                    "values (?, ?, ?, ?)"),
                     values);
    }
    transaction.Commit();
    // When sys_change was missing, all tables counted as outdated. The first installation creates
    // it, and from here on the remaining tables are judged by their own statement and text again.
    m_changeTable = true;
}

// Drops a trigger the agent installed, once no link sourced at the branch
// publishes its table. A trigger that is no longer the one the agent
// installed belongs to whoever replaced it: only the record goes.
void BranchCapture::drop(const Installed &record, CaptureReport &report)
{
    const QString current = triggerText(record.table);
    // Without the test for empty text, a record with no trigger_text would match a trigger that
    // does not exist, and the drop would be tried on nothing.
    const bool ours = !current.isEmpty() && current == record.triggerText;
    if (m_dryRun) {
        if (ours)
            report.planned << QStringLiteral("drop capture trigger %1").arg(triggerName(record.table));
        return;
    }
    try {
        TADOTransaction transaction(&m_site, TTransactionLock::Write);
        if (ours)
            m_site.Execute(TriggerSql::dropStatement(record.table));
        m_site.provider()->execute(QStringLiteral("delete from sync_capture where tablename = ?"), {record.table});
        transaction.Commit();
        // When the trigger was replaced or is already gone, its record is removed without a line
        // in the report.
        if (ours)
            report.done << QStringLiteral("capture trigger %1 dropped, no link from this site publishes %2")
                               .arg(triggerName(record.table), record.table);
    } catch (const Exception &e) {
        report.errors << QStringLiteral("capture trigger %1 cannot be dropped: %2").arg(triggerName(record.table), e.Message());
    }
}

QMap<QString, BranchCapture::Installed> BranchCapture::readRecords()
{
    QMap<QString, Installed> records;
    // sync_capture is created by the first installation, so before that there are no records to
    // read.
    if (!hasTable(QStringLiteral("sync_capture")))
        return records;
    const ResultSet set = rows(m_site, QStringLiteral("select tablename, statement, trigger_text from sync_capture"));
    for (int r = 0; r < set.rowCount(); ++r) {
        const QString table = set.value(r, 0).toString().trimmed();
        // The key is folded, but the table name stays as stored, because drop deletes the record
        // by that spelling.
        records.insert(Sql::nameKey(table), {table, set.value(r, 1).toString(), set.value(r, 2).toString()});
    }
    return records;
}

// The source text of the table's capture trigger as the server keeps it;
// empty when there is none.
QString BranchCapture::triggerText(const QString &table)
{
    // The server splits a long text over several rows of up to 4000 characters. One of 9000 comes
    // as 4000, 4000 and 1000, and the order by colid lets the loop join them correctly.
    const ResultSet set = rows(m_site, QStringLiteral("select c.text from sysobjects o inner join syscomments c on c.id = o.id "
                                                      "where o.name = ? and o.xtype = 'TR' order by c.colid"),
                               {triggerName(table)});
    QString text;
    for (int r = 0; r < set.rowCount(); ++r)
        text += set.value(r, 0).toString();
    return text;
}

bool BranchCapture::hasTable(const QString &name)
{
    return rows(m_site, QStringLiteral("select name from sysobjects where name = ? and xtype = 'U'"), {name}).rowCount() > 0;
}

} // namespace Sync
