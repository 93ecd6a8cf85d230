#pragma once

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// Object-id offsets of the system views: column defaults are
// kDefaultIds + rowid * 100 + column index above a database's base.
constexpr long long kDefaultIds = 12000000;

// The table-valued functions hq_syscolumns(schema) and
// hq_syscomments(schema) behind the views syscolumns and syscomments. Asked
// for one id (sysobjects.id = syscolumns.id, syscolumns.cdefault =
// syscomments.id) they read only the object with that id, so that their
// cost does not depend on how many objects the database holds; without one
// they list every object, in the order of the schema table.
void registerCatalogTables(SessionPrivate &d);

} // namespace Server::Internal
