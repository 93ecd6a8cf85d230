/*
 * Turns a filled-in snapshot of a chain's sites, links and tables into a text report, a JSON
 * document, a list of lagging sites and a process exit code. The functions query nothing and
 * change nothing: they walk sites, then links, then tables, so the caller fills `sites`, `now` and
 * `hqCode` first. Every lag is measured against the stored `now`, so the outputs agree with one
 * another however long after the snapshot they are made. The per-site error test and lag feed both
 * the reports and the exit code.
 */
#include "chainstatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Sync {

namespace {

// An invalid time becomes JSON null rather than an empty string, so a reader can tell "never" from
// a real time.
QJsonValue time(const QDateTime &t)
{
    return t.isValid() ? QJsonValue(t.toString(Qt::ISODateWithMs)) : QJsonValue();
}

QString minutes(double m)
{
    return QString::number(m, 'f', 1);
}

} // namespace

bool ChainStatus::Site::hasError() const
{
    // A failure counts only while it is newer than the last good round: failed at 10:00 and good
    // at 10:05 is no error, and neither are equal times. A site with no good round yet counts as
    // failing.
    if (!lastError.isEmpty() && errorTime.isValid() && (!okTime.isValid() || errorTime > okTime))
        return true;
    // These count whatever okTime says: a round may go well for the site while one of its links
    // still has trouble.
    for (const Link &l : links) {
        if (!l.unreadable.isEmpty())
            return true;
        for (const TableStatus &t : l.tables) {
            // Other reasons to wait, such as a table that is switched off, are no error.
            if (t.held && t.held->reason == HeldReason::Refused)
                return true;
        }
    }
    return false;
}

double ChainStatus::Site::lagMinutes(const QDateTime &now) const
{
    // The worst table decides: waits of 2.5 and 12 minutes give 12, not their sum. Without links
    // or tables the lag stays 0.
    double lag = 0;
    for (const Link &l : links) {
        for (const TableStatus &t : l.tables)
            lag = qMax(lag, t.lagMinutes(now));
    }
    return lag;
}

QStringList ChainStatus::lines() const
{
    QStringList out;
    for (const Site &site : sites) {
        // The times are compared again because hasError() is also true for link trouble alone;
        // without this an old failure, already followed by a good round, would be printed as
        // current.
        if (site.hasError() && !site.lastError.isEmpty() && (!site.okTime.isValid() || site.errorTime > site.okTime))
            out << QStringLiteral("site %1: failed at %2: %3").arg(site.code, site.errorTime.toString(Qt::ISODate), site.lastError);
        for (const Link &l : site.links) {
            const QString head = QStringLiteral("%1 -> %2: ").arg(l.source, l.target);
            // Tested first: nothing was read for such a link, so its mark and counts would say
            // nothing.
            if (l.siteOff) {
                out << head + l.state;
                continue;
            }
            if (!l.unreadable.isEmpty()) {
                out << head + QStringLiteral("cannot be read: ") + l.unreadable;
                continue;
            }
            qint64 waiting = 0;
            for (const TableStatus &t : l.tables)
                waiting += t.waiting;
            // Both texts take the same two numbers, the mark as %1 and the sum over the tables as
            // %2, so a change to one must keep the other's markers.
            out << head
                       + (l.state.isEmpty() ? QStringLiteral("delivered up to change #%1, %2 captured after it")
                                            : QStringLiteral("its groups or tables are switched off; up to change #%1, %2 "
                                                             "captured after it"))
                             .arg(l.mark)
                             .arg(waiting)
                       + (l.appliedTime.isValid() ? QStringLiteral(", at %1").arg(l.appliedTime.toString(Qt::ISODate))
                                                  : QString());
            for (const TableStatus &t : l.tables) {
                // The call with three texts fills %1 to %3 in one pass and leaves %4 for the
                // number.
                QString line = QStringLiteral("%1 -> %2 %3: %4 waiting").arg(l.source, l.target, t.table).arg(t.waiting);
                if (t.oldestWaiting.isValid())
                    line += QStringLiteral(", the oldest for %1 minutes").arg(minutes(t.lagMinutes(now)));
                if (t.lastApplied > 0)
                    line += QStringLiteral(", last applied #%1").arg(t.lastApplied);
                // A finished copy falls through to the next test, so a copy that is asked for
                // again still shows.
                if (t.copy && !t.copy->done)
                    line += QStringLiteral(", first copy running: %1 rows so far, since %2")
                                .arg(t.copy->rows)
                                .arg(t.copy->started.toString(Qt::ISODate));
                else if (t.copyAsked)
                    line += QStringLiteral(", first copy asked for");
                // Only a refusal has a change and an error to name. The error text goes in last,
                // together with the time, so a percent sign in it is not taken for a marker.
                if (t.held)
                    line += QStringLiteral(", waits: %1").arg(Progress::reasonText(t.held->reason))
                            + (t.held->reason == HeldReason::Refused
                                   ? QStringLiteral(" change #%1 at %2: %3")
                                         .arg(t.held->changeId)
                                         .arg(t.held->heldTime.toString(Qt::ISODate), t.held->error)
                                   : QString());
                out << line;
            }
            for (const Gap &gap : l.gaps) {
                out << head + QStringLiteral("ids %1 to %2 not seen yet, looked for since %3")
                                  .arg(gap.first)
                                  .arg(gap.last)
                                  .arg(gap.seenTime.toString(Qt::ISODate));
            }
        }
    }
    return out;
}

QByteArray ChainStatus::json() const
{
    QJsonArray siteArray;
    for (const Site &site : sites) {
        QJsonArray linkArray;
        // Unlike lines(), this keeps an entry for switched-off and unreadable links; "off" and
        // "error" are then added to it.
        for (const Link &l : site.links) {
            QJsonArray tableArray;
            for (const TableStatus &t : l.tables) {
                QJsonObject table{{"table", t.table},
                                  {"waiting", t.waiting},
                                  {"oldestWaiting", time(t.oldestWaiting)},
                                  {"lagMinutes", t.lagMinutes(now)},
                                  {"lastApplied", t.lastApplied},
                                  {"firstCopyAsked", t.copyAsked}};
                // "held" and "firstCopy" are left out, not null, when they do not apply.
                if (t.held) {
                    table.insert("held", QJsonObject{{"reason", Progress::reasonText(t.held->reason)},
                                                     {"fromId", t.held->fromId},
                                                     {"changeId", t.held->changeId},
                                                     {"error", t.held->error},
                                                     {"since", time(t.held->heldTime)}});
                }
                if (t.copy) {
                    table.insert("firstCopy", QJsonObject{{"state", t.copy->done ? "done" : "running"},
                                                          {"rows", t.copy->rows},
                                                          {"removed", t.copy->removed},
                                                          {"throughId", t.copy->throughId},
                                                          {"started", time(t.copy->started)},
                                                          {"finished", time(t.copy->finished)}});
                }
                tableArray.append(table);
            }
            QJsonArray gapArray;
            for (const Gap &g : l.gaps)
                gapArray.append(QJsonObject{{"first", g.first}, {"last", g.last}, {"seen", time(g.seenTime)}});
            QJsonObject link{{"source", l.source}, {"target", l.target}, {"lastApplied", l.mark},
                             {"appliedTime", time(l.appliedTime)}, {"tables", tableArray}, {"gaps", gapArray}};
            if (!l.state.isEmpty())
                link.insert("off", l.state);
            if (!l.unreadable.isEmpty())
                link.insert("error", l.unreadable);
            linkArray.append(link);
        }
        // Here "error" is a yes or no, while a link's "error" is text. "lastError" stays after a
        // later good round, so "error" tells whether the site has trouble now.
        siteArray.append(QJsonObject{{"site", site.code},
                                     {"name", site.name},
                                     {"error", site.hasError()},
                                     {"lastError", site.lastError.isEmpty() ? QJsonValue() : QJsonValue(site.lastError)},
                                     {"errorTime", time(site.errorTime)},
                                     {"okTime", time(site.okTime)},
                                     {"lagMinutes", site.lagMinutes(now)},
                                     {"links", linkArray}});
    }
    return QJsonDocument(QJsonObject{{"headquarters", hqCode}, {"time", time(now)}, {"sites", siteArray}})
        .toJson(QJsonDocument::Indented);
}

QStringList ChainStatus::behind(int maxLagMinutes) const
{
    QStringList out;
    if (maxLagMinutes < 0)
        return out;
    for (const Site &site : sites) {
        const double lag = site.lagMinutes(now);
        // The limit itself is still allowed: with 30, a lag of 30 passes and 30.04 is reported,
        // though rounding prints it as 30.0.
        if (lag > maxLagMinutes)
            out << QStringLiteral("site %1: further behind than %2 minutes: a change has waited %3 minutes")
                       .arg(site.code)
                       .arg(maxLagMinutes)
                       .arg(minutes(lag));
    }
    return out;
}

int ChainStatus::exitCode(int maxLagMinutes) const
{
    for (const Site &site : sites) {
        // An error gives 1 even without a lag limit, so the code can be 1 while behind() returns
        // nothing.
        if (site.hasError() || (maxLagMinutes >= 0 && site.lagMinutes(now) > maxLagMinutes))
            return 1;
    }
    return 0;
}

} // namespace Sync
