#include "objectlist.h"

#include "lexer.h"
#include "session_p.h"

#include <QHash>
#include <QMap>

#include <sqlite3.h>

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
    bool next() { return m_rc == SQLITE_OK && sqlite3_step(m_stmt) == SQLITE_ROW; }
    qint64 integer(int i) const { return sqlite3_column_int64(m_stmt, i); }
    void bindText(int i, const QByteArray &text)
    {
        if (m_rc == SQLITE_OK)
            sqlite3_bind_text(m_stmt, i, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    QLatin1StringView view(int i) const
    {
        return {reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i)), sqlite3_column_bytes(m_stmt, i)};
    }
    QByteArray text(int i) const { return QByteArray(view(i).data(), view(i).size()); }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

qsizetype trimmedSize(const char *s, qsizetype n)
{
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return n;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether two names are the same to the server's collation HQCI.
bool sameName(QLatin1StringView a, QLatin1StringView b)
{
    const qsizetype n = trimmedSize(a.data(), a.size());
    if (n != trimmedSize(b.data(), b.size()))
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if (lowerAscii(a[i].toLatin1()) != lowerAscii(b[i].toLatin1()))
            return false;
    }
    return true;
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
bool findTables(SessionPrivate &d, const QByteArray &quoted, Scan *scan)
{
    Query tables(d.db, "SELECT rowid, name FROM " + quoted + ".sqlite_master WHERE type = 'table'");
    if (!tables.ok())
        return false;
    QHash<QByteArray, qint64> wanted;
    for (const TriggerGroup &group : std::as_const(scan->triggers))
        wanted.insert(group.table, 0);
    while (tables.next()) {
        const QByteArray name = tables.text(1);
        if (wanted.contains(name) && !scan->tables.contains(name))
            scan->tables.insert(name, tables.integer(0));
    }
    return true;
}

// A LIKE pattern that every name the server takes for `name` matches (a
// superset, checked row by row): SQLite's LIKE ignores the case of ASCII
// letters too, and the trailing '%' takes the blanks and a trigger's '$…'.
QByteArray namePrefixPattern(const QByteArray &name)
{
    QByteArray pattern;
    for (const char c : name.left(trimmedSize(name.constData(), name.size()))) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + '%';
}

bool scanSchema(SessionPrivate &d, const QByteArray &quoted, qint64 base, const QByteArray *name, Scan *scan)
{
    // Long names go without the pattern: SQLite limits a pattern's length.
    const bool prefilter = name && name->size() < 1000;
    QByteArray sql = "SELECT rowid, type, name, tbl_name FROM " + quoted + ".sqlite_master";
    if (prefilter)
        sql += " WHERE name LIKE ?1 ESCAPE '\\'";
    Query objects(d.db, sql);
    if (!objects.ok())
        return false;
    if (prefilter)
        objects.bindText(1, namePrefixPattern(*name));
    const QLatin1StringView wanted = name ? QLatin1StringView(name->constData(), name->size()) : QLatin1StringView();
    QList<std::pair<qint64, QByteArray>> allTables; // only when a trigger is listed
    const bool everyTable = !name;
    while (objects.next()) {
        const qint64 rowid = objects.integer(0);
        const QLatin1StringView type = objects.view(1);
        const QLatin1StringView object = objects.view(2);
        if (everyTable && type == QLatin1StringView("table"))
            allTables.append({rowid, objects.text(2)});
        if (type == QLatin1StringView("trigger")) {
            const QLatin1StringView shown = triggerName(object);
            if (name && !sameName(shown, wanted))
                continue;
            const QByteArray key(shown.data(), shown.size());
            auto it = scan->triggers.find(key);
            if (it == scan->triggers.end() || rowid < it->firstRowid)
                scan->triggers.insert(key, {rowid, objects.text(3)});
        } else if ((type == QLatin1StringView("table") || type == QLatin1StringView("view")) && isUserObject(object)
                   && (!name || sameName(object, wanted))) {
            const QByteArray xtype = type == QLatin1StringView("view") ? "V"
                                     : object == QLatin1StringView("sysproperties") ? "S" : "U";
            scan->objects.append(objectRow(objects.text(2), base + rowid, xtype, 0));
        }
    }
    for (const auto &[rowid, table] : allTables) {
        if (!scan->tables.contains(table))
            scan->tables.insert(table, rowid);
    }
    return everyTable || scan->triggers.isEmpty() || findTables(d, quoted, scan);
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

qint64 schemaVersion(SessionPrivate &d, const QByteArray &quoted, bool *ok)
{
    Query version(d.db, "PRAGMA " + quoted + ".schema_version");
    *ok = version.next();
    return *ok ? version.integer(0) : 0;
}

// The key of a name under the server's collation.
QString foldedName(const QByteArray &name)
{
    QByteArray key = name.left(trimmedSize(name.constData(), name.size()));
    for (char &c : key)
        c = lowerAscii(c);
    return QString::fromLatin1(key);
}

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
    if (!systemObjects(d, schema, name, out))
        return false;
    if (m_answers.size() >= kKept)
        m_answers.clear();
    m_answers.insert(key, {d.schemaGeneration, version, *out});
    return true;
}

bool systemObjects(SessionPrivate &d, const QString &schema, const QByteArray *name, QList<CatalogRow> *out)
{
    const qint64 base = d.idBase(schema);
    Scan scan;
    if (!scanSchema(d, quoteName(schema).toUtf8(), base, name, &scan))
        return false;
    *out = std::move(scan.objects);
    for (auto it = scan.triggers.cbegin(); it != scan.triggers.cend(); ++it) {
        const auto table = scan.tables.constFind(it->table);
        out->append(objectRow(it.key(), base + it->firstRowid, "TR", table == scan.tables.cend() ? base : base + *table));
    }
    return appendProcedures(d, base, name, out);
}

} // namespace Server::Internal
