/*
 * Creates the agent's bookkeeping tables where they are missing, and reads and writes the small
 * records kept in them. Creation works from one ordered list: its leading entries go to every
 * site, the whole list to headquarters. Reading the last applied or forgotten change first asks
 * whether the table exists, so it also works where nothing was set up yet; the writers address
 * their tables directly and need the matching ensure call before them. The writers open no
 * transaction of their own, so a caller can put a record and the change it describes into one.
 */
#include "agenttables.h"

#include "platform/data/provider.h"

#include <QStringList>

#include <iterator>

namespace Sync {

namespace {

// The name is what OBJECT_ID is asked for, so it must equal the name inside the create statement.
// Were they to differ, the table would look missing on each run and the create would fail from the
// second run on.
struct AgentTable
{
    const char *name;
    const char *definition;
};

// The order carries meaning: ensureTables takes the first so many entries. A table meant for all
// sites goes before sync_forgotten, and kEverySite grows with it. Changing a definition here
// leaves existing tables as they are, because creation looks at the name alone.
const AgentTable kTables[] = {
    {"sync_applied",
     "create table sync_applied (source varchar(20) not null primary key, "
     "last_id int not null, applied_time datetime not null)"},
    {"sync_conflict",
     "create table sync_conflict (id int identity(1,1) not null primary key, "
     "source varchar(20) not null, target varchar(20) not null, tablename varchar(128) not null, "
     "keywhere varchar(2000) null, operation char(1) not null, source_row ntext null, "
     "target_row ntext null, winner varchar(20) not null, change_time datetime null, "
     "recorded_time datetime not null)"},
    {"sync_held",
     "create table sync_held (source varchar(20) not null, "
     "tablename varchar(128) not null, from_id int not null, reason varchar(10) not null, change_id int null, "
     "keywhere varchar(2000) null, operation char(1) null, error nvarchar(4000) null, held_time datetime not null, "
     "primary key (source, tablename))"},
    {"sync_gap",
     "create table sync_gap (source varchar(20) not null, "
     "first_id int not null, last_id int not null, seen_time datetime not null, primary key (source, first_id))"},
    {"sync_decided",
     "create table sync_decided (id int identity(1,1) not null primary key, "
     "site varchar(20) not null, tablename varchar(128) not null, keyvalue nvarchar(2000) not null, "
     "through_id int not null, partner_id int not null, winner varchar(20) not null, other varchar(20) null, "
     "recorded_time datetime not null)"},
    {"sync_copy",
     "create table sync_copy (source varchar(20) not null, tablename varchar(128) not null, "
     "request_id int not null, through_id int not null, last_key nvarchar(4000) null, rows_done int not null, "
     "rows_removed int not null, state varchar(10) not null, started_time datetime not null, done_time datetime null, "
     "primary key (source, tablename))"},
    // Headquarters' own from here on.
    {"sync_forgotten",
     "create table sync_forgotten (site varchar(20) not null, "
     "source varchar(20) not null, last_id int not null, forgotten_time datetime not null, "
     "primary key (site, source))"},
    {"sync_origin",
     "create table sync_origin (change_id int not null primary key, "
     "origin varchar(20) not null, audience varchar(20) not null)"},
    {"sync_linked",
     "create table sync_linked (source varchar(20) not null, target varchar(20) not null, "
     "tablename varchar(128) not null, linked_time datetime not null, primary key (source, target, tablename))"},
    {"sync_site_state",
     "create table sync_site_state (site varchar(20) not null primary key, last_error nvarchar(4000) null, "
     "error_time datetime null, ok_time datetime null)"},
    {"sync_reload",
     "create table sync_reload (id int identity(1,1) not null primary key, source varchar(20) not null, "
     "target varchar(20) not null, tablename varchar(128) not null, keep_extra int not null, "
     "requested_time datetime not null)"},
};

// Indexes 0 to 5, sync_applied to sync_copy; index 6, sync_forgotten, is the first one that
// headquarters alone gets.
constexpr int kEverySite = 6; // the first ones of kTables

// One look for all of them; the missing ones created in one transaction,
// each only when still missing then (another agent may be at it too).
void ensureTables(Data::Provider &site, int count)
{
    QStringList looks;
    // Builds one column per table, in list order. For a count of 2 the query is "select
    // OBJECT_ID('sync_applied'), OBJECT_ID('sync_conflict')", and column i of its single row
    // answers for kTables[i].
    for (int i = 0; i < count; ++i)
        looks << QStringLiteral("OBJECT_ID('%1')").arg(QLatin1String(kTables[i].name));
    const ResultSet found = site.execute(QStringLiteral("select ") + looks.join(QLatin1String(", "))).resultSets.value(0);
    QList<const AgentTable *> missing;
    for (int i = 0; i < count; ++i) {
        // No row at all counts as all tables missing; that costs extra statements but creates
        // nothing twice, since each create repeats the test.
        if (found.rowCount() == 0 || found.value(0, i).isNull())
            missing << &kTables[i];
    }
    // With nothing missing, the call ends after one query and opens no transaction.
    if (missing.isEmpty())
        return;
    Data::AtomicScope transaction(site);
    for (const AgentTable *t : std::as_const(missing)) {
        site.execute(QStringLiteral("IF OBJECT_ID('%1') IS NULL BEGIN %2 END")
                         .arg(QLatin1String(t->name), QString::fromUtf8(t->definition)));
    }
    transaction.commit();
}

} // namespace

void AgentTables::ensure(Data::Provider &site)
{
    ensureTables(site, kEverySite);
}

void AgentTables::ensureHeadquarters(Data::Provider &hq)
{
    // Takes the size from the list itself, so an entry added at the end is created at headquarters
    // without another change.
    ensureTables(hq, int(std::size(kTables)));
}

// An empty optional means that nothing was forgotten for this pair, which differs from a record
// holding 0.
std::optional<qint64> AgentTables::forgotten(Data::Provider &hq, const QString &site, const QString &source)
{
    // Selecting from a missing table would raise an error, so its existence is asked first; no
    // table gives the same answer as no record.
    const ResultSet exists = hq.execute(QStringLiteral("select OBJECT_ID('sync_forgotten')")).resultSets.value(0);
    if (exists.rowCount() == 0 || exists.value(0, 0).isNull())
        return std::nullopt;
    const ResultSet rows = hq.execute(QStringLiteral("select last_id from sync_forgotten where site = ? and source = ?"),
                                      {site, source})
                               .resultSets.value(0);
    if (rows.rowCount() == 0)
        return std::nullopt;
    return rows.value(0, 0).toLongLong();
}

void AgentTables::setForgotten(Data::Provider &hq, const QString &site, const QString &source, qint64 lastId)
{
    // One parameter list serves both statements, so the update and the insert must name last_id,
    // forgotten_time, site and source in this same order.
    const QVariantList params{lastId, QDateTime::currentDateTime(), site, source};
    // No row affected means the pair has no record yet, and the insert below makes it.
    if (hq.execute(QStringLiteral("update sync_forgotten set last_id = ?, forgotten_time = ? where site = ? and source = ?"),
                   params)
            .rowsAffected
        > 0)
        return;
    hq.execute(QStringLiteral("insert into sync_forgotten (last_id, forgotten_time, site, source) values (?, ?, ?, ?)"),
               params);
}

void AgentTables::clearForgotten(Data::Provider &hq, const QString &site, const QString &source)
{
    hq.execute(QStringLiteral("delete from sync_forgotten where site = ? and source = ?"), {site, source});
}

qint64 AgentTables::lastChange(Data::Provider &site)
{
    // max over an empty table is null, which isnull turns into 0. sys_change itself must exist, as
    // it is not checked here.
    const ResultSet rows = site.execute(QStringLiteral("select isnull(max(id), 0) from sys_change")).resultSets.value(0);
    return rows.rowCount() ? rows.value(0, 0).toLongLong() : 0;
}

// A missing table and a missing row both give 0, so a new source is read from its first change on.
qint64 AgentTables::lastApplied(Data::Provider &site, const QString &source, Lock lock)
{
    const ResultSet exists = site.execute(QStringLiteral("select OBJECT_ID('sync_applied')")).resultSets.value(0);
    if (exists.rowCount() == 0 || exists.value(0, 0).isNull())
        return 0;
    // updlock keeps a second caller with the same hint from reading the record, and holdlock keeps
    // the lock to the end of the transaction and covers the key even while no row exists for it.
    const QString sql = lock == Lock::Update
        ? QStringLiteral("select last_id from sync_applied with (updlock, holdlock) where source = ?")
        : QStringLiteral("select last_id from sync_applied where source = ?");
    const ResultSet last = site.execute(sql, {source}).resultSets.value(0);
    return last.rowCount() ? last.value(0, 0).toLongLong() : 0;
}

// Stores the id as given, without comparing it with the stored one: moving forward is up to the
// caller.
void AgentTables::setLastApplied(Data::Provider &site, const QString &source, qint64 id)
{
    const QVariantList params{id, QDateTime::currentDateTime(), source};
    if (site.execute(QStringLiteral("update sync_applied set last_id = ?, applied_time = ? where source = ?"), params)
            .rowsAffected
        > 0)
        return;
    site.execute(QStringLiteral("insert into sync_applied (last_id, applied_time, source) values (?, ?, ?)"), params);
}

void AgentTables::recordConflict(Data::Provider &site, const Conflict &c)
{
    // Empty text becomes null in the table, so a null source_row or target_row reads as a row that
    // is gone on that side.
    auto orNull = [](const QString &text) { return text.isEmpty() ? QVariant() : QVariant(text); };
    // Each call adds a row with a new identity value; nothing looks for an earlier record of the
    // same change.
    site.execute(QStringLiteral("insert into sync_conflict (source, target, tablename, keywhere, operation, source_row, "
                                "target_row, winner, change_time, recorded_time) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {c.source, c.target, c.table, c.key, c.operation, orNull(c.sourceRow), orNull(c.targetRow), c.winner,
                  c.changeTime.isValid() ? QVariant(c.changeTime) : QVariant(), QDateTime::currentDateTime()});
}

} // namespace Sync
