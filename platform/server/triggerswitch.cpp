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
    return QCryptographicHash::hash(sql, QCryptographicHash::Sha256).toHex();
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

void recordSilentTrigger(SessionPrivate &d, const QString &schema, const SchemaEntry &entry, const QByteArray &context)
{
    if (context.isEmpty())
        return;
    // The record only spares SQLite work: a database without room for it
    // keeps its triggers on for every connection.
    try {
        d.exec(QStringLiteral("INSERT OR REPLACE INTO %1.sysproperties (id, smallid, type, name, value) VALUES (?, 0, 4, '%2', ?)")
                   .arg(quoteName(schema), QLatin1String(kRecordName)),
               {d.idBase(schema) + entry.rowid, QString::fromLatin1(context.toHex() + ' ' + textHash(entry.sql))});
    } catch (const EDatabaseError &) {
    }
    d.schema().recordsChanged(schema);
}

void eraseTriggerRecord(SessionPrivate &d, const QString &schema, const SchemaEntry &entry)
{
    try {
        d.exec(QStringLiteral("DELETE FROM %1.sysproperties WHERE id = ? AND smallid = 0 AND type = 4 AND name = '%2'")
                   .arg(quoteName(schema), QLatin1String(kRecordName)),
               {d.idBase(schema) + entry.rowid});
    } catch (const EDatabaseError &) {
    }
    d.schema().recordsChanged(schema);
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
    for (const SchemaEntry &e : std::as_const(members)) {
        eraseTriggerRecord(d, schema, e);
        d.exec(prefix + quoteName(QString::fromUtf8(e.name)), {}, StatementKind::Trigger);
        d.schema().triggerDropped(schema, e.name);
    }
    return !members.isEmpty();
}

void createTrigger(SessionPrivate &d, const QString &schema, const QString &name, const QString &createTrigger,
                   const QByteArray &silentFor)
{
    d.exec(createTrigger, {}, StatementKind::Trigger);
    d.schema().triggerCreated(schema, name.toUtf8());
    if (silentFor.isEmpty())
        return;
    const DatabaseSchema *s = d.schema().database(schema);
    if (const SchemaEntry *e = s ? s->trigger(name.toUtf8()) : nullptr)
        recordSilentTrigger(d, schema, *e, silentFor);
}

} // namespace Server::Internal
