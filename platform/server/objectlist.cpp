#include "objectlist.h"

#include "lexer.h"
#include "platform/core/sqlnames.h"
#include "session_p.h"

#include <QHash>
#include <QMap>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace Server::Internal {

namespace {

constexpr qint64 kProcedureIds = 16000000;

// A statement on the connection that finalizes itself.
class Query
{
public:
    Query(sqlite3 *db, const QByteArray &sql) { m_rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr); }
    ~Query() { sqlite3_finalize(m_stmt); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    bool ok() const { return m_rc == SQLITE_OK; }
    bool next()
    {
        if (m_rc != SQLITE_OK)
            return false;
        m_step = sqlite3_step(m_stmt);
        return m_step == SQLITE_ROW;
    }
    // Whether next() went through every row.
    bool done() const { return m_rc == SQLITE_OK && m_step == SQLITE_DONE; }
    qint64 integer(int i) const { return sqlite3_column_int64(m_stmt, i); }
    QLatin1StringView view(int i) const
    {
        return {reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i)), sqlite3_column_bytes(m_stmt, i)};
    }
    QByteArray text(int i) const { return QByteArray(view(i).data(), view(i).size()); }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_OK;
    int m_step = SQLITE_OK;
};

// Whether two names are the same to the server's collation HQCI.
bool sameName(QLatin1StringView a, QLatin1StringView b)
{
    return Sql::sameName(QUtf8StringView(a.data(), a.size()), QUtf8StringView(b.data(), b.size()));
}

bool isUserObject(QLatin1StringView name)
{
    return !(name.size() >= 7 && sameName(name.left(7), QLatin1StringView("sqlite_")));
}

// The name a capture trigger shows: up to the first '$'.
QLatin1StringView triggerName(QLatin1StringView name)
{
    const qsizetype dollar = name.indexOf(u'$');
    return dollar >= 0 ? name.left(dollar) : name;
}

CatalogRow objectRow(const QByteArray &name, qint64 id, const QByteArray &type, qint64 parent)
{
    CatalogRow row;
    row.text = name;
    row.values[0] = id;
    row.type = type;
    row.values[1] = parent;
    return row;
}

struct TriggerGroup
{
    qint64 firstRowid = 0;
    QByteArray table; // the table of the first one
};

// One pass over the schema table: the matching tables and views, the
// matching trigger groups, and the rowid of every table a group names.
struct Scan
{
    QList<CatalogRow> objects;
    QMap<QByteArray, TriggerGroup> triggers; // by name, as SQLite orders them
    QHash<QByteArray, qint64> tables;        // first rowid of each table a trigger is on
};

// The first rowid of each table that a listed trigger is on.
void findTables(const SchemaCopy &copy, Scan *scan)
{
    for (const TriggerGroup &group : std::as_const(scan->triggers)) {
        if (scan->tables.contains(group.table))
            continue;
        for (const SchemaEntry *e : copy.named(group.table)) {
            if (e->type == "table" && e->name == group.table) {
                scan->tables.insert(e->name, e->rowid);
                break;
            }
        }
    }
}

qint64 schemaVersion(SessionPrivate &d, const QByteArray &quoted, bool *ok)
{
    Query version(d.db, "PRAGMA " + quoted + ".schema_version");
    *ok = version.next();
    return *ok ? version.integer(0) : 0;
}

// The connection's copy of the schema table of `quoted`, read again when
// the schema's version (read by the caller) is not the copy's. Null when
// the schema cannot be read.
const SchemaCopy *schemaCopy(SessionPrivate &d, const QByteArray &quoted, qint64 version)
{
    const auto kept = d.schemaCopies.constFind(quoted);
    if (kept != d.schemaCopies.constEnd() && kept->version == version)
        return &*kept;
    d.schemaCopies.remove(quoted);
    Query rows(d.db, "SELECT rowid, type, name, tbl_name FROM " + quoted + ".sqlite_master ORDER BY rowid");
    SchemaCopy copy;
    copy.version = version;
    while (rows.next())
        copy.add({rows.integer(0), rows.text(1), rows.text(2), rows.text(3)});
    if (!rows.done())
        return nullptr;
    return &*d.schemaCopies.insert(quoted, std::move(copy));
}

bool scanSchema(SessionPrivate &d, const QByteArray &quoted, qint64 version, qint64 base, const QByteArray *name,
                Scan *scan)
{
    const SchemaCopy *copy = schemaCopy(d, quoted, version);
    if (!copy)
        return false;
    const QLatin1StringView wanted = name ? QLatin1StringView(name->constData(), name->size()) : QLatin1StringView();
    QList<std::pair<qint64, QByteArray>> allTables; // only when a trigger is listed
    const bool everyTable = !name;
    const auto visit = [&](const SchemaEntry &e) {
        const QLatin1StringView type(e.type.constData(), e.type.size());
        const QLatin1StringView object(e.name.constData(), e.name.size());
        if (everyTable && type == QLatin1StringView("table"))
            allTables.append({e.rowid, e.name});
        if (type == QLatin1StringView("trigger")) {
            const QLatin1StringView shown = triggerName(object);
            if (name && !sameName(shown, wanted))
                return;
            const QByteArray key(shown.data(), shown.size());
            auto it = scan->triggers.find(key);
            if (it == scan->triggers.end() || e.rowid < it->firstRowid)
                scan->triggers.insert(key, {e.rowid, e.table});
        } else if ((type == QLatin1StringView("table") || type == QLatin1StringView("view")) && isUserObject(object)
                   && (!name || sameName(object, wanted))) {
            const QByteArray xtype = type == QLatin1StringView("view") ? "V"
                                     : object == QLatin1StringView("sysproperties") ? "S" : "U";
            scan->objects.append(objectRow(e.name, base + e.rowid, xtype, 0));
        }
    };
    if (name) {
        for (const SchemaEntry *e : copy->named(*name))
            visit(*e);
    } else {
        for (const auto &[rowid, e] : copy->entries())
            visit(e);
    }
    for (const auto &[rowid, table] : allTables) {
        if (!scan->tables.contains(table))
            scan->tables.insert(table, rowid);
    }
    if (!everyTable && !scan->triggers.isEmpty())
        findTables(*copy, scan);
    return true;
}

bool appendProcedures(SessionPrivate &d, qint64 base, const QByteArray *name, QList<CatalogRow> *out)
{
    Query procedures(d.db, "SELECT name, ord FROM temp.hq_procedures");
    if (!procedures.ok())
        return false;
    while (procedures.next()) {
        if (!name || sameName(procedures.view(0), QLatin1StringView(name->constData(), name->size())))
            out->append(objectRow(procedures.text(0), base + kProcedureIds + procedures.integer(1), "P", 0));
    }
    return true;
}

// The key of a name under the server's collation.
QByteArray foldedBytes(const QByteArray &name)
{
    return Sql::nameKey(QUtf8StringView(name));
}

QString foldedName(const QByteArray &name)
{
    return QString::fromLatin1(foldedBytes(name));
}

bool objectsAt(SessionPrivate &d, const QString &schema, qint64 version, const QByteArray *name, QList<CatalogRow> *out);

} // namespace

bool ObjectLookups::rows(SessionPrivate &d, const QString &schema, const QByteArray *name, QList<CatalogRow> *out)
{
    bool ok = false;
    const qint64 version = schemaVersion(d, quoteName(schema).toUtf8(), &ok);
    if (!ok)
        return false;
    const QString key = schema.toLower() + u'\n' + (name ? u'=' + foldedName(*name) : QString());
    const auto kept = m_answers.constFind(key);
    if (kept != m_answers.constEnd() && kept->generation == d.schemaGeneration && kept->version == version) {
        *out = kept->rows;
        return true;
    }
    if (!objectsAt(d, schema, version, name, out))
        return false;
    if (m_answers.size() >= kKept)
        m_answers.clear();
    m_answers.insert(key, {d.schemaGeneration, version, *out});
    return true;
}

namespace {

// The key under which the server finds an entry by name.
QByteArray nameKey(const SchemaEntry &e)
{
    const QLatin1StringView object(e.name.constData(), e.name.size());
    const QLatin1StringView shown = e.type == "trigger" ? triggerName(object) : object;
    return foldedBytes(QByteArray(shown.data(), shown.size()));
}

} // namespace

void SchemaCopy::add(SchemaEntry entry)
{
    const qint64 rowid = entry.rowid;
    if (const auto old = m_entries.find(rowid); old != m_entries.end())
        m_byName.remove(nameKey(old->second), rowid);
    m_byName.insert(nameKey(entry), rowid);
    m_entries.insert_or_assign(rowid, std::move(entry));
}

bool SchemaCopy::removeTrigger(const QByteArray &name)
{
    const SchemaEntry wanted{0, "trigger", name, {}};
    const QByteArray key = nameKey(wanted);
    for (const qint64 rowid : m_byName.values(key)) {
        const auto it = m_entries.find(rowid);
        if (it != m_entries.end() && it->second.type == "trigger" && it->second.name == name) {
            m_byName.remove(key, rowid);
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

QList<const SchemaEntry *> SchemaCopy::named(const QByteArray &name) const
{
    QList<qint64> rowids = m_byName.values(foldedBytes(name));
    std::sort(rowids.begin(), rowids.end());
    QList<const SchemaEntry *> out;
    out.reserve(rowids.size());
    for (const qint64 rowid : std::as_const(rowids)) {
        if (const auto it = m_entries.find(rowid); it != m_entries.end())
            out << &it->second;
    }
    return out;
}

void noteTriggerChanges(SessionPrivate &d, const QList<TriggerChange> &changes)
{
    if (changes.isEmpty() || d.schemaCopies.isEmpty())
        return;
    if (changes.size() != 1) {
        d.schemaCopies.clear();
        return;
    }
    const TriggerChange &change = changes.first();
    const QByteArray quoted = quoteName(QString::fromUtf8(change.schema)).toUtf8();
    const auto copy = d.schemaCopies.find(quoted);
    if (copy == d.schemaCopies.end())
        return;
    // The statement's change bumped the version by one; anything more is
    // another's, and the copy is read again.
    bool ok = false;
    const qint64 version = schemaVersion(d, quoted, &ok);
    bool applied = ok && version == copy->version + 1;
    if (applied && change.created) {
        Query last(d.db, "SELECT rowid, type, name, tbl_name FROM " + quoted + ".sqlite_master ORDER BY rowid DESC LIMIT 1");
        applied = last.next() && last.view(1) == QLatin1StringView("trigger") && last.text(2) == change.trigger
                  && last.integer(0) > copy->lastRowid();
        if (applied)
            copy->add({last.integer(0), last.text(1), last.text(2), last.text(3)});
    } else if (applied) {
        applied = copy->removeTrigger(change.trigger);
    }
    if (applied)
        copy->version = version;
    else
        d.schemaCopies.erase(copy);
}

bool systemObjects(SessionPrivate &d, const QString &schema, const QByteArray *name, QList<CatalogRow> *out)
{
    bool ok = false;
    const qint64 version = schemaVersion(d, quoteName(schema).toUtf8(), &ok);
    return ok && objectsAt(d, schema, version, name, out);
}

namespace {

// systemObjects() at the schema's version, as the caller read it.
bool objectsAt(SessionPrivate &d, const QString &schema, qint64 version, const QByteArray *name, QList<CatalogRow> *out)
{
    const qint64 base = d.idBase(schema);
    Scan scan;
    if (!scanSchema(d, quoteName(schema).toUtf8(), version, base, name, &scan))
        return false;
    *out = std::move(scan.objects);
    for (auto it = scan.triggers.cbegin(); it != scan.triggers.cend(); ++it) {
        const auto table = scan.tables.constFind(it->table);
        out->append(objectRow(it.key(), base + it->firstRowid, "TR", table == scan.tables.cend() ? base : base + *table));
    }
    return appendProcedures(d, base, name, out);
}

} // namespace

} // namespace Server::Internal
