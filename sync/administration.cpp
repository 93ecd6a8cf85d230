/*
 * Carries out the administrator's commands on the links between headquarters and its sites: retry,
 * skip, forget, reload and the status report. Each command builds its own Chain, which opens
 * headquarters, reads the catalogue once and opens other sites on demand, so the whole command
 * works from one catalogue reading. Progress and held tables live in the receiving site's
 * database, while reload requests and the marks of switched-off sites go to headquarters. The
 * changing commands throw when they find nothing to act on and otherwise return lines that tell
 * what was done.
 */
#include "administration.h"

#include "agenttables.h"
#include "catalogue.h"
#include "linkprogress.h"
#include "siteconnection.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"

#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QSet>

#include <map>
#include <memory>

namespace Sync {

namespace {

// Headquarters, its catalogue and the sites opened so far.
class Chain
{
public:
    // The current directory is the base for headquarters alone; the other sites are opened with
    // the folder taken from the resolved headquarters string. The catalogue comes last because it
    // is read over the connection opened here.
    Chain(const QString &hqConnection, const QString &hqCode) : m_hqCode(hqCode)
    {
        m_hq = openSite(hqCode, hqConnection, QDir::currentPath());
        m_baseFolder = embeddedFolder(resolveConnectionString(hqCode, hqConnection, QDir::currentPath()));
        m_catalogue = Catalogue::read(*m_hq->provider());
    }

    const Catalogue &catalogue() const { return m_catalogue; }
    Data::Provider &hq() { return *m_hq->provider(); }

    // Throws Exception when the site cannot be reached or is not one.
    Data::Provider &site(const QString &code)
    {
        // Headquarters is answered before the catalogue is asked, so its open connection is reused
        // and it needs no entry among the sites.
        if (code == m_hqCode)
            return hq();
        if (auto it = m_sites.find(code); it != m_sites.end())
            return *it->second->provider();
        // This check must precede the lookup below, where value() would give an unlisted code a
        // default entry instead of an error. The catalogue can know a code that sites() does not
        // list, hence the two messages.
        if (!m_catalogue.sites().contains(code)) {
            throw Exception(m_catalogue.knowsSite(code)
                                ? QStringLiteral("site %1 is switched off in sub_site or has no row there").arg(code)
                                : QStringLiteral("no such site in sub_site or sub_bm: %1").arg(code));
        }
        // The entry is added only after opening succeeded, so a failed site leaves nothing in the
        // map and the next call tries again.
        auto opened = openSite(code, m_catalogue.sites().value(code).connectionString, m_baseFolder);
        return *m_sites.emplace(code, std::move(opened)).first->second->provider();
    }

private:
    QString m_hqCode;
    QString m_baseFolder;
    std::unique_ptr<TADOConnection> m_hq;
    // Map nodes stay in place when others are added, so a provider returned for one site remains
    // valid while a second is opened; forget and chainStatus hold two at once.
    std::map<QString, std::unique_ptr<TADOConnection>> m_sites;
    Catalogue m_catalogue;
};

// The sources whose changes `site` receives, by the catalogue.
QStringList sourcesOf(const Catalogue &catalogue, const QString &site, const QString &hqCode)
{
    // Routes count in whatever state they are, so changes held on a link that is now off are found
    // too. A source is listed once, in route order.
    QStringList sources;
    for (const Route &route : catalogue.routes(hqCode)) {
        if (route.target == site && !sources.contains(route.source))
            sources << route.source;
    }
    return sources;
}

} // namespace

Administration::Administration(const QString &hqConnection, const QString &hqCode)
    : m_hqConnection(hqConnection), m_hqCode(hqCode)
{
}

// Turns the refused entries of each source into Retry and leaves their starting change as it was.
// Each source has its own transaction: if the second one fails, what was committed for the first
// stays.
QStringList Administration::retry(const QString &site)
{
    Chain chain(m_hqConnection, m_hqCode);
    Data::Provider &target = chain.site(site);
    AgentTables::ensure(target);
    QStringList lines;
    for (const QString &source : sourcesOf(chain.catalogue(), site, m_hqCode)) {
        Data::AtomicScope transaction(target);
        const LinkProgress progress = LinkProgress::read(target, source, LinkProgress::Lock::Update);
        for (HeldTable held : progress.held) {
            // Entries held for another reason, such as a switched-off table, are not the
            // administrator's to retry and stay as they are.
            if (held.reason != HeldReason::Refused)
                continue;
            held.reason = HeldReason::Retry;
            Progress::hold(target, source, held);
            lines << QStringLiteral("site %1: change #%2 of %3 from %4 goes again at the next round, with the changes "
                                    "behind it")
                         .arg(site)
                         .arg(held.changeId)
                         .arg(held.table, source);
        }
        transaction.commit();
    }
    if (lines.isEmpty())
        throw Exception(QStringLiteral("site %1: no refused change waits there").arg(site));
    return lines;
}

// Works in two passes: the first looks through all sources without Lock::Update to find the one
// that is meant, the second changes that source's entry in a transaction.
QStringList Administration::skip(const QString &site, qint64 changeId)
{
    Chain chain(m_hqConnection, m_hqCode);
    Data::Provider &target = chain.site(site);
    AgentTables::ensure(target);
    QStringList matches;
    for (const QString &source : sourcesOf(chain.catalogue(), site, m_hqCode)) {
        const LinkProgress progress = LinkProgress::read(target, source);
        for (const HeldTable &held : progress.held) {
            if (held.reason == HeldReason::Refused && held.changeId == changeId)
                matches << source;
        }
    }
    if (matches.isEmpty())
        throw Exception(QStringLiteral("site %1: no refused change #%2 waits there").arg(site).arg(changeId));
    // The change number alone does not identify a change across sources. If #120 is refused from
    // both A and B, matches holds two sources and the command declines to choose.
    if (matches.size() > 1)
        throw Exception(QStringLiteral("site %1: change #%2 of several sources waits there (%3); retry them instead")
                            .arg(site)
                            .arg(changeId)
                            .arg(matches.join(QLatin1String(", "))));
    const QString source = matches.first();
    Data::AtomicScope transaction(target);
    // Progress is read again with Lock::Update because the entry may have changed since the first
    // pass; the loop therefore repeats both conditions and acts only on what is still refused.
    const LinkProgress progress = LinkProgress::read(target, source, LinkProgress::Lock::Update);
    QStringList lines;
    for (HeldTable held : progress.held) {
        if (held.reason != HeldReason::Refused || held.changeId != changeId)
            continue;
        // Nothing is dropped without a record.
        AgentTables::recordConflict(target, {source, site, held.table, held.key, held.operation,
                                             QStringLiteral("skipped by the administrator, refused by the site: ")
                                                 + held.error,
                                             {}, site, {}});
        // The table resumes behind the skipped change. With change 120 and mark 125 it stays held
        // as Retry from 121, so 121 to 125 still go; with mark 120, 121 lies past the mark,
        // nothing waits behind it and the hold is released.
        held.reason = HeldReason::Retry;
        held.fromId = changeId + 1;
        if (held.fromId > progress.mark)
            Progress::release(target, source, held.table);
        else
            Progress::hold(target, source, held);
        lines << QStringLiteral("site %1: change #%2 of %3 from %4 skipped, recorded in sync_conflict; the changes "
                                "behind it go at the next round")
                     .arg(site)
                     .arg(changeId)
                     .arg(held.table, source);
    }
    // The conflict record and the moved starting point are committed together, so neither exists
    // without the other.
    transaction.commit();
    return lines;
}

// Gives up what waits for a site because a link is off. The route's state decides how: a site that
// is off gets a mark at headquarters, a link whose tables are off is moved forward as a whole, and
// a working link loses only the changes of its switched-off tables.
QStringList Administration::forget(const QString &site)
{
    Chain chain(m_hqConnection, m_hqCode);
    if (site == m_hqCode)
        throw Exception(QStringLiteral("headquarters (%1) cannot be forgotten").arg(site));
    if (!chain.catalogue().knowsSite(site))
        throw Exception(QStringLiteral("no such site in sub_site or sub_bm: %1").arg(site));
    AgentTables::ensureHeadquarters(chain.hq());
    QStringList lines;
    for (const Route &route : chain.catalogue().routes(m_hqCode)) {
        if (route.target != site)
            continue;
        Data::Provider &source = chain.site(route.source);
        // Read before the target's progress and used as the upper bound, so a change numbered
        // above it is not dropped.
        const qint64 last = AgentTables::lastChange(source);
        // Chain::site refuses a site in these states, so its own progress cannot be updated and
        // the starting point is kept at headquarters instead. With 500 as the last change, the
        // site later starts after #500.
        if (route.state == Route::State::SiteOff || route.state == Route::State::NoSiteRow) {
            AgentTables::setForgotten(chain.hq(), site, route.source, last);
            lines << QStringLiteral("site %1: what it has not received of %2 is dropped; switched on again, it starts "
                                    "after change #%3")
                         .arg(site, route.source)
                         .arg(last);
            continue;
        }
        Data::Provider &target = chain.site(site);
        AgentTables::ensure(target);
        Data::AtomicScope transaction(target);
        const LinkProgress progress = LinkProgress::read(target, route.source, LinkProgress::Lock::Update);
        if (route.state == Route::State::TablesOff) {
            Progress::forgetUpTo(target, route.source, last);
            // The count uses the progress read before forgetUpTo, so it still sees the old mark:
            // with mark 40 and last change 55 it covers 41 to 55.
            lines << QStringLiteral("site %1: %2 changes of %3 dropped; it starts after change #%4 once a group "
                                    "reaches it again")
                         .arg(site)
                         .arg(Progress::changesOf(source, {}, progress.mark + 1, last))
                         .arg(route.source)
                         .arg(last);
        }
        for (const HeldTable &held : progress.held) {
            // On a working link only tables held as Off are given up; refused and retried ones
            // stay held.
            if (held.reason != HeldReason::Off || route.state != Route::State::On)
                continue;
            // The mark has already passed a held table, so its waiting changes lie between its own
            // start and the mark: from 71 to 90 when it is held from 71 and the mark is 90. Later
            // changes are not touched.
            const qint64 count = Progress::changesOf(source, held.table, held.fromId, progress.mark);
            Progress::release(target, route.source, held.table);
            lines << QStringLiteral("site %1: %2 changes of %3 from %4 dropped").arg(site).arg(count).arg(held.table,
                                                                                                    route.source);
        }
        transaction.commit();
    }
    if (lines.isEmpty())
        throw Exception(QStringLiteral("site %1: nothing waits there because a link is off").arg(site));
    return lines;
}

// Copies nothing itself: it leaves one request in sync_reload at headquarters for each table and
// direction. A table carried both ways between headquarters and B gives two rows, one with B as
// target and one with B as source.
QStringList Administration::reload(const QString &site, const QString &table, bool keepExtra)
{
    Chain chain(m_hqConnection, m_hqCode);
    if (site == m_hqCode)
        throw Exception(QStringLiteral("give the site that receives the copy, not headquarters (%1)").arg(site));
    if (!chain.catalogue().knowsSite(site))
        throw Exception(QStringLiteral("no such site in sub_site or sub_bm: %1").arg(site));
    AgentTables::ensureHeadquarters(chain.hq());
    QStringList lines;
    Data::AtomicScope transaction(chain.hq());
    for (const Catalogue::Carried &c : chain.catalogue().carried(m_hqCode)) {
        // The site may be either end of the link. An empty table name selects every table carried
        // there; otherwise names are compared by Sql::sameName.
        if ((c.source != site && c.target != site) || (!table.isEmpty() && !Sql::sameName(c.table, table)))
            continue;
        chain.hq().execute(QStringLiteral("insert into sync_reload (source, target, tablename, keep_extra, requested_time) "
                                          "values (?, ?, ?, ?, ?)"),
                           {c.source, c.target, c.table, keepExtra ? 1 : 0, QDateTime::currentDateTime()});
        // The text about kept rows is left out when headquarters is the target, though the request
        // row holds keepExtra as given. The inner text is formatted before it becomes %4, so its
        // own markers do not mix with the outer ones.
        lines << QStringLiteral("%1 -> %2 %3: a first copy is made at the next round%4")
                     .arg(c.source, c.target, c.table,
                          keepExtra && c.target != m_hqCode ? QStringLiteral(", keeping the rows of %1 that %2 does not have")
                                                                  .arg(c.target, c.source)
                                                            : QString());
    }
    // Thrown before the commit, and only when the loop inserted nothing.
    if (lines.isEmpty()) {
        throw Exception(table.isEmpty() ? QStringLiteral("site %1: no link carries a table to or from it").arg(site)
                                        : QStringLiteral("site %1: no link carries table %2 to or from it").arg(site, table));
    }
    transaction.commit();
    return lines;
}

QStringList Administration::status()
{
    return chainStatus().lines();
}

namespace {

QDateTime appliedTime(Data::Provider &target, const QString &source)
{
    // value(0) gives an empty result set when the server returned none, so that case and a source
    // without a row both end as an invalid time. The table must exist, which the caller checks
    // first.
    const ResultSet rows =
        target.execute(QStringLiteral("select applied_time from sync_applied where source = ?"), {source}).resultSets.value(0);
    return rows.rowCount() ? rows.value(0, 0).toDateTime() : QDateTime();
}

bool hasTable(Data::Provider &site, const char *name)
{
    // OBJECT_ID yields NULL for a name the database does not have. The name is spliced into the
    // statement unescaped, so pass only fixed names written in the code.
    const ResultSet found = site.execute(QStringLiteral("select OBJECT_ID('%1')").arg(QLatin1String(name))).resultSets.value(0);
    return found.rowCount() && !found.value(0, 0).isNull();
}

} // namespace

// Unlike the changing commands this does not call ensure first, so the agent's tables may be
// absent; the ones selected from here are tested with hasTable beforehand.
ChainStatus Administration::chainStatus()
{
    Chain chain(m_hqConnection, m_hqCode);
    const Catalogue &catalogue = chain.catalogue();
    ChainStatus status;
    status.hqCode = m_hqCode;
    status.now = QDateTime::currentDateTime();
    Data::Provider &hq = chain.hq();
    // Filled from the state rows and then from the routes, so a site with a stored state but no
    // route is reported too. The map also puts the sites in order of their codes.
    QMap<QString, ChainStatus::Site> sites;
    if (hasTable(hq, "sync_site_state")) {
        const ResultSet states = hq.execute(QStringLiteral("select site, last_error, error_time, ok_time from sync_site_state"))
                                     .resultSets.value(0);
        for (int r = 0; r < states.rowCount(); ++r) {
            ChainStatus::Site &site = sites[states.value(r, 0).toString().trimmed()];
            site.lastError = states.value(r, 1).toString();
            site.errorTime = states.value(r, 2).toDateTime();
            site.okTime = states.value(r, 3).toDateTime();
        }
    }
    QSet<std::pair<QString, QString>> asked;
    if (hasTable(hq, "sync_reload")) {
        const ResultSet rows = hq.execute(QStringLiteral("select source, target, tablename from sync_reload")).resultSets.value(0);
        for (int r = 0; r < rows.rowCount(); ++r) {
            // The key is the direction as one text, such as "H>B", plus the table name folded by
            // Sql::nameKey; the lookup further down must build it the same way.
            asked.insert({rows.value(r, 0).toString().trimmed() + u'>' + rows.value(r, 1).toString().trimmed(),
                          Sql::nameKey(rows.value(r, 2).toString().trimmed())});
        }
    }
    QMap<std::pair<QString, QString>, const Link *> links;
    // The map below keeps pointers into this list, so it must stay alive and unchanged until the
    // routes are done.
    const QList<Link> all = catalogue.links(m_hqCode);
    for (const Link &l : all)
        links.insert({l.source, l.target}, &l);
    for (const Route &route : catalogue.routes(m_hqCode)) {
        // Both directions of a link are filed under the end that is not headquarters: with
        // headquarters H, H to B and B to H both appear under B.
        const QString branch = route.source == m_hqCode ? route.target : route.source;
        ChainStatus::Link line;
        line.source = route.source;
        line.target = route.target;
        switch (route.state) {
        case Route::State::SiteOff:
            line.state = QStringLiteral("site switched off in sub_site");
            line.siteOff = true;
            break;
        case Route::State::NoSiteRow:
            line.state = QStringLiteral("site has no row in sub_site");
            line.siteOff = true;
            break;
        case Route::State::TablesOff:
            line.state = QStringLiteral("its groups or tables are switched off");
            break;
        case Route::State::On:
            break;
        }
        // Opening a site in these two states would only throw, so the state text stands alone. A
        // link whose tables are off is still read, as its sites can be reached.
        if (route.state != Route::State::SiteOff && route.state != Route::State::NoSiteRow) {
            // Caught for each route, so one unreachable site does not end the report. Whatever was
            // filled in before the failure stays in the line beside the message.
            try {
                Data::Provider &source = chain.site(route.source);
                Data::Provider &target = chain.site(route.target);
                const LinkProgress progress = LinkProgress::read(target, route.source);
                line.mark = progress.mark;
                line.gaps = progress.gaps;
                if (hasTable(target, "sync_applied"))
                    line.appliedTime = appliedTime(target, route.source);
                QStringList tables;
                // Switched-off tables are listed as well, since changes may be waiting for them. A
                // route without a link entry leaves the list empty.
                if (const Link *link = links.value({route.source, route.target})) {
                    for (const PublishedTable &t : link->tables)
                        tables << t.name;
                    for (const PublishedTable &t : link->offTables)
                        tables << t.name;
                }
                line.tables = tableStatus(source, route.source, route.target, m_hqCode, tables, progress);
                // Asked once per target rather than once per table; without sync_copy the copy
                // records keep their defaults.
                const bool copies = hasTable(target, "sync_copy");
                for (TableStatus &t : line.tables) {
                    if (copies)
                        t.copy = CopyRecord::read(target, route.source, t.table);
                    t.copyAsked = asked.contains({route.source + u'>' + route.target, Sql::nameKey(t.table)});
                }
            } catch (const Exception &e) {
                line.unreadable = e.Message();
            }
        }
        sites[branch].links.append(line);
    }
    for (auto it = sites.begin(); it != sites.end(); ++it) {
        // Entries were created by key alone, so code and name are set here for all of them.
        // Headquarters gets an empty name.
        it->code = it.key();
        it->name = it.key() == m_hqCode ? QString() : catalogue.siteName(it.key());
        status.sites.append(*it);
    }
    return status;
}

} // namespace Sync
