#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

struct SchemaEntry;

// Triggers that do not fire for some connections. Whoever creates a
// trigger through the server may record with it that it does not fire on
// a connection whose context info (SET CONTEXT_INFO) begins with some
// bytes; the record holds a hash of the trigger's text as SQLite keeps it,
// and counts only while that text is unchanged. On such a connection,
// inside its own write transaction (which holds every database's write
// lock, so no other connection can add a trigger meanwhile), SQLite need
// not run a trigger program per row to find that none fires: when every
// trigger of every database is recorded so, the connection's triggers are
// switched off, and on again otherwise.
class TriggerSwitch
{
public:
    explicit TriggerSwitch(SessionPrivate &d) : d(d) {}

    // The transaction, the context info or the triggers may have changed:
    // decided again before the connection's next statement.
    void mayHaveChanged() { m_stale = true; }
    // Before each statement that the connection runs itself.
    void beforeStatement();
    bool isOff() const { return m_off; }

    // Records to write (that trigger `name` of `schema` does not fire on a
    // connection whose context info begins with `context`) and to erase
    // (the record of object `id`), kept until the connection next commits,
    // ahead of which writeRecords() writes those whose trigger is still
    // there: a save creates and drops triggers by the thousand, and each
    // record written between two of them would be a statement prepared
    // again. A rollback drops them.
    void recordSilent(const QString &schema, const QByteArray &name, const QByteArray &context);
    void eraseRecord(const QString &schema, qint64 id);
    void writeRecords();
    void dropRecords() { m_pending.clear(); }

private:
    struct PendingRecord
    {
        QString schema;
        qint64 erase = 0;     // the object id whose record goes, or 0
        QByteArray name;      // the trigger whose record is written
        QByteArray context;
    };

    bool canSwitchOff();
    bool silentInSchema(const QString &schema);

    SessionPrivate &d;
    bool m_off = false;
    bool m_stale = true;
    QList<PendingRecord> m_pending;
};

// Drops the T-SQL trigger `name` of a schema: every SQLite trigger that
// sysobjects shows under that name (`name` itself, name$ins, name$upd,
// name$del), with its record. False when there was none.
bool dropTriggerGroup(SessionPrivate &d, const QString &schema, const QString &name);
// Runs `createTrigger`, a CREATE TRIGGER in SQLite's SQL that creates the
// trigger `name` in `schema`, and records that it does not fire on a
// connection whose context info begins with `silentFor` (no record when
// empty).
void createTrigger(SessionPrivate &d, const QString &schema, const QString &name, const QString &createTrigger,
                   const QByteArray &silentFor);


} // namespace Server::Internal
