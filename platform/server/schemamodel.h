#pragma once

#include "platform_server_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// One row of a system view: integers, then its texts.
struct CatalogRow
{
    qint64 values[10] = {};
    QByteArray text;
    QByteArray type; // sysobjects' xtype and type
};

// A row of a database's schema table.
struct SchemaEntry
{
    qint64 rowid = 0;
    QByteArray type; // table, view, index, trigger
    QByteArray name;
    QByteArray table; // tbl_name
    QByteArray sql;
};

// A column of a table, as PRAGMA table_info gives it.
struct ColumnInfo
{
    int cid = 0;
    QByteArray name;
    QByteArray type;
    bool notNull = false;
    bool hasDefault = false;
    QByteArray defaultText;
    int pk = 0;
};

// An index of a table, as PRAGMA index_list and index_xinfo give it.
struct IndexInfo
{
    QByteArray name;
    bool unique = false;
    QByteArray origin; // c: CREATE INDEX, u: UNIQUE, pk: PRIMARY KEY
    QList<std::pair<QByteArray, bool>> keys; // the key columns in order, and whether each descends
};

// What a trigger's record says about it: it does not fire on a connection
// whose context info begins with `context`, as long as its text is the one
// whose hash `textHash` is.
struct SilenceRecord
{
    QByteArray context;
    QByteArray textHash;
};

// One database's schema as the connection last read it: its entries by
// rowid, found by the name the server compares (a trigger by the name it
// shows, up to its first '$'), and what was worked out from them, kept
// until they change.
class DatabaseSchema
{
public:
    const std::map<qint64, SchemaEntry> &entries() const;
    const SchemaEntry *entry(qint64 rowid) const;
    // The entries that the server takes for `name`, in rowid order.
    QList<const SchemaEntry *> named(QByteArrayView name) const;
    // The first entry of that type among them, or null.
    const SchemaEntry *named(QByteArrayView name, QByteArrayView type) const;
    // The trigger of that very name (as the server compares names), or null.
    const SchemaEntry *trigger(QByteArrayView name) const;

    // The rows sysobjects gave for a question (a name's key, or all), kept
    // for the next time it is asked.
    const QList<CatalogRow> *keptRows(const QByteArray &question) const;
    void keepRows(const QByteArray &question, const QList<CatalogRow> &rows) const;

    // The triggers' records (by object id), read when first needed; what
    // the connection found about its context the last time it asked.
    mutable std::optional<QHash<qint64, SilenceRecord>> silence;
    mutable std::optional<std::pair<QByteArray, bool>> silentFor;

private:
    friend class SchemaModel;
    qint64 lastRowid() const { return m_entries.empty() ? 0 : m_entries.rbegin()->first; }
    // The triggers this connection created whose rows are read when an
    // answer first needs them: a save asks about tables between the
    // triggers it replaces, and of the triggers only when it is done.
    void readCreated() const;
    bool createdShows(QByteArrayView key) const;
    struct KnownColumns
    {
        QByteArray sql; // the table's definition they were read from
        QList<ColumnInfo> columns;
    };
    void add(SchemaEntry entry);
    bool removeTrigger(const QByteArray &name);
    void changed() const;

    mutable std::map<qint64, SchemaEntry> m_entries; // by rowid
    mutable QMultiHash<QByteArray, qint64> m_byName; // the server's key of each entry's name -> rowid
    mutable QSet<QByteArray> m_created;              // names of the triggers whose rows are not read yet
    mutable QSet<QByteArray> m_createdShown;         // the server's keys of the names they show
    std::function<bool(DatabaseSchema &)> m_readCreated; // reads them into the entries; false when they are not there
    mutable QHash<QByteArray, QList<CatalogRow>> m_rows;
    // By the table's name as the schema spells it; valid while its
    // definition is the one they were read from.
    mutable QHash<QByteArray, KnownColumns> m_columns;
    // By the table's name; valid while no index or table changes.
    mutable QHash<QByteArray, QList<IndexInfo>> m_indexes;
};

// The connection's one model of its databases' schemas. Each database's
// state is checked against SQLite's schema cookie (the one refresh): read
// again when another connection or a statement of this one changed the
// schema, brought up to date without reading it all after the triggers
// this connection created or dropped through the server. The check is
// made once for as long as SQLite's view of the database cannot change
// (inside one statement, inside a transaction that has read it). Anything
// a cookie cannot tell — a rollback, which brings an older cookie back, or
// a change of the attached databases — forgets every state (the one
// invalidation).
class PLATFORM_SERVER_EXPORT SchemaModel
{
public:
    explicit SchemaModel(SessionPrivate &d);
    ~SchemaModel();
    SchemaModel(const SchemaModel &) = delete;
    SchemaModel &operator=(const SchemaModel &) = delete;

    // The schema of SQLite schema `schema` as it is now; null when it
    // cannot be read.
    const DatabaseSchema *database(const QString &schema);

    // This connection created or dropped the trigger `name` in `schema`
    // (through the server, which knows what it ran).
    void triggerCreated(const QString &schema, const QByteArray &name);
    void triggerDropped(const QString &schema, const QByteArray &name);
    // The records of the schema's triggers changed.
    void recordsChanged(const QString &schema);

    // The columns of the table that SQLite finds under `table` in `schema`
    // (letter case aside), read once for as long as its definition stays;
    // null when the schema holds no such table (a view's columns are not
    // kept: they follow the tables it reads).
    const QList<ColumnInfo> *columns(const QString &schema, QByteArrayView table);
    // The indexes of that table in the order of their names, read once for
    // as long as no table or index of the schema changes; null as above.
    const QList<IndexInfo> *indexes(const QString &schema, QByteArrayView table);

    // Forgets every state; the next question reads the schemas again.
    void invalidate();
    // SQLite rolled a transaction back: from its rollback hook, which must
    // not touch the connection, so the states are forgotten at the next
    // question.
    void rolledBack() { m_rolledBack = true; }

    // Counts the changes other than a trigger's that this model has seen:
    // what depends on the tables' definitions is valid while it stays.
    quint64 definitions() const { return m_definitions; }

private:
    struct Pending
    {
        bool created = false;
        QByteArray name;
    };
    struct State
    {
        bool known = false;
        qint64 cookie = 0;
        quint64 verifiedAt = 0; // SessionPrivate::readSerial() when the cookie was last compared
        QList<Pending> pending; // own trigger changes since
        sqlite3_stmt *cookieQuery = nullptr;
        DatabaseSchema schema;
    };

    State &state(const QString &schema);
    bool readCookie(State &st, const QString &schema, qint64 *cookie);
    bool readAll(State &st, const QString &schema, qint64 cookie);
    bool applyPending(State &st, const QString &schema, qint64 cookie);
    bool readCreated(const QString &schema, DatabaseSchema &state);
    const SchemaEntry *table(const DatabaseSchema &state, QByteArrayView name) const;
    void forgetIfRolledBack();
    void finalizeQueries();

    SessionPrivate &d;
    std::map<QString, State> m_states; // by SQLite schema name (a map: a state stays where it is)
    quint64 m_definitions = 0;
    bool m_rolledBack = false;
};

} // namespace Server::Internal
