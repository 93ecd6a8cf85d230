/*
 * Loads the publication settings of headquarters into memory and works out from them which site
 * sends which tables where. The other methods answer from that one reading, so a later change to
 * the settings shows only after another read. The direction rules sit in forEachRoute, which
 * links, routes and carried all go through; they differ in the sites and tables they let in. Links
 * are for the work itself and need an enabled site and an enabled table, while the other two also
 * count what is switched off.
 */
#include "catalogue.h"

#include "keycondition.h"

#include "platform/core/sqlnames.h"
#include "platform/data/provider.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <set>

namespace Sync {

namespace {

// The pointer goes into the caller's list and holds only as long as that list lives unchanged.
const PublishedTable *named(const QList<PublishedTable> &tables, const QString &name)
{
    // A change names its table as the catalogue spells it, mostly: the
    // exact comparison spares the one the server makes.
    for (const PublishedTable &t : tables) {
        if (t.name == name || Sql::sameName(t.name, name))
            return &t;
    }
    return nullptr;
}

} // namespace

// Null means that the link does not carry the table now; offTable then tells a table that is
// switched off from one the link does not have at all.
const PublishedTable *Link::table(const QString &name) const
{
    return named(tables, name);
}

const PublishedTable *Link::offTable(const QString &name) const
{
    return offTables.isEmpty() ? nullptr : named(offTables, name);
}

namespace {

ResultSet rows(Data::Provider &db, const QString &sql)
{
    return db.execute(sql).resultSets.value(0);
}

// Codes and groups are later compared exactly, so the padding of a fixed-width column must go: "B1
// " would not match "B1".
QString trimmed(const QVariant &v)
{
    return v.toString().trimmed();
}

} // namespace

Catalogue Catalogue::read(Data::Provider &hq)
{
    Catalogue c;
    // A table counts as on only when both it and its group are on; a null in either makes it off.
    // Tables without a group row drop out in the join, and the range 0 to 3 bounds what is cast to
    // Direction below.
    const ResultSet tables = rows(hq, QStringLiteral(
        "select t.tablename, t.isnullable, t.wheres, g.group_no, g.type, "
        "case when t.enabled = 1 and g.status = 1 then 1 else 0 end from pub_table t "
        "join pub_group g on g.group_no = t.group_no where g.type between 0 and 3 order by t.tablename"));
    for (int r = 0; r < tables.rowCount(); ++r) {
        const bool on = tables.value(r, 5).toInt() == 1;
        (on ? c.m_tables : c.m_offTables)
            .append({trimmed(tables.value(r, 0)), splitKeyList(tables.value(r, 1).toString()),
                     tables.value(r, 2).toString().trimmed(), trimmed(tables.value(r, 3)),
                     Direction(tables.value(r, 4).toInt()), tables.value(r, 1).toString(), on});
    }
    const ResultSet subs = rows(hq, QStringLiteral("select distinct group_no, bm_code from sub_bm where bm_code is not null "
                                                   "order by group_no, bm_code"));
    for (int r = 0; r < subs.rowCount(); ++r)
        c.m_subscribers[trimmed(subs.value(r, 0))] << trimmed(subs.value(r, 1));
    const ResultSet sites = rows(hq, QStringLiteral("select bm_code, bm_name, conn_str, enabled from sub_site order by bm_code"));
    for (int r = 0; r < sites.rowCount(); ++r) {
        const QString code = trimmed(sites.value(r, 0));
        // A null in enabled reads as false, so such a site counts as disabled. Of a disabled site
        // the code and name are kept, but not the connection string.
        if (sites.value(r, 3).toBool())
            c.m_sites.insert(code, {code, trimmed(sites.value(r, 1)), sites.value(r, 2).toString().trimmed()});
        else {
            c.m_disabled << code;
            c.m_disabledNames.insert(code, trimmed(sites.value(r, 1)));
        }
    }
    return c;
}

const PublishedTable *Catalogue::table(const QString &name) const
{
    // Searches the enabled tables only; one that is switched off gives null here.
    const QString wanted = name.trimmed();
    for (const PublishedTable &t : m_tables) {
        if (Sql::sameName(t.name, wanted))
            return &t;
    }
    return nullptr;
}

QString Catalogue::siteName(const QString &code) const
{
    if (const auto it = m_sites.constFind(code); it != m_sites.cend())
        return it->name;
    // A code that has no row in sub_site gives an empty name.
    return m_disabledNames.value(code);
}

bool Catalogue::knowsSite(const QString &code) const
{
    if (m_sites.contains(code) || m_disabled.contains(code))
        return true;
    // A code that merely subscribes to a group is known too, even without a site row or a table in
    // that group.
    for (const QStringList &codes : m_subscribers) {
        if (codes.contains(code))
            return true;
    }
    return false;
}

// Calls route once for each direction a table travels between headquarters and a subscribing
// branch. With branches B1 and B2, a ToHeadquarters table gives B1 to headquarters and B2 to
// headquarters; one that travels both ways gives four calls. The caller's site list is a filter:
// subscribers not in it are passed over.
template<typename Route>
void Catalogue::forEachRoute(const PublishedTable &t, const QStringList &sites, const QString &hqCode, Route route) const
{
    QStringList branches;
    for (const QString &code : m_subscribers.value(t.group)) {
        // Headquarters may subscribe to a group itself; without this test it would get a route to
        // itself.
        if (code != hqCode && sites.contains(code))
            branches << code;
    }
    // A type-3 group's branches reach each other through headquarters,
    // which records a branch's change as one of its own (twoway.h).
    for (const QString &b : std::as_const(branches)) {
        if (t.direction != Direction::ToHeadquarters)
            route(hqCode, b);
        if (t.direction != Direction::ToBranches)
            route(b, hqCode);
    }
}

QList<Link> Catalogue::links(const QString &hqCode) const
{
    const QStringList sites = m_sites.keys();
    // Keyed by source and target, so the links come out in that order whatever the order of the
    // tables.
    QMap<std::pair<QString, QString>, Link> routes;
    for (const PublishedTable &t : m_tables)
        forEachRoute(t, sites, hqCode, [&](const QString &from, const QString &to) { routes[{from, to}].tables.append(t); });
    for (const PublishedTable &t : m_offTables) {
        forEachRoute(t, sites, hqCode, [&](const QString &from, const QString &to) {
            // A switched-off table joins a link that exists already but never makes one. The
            // enabled tables must therefore go first, and a route with nothing but switched-off
            // tables gives no link.
            if (auto it = routes.find({from, to}); it != routes.end())
                it->offTables.append(t);
        });
    }
    QList<Link> out;
    for (auto it = routes.begin(); it != routes.end(); ++it) {
        // The links were made empty by the first table added to them, so their ends are filled in
        // from the key here.
        it->source = it.key().first;
        it->target = it.key().second;
        out.append(*it);
    }
    return out;
}

QList<Route> Catalogue::routes(const QString &hqCode) const
{
    // Enabled sites, disabled ones and subscribers without a site row together, so that the filter
    // in forEachRoute passes every subscriber and its route can be shown with the reason it is
    // off.
    QStringList sites = m_sites.keys() + m_disabled;
    for (const QStringList &codes : m_subscribers) {
        for (const QString &code : codes) {
            if (!sites.contains(code))
                sites << code;
        }
    }
    QMap<std::pair<QString, QString>, Route::State> states;
    auto stateOf = [&](const QString &code) {
        // Headquarters counts as on even when it has no row of its own.
        if (code == hqCode || m_sites.contains(code))
            return Route::State::On;
        return m_disabled.contains(code) ? Route::State::SiteOff : Route::State::NoSiteRow;
    };
    auto add = [&](const QString &from, const QString &to, bool on) {
        // One end is headquarters, which is on, so this comes down to the state of the branch. A
        // site that is off outweighs tables that are off.
        Route::State state = stateOf(from) != Route::State::On ? stateOf(from) : stateOf(to);
        if (state == Route::State::On && !on)
            state = Route::State::TablesOff;
        auto it = states.find({from, to});
        if (it == states.end())
            states.insert({from, to}, state);
        else if (state == Route::State::On)
            *it = state;
    };
    for (const PublishedTable &t : m_tables)
        forEachRoute(t, sites, hqCode, [&](const QString &from, const QString &to) { add(from, to, true); });
    for (const PublishedTable &t : m_offTables)
        forEachRoute(t, sites, hqCode, [&](const QString &from, const QString &to) { add(from, to, false); });
    QList<Route> out;
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        out.append({it.key().first, it.key().second, it.value()});
    return out;
}

QList<Catalogue::Carried> Catalogue::carried(const QString &hqCode) const
{
    // Disabled sites and switched-off tables count as carried. Otherwise switching one off and on
    // again would look like a new start to recordCarried, which would ask for another first copy.
    QStringList sites = m_sites.keys() + m_disabled;
    for (const QStringList &codes : m_subscribers) {
        for (const QString &code : codes) {
            if (!sites.contains(code))
                sites << code;
        }
    }
    // The set drops repeats, as when two groups bring the same table to the same branch.
    std::set<Carried> out;
    for (const QList<PublishedTable> *tables : {&m_tables, &m_offTables}) {
        for (const PublishedTable &t : *tables)
            forEachRoute(t, sites, hqCode, [&](const QString &from, const QString &to) { out.insert({from, to, t.name}); });
    }
    return QList<Carried>(out.begin(), out.end());
}

QStringList Catalogue::unreachableSubscribers() const
{
    // Groups without an enabled table are left out: nothing would go to their subscribers anyway.
    QSet<QString> groups;
    for (const PublishedTable &t : m_tables)
        groups.insert(t.group);
    QStringList missing;
    for (const QString &group : groups) {
        for (const QString &code : m_subscribers.value(group)) {
            // A disabled site has a row and was switched off there, so it is not reported as
            // missing.
            if (!m_sites.contains(code) && !m_disabled.contains(code) && !missing.contains(code))
                missing << code;
        }
    }
    // The groups come out of a hash in no fixed order; sorting gives the same list each time.
    std::sort(missing.begin(), missing.end());
    return missing;
}

} // namespace Sync
