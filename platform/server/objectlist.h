#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <map>

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// A row of a database's schema table, as the system views read it.
struct SchemaEntry
{
    qint64 rowid = 0;
    QByteArray type;
    QByteArray name;
    QByteArray table; // tbl_name
};

// A connection's copy of a schema table's rows, as of the schema's version
// number `version`. The connection keeps it up to date across its own
// creations and drops of triggers, which a save makes by the thousand, so
// that a look-up of one name does not read the whole schema table; any
// other change drops it.
class SchemaCopy
{
public:
    qint64 version = -1;

    void add(SchemaEntry entry);
    // False when the copy holds no trigger of that very name.
    bool removeTrigger(const QByteArray &name);
    const std::map<qint64, SchemaEntry> &entries() const { return m_entries; }
    qint64 lastRowid() const { return m_entries.empty() ? 0 : m_entries.rbegin()->first; }
    // The entries that the server takes for `name`, in rowid order: tables
    // and views by their name, triggers by the name they show (up to '$').
    QList<const SchemaEntry *> named(const QByteArray &name) const;

private:
    std::map<qint64, SchemaEntry> m_entries;  // by rowid
    QMultiHash<QByteArray, qint64> m_byName;  // the server's key of each entry's name -> rowid
};

// A trigger that a statement creates or drops, as SQLite's authorizer
// names it while the statement is prepared.
struct TriggerChange
{
    bool created = false;
    QByteArray trigger;
    QByteArray schema; // SQLite's schema name
};

// After a statement that ran and changed nothing but one trigger: brings
// the connection's copy of that schema table up to date, or drops it when
// the schema's version says that more changed.
void noteTriggerChanges(SessionPrivate &d, const QList<TriggerChange> &changes);

// One row of a system view: integers, then its texts.
struct CatalogRow
{
    qint64 values[10] = {};
    QByteArray text;
    QByteArray type; // sysobjects' xtype and type
};

// The rows of sysobjects of one database: tables and views in the order of
// the schema table, then each capture trigger once under the name its
// three SQLite triggers share (tr_T of tr_T$ins, $upd, $del) in SQLite's
// order of names, then the procedures. With a name, only the rows of that
// name as the server compares names (ASCII letters without case, trailing
// blanks ignored). Read from the connection's copy of the schema table
// (SchemaCopy). False when the schema cannot be read.
bool systemObjects(SessionPrivate &d, const QString &schema, const QByteArray *name, QList<CatalogRow> *out);

// systemObjects() with the answers of the last few questions kept until
// the schema changes: a statement of this connection that changes it or
// may undo such a change, or another connection's commit (seen in the
// schema's version number). A save asks for the same table several times
// between two changes.
class ObjectLookups
{
public:
    bool rows(SessionPrivate &d, const QString &schema, const QByteArray *name, QList<CatalogRow> *out);

private:
    struct Answer
    {
        quint64 generation = 0;
        qint64 version = 0;
        QList<CatalogRow> rows;
    };
    static constexpr qsizetype kKept = 16;
    QHash<QString, Answer> m_answers; // schema + '\n' + name as the server compares it ('\n' + nothing: all)
};

} // namespace Server::Internal
