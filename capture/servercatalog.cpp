/*
 * Works out a server's catalogue from its version and keeps the answer in a child object of the
 * connection, so the two are destroyed together.
 */
#include "servercatalog.h"

#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tfield.h"

#include <optional>

namespace TriggerSql {
namespace {

// What a connection's server answered, kept beside the connection for as
// long as it stays open.
class CatalogCache final : public QObject
{
    Q_OBJECT

public:
    explicit CatalogCache(TADOConnection *connection) : QObject(connection)
    {
        connect(connection, &TADOConnection::closed, this, [this] { catalog.reset(); });
    }

    // Empty until the first request and again after a close; the object itself stays and is filled
    // anew.
    std::optional<Catalog> catalog;
};

Catalog askServer(TADOConnection *connection)
{
    TADOQuery query;
    query.SetConnection(connection);
    query.SQL().Add(versionQuery());
    query.Open();
    return catalogForVersion(query.FieldByName(QStringLiteral("version"))->AsString());
}

} // namespace

Catalog serverCatalog(TADOConnection *connection)
{
    // The cache is found by its type among the direct children, so no separate table of
    // connections is needed.
    auto *cache = connection->findChild<CatalogCache *>(QString(), Qt::FindDirectChildrenOnly);
    if (!cache)
        cache = new CatalogCache(connection);
    if (!cache->catalog)
        cache->catalog = askServer(connection);
    return *cache->catalog;
}

} // namespace TriggerSql

#include "servercatalog.moc"
