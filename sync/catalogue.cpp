#include "catalogue.h"

#include "keycondition.h"

#include "platform/core/sqlnames.h"
#include "platform/data/provider.h"

#include <QMap>
#include <QSet>

#include <algorithm>

namespace Sync {

const PublishedTable *Link::table(const QString &name) const
{
    // A change names its table as the catalogue spells it, mostly: the
    // exact comparison spares the one the server makes.
    for (const PublishedTable &t : tables) {
        if (t.name == name || Sql::sameName(t.name, name))
            return &t;
    }
    return nullptr;
}

namespace {

ResultSet rows(Data::Provider &db, const QString &sql)
{
    return db.execute(sql).resultSets.value(0);
}

QString trimmed(const QVariant &v)
{
    return v.toString().trimmed();
}

} // namespace

Catalogue Catalogue::read(Data::Provider &hq)
{
    Catalogue c;
    const ResultSet tables = rows(hq, QStringLiteral(
        "select t.tablename, t.isnullable, t.wheres, g.group_no, g.type from pub_table t "
        "join pub_group g on g.group_no = t.group_no where t.enabled = 1 and g.status = 1 and g.type between 0 and 3 "
        "order by t.tablename"));
    for (int r = 0; r < tables.rowCount(); ++r) {
        c.m_tables.append({trimmed(tables.value(r, 0)), splitKeyList(tables.value(r, 1).toString()),
                           tables.value(r, 2).toString().trimmed(), trimmed(tables.value(r, 3)),
                           Direction(tables.value(r, 4).toInt()), tables.value(r, 1).toString()});
    }
    const ResultSet subs = rows(hq, QStringLiteral("select distinct group_no, bm_code from sub_bm where bm_code is not null "
                                                   "order by group_no, bm_code"));
    for (int r = 0; r < subs.rowCount(); ++r)
        c.m_subscribers[trimmed(subs.value(r, 0))] << trimmed(subs.value(r, 1));
    const ResultSet sites = rows(hq, QStringLiteral("select bm_code, bm_name, conn_str, enabled from sub_site order by bm_code"));
    for (int r = 0; r < sites.rowCount(); ++r) {
        const QString code = trimmed(sites.value(r, 0));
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
    return m_disabledNames.value(code);
}

QList<Link> Catalogue::links(const QString &hqCode) const
{
    QMap<std::pair<QString, QString>, QList<PublishedTable>> routes;
    for (const PublishedTable &t : m_tables) {
        QStringList branches;
        for (const QString &code : m_subscribers.value(t.group)) {
            if (code != hqCode && m_sites.contains(code))
                branches << code;
        }
        auto route = [&](const QString &from, const QString &to) { routes[{from, to}].append(t); };
        for (const QString &b : branches) {
            if (t.direction != Direction::ToHeadquarters)
                route(hqCode, b);
            if (t.direction != Direction::ToBranches)
                route(b, hqCode);
        }
        if (t.direction == Direction::AllSites) {
            for (const QString &from : branches) {
                for (const QString &to : branches) {
                    if (from != to)
                        route(from, to);
                }
            }
        }
    }
    QList<Link> out;
    for (auto it = routes.cbegin(); it != routes.cend(); ++it)
        out.append({it.key().first, it.key().second, it.value()});
    return out;
}

QStringList Catalogue::unreachableSubscribers() const
{
    QSet<QString> groups;
    for (const PublishedTable &t : m_tables)
        groups.insert(t.group);
    QStringList missing;
    for (const QString &group : groups) {
        for (const QString &code : m_subscribers.value(group)) {
            if (!m_sites.contains(code) && !m_disabled.contains(code) && !missing.contains(code))
                missing << code;
        }
    }
    std::sort(missing.begin(), missing.end());
    return missing;
}

} // namespace Sync
