#pragma once

#include "hqsync_export.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <tuple>

namespace Data { class Provider; }

namespace Sync {

// The site code of headquarters unless the agent is told another one.
inline constexpr char kDefaultHqCode[] = "000";

// pub_group.type: which way a group's tables travel.
enum class Direction {
    ToBranches = 0,   // headquarters -> subscribing branches
    ToHeadquarters = 1, // subscribing branches -> headquarters
    BothWays = 2,     // headquarters <-> each subscribing branch
    AllSites = 3,     // every subscribing site <-> every other one and headquarters, through headquarters
};

struct HQSYNC_EXPORT PublishedTable
{
    QString name;
    QStringList keys;  // pub_table.isnullable
    QString condition; // pub_table.wheres, empty for every row
    QString group;
    Direction direction = Direction::ToBranches;
    QString keyList;   // pub_table.isnullable as stored: what the capture trigger is made from
    bool on = true;    // the table and its group are switched on

    bool twoWay() const { return direction == Direction::BothWays || direction == Direction::AllSites; }
};

struct Site
{
    QString code;
    QString name;
    QString connectionString; // as sub_site holds it, ${VARIABLES} unresolved
};

// Changes of `tables` go from the site `source` to the site `target`.
struct HQSYNC_EXPORT Link
{
    QString source;
    QString target;
    QList<PublishedTable> tables;
    // Tables that a group or table switched off would carry on this link:
    // their changes wait at the target until it is on again.
    QList<PublishedTable> offTables;

    const PublishedTable *table(const QString &name) const;
    const PublishedTable *offTable(const QString &name) const;
};

// Whether changes may travel from `source` to `target`, counting the
// groups, tables and sites that are switched off: what retention keeps.
struct HQSYNC_EXPORT Route
{
    enum class State {
        On,        // a link that is delivered
        TablesOff, // only groups or tables that are switched off join the two
        SiteOff,   // a site's sub_site row is switched off
        NoSiteRow, // sub_bm names a site that sub_site has no row for
    };
    QString source;
    QString target;
    State state = State::On;
};

// What the headquarters' catalogue says about delivery: enabled groups and
// their enabled tables, the subscriptions and how to reach each site.
class HQSYNC_EXPORT Catalogue
{
public:
    static Catalogue read(Data::Provider &hq);

    // Every link between two sites, headquarters being `hqCode`, in a
    // stable order (source, then target). Each joins headquarters and a
    // branch: a type-3 group's branches reach each other through it.
    QList<Link> links(const QString &hqCode) const;

    // The enabled table `name` of an enabled group (names compare without
    // case, as delivery matches them); null when nothing publishes it.
    const PublishedTable *table(const QString &name) const;
    // Every route between two sites, headquarters being `hqCode`, on or
    // off, in a stable order (source, then target).
    QList<Route> routes(const QString &hqCode) const;

    // Every table that a route carries from source to target, whether its
    // group, table or sites are switched on or off, as (source, target,
    // table name) in a stable order: what the agent compares with what it
    // saw last to find a site that starts subscribing or a table that joins.
    struct Carried
    {
        QString source;
        QString target;
        QString table;
        bool operator<(const Carried &o) const
        {
            return std::tie(source, target, table) < std::tie(o.source, o.target, o.table);
        }
    };
    QList<Carried> carried(const QString &hqCode) const;

    // The site codes that sub_bm names for `group`, in code order.
    QStringList subscribers(const QString &group) const { return m_subscribers.value(group); }

    // Enabled sites by code, from sub_site.
    const QHash<QString, Site> &sites() const { return m_sites; }
    // sub_site's name of a site, enabled or not; empty when it has no row.
    QString siteName(const QString &code) const;
    // Site codes that sub_bm names for an enabled group but that have no
    // enabled sub_site row.
    QStringList unreachableSubscribers() const;
    // Whether sub_site has a row of `code`, on or off, or sub_bm names it.
    bool knowsSite(const QString &code) const;
    // Codes of sub_site rows that are switched off.
    const QStringList &disabledSites() const { return m_disabled; }

private:
    // Calls `route(from, to)` for every pair of sites that `table` joins
    // among `sites`, headquarters being `hqCode`.
    template<typename Route>
    void forEachRoute(const PublishedTable &table, const QStringList &sites, const QString &hqCode, Route route) const;

    QList<PublishedTable> m_tables;    // switched on
    QList<PublishedTable> m_offTables; // switched off, or of a group that is
    QHash<QString, QStringList> m_subscribers; // group -> site codes
    QHash<QString, Site> m_sites;
    QStringList m_disabled;
    QHash<QString, QString> m_disabledNames;
};

} // namespace Sync
