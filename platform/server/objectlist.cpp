#include "objectlist.h"

#include "session_p.h"

#include "platform/core/sqlnames.h"

#include <QHash>
#include <QMap>

namespace Server::Internal {

namespace {

// Added to the base for procedures, to keep their ids apart from those made of rowids: ord 3 gives
// base + 16000003.
constexpr qint64 kProcedureIds = 16000000;

// Whether two names are the same to the server's collation HQCI.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    return Sql::sameName(QUtf8StringView(a.data(), a.size()), QUtf8StringView(b.data(), b.size()));
}

// The name a trigger shows: up to the first '$'.
QByteArrayView triggerName(QByteArrayView name)
{
    const qsizetype dollar = name.indexOf('$');
    return dollar >= 0 ? name.first(dollar) : name;
}

CatalogRow objectRow(const QByteArray &name, qint64 id, const QByteArray &type, qint64 parent)
{
    CatalogRow row;
    row.text = name;
    // Slot 0 holds the object's id and slot 1 its parent's id; the tables, views and procedures
    // pass 0 as parent.
    row.values[0] = id;
    row.type = type;
    row.values[1] = parent;
    return row;
}

struct TriggerGroup
{
    // The smallest rowid among the triggers of the group; the id of the group's single row is made
    // from it.
    qint64 firstRowid = 0;
    QByteArray table; // the table of the first one
};

// The rowid of the table of that very name, 0 when there is none.
qint64 tableRowid(const DatabaseSchema &schema, const QByteArray &table)
{
    for (const SchemaEntry *e : schema.named(table)) {
        if (e->type == "table" && e->name == table)
            return e->rowid;
    }
    return 0;
}

// The rows of the schema's objects: the matching tables and views, and
// the matching trigger groups with the table each is on.
QList<CatalogRow> schemaObjects(const DatabaseSchema &schema, qint64 base, const QByteArray *name)
{
    QList<CatalogRow> out;
    QMap<QByteArray, TriggerGroup> triggers; // by name, as SQLite orders them
    const auto visit = [&](const SchemaEntry &e) {
        if (e.type == "trigger") {
            const QByteArrayView shown = triggerName(e.name);
            if (name && !sameName(shown, *name))
                return;
            const QByteArray key = shown.toByteArray();
            const auto it = triggers.find(key);
            if (it == triggers.end() || e.rowid < it->firstRowid)
                triggers.insert(key, {e.rowid, e.table});
        } else if ((e.type == "table" || e.type == "view") && isUserObject(e.name) && (!name || sameName(e.name, *name))) {
            const QByteArray xtype = e.type == "view" ? "V" : e.name == "sysproperties" ? "S" : "U";
            out.append(objectRow(e.name, base + e.rowid, xtype, 0));
        }
    };
    if (name) {
        for (const SchemaEntry *e : schema.named(*name))
            visit(*e);
    } else {
        for (const auto &[rowid, e] : schema.entries())
            visit(e);
    }
    for (auto it = triggers.cbegin(); it != triggers.cend(); ++it)
        out.append(objectRow(it.key(), base + it->firstRowid, "TR", base + tableRowid(schema, it->table)));
    return out;
}

void appendProcedures(const QList<QByteArray> &procedures, qint64 base, const QByteArray *name, QList<CatalogRow> *out)
{
    for (qsizetype i = 0; i < procedures.size(); ++i) {
        if (!name || sameName(procedures.at(i), *name))
            out->append(objectRow(procedures.at(i), base + kProcedureIds + i + 1, "P", 0));
    }
}

} // namespace

bool isUserObject(QByteArrayView name)
{
    return !(name.size() >= 7 && sameName(name.first(7), "sqlite_"));
}

bool systemObjects(SessionPrivate &d, const QString &schema, const QByteArray *name, QList<CatalogRow> *out)
{
    const DatabaseSchema *state = d.schema().database(schema);
    if (!state)
        return false;
    const QByteArray question = name ? '=' + Sql::nameKey(QUtf8StringView(*name)) : QByteArray();
    if (const QList<CatalogRow> *kept = state->keptRows(question)) {
        *out = *kept;
        return true;
    }
    const qint64 base = d.idBase(schema);
    *out = schemaObjects(*state, base, name);
    appendProcedures(d.procedures(), base, name, out);
    state->keepRows(question, *out);
    return true;
}

} // namespace Server::Internal
