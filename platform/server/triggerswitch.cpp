#include "triggerswitch.h"

#include "lexer.h"
#include "translator.h"
#include "schemamodel.h"
#include "session_p.h"

#include "platform/core/exception.h"

#include <QCryptographicHash>

#include <sqlite3.h>

namespace Server::Internal {

namespace {

// The records are extended properties of the triggers they are about: in
// the database's sysproperties, by the trigger's object id.
constexpr char kRecordName[] = "hq_silent_for_context";

QByteArray textHash(const QByteArray &sql)
{
    return QCryptographicHash::hash(sql, QCryptographicHash::Blake2b_256).toHex();
}

// The records of a schema, by object id; none when it has no sysproperties.
QHash<qint64, SilenceRecord> readRecords(sqlite3 *db, const QString &schema)
{
    QHash<qint64, SilenceRecord> records;
    const QByteArray sql = "SELECT id, value FROM " + quoteName(schema).toUtf8() + ".sysproperties WHERE name = '"
                           + kRecordName + "' AND smallid = 0 AND type = 4";
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const QByteArray value(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)), sqlite3_column_bytes(stmt, 1));
            const QList<QByteArray> parts = value.split(' ');
            if (parts.size() == 2 && !parts.first().isEmpty())
                records.insert(sqlite3_column_int64(stmt, 0), {QByteArray::fromHex(parts.first()), parts.last()});
        }
    }
    sqlite3_finalize(stmt);
    return records;
}

bool isTemp(const char *schema)
{
    return qstrcmp(schema, "temp") == 0;
}

} // namespace

void TriggerSwitch::beforeStatement()
{
    sqlite3 *db = d.handle();
    // Cheapest first: nothing is read unless something changed, or the
    // transaction that let the triggers be off has ended.
    if (!m_stale && !(m_off && sqlite3_get_autocommit(db) != 0))
        return;
    m_stale = false;
    bool off = false;
    try {
        off = canSwitchOff();
    } catch (const EDatabaseError &) {
        off = false; // a check that fails leaves the triggers on, which is never wrong
    }
    if (off == m_off)
        return;
    // SQLite prepares again every statement of the connection for it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, off ? 0 : 1, nullptr);
    m_off = off;
}

// Every database is write-locked by this connection (temp, its own, aside)
// and holds only triggers recorded as silent for its context info.
bool TriggerSwitch::canSwitchOff()
{
    sqlite3 *db = d.handle();
    if (d.contextInfo().isEmpty() || sqlite3_get_autocommit(db) != 0)
        return false;
    for (int i = 0; const char *schema = sqlite3_db_name(db, i); ++i) {
        if (!isTemp(schema) && sqlite3_txn_state(db, schema) != SQLITE_TXN_WRITE)
            return false;
        if (!silentInSchema(QString::fromUtf8(schema)))
            return false;
    }
    return true;
}

bool TriggerSwitch::silentInSchema(const QString &schema)
{
    const DatabaseSchema *s = d.schema().database(schema);
    if (!s)
        return false;
    const QByteArray &context = d.contextInfo();
    if (s->silentFor && s->silentFor->first == context)
        return s->silentFor->second;
    if (!s->silence)
        s->silence = readRecords(d.handle(), schema);
    const qint64 base = d.idBase(schema);
    bool silent = true;
    for (const auto &[rowid, e] : s->entries()) {
        if (e.type != "trigger")
            continue;
        const auto record = s->silence->constFind(base + rowid);
        if (record == s->silence->constEnd() || !context.startsWith(record->context) || record->textHash != textHash(e.sql)) {
            silent = false;
            break;
        }
    }
    s->silentFor = std::pair(context, silent);
    return silent;
}

void TriggerSwitch::recordSilent(const QString &schema, const QByteArray &name, const QByteArray &context)
{
    m_pending.append({schema, 0, name, context});
}

void TriggerSwitch::eraseRecord(const QString &schema, qint64 id)
{
    m_pending.append({schema, id, {}, {}});
}

namespace {

// A trigger of that object id, whatever its name.
bool isTrigger(const DatabaseSchema *state, qint64 rowid)
{
    const SchemaEntry *e = state ? state->entry(rowid) : nullptr;
    return e && e->type == "trigger";
}

} // namespace

// Per schema, one statement for the records that go and one for those
// written, each over a JSON array of them. A record goes only when no
// trigger has its id (a savepoint rolled back may have brought the trigger
// back); a trigger dropped again since gets none. The records only spare
// SQLite work: a database without room for them keeps its triggers on for
// every connection.
void TriggerSwitch::writeRecords()
{
    if (m_pending.isEmpty())
        return;
    const QList<PendingRecord> pending = std::exchange(m_pending, {});
    QStringList schemas;
    for (const PendingRecord &p : pending) {
        if (!schemas.contains(p.schema))
            schemas << p.schema;
    }
    for (const QString &schema : std::as_const(schemas)) {
        const DatabaseSchema *state = d.schema().database(schema);
        const qint64 base = d.idBase(schema);
        QByteArray erased = "[";
        QList<const PendingRecord *> written;
        for (const PendingRecord &p : pending) {
            if (p.schema != schema)
                continue;
            if (p.erase && !isTrigger(state, p.erase - base))
                erased += (erased.size() > 1 ? "," : "") + QByteArray::number(p.erase);
            else if (!p.erase)
                written << &p;
        }
        QByteArray rows = "[";
        for (const PendingRecord *p : std::as_const(written)) {
            const SchemaEntry *e = state ? state->trigger(p->name) : nullptr;
            if (e)
                rows += (rows.size() > 1 ? ",[" : "[") + QByteArray::number(base + e->rowid) + ",\"" + p->context.toHex() + ' '
                        + textHash(e->sql) + "\"]";
        }
        const QString table = quoteName(schema) + QLatin1String(".sysproperties");
        try {
            if (erased.size() > 1)
                d.exec(QStringLiteral("DELETE FROM %1 WHERE name = '%2' AND smallid = 0 AND type = 4 AND id IN "
                                      "(SELECT value FROM json_each(?))")
                           .arg(table, QLatin1String(kRecordName)),
                       {QString::fromLatin1(erased + ']')});
            if (rows.size() > 1)
                d.exec(QStringLiteral("INSERT OR REPLACE INTO %1 (id, smallid, type, name, value) SELECT json_extract(value, '$[0]'), "
                                      "0, 4, '%2', json_extract(value, '$[1]') FROM json_each(?)")
                           .arg(table, QLatin1String(kRecordName)),
                       {QString::fromLatin1(rows + ']')});
        } catch (const EDatabaseError &) {
        }
        d.schema().recordsChanged(schema);
    }
}

bool dropTriggerGroup(SessionPrivate &d, const QString &schema, const QString &name)
{
    const DatabaseSchema *s = d.schema().database(schema);
    if (!s)
        throw EDatabaseError(d.errorText());
    // Copies: each drop changes the state they come from.
    QList<SchemaEntry> members;
    for (const SchemaEntry *e : s->named(name.toUtf8())) {
        if (e->type == "trigger")
            members << *e;
    }
    const QString prefix = QStringLiteral("DROP TRIGGER %1.").arg(schemaSql(schema));
    const qint64 base = d.idBase(schema);
    for (const SchemaEntry &e : std::as_const(members)) {
        d.exec(prefix + quoteName(QString::fromUtf8(e.name)), {}, StatementKind::Trigger);
        d.schema().triggerDropped(schema, e.name);
        d.triggerSwitch().eraseRecord(schema, base + e.rowid);
    }
    if (sqlite3_get_autocommit(d.handle()) != 0)
        d.triggerSwitch().writeRecords();
    return !members.isEmpty();
}

void createTrigger(SessionPrivate &d, const QString &schema, const QString &name, const QString &createTrigger,
                   const QByteArray &silentFor)
{
    d.exec(createTrigger, {}, StatementKind::Trigger);
    d.schema().triggerCreated(schema, name.toUtf8());
    if (silentFor.isEmpty())
        return;
    d.triggerSwitch().recordSilent(schema, name.toUtf8(), silentFor);
    if (sqlite3_get_autocommit(d.handle()) != 0)
        d.triggerSwitch().writeRecords();
}

} // namespace Server::Internal
