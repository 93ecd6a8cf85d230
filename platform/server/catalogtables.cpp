/*
 * Presents SQL Server style catalog data (objects, columns, source texts, types, properties) as
 * read-only SQLite virtual tables that compute their rows on demand. One module serves the five
 * kinds; the Kind passed at registration picks the declaration, the plan and the way rows are
 * read. SQLite calls xConnect, then xBestIndex to choose which constraints become arguments, then
 * xFilter, which decodes idxNum and argv exactly as xBestIndex laid them out and collects the
 * whole result in the cursor. xNext, xEof, xColumn and xRowid then just walk that list. Each kind
 * stores its values in a CatalogRow by its own layout, which xColumn must read back the same way.
 */
#include "catalogtables.h"

#include "lexer.h"
#include "objectlist.h"
#include "session_p.h"
#include "sqltypes.h"

#include "platform/core/exception.h"

#include <QByteArray>
#include <QList>

#include <sqlite3.h>

#include <utility>

namespace Server::Internal {

namespace {

constexpr int kMaxColumns = 32767; // SQLite's hard limit of columns per table

using Row = CatalogRow;

// The kind is stored with the module's aux pair and copied into each table; declaration,
// columnCount, xBestIndex, xFilter and xColumn all branch on it, so a new kind needs a place in
// each of them.
enum class Kind { Objects, Columns, Comments, Types, Properties };

// Derives from SQLite's own struct so that the sqlite3_vtab pointer handed to the callbacks can be
// cast back to it.
struct CatalogTable : sqlite3_vtab
{
    // Borrowed from the aux pair, not owned: the session must outlive its tables.
    SessionPrivate *d = nullptr;
    Kind kind = Kind::Columns;
    QString schema; // the schema of a table created for one (CREATE VIRTUAL TABLE ... USING hq_sysobjects(main))
};

// One scan. xFilter fills the list in full, so later changes to the schema do not disturb a scan
// that is under way.
struct Cursor : sqlite3_vtab_cursor
{
    QList<Row> rows;
    // Index of the current row; xColumn may be called only while it is below rows.size(), which
    // xEof tells SQLite.
    qsizetype at = 0;
};

// The columns of each table, the schema name hidden last.
const char *declaration(Kind kind)
{
    // A hidden column is what the argument of a table-valued call binds to: hq_syscolumns('main')
    // reaches xBestIndex as the constraint schema = 'main'. The types are the same for every
    // schema, so they declare no such column.
    switch (kind) {
    case Kind::Objects:
        return "CREATE TABLE x(name COLLATE HQCI, id, xtype COLLATE HQCI, type COLLATE HQCI, uid, parent_obj, status, "
               "category, schema HIDDEN)";
    case Kind::Columns:
        return "CREATE TABLE x(id, name COLLATE HQCI, colid, xtype, xusertype, length, isnullable, cdefault, "
               "domain, number, status, schema HIDDEN)";
    case Kind::Types:
        return "CREATE TABLE x(name COLLATE HQCI, xtype, xusertype, length, status, uid)";
    case Kind::Properties:
        // As the table declares them, so that a query's columns read alike.
        return "CREATE TABLE x(id int, smallid int, type int, name varchar(128) COLLATE HQCI, value text, schema HIDDEN)";
    case Kind::Comments:
        break;
    }
    return "CREATE TABLE x(id, number, colid, text, schema HIDDEN)";
}

int columnCount(Kind kind)
{
    // Counts the visible columns, which is also the index of the hidden schema column that follows
    // them: with 8 columns in Objects, schema is column 8. The numbers must change together with
    // the declarations.
    switch (kind) {
    case Kind::Objects: return 8;
    case Kind::Columns: return 11;
    case Kind::Types: return 6;
    case Kind::Properties: return 5;
    case Kind::Comments: break;
    }
    return 4;
}

// The first column narrows the rows when a query gives it: sysobjects' name,
// the others' id.
constexpr int kKeyColumn = 0;

// systypes: the SQL Server types of the server's columns.
struct TypeRow
{
    const char *name;
    int xtype;
    // Differs from xtype for sysname alone: it shares 231 with nvarchar but has 256 here, so a
    // join on xtype finds two names for 231 while a join on xusertype finds one.
    int xusertype;
    int length;
};
constexpr TypeRow kTypes[] = {
    {"bigint", 127, 127, 8},       {"binary", 173, 173, 8000},     {"bit", 104, 104, 1},
    {"char", 175, 175, 8000},      {"datetime", 61, 61, 8},        {"decimal", 106, 106, 17},
    {"float", 62, 62, 8},          {"image", 34, 34, 16},          {"int", 56, 56, 4},
    {"money", 60, 60, 8},          {"nchar", 239, 239, 8000},      {"ntext", 99, 99, 16},
    {"numeric", 108, 108, 17},     {"nvarchar", 231, 231, 8000},   {"real", 59, 59, 4},
    {"smalldatetime", 58, 58, 4},  {"smallint", 52, 52, 2},        {"smallmoney", 122, 122, 4},
    {"sql_variant", 98, 98, 8016}, {"sysname", 231, 256, 256},     {"text", 35, 35, 16},
    {"timestamp", 189, 189, 8},    {"tinyint", 48, 48, 1},         {"uniqueidentifier", 36, 36, 16},
    {"varbinary", 165, 165, 8000}, {"varchar", 167, 167, 8000},
};

// A statement of the connection's cache, returned to it on every path.
class Statement
{
public:
    Statement(SessionPrivate &d, const QString &sql) : m_d(d), m_sql(sql)
    {
        // The callers run inside SQLite's C callbacks, which a C++ exception must not cross. A
        // failed prepare therefore becomes a null statement, and callers test ok() before they
        // bind or step.
        try {
            m_stmt = d.prepare(sql);
        } catch (const EDatabaseError &) {
            m_stmt = nullptr;
        }
    }
    ~Statement() { m_d.release(m_sql, m_stmt, true); }
    // The source gives up its pointer, so that one object alone hands the statement back to the
    // cache.
    Statement(Statement &&other) noexcept
        : m_d(other.m_d), m_sql(other.m_sql), m_stmt(std::exchange(other.m_stmt, nullptr))
    {
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }

private:
    SessionPrivate &m_d;
    QString m_sql;
    sqlite3_stmt *m_stmt = nullptr;
};

QByteArray columnText(sqlite3_stmt *stmt, int i)
{
    // The bytes are copied because SQLite's pointer is good only until the next step or reset. SQL
    // NULL gives a null pointer and length 0, hence an empty array.
    return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i));
}

// An object of the schema table.
using Object = SchemaEntry;

// Turns entries of one database's schema into catalog rows. The ids it makes are the database's
// base plus an offset, so callers must take the base off an id before looking up an entry.
class Reader
{
public:
    Reader(SessionPrivate &d, const QString &schema) : m_d(d), m_schema(schema.toUtf8()), m_base(d.idBase(schema)) {}

    // Every object in rowid order, or the one of `rowid`.
    bool objects(QList<Object> *out, const qint64 *rowid) const
    {
        // False means the schema is unknown. A rowid that matches no entry is still a success and
        // adds nothing, so the list functions simply produce no rows for it.
        const DatabaseSchema *schema = m_d.schema().database(QString::fromUtf8(m_schema));
        if (!schema)
            return false;
        if (rowid) {
            if (const SchemaEntry *e = schema->entry(*rowid))
                out->append(*e);
            return true;
        }
        for (const auto &[id, e] : schema->entries())
            out->append(e);
        return true;
    }

    void columnRows(const Object &o, QList<Row> *rows) const
    {
        if ((o.type != "table" && o.type != "view") || !isUserObject(o.name))
            return;
        for (const ColumnInfo &c : columnsOf(o)) {
            const DeclaredType type = declaredType(QString::fromUtf8(c.type));
            Row row;
            // The slots follow the declared columns with name left out, as xColumn reads them: id,
            // colid, xtype, xusertype, length, isnullable, cdefault. SQLite counts columns from 0
            // and colid from 1, so cid 0 becomes colid 1.
            row.values[0] = m_base + o.rowid;
            row.values[1] = c.cid + 1;
            row.values[2] = row.values[3] = xtypeOf(type.base);
            row.values[4] = storageLength(type);
            // A primary key column is reported as not nullable even when it was declared without
            // NOT NULL.
            row.values[5] = c.notNull || c.pk > 0 ? 0 : 1;
            // The same id that defaultRows gives the default's text, so that syscolumns.cdefault
            // joins to syscomments.id; 0 stands for no default.
            row.values[6] = c.hasDefault ? defaultId(o.rowid, c.cid) : 0;
            row.text = c.name;
            rows->append(row);
        }
    }

    void sourceRow(const Object &o, QList<Row> *rows) const
    {
        if (o.type != "view" && o.type != "trigger")
            return;
        Row row;
        row.values[0] = m_base + o.rowid;
        // Slot 2 is colid: the whole text is one row with colid 1, however long it is.
        row.values[2] = 1;
        row.text = o.sql;
        rows->append(row);
    }

    // The default of column `cid` of o, when it has one.
    void defaultRows(const Object &o, int onlyCid, QList<Row> *rows) const
    {
        if (o.type != "table" || !isUserObject(o.name))
            return;
        for (const ColumnInfo &c : columnsOf(o)) {
            // A negative onlyCid asks for the defaults of all columns.
            if ((onlyCid >= 0 && c.cid != onlyCid) || !c.hasDefault)
                continue;
            Row row;
            row.values[0] = defaultId(o.rowid, c.cid);
            row.values[2] = 1;
            // The text is put in parentheses, so a default of 0 reads as (0).
            row.text = '(' + c.defaultText + ')';
            rows->append(row);
        }
    }

    qint64 base() const { return m_base; }

private:
    // A table's columns as the schema model keeps them; a view's read now.
    QList<ColumnInfo> columnsOf(const Object &o) const
    {
        if (o.type == "table") {
            // The model answers with a pointer that is null for a table it does not know; that
            // counts as a table without columns.
            const QList<ColumnInfo> *known = m_d.schema().columns(QString::fromUtf8(m_schema), o.name);
            return known ? *known : QList<ColumnInfo>();
        }
        QList<ColumnInfo> columns;
        Statement stmt(m_d, QStringLiteral("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1, ?2)"));
        // A view whose columns cannot be asked for is listed with none rather than failing the
        // whole catalog query.
        if (!stmt.ok())
            return columns;
        sqlite3_bind_text(stmt.get(), 1, o.name.constData(), int(o.name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt.get(), 2, m_schema.constData(), int(m_schema.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            sqlite3_stmt *row = stmt.get();
            columns.append({sqlite3_column_int(row, 0), columnText(row, 1), columnText(row, 2), sqlite3_column_int(row, 3) != 0,
                            sqlite3_column_type(row, 4) != SQLITE_NULL, columnText(row, 4), sqlite3_column_int(row, 5)});
        }
        return columns;
    }
    // Column 5 of the table with rowid 3 gets base + 12000000 + 305. From column 100 on the number
    // runs into the next rowid's range: column 105 of rowid 2 gives 305 as well. An id therefore
    // does not name one column by itself, and defaultCandidates undoes the sum. Both must keep the
    // same formula.
    qint64 defaultId(qint64 rowid, int cid) const { return m_base + kDefaultIds + rowid * 100 + cid; }

    SessionPrivate &m_d;
    QByteArray m_schema;
    qint64 m_base;
};

// id - base - offset, false when a query's id is too far from any object's
// for that to be a number.
bool offsetOf(qint64 id, qint64 base, qint64 offset, qint64 *out)
{
    qint64 above = 0;
    // A query may compare with any 64-bit integer, so both subtractions are checked for overflow.
    // The result can be negative; callers for whom that matters test it themselves.
    return !__builtin_sub_overflow(id, base, &above) && !__builtin_sub_overflow(above, offset, out);
}

void listColumns(const Reader &reader, const qint64 *id, QList<Row> *rows)
{
    QList<Object> objects;
    qint64 rowid = 0;
    // An id that cannot be turned into a rowid matches no object, so the list stays empty; passing
    // a null rowid instead would list everything.
    if (id && !offsetOf(*id, reader.base(), 0, &rowid))
        return;
    reader.objects(&objects, id ? &rowid : nullptr);
    for (const Object &o : objects)
        reader.columnRows(o, rows);
}

// The (rowid, column) pairs whose default id is `value` above the base:
// rowid * 100 + cid, for every column index SQLite allows, in rowid order.
QList<std::pair<qint64, int>> defaultCandidates(qint64 value)
{
    QList<std::pair<qint64, int>> pairs;
    if (value < 0)
        return pairs;
    // Each step of 100 in cid is one rowid less. For 305 the loop meets (3, 5), (2, 105), (1, 205)
    // and (0, 305), and prepending turns them round into rowid order. The column limit keeps this
    // to at most 328 pairs, however large the value is. Pairs that match no table or no default
    // drop out in listComments.
    for (qint64 cid = value % 100; cid <= kMaxColumns && cid <= value; cid += 100)
        pairs.prepend({(value - cid) / 100, int(cid)});
    return pairs;
}

void listComments(const Reader &reader, const qint64 *id, QList<Row> *rows)
{
    QList<Object> objects;
    // Without an id the sources of views and triggers come first, then the defaults of all tables,
    // each group in schema order.
    if (!id) {
        reader.objects(&objects, nullptr);
        for (const Object &o : objects)
            reader.sourceRow(o, rows);
        for (const Object &o : objects)
            reader.defaultRows(o, -1, rows);
        return;
    }
    qint64 rowid = 0;
    // An id does not say whether it belongs to a source or a default, so both readings are tried:
    // first as a rowid, then as a default's offset. SQLite checks the id of the resulting rows
    // again.
    if (offsetOf(*id, reader.base(), 0, &rowid))
        reader.objects(&objects, &rowid);
    for (const Object &o : objects)
        reader.sourceRow(o, rows);
    qint64 defaultOffset = 0;
    if (!offsetOf(*id, reader.base(), kDefaultIds, &defaultOffset) || defaultOffset < 0)
        return;
    for (const auto &[tableRowid, cid] : defaultCandidates(defaultOffset)) {
        QList<Object> table;
        reader.objects(&table, &tableRowid);
        for (const Object &o : table)
            reader.defaultRows(o, cid, rows);
    }
}

int filterObjects(CatalogTable &table, const QString &schema, sqlite3_value *name, QList<Row> *rows)
{
    // A name of another type compares by SQLite's rules: the full list,
    // filtered by SQLite, gives the same rows.
    if (name && sqlite3_value_type(name) == SQLITE_NULL)
        return SQLITE_OK;
    QByteArray text;
    const bool byName = name && sqlite3_value_type(name) == SQLITE_TEXT;
    if (byName)
        text = QByteArray(reinterpret_cast<const char *>(sqlite3_value_text(name)), sqlite3_value_bytes(name));
    return systemObjects(*table.d, schema, byName ? &text : nullptr, rows) ? SQLITE_OK : SQLITE_ERROR;
}

// sysproperties' rows, those of one id (and smallid) when a query gives
// integers for them (any other value compares by SQLite's rules: all rows,
// filtered by SQLite). The value's bytes go in `type`, its SQLite type in
// values[3].
int filterProperties(SessionPrivate &d, const QString &schema, sqlite3_value *id, sqlite3_value *smallid, QList<Row> *rows)
{
    // smallid is used only along with id, as xBestIndex passes it; the numbering of the parameters
    // below relies on that.
    const bool byId = id && sqlite3_value_type(id) == SQLITE_INTEGER;
    const bool bySmallid = byId && smallid && sqlite3_value_type(smallid) == SQLITE_INTEGER;
    QString sql = QStringLiteral("SELECT id, smallid, type, name, value FROM %1.sysproperties").arg(quoteName(schema));
    if (byId)
        sql += bySmallid ? QLatin1String(" WHERE id = ?1 AND smallid = ?2") : QLatin1String(" WHERE id = ?1");
    Statement stmt(d, sql);
    if (!stmt.ok())
        return SQLITE_ERROR;
    if (byId)
        sqlite3_bind_int64(stmt.get(), 1, sqlite3_value_int64(id));
    if (bySmallid)
        sqlite3_bind_int64(stmt.get(), 2, sqlite3_value_int64(smallid));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        sqlite3_stmt *r = stmt.get();
        Row row;
        for (int i = 0; i < 3; ++i)
            row.values[i] = sqlite3_column_int64(r, i);
        row.text = columnText(r, 3);
        // The type has to be read before columnText, which may convert the value in place and
        // leave its reported type undefined. It is kept because the bytes alone cannot tell a
        // blob, a text and NULL apart when xColumn returns them.
        row.values[3] = sqlite3_column_type(r, 4);
        row.type = row.values[3] == SQLITE_BLOB
                       ? QByteArray(static_cast<const char *>(sqlite3_column_blob(r, 4)), sqlite3_column_bytes(r, 4))
                       : columnText(r, 4);
        rows->append(row);
    }
    // Anything but SQLITE_DONE ended the loop early, so the query fails instead of passing off a
    // partial list as the whole.
    return rc == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
}

// The module's argument, without its quotes.
QString schemaArgument(int argc, const char *const *argv)
{
    // SQLite passes the module, database and table names first, so the module's own arguments
    // start at index 3. A table-valued use has none there and gets an empty schema, which makes
    // xBestIndex look for the hidden column.
    if (argc < 4)
        return {};
    QString arg = QString::fromUtf8(argv[3]).trimmed();
    // Quotes go only as a matching pair: 'main' becomes main, while a lone quote is left as it is.
    if (arg.size() >= 2 && (arg.startsWith(u'\'') || arg.startsWith(u'"')) && arg.endsWith(arg.front()))
        arg = arg.mid(1, arg.size() - 2);
    return arg;
}

int xConnect(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **out, char **)
{
    auto *info = static_cast<std::pair<SessionPrivate *, Kind> *>(aux);
    const int rc = sqlite3_declare_vtab(db, declaration(info->second));
    if (rc != SQLITE_OK)
        return rc;
    auto *table = new CatalogTable;
    table->d = info->first;
    table->kind = info->second;
    table->schema = schemaArgument(argc, argv);
    *out = table;
    return SQLITE_OK;
}

int xDisconnect(sqlite3_vtab *vtab)
{
    delete static_cast<CatalogTable *>(vtab);
    return SQLITE_OK;
}

// idxNum: bit 1 the schema is given (argument 1), bit 2 the id (next one),
// bit 4 sysproperties' smallid with the id (next one).
// A table created for one schema needs none.
int xBestIndex(sqlite3_vtab *vtab, sqlite3_index_info *info)
{
    const auto *table = static_cast<CatalogTable *>(vtab);
    if (table->kind == Kind::Types) {
        info->idxNum = 0;
        // The number of entries in kTypes, which are always returned in full.
        info->estimatedCost = 26;
        info->estimatedRows = 26;
        return SQLITE_OK;
    }
    const int schemaColumn = table->schema.isEmpty() ? columnCount(table->kind) : -1;
    int schema = -1;
    int id = -1;
    int smallid = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto &c = info->aConstraint[i];
        if (c.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        if (c.iColumn == schemaColumn) {
            // Without a value for the schema there is nothing to read. SQLITE_CONSTRAINT makes
            // SQLite drop this plan and try another, such as a join order in which the schema is
            // known before this table is scanned.
            if (!c.usable)
                return SQLITE_CONSTRAINT;
            schema = i;
        } else if (c.iColumn == kKeyColumn && c.usable) {
            id = i;
        } else if (c.iColumn == 1 && c.usable && table->kind == Kind::Properties) {
            smallid = i;
        }
    }
    int next = 1;
    info->idxNum = 0;
    if (schema >= 0) {
        info->aConstraintUsage[schema].argvIndex = next++;
        // SQLite is told not to check the schema again: xColumn leaves the hidden column NULL, so
        // the comparison would throw away every row.
        info->aConstraintUsage[schema].omit = 1;
        info->idxNum |= 1;
    }
    // A name compares under the column's collation only.
    const bool byName = static_cast<CatalogTable *>(vtab)->kind == Kind::Objects;
    // With another collation, such as name = 'x' COLLATE BINARY, the lookup could miss or add
    // names. Dropping the key lists all objects and leaves the comparison to SQLite.
    if (id >= 0 && byName && qstricmp(sqlite3_vtab_collation(info, id), "HQCI") != 0)
        id = -1;
    if (id >= 0) {
        // omit stays unset here, so SQLite checks the key again on each row. xFilter depends on
        // that when it answers a key of an unexpected type with the full list.
        info->aConstraintUsage[id].argvIndex = next++;
        info->idxNum |= 2;
    }
    if (id >= 0 && smallid >= 0) {
        info->aConstraintUsage[smallid].argvIndex = next++;
        info->idxNum |= 4;
    }
    // The wide gap in cost draws the planner to join orders that supply the key, so that this
    // table is looked up per id instead of listed in full.
    info->estimatedCost = id >= 0 ? 10.0 : 1000000.0;
    info->estimatedRows = id >= 0 ? 10 : 100000;
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab *, sqlite3_vtab_cursor **out)
{
    *out = new Cursor;
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor *cursor)
{
    delete static_cast<Cursor *>(cursor);
    return SQLITE_OK;
}

int xFilter(sqlite3_vtab_cursor *base, int idxNum, const char *, int argc, sqlite3_value **argv)
{
    auto *cursor = static_cast<Cursor *>(base);
    auto *table = static_cast<CatalogTable *>(base->pVtab);
    // In a join SQLite calls xFilter on the same cursor once per outer row, so the previous rows
    // must go first.
    cursor->rows.clear();
    cursor->at = 0;
    if (table->kind == Kind::Types) {
        for (const TypeRow &t : kTypes) {
            Row row;
            row.text = t.name;
            row.values[0] = t.xtype;
            row.values[1] = t.xusertype;
            row.values[2] = t.length;
            row.values[4] = 1; // uid; status 0
            cursor->rows.append(row);
        }
        return SQLITE_OK;
    }
    QString schema = table->schema;
    int arg = 0;
    if (idxNum & 1) {
        // A schema that is NULL or no text names no database: the result is empty, not an error.
        if (argc < 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT)
            return SQLITE_OK;
        schema = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
        arg = 1;
    }
    // The same holds for a table used without any schema and for a database the session does not
    // have.
    if (schema.isEmpty() || !table->d->hasDatabase(table->d->databaseOf(schema)))
        return SQLITE_OK;
    // The key follows the schema when there is one, so its index is 0 for a table created for a
    // schema and 1 for a call with an argument.
    sqlite3_value *key = (idxNum & 2) && argc > arg ? argv[arg] : nullptr;
    if (table->kind == Kind::Objects)
        return filterObjects(*table, schema, key, &cursor->rows);
    if (table->kind == Kind::Properties)
        return filterProperties(*table->d, schema, key, (idxNum & 4) && argc > arg + 1 ? argv[arg + 1] : nullptr,
                                &cursor->rows);
    qint64 id = 0;
    const qint64 *only = nullptr;
    if (key) {
        // Another type of value compares by SQLite's rules: the full list,
        // filtered by SQLite, gives the same rows.
        if (sqlite3_value_type(key) == SQLITE_NULL)
            return SQLITE_OK;
        if (sqlite3_value_type(key) == SQLITE_INTEGER) {
            id = sqlite3_value_int64(key);
            only = &id;
        }
    }
    const Reader reader(*table->d, schema);
    if (table->kind == Kind::Columns)
        listColumns(reader, only, &cursor->rows);
    else
        listComments(reader, only, &cursor->rows);
    return SQLITE_OK;
}

int xNext(sqlite3_vtab_cursor *cursor)
{
    // Passing the last row is fine, as xEof compares with the size and SQLite asks it after each
    // step.
    ++static_cast<Cursor *>(cursor)->at;
    return SQLITE_OK;
}

int xEof(sqlite3_vtab_cursor *cursor)
{
    auto *c = static_cast<Cursor *>(cursor);
    return c->at >= c->rows.size();
}

int objectColumn(sqlite3_context *ctx, const Row &row, int column)
{
    // The slots are those systemObjects fills: text holds the name, type serves both xtype and
    // type, values[0] is the id and values[1] parent_obj. The rest are constants.
    switch (column) {
    case 0: sqlite3_result_text(ctx, row.text.constData(), int(row.text.size()), SQLITE_TRANSIENT); break;
    case 1: sqlite3_result_int64(ctx, row.values[0]); break;
    case 2:
    case 3: sqlite3_result_text(ctx, row.type.constData(), int(row.type.size()), SQLITE_TRANSIENT); break;
    case 4: sqlite3_result_int(ctx, 1); break;
    case 5: sqlite3_result_int64(ctx, row.values[1]); break;
    case 6:
    case 7: sqlite3_result_int(ctx, 0); break;
    default: break; // the hidden schema: omitted by every plan
    }
    return SQLITE_OK;
}

int xColumn(sqlite3_vtab_cursor *base, sqlite3_context *ctx, int column)
{
    auto *cursor = static_cast<Cursor *>(base);
    const Kind kind = static_cast<CatalogTable *>(base->pVtab)->kind;
    const Row &row = cursor->rows.at(cursor->at);
    if (kind == Kind::Objects)
        return objectColumn(ctx, row, column);
    if (kind == Kind::Properties) {
        if (column == 3)
            sqlite3_result_text(ctx, row.text.constData(), int(row.text.size()), SQLITE_TRANSIENT);
        else if (column == 4 && row.values[3] == SQLITE_BLOB)
            sqlite3_result_blob(ctx, row.type.constData(), int(row.type.size()), SQLITE_TRANSIENT);
        else if (column == 4 && row.values[3] != SQLITE_NULL)
            sqlite3_result_text(ctx, row.type.constData(), int(row.type.size()), SQLITE_TRANSIENT);
        else if (column < 3)
            sqlite3_result_int64(ctx, row.values[column]);
        return SQLITE_OK; // NULL, and the hidden schema: omitted by every plan
    }
    if (kind == Kind::Types) {
        if (column == 0)
            sqlite3_result_text(ctx, row.text.constData(), int(row.text.size()), SQLITE_TRANSIENT);
        else
            sqlite3_result_int64(ctx, row.values[column - 1]);
        return SQLITE_OK;
    }
    const int textColumn = kind == Kind::Columns ? 1 : 3;
    if (column == textColumn) {
        sqlite3_result_text(ctx, row.text.constData(), int(row.text.size()), SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    if (column >= columnCount(kind))
        return SQLITE_OK; // the hidden schema: omitted by every plan
    // The text column has no slot in values, so the columns after it move down by one: in Columns,
    // colid is column 2 and values[1]. In Comments the text is the last visible column, and number
    // and colid keep their own index.
    sqlite3_result_int64(ctx, row.values[column < textColumn ? column : column - 1]);
    return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid)
{
    *rowid = static_cast<Cursor *>(cursor)->at;
    return SQLITE_OK;
}

sqlite3_module catalogModule()
{
    // Whatever is not set below stays null; without xUpdate SQLite treats the tables as read-only.
    sqlite3_module m{};
    m.iVersion = 0;
    // A table-valued function, and a table created for one schema.
    m.xCreate = xConnect;
    m.xConnect = xConnect;
    m.xBestIndex = xBestIndex;
    m.xDisconnect = xDisconnect;
    m.xDestroy = xDisconnect;
    m.xOpen = xOpen;
    m.xClose = xClose;
    m.xFilter = xFilter;
    m.xNext = xNext;
    m.xEof = xEof;
    m.xColumn = xColumn;
    m.xRowid = xRowid;
    return m;
}

void destroyInfo(void *aux)
{
    delete static_cast<std::pair<SessionPrivate *, Kind> *>(aux);
}

} // namespace

void registerCatalogTables(SessionPrivate &d)
{
    // SQLite keeps the pointer and makes no copy, so the module has to outlive every connection;
    // it holds no state and all sessions share it. What differs is the aux pair, which SQLite owns
    // from the call on and frees through destroyInfo, even when the registration fails.
    static const sqlite3_module module = catalogModule();
    sqlite3_create_module_v2(d.handle(), "hq_sysobjects", &module, new std::pair<SessionPrivate *, Kind>(&d, Kind::Objects),
                             destroyInfo);
    sqlite3_create_module_v2(d.handle(), "hq_syscolumns", &module, new std::pair<SessionPrivate *, Kind>(&d, Kind::Columns),
                             destroyInfo);
    sqlite3_create_module_v2(d.handle(), "hq_syscomments", &module, new std::pair<SessionPrivate *, Kind>(&d, Kind::Comments),
                             destroyInfo);
    sqlite3_create_module_v2(d.handle(), "hq_systypes", &module, new std::pair<SessionPrivate *, Kind>(&d, Kind::Types),
                             destroyInfo);
    sqlite3_create_module_v2(d.handle(), "hq_sysproperties", &module,
                             new std::pair<SessionPrivate *, Kind>(&d, Kind::Properties), destroyInfo);
}

} // namespace Server::Internal
