#pragma once

// An independent model of the documented routing, for the tests that
// deliver random work and then compare every site with it: four tables,
// one of each group type, each row owned by one site (its key begins with
// the owner's code), and which owners' changes reach which site.

#include "platform/server/session.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace RoutingModel {

struct Table
{
    const char *name;
    const char *key;
    const char *value;
    int type;
    QStringList subscribers;
};

// The catalogue the tests set up (groups G01..G04).
inline const QList<Table> kTables{
    {"spzlk", "self_code", "sp_name", 0, {"001", "002", "003"}},
    {"sale_order", "bill_no", "operator", 1, {"001", "004"}},
    {"supplier", "cbs_code", "cbs_name", 2, {"001", "003"}},
    {"goods_class", "class_code", "class_name", 3, {"001", "002"}},
};
inline const QStringList kSites{"000", "001", "002", "003", "004"};

// Whether the changes that `owner` makes to `table` reach `site`.
inline bool reaches(const Table &table, const QString &owner, const QString &site)
{
    if (owner == site)
        return true;
    const bool ownerIn = owner == u"000" || table.subscribers.contains(owner);
    const bool siteIn = site == u"000" || table.subscribers.contains(site);
    if (!ownerIn || !siteIn)
        return false;
    switch (table.type) {
    case 0:
        return owner == u"000";
    case 1:
        return site == u"000";
    case 2:
        return owner == u"000" || site == u"000";
    default:
        return true;
    }
}

// The sites that may change a table's rows.
inline QStringList owners(const Table &table)
{
    switch (table.type) {
    case 0:
        return {"000"};
    case 1:
        return table.subscribers;
    default:
        return QStringList{"000"} + table.subscribers;
    }
}

// Whether `key` (as "select key" gives it) is a row of `owner`.
inline bool owns(const Table &table, const QString &owner, const QString &key)
{
    return QLatin1String(table.name) == u"sale_order" ? key.toInt() / 100 == owner.toInt() : key.startsWith(owner + u'-');
}

// Headquarters' catalogue as `tables` says (groups G01, G02, ...), and those
// tables of every site emptied, with no change rows left.
inline void setUpCatalogue(Server::Session &hq, const std::function<Server::Session &(const QString &)> &site,
                           const QList<Table> &tables = kTables, const QStringList &sites = kSites)
{
    hq.execute(QStringLiteral("delete from sub_bm"));
    hq.execute(QStringLiteral("delete from pub_table where tablename not in ('spzlk', 'sale_order', 'supplier', 'goods_class')"));
    for (int g = 0; g < tables.size(); ++g) {
        const Table &t = tables.at(g);
        const QString group = QStringLiteral("G0%1").arg(g + 1);
        hq.execute(QStringLiteral("delete from pub_group where group_no = ?"), {group});
        hq.execute(QStringLiteral("insert into pub_group (group_no, group_name, status, type) values (?, ?, 1, ?)"),
                   {group, group, t.type});
        hq.execute(QStringLiteral("update pub_table set group_no = ?, enabled = 1, wheres = null where tablename = ?"),
                   {group, QLatin1String(t.name)});
        for (const QString &subscriber : t.subscribers)
            hq.execute(QStringLiteral("insert into sub_bm (bm_code, group_no) values (?, ?)"), {subscriber, group});
    }
    for (const QString &code : sites) {
        for (const Table &t : tables)
            site(code).execute(QStringLiteral("delete from %1").arg(QLatin1String(t.name)));
        site(code).execute(QStringLiteral("delete from sys_change"));
    }
}

} // namespace RoutingModel
