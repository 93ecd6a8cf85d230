/*
 * Answers questions about a database's tables, columns, indexes and triggers from an in-memory
 * copy of SQLite's schema table. `database` compares the schema cookie, then keeps the copy,
 * applies this connection's noted trigger changes, or reads it all again. Created triggers stay
 * mere names until a look-up needs their rows and calls back into the model through
 * `m_readCreated`. Column and index lists are read on first request and kept beside the entries.
 * Pointers handed out lead into these containers, so a caller must finish with them before a later
 * question, which may replace what they point to.
 */
#include "schemamodel.h"

#include "lexer.h"
#include "session_p.h"

#include "platform/core/sqlnames.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace Server::Internal {

namespace {

// The most sysobjects answers a database's state keeps.
constexpr qsizetype kKeptAnswers = 16;

// A NULL column, such as the `sql` of an index SQLite makes for a UNIQUE constraint, comes out as
// an empty array.
QByteArray columnBytes(sqlite3_stmt *stmt, int i)
{
    return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i));
}

// The name a trigger shows: up to its first '$' (tr_T for tr_T$ins).
QByteArrayView triggerShown(QByteArrayView name)
{
    const qsizetype dollar = name.indexOf('$');
    return dollar >= 0 ? name.first(dollar) : name;
}

// Only a trigger's name is cut: a table called a$b keeps its full name.
QByteArrayView shownName(const SchemaEntry &e)
{
    return e.type == "trigger" ? triggerShown(e.name) : QByteArrayView(e.name);
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return Sql::sameName(QUtf8StringView(a.data(), a.size()), QUtf8StringView(b.data(), b.size()));
}

// Names are filed and looked up in `m_byName` under this key, so both sides must build it here.
QByteArray keyOf(QByteArrayView name)
{
    return Sql::nameKey(QUtf8StringView(name.data(), name.size()));
}

// A statement on the connection that finalizes itself.
class Query
{
public:
    // A failed prepare leaves a null statement, which SQLite's finalize accepts; `next` then gives
    // back the stored error instead of stepping.
    Query(sqlite3 *db, const QByteArray &sql) { m_rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr); }
    ~Query() { sqlite3_finalize(m_stmt); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    sqlite3_stmt *get() const { return m_stmt; }
    bool ok() const { return m_rc == SQLITE_OK; }
    bool next()
    {
        m_step = m_rc == SQLITE_OK ? sqlite3_step(m_stmt) : m_rc;
        return m_step == SQLITE_ROW;
    }
    // Tells a complete read from a broken one: `next` returns false for both, so this must be
    // checked before the rows are kept.
    bool done() const { return m_step == SQLITE_DONE; }
    SchemaEntry entry() const
    {
        // The positions follow the column list of `entriesQuery`; change the two together.
        return {sqlite3_column_int64(m_stmt, 0), columnBytes(m_stmt, 1), columnBytes(m_stmt, 2), columnBytes(m_stmt, 3),
                columnBytes(m_stmt, 4)};
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_OK;
    int m_step = SQLITE_OK;
};

QByteArray entriesQuery(const QString &schema)
{
    // A schema name is an identifier, which a bound parameter cannot stand for, so it is quoted
    // into the text. Callers append their own WHERE and ORDER BY.
    return "SELECT rowid, type, name, tbl_name, sql FROM " + quoteName(schema).toUtf8() + ".sqlite_master";
}

} // namespace

const std::map<qint64, SchemaEntry> &DatabaseSchema::entries() const
{
    readCreated();
    return m_entries;
}

const SchemaEntry *DatabaseSchema::entry(qint64 rowid) const
{
    // A created trigger that is not read yet is numbered past the last known entry, so a smaller
    // rowid is answered without a query.
    if (rowid > lastRowid())
        readCreated();
    const auto it = m_entries.find(rowid);
    return it == m_entries.end() ? nullptr : &it->second;
}

QList<const SchemaEntry *> DatabaseSchema::named(QByteArrayView name) const
{
    const QByteArray key = keyOf(name);
    // This has to come before the rowids are collected: it adds names and may replace all the
    // entries.
    if (createdShows(key))
        readCreated();
    QList<qint64> rowids = m_byName.values(key);
    // The hash gives its values in no useful order; sorting makes the first match of a type the
    // one with the lowest rowid.
    std::sort(rowids.begin(), rowids.end());
    QList<const SchemaEntry *> out;
    out.reserve(rowids.size());
    for (const qint64 rowid : std::as_const(rowids)) {
        if (const SchemaEntry *e = entry(rowid))
            out << e;
    }
    return out;
}

const SchemaEntry *DatabaseSchema::named(QByteArrayView name, QByteArrayView type) const
{
    for (const SchemaEntry *e : named(name)) {
        if (e->type == type)
            return e;
    }
    return nullptr;
}

const SchemaEntry *DatabaseSchema::trigger(QByteArrayView name) const
{
    // tr_T$ins is filed under tr_T, together with tr_T$del, so the look-up uses the shown name and
    // the loop then compares the full one.
    for (const SchemaEntry *e : named(triggerShown(name))) {
        if (e->type == "trigger" && sameName(e->name, name))
            return e;
    }
    return nullptr;
}

bool DatabaseSchema::createdShows(QByteArrayView key) const
{
    return !m_created.isEmpty() && m_createdShown.contains(key.toByteArray());
}

void DatabaseSchema::readCreated() const
{
    if (m_created.isEmpty())
        return;
    // The model reads them, or the whole schema again when they are not
    // what it was told.
    m_readCreated(const_cast<DatabaseSchema &>(*this));
}

const QList<CatalogRow> *DatabaseSchema::keptRows(const QByteArray &question) const
{
    const auto it = m_rows.constFind(question);
    return it == m_rows.constEnd() ? nullptr : &*it;
}

void DatabaseSchema::keepRows(const QByteArray &question, const QList<CatalogRow> &rows) const
{
    // With 16 answers kept, all of them go before the next is stored; no order of use is tracked.
    if (m_rows.size() >= kKeptAnswers)
        m_rows.clear();
    m_rows.insert(question, rows);
}

void DatabaseSchema::add(SchemaEntry entry)
{
    const qint64 rowid = entry.rowid;
    // An entry that replaces another of the same rowid may have a different name; the old key
    // would otherwise still lead to it.
    if (const auto old = m_entries.find(rowid); old != m_entries.end())
        m_byName.remove(keyOf(shownName(old->second)), rowid);
    m_byName.insert(keyOf(shownName(entry)), rowid);
    m_entries.insert_or_assign(rowid, std::move(entry));
}

bool DatabaseSchema::removeTrigger(const QByteArray &name)
{
    const SchemaEntry *e = trigger(name);
    if (!e)
        return false;
    // The rowid is copied and the key removed while `e` still points to a live entry; the erase
    // ends it.
    const qint64 rowid = e->rowid;
    m_byName.remove(keyOf(shownName(*e)), rowid);
    m_entries.erase(rowid);
    return true;
}

void DatabaseSchema::changed() const
{
    // Columns and indexes stay, since a trigger that comes or goes does not alter them; `readAll`
    // deals with those itself.
    m_rows.clear();
    silence.reset();
    silentFor.reset();
}

SchemaModel::SchemaModel(SessionPrivate &session) : d(session) {}

SchemaModel::~SchemaModel()
{
    finalizeQueries();
}

void SchemaModel::finalizeQueries()
{
    // A state holds its statement as a plain pointer and does not finalize it, so this must run
    // before the states are destroyed.
    for (auto &[schema, st] : m_states) {
        sqlite3_finalize(st.cookieQuery);
        st.cookieQuery = nullptr;
    }
}

void SchemaModel::invalidate()
{
    finalizeQueries();
    m_states.clear();
    ++m_definitions;
    m_rolledBack = false;
    d.triggersMayHaveChanged();
}

void SchemaModel::forgetIfRolledBack()
{
    if (m_rolledBack)
        invalidate();
}

SchemaModel::State &SchemaModel::state(const QString &schema)
{
    forgetIfRolledBack();
    const auto it = m_states.find(schema);
    if (it != m_states.end())
        return it->second;
    State &st = m_states[schema];
    st.schema.m_readCreated = [this, schema](DatabaseSchema &state) {
        if (readCreated(schema, state))
            return true;
        // The failed attempt may have added some of the rows already, so everything is read afresh
        // under the current cookie. If that fails too, clearing `known` makes the next `database`
        // call start over.
        State &known = m_states[schema];
        qint64 cookie = 0;
        if (!readCookie(known, schema, &cookie) || !readAll(known, schema, cookie))
            known.known = false;
        return false;
    };
    return st;
}

void SchemaModel::triggerCreated(const QString &schema, const QByteArray &name)
{
    State &st = state(schema);
    // A state that is not known needs no note: the full read it is due will include the change.
    if (st.known)
        st.pending.append({true, name});
    d.triggersMayHaveChanged();
}

void SchemaModel::triggerDropped(const QString &schema, const QByteArray &name)
{
    State &st = state(schema);
    if (st.known)
        st.pending.append({false, name});
    d.triggersMayHaveChanged();
}

void SchemaModel::recordsChanged(const QString &schema)
{
    State &st = state(schema);
    st.schema.silence.reset();
    st.schema.silentFor.reset();
    d.triggersMayHaveChanged();
}

bool SchemaModel::readCookie(State &st, const QString &schema, qint64 *cookie)
{
    if (!st.cookieQuery) {
        const QByteArray sql = "PRAGMA " + quoteName(schema).toUtf8() + ".schema_version";
        if (sqlite3_prepare_v2(d.handle(), sql.constData(), int(sql.size()), &st.cookieQuery, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st.cookieQuery);
            st.cookieQuery = nullptr;
            return false;
        }
    }
    const bool ok = sqlite3_step(st.cookieQuery) == SQLITE_ROW;
    if (ok)
        *cookie = sqlite3_column_int64(st.cookieQuery, 0);
    // The reset ends the statement's read; left standing on its row, it would keep a read
    // transaction open.
    sqlite3_reset(st.cookieQuery);
    return ok;
}

// The columns read before stay for each table whose definition did not
// change.
bool SchemaModel::readAll(State &st, const QString &schema, qint64 cookie)
{
    // The rows go into a separate object, so a read that breaks off does not leave a mixture of
    // old and new entries.
    Query rows(d.handle(), entriesQuery(schema) + " ORDER BY rowid");
    DatabaseSchema fresh;
    while (rows.next())
        fresh.add(rows.entry());
    if (!rows.done())
        return false;
    st.schema.m_entries = std::move(fresh.m_entries);
    st.schema.m_byName = std::move(fresh.m_byName);
    // These are emptied before the loop below, whose `named` calls would otherwise go back to the
    // database for created triggers in the middle of this read.
    st.schema.m_created.clear();
    st.schema.m_createdShown.clear();
    st.schema.changed();
    st.schema.m_indexes.clear();
    for (auto it = st.schema.m_columns.begin(); it != st.schema.m_columns.end();) {
        const SchemaEntry *table = st.schema.named(it.key(), "table");
        // The name must match byte for byte as well, because `named` also finds names that the
        // server merely takes as equal.
        if (table && table->name == it.key() && table->sql == it->sql)
            ++it;
        else
            it = st.schema.m_columns.erase(it);
    }
    st.cookie = cookie;
    st.known = true;
    ++m_definitions;
    return true;
}

// Each trigger this connection created or dropped moved the cookie by one;
// a cookie that moved by more was moved by another change as well. A drop
// takes its entry out; a creation is noted, its row read when an answer
// needs it.
bool SchemaModel::applyPending(State &st, const QString &, qint64 cookie)
{
    // With a stored cookie of 40 and one drop and one creation noted, only 42 fits; at 43 the
    // caller reads the whole schema.
    if (cookie != st.cookie + st.pending.size())
        return false;
    DatabaseSchema &schema = st.schema;
    // The notes are applied in the order they were made, so a trigger created and dropped again
    // before its row was read simply cancels out. A drop that matches nothing fails, and the
    // caller's full read then overwrites what was half applied.
    for (const Pending &p : std::as_const(st.pending)) {
        if (p.created) {
            schema.m_created.insert(p.name);
            schema.m_createdShown.insert(keyOf(triggerShown(p.name)));
        }
        else if (!schema.m_created.remove(p.name) && !schema.removeTrigger(p.name))
            return false;
    }
    schema.changed();
    st.cookie = cookie;
    return true;
}

// The triggers created since are the rows past the last one that remains:
// SQLite numbers a new row one past the last.
bool SchemaModel::readCreated(const QString &schema, DatabaseSchema &state)
{
    QSet<QByteArray> created = std::exchange(state.m_created, {});
    state.m_createdShown.clear();
    Query rows(d.handle(), entriesQuery(schema) + " WHERE rowid > ?1 ORDER BY rowid");
    // If trigger 58 was the last row and was dropped, 57 is now the last and its replacement is
    // found as 58.
    sqlite3_bind_int64(rows.get(), 1, state.lastRowid());
    bool fits = true;
    while (fits && rows.next()) {
        SchemaEntry e = rows.entry();
        fits = e.type == "trigger" && created.remove(e.name);
        if (fits)
            state.add(std::move(e));
    }
    // A foreign row, a broken read or a name left without a row each make the result false, and
    // the callback then reads everything.
    return fits && rows.done() && created.isEmpty();
}

// The table that SQLite finds under that name: letter case aside.
const SchemaEntry *SchemaModel::table(const DatabaseSchema &state, QByteArrayView name) const
{
    // `named` follows the server's comparison, while SQLite's own folds ASCII letters only, so its
    // matches are narrowed here.
    for (const SchemaEntry *e : state.named(name)) {
        if (e->type == "table" && QByteArrayView(e->name).compare(name, Qt::CaseInsensitive) == 0)
            return e;
    }
    return nullptr;
}

const QList<IndexInfo> *SchemaModel::indexes(const QString &schema, QByteArrayView name)
{
    const DatabaseSchema *state = database(schema);
    const SchemaEntry *entry = state ? table(*state, name) : nullptr;
    if (!entry)
        return nullptr;
    if (const auto known = state->m_indexes.constFind(entry->name); known != state->m_indexes.constEnd())
        return &*known;
    const QByteArray schemaName = schema.toUtf8();
    Query list(d.handle(), "SELECT name, \"unique\", origin FROM pragma_index_list(?1, ?2) ORDER BY name");
    sqlite3_bind_text(list.get(), 1, entry->name.constData(), int(entry->name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(list.get(), 2, schemaName.constData(), int(schemaName.size()), SQLITE_TRANSIENT);
    QList<IndexInfo> read;
    while (list.next())
        read.append({columnBytes(list.get(), 0), sqlite3_column_int(list.get(), 1) != 0, columnBytes(list.get(), 2), {}});
    if (!list.done())
        return nullptr;
    for (IndexInfo &index : read) {
        // index_xinfo also lists columns that are not part of the key, such as the row id; `key =
        // 1` leaves them out.
        Query keys(d.handle(), "SELECT name, \"desc\" FROM pragma_index_xinfo(?1, ?2) WHERE key = 1 ORDER BY seqno");
        sqlite3_bind_text(keys.get(), 1, index.name.constData(), int(index.name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(keys.get(), 2, schemaName.constData(), int(schemaName.size()), SQLITE_TRANSIENT);
        while (keys.next())
            index.keys.append({columnBytes(keys.get(), 0), sqlite3_column_int(keys.get(), 1) != 0});
        if (!keys.done())
            return nullptr;
    }
    // Stored only after both queries ran to their end, so a partial list is not kept.
    return &*state->m_indexes.insert(entry->name, std::move(read));
}

const QList<ColumnInfo> *SchemaModel::columns(const QString &schema, QByteArrayView name)
{
    const DatabaseSchema *state = database(schema);
    const SchemaEntry *entry = state ? table(*state, name) : nullptr;
    if (!entry)
        return nullptr;
    auto known = state->m_columns.find(entry->name);
    if (known != state->m_columns.end() && known->sql == entry->sql)
        return &known->columns;
    Query info(d.handle(), "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1, ?2)");
    const QByteArray schemaName = schema.toUtf8();
    sqlite3_bind_text(info.get(), 1, entry->name.constData(), int(entry->name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(info.get(), 2, schemaName.constData(), int(schemaName.size()), SQLITE_TRANSIENT);
    DatabaseSchema::KnownColumns read{entry->sql, {}};
    while (info.next()) {
        sqlite3_stmt *row = info.get();
        // Whether there is a default is recorded apart from its text, because `columnBytes` turns
        // NULL into an empty array.
        read.columns.append({sqlite3_column_int(row, 0), columnBytes(row, 1), columnBytes(row, 2), sqlite3_column_int(row, 3) != 0,
                             sqlite3_column_type(row, 4) != SQLITE_NULL, columnBytes(row, 4), sqlite3_column_int(row, 5)});
    }
    if (!info.done())
        return nullptr;
    return &state->m_columns.insert(entry->name, std::move(read))->columns;
}

const DatabaseSchema *SchemaModel::database(const QString &schema)
{
    State &st = state(schema);
    const quint64 serial = d.readSerial();
    // Without a fixed snapshot, another connection could change the schema between two questions,
    // so an equal serial alone does not spare the cookie check.
    if (st.known && st.pending.isEmpty() && st.verifiedAt == serial && d.readsSnapshot(schema))
        return &st.schema;
    qint64 cookie = 0;
    if (!readCookie(st, schema, &cookie)) {
        st.known = false;
        return nullptr;
    }
    const bool current = st.known && (st.pending.isEmpty() ? cookie == st.cookie : applyPending(st, schema, cookie));
    st.pending.clear();
    // The cookie was read before the rows: should a change slip in between, the older cookie is
    // stored and the next comparison reads again.
    if (!current && !readAll(st, schema, cookie)) {
        st.known = false;
        return nullptr;
    }
    st.verifiedAt = serial;
    return &st.schema;
}

} // namespace Server::Internal
