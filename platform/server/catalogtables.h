#pragma once

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// Object-id offsets of the system views: column defaults are
// kDefaultIds + rowid * 100 + column index above a database's base.
constexpr long long kDefaultIds = 12000000;

// The modules hq_sysobjects, hq_syscolumns and hq_syscomments behind the
// system views: table-valued functions of a schema (hq_syscolumns('main'))
// and tables created for one (CREATE VIRTUAL TABLE temp.x USING
// hq_syscolumns('main')). Asked for one name or id (sysobjects.name = ...,
// sysobjects.id = syscolumns.id, syscolumns.cdefault = syscomments.id) they
// read only the objects it names, so that their cost does not depend on how
// many objects the database holds; without one they list every object, in
// the order of the schema table.
void registerCatalogTables(SessionPrivate &d);

} // namespace Server::Internal
