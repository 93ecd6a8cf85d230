/*
 * Keeps the watch as a single row, id 1, in a table at headquarters; its beat time shows whether
 * the holder is still alive. take() claims the row or replaces a stale one, beat() renews it and
 * release() removes it. The last two find the row by the holder's text, so two agents must not use
 * the same text.
 */
#include "watchlock.h"

#include "platform/core/exception.h"
#include "platform/data/provider.h"

#include <QDateTime>

namespace Sync {

namespace {

QDateTime serverTime(Data::Provider &hq)
{
    return hq.execute(QStringLiteral("select getdate()")).resultSets.value(0).value(0, 0).toDateTime();
}

} // namespace

WatchLock::WatchLock(Data::Provider &hq, QString holder, int intervalSeconds)
    : m_hq(hq), m_holder(std::move(holder)), m_interval(intervalSeconds)
{
}

void WatchLock::take()
{
    // The check and the insert share one transaction, so the lock taken by the select below lasts
    // until the commit.
    Data::AtomicScope transaction(m_hq);
    m_hq.execute(QStringLiteral("IF OBJECT_ID('sync_watch') IS NULL BEGIN create table sync_watch (id int not null primary key, "
                                "holder nvarchar(200) not null, started_time datetime not null, beat_time datetime not null, "
                                "interval_s int not null) END"));
    const QDateTime now = serverTime(m_hq);
    // The two hints lock the key even when no row exists yet. Without them two agents starting
    // together could both find the watch free.
    const ResultSet rows = m_hq.execute(QStringLiteral("select holder, started_time, beat_time, interval_s from sync_watch "
                                                       "with (updlock, holdlock) where id = 1"))
                               .resultSets.value(0);
    if (rows.rowCount() > 0) {
        const QDateTime beat = rows.value(0, 2).toDateTime();
        // The interval is the one the current holder stored, not this agent's: 30 seconds allow
        // 120, 60 seconds allow 180. A beat exactly that old still counts as alive.
        const qint64 allowed = qMax<qint64>(120, 3LL * rows.value(0, 3).toLongLong());
        if (beat.secsTo(now) <= allowed) {
            throw Exception(QStringLiteral("another agent watches this headquarters: %1, since %2, its last round at %3; "
                                           "stop it first")
                                .arg(rows.value(0, 0).toString(), rows.value(0, 1).toDateTime().toString(Qt::ISODate),
                                     beat.toString(Qt::ISODate)));
        }
        // The stale row must go first, since id is the primary key.
        m_hq.execute(QStringLiteral("delete from sync_watch where id = 1"));
    }
    m_hq.execute(QStringLiteral("insert into sync_watch (id, holder, started_time, beat_time, interval_s) values (1, ?, ?, ?, ?)"),
                 {m_holder, now, now, m_interval});
    transaction.commit();
}

bool WatchLock::beat()
{
    // No row changed means that the row is gone or carries another holder's text.
    return m_hq.execute(QStringLiteral("update sync_watch set beat_time = getdate() where id = 1 and holder = ?"), {m_holder})
               .rowsAffected
           > 0;
}

void WatchLock::release()
{
    // After a takeover this deletes nothing, so the new holder keeps its watch.
    m_hq.execute(QStringLiteral("delete from sync_watch where id = 1 and holder = ?"), {m_holder});
}

} // namespace Sync
