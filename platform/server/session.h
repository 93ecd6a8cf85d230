#pragma once

#include "platform_server_export.h"
#include "platform/core/resultset.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace Server {

class SessionPrivate;

// One connection to an embedded server: a folder of SQLite databases, one
// file <name>.db per database. The initial catalog is the main database;
// every other database of the folder is attached under its own name, so
// three-part names reach it. Throws EDatabaseError on every failure, with
// the server's text and the statement.
class PLATFORM_SERVER_EXPORT Session
{
public:
    Session(const QString &folder, const QString &initialCatalog);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Runs a T-SQL batch (several statements, GO lines allowed). Parameters
    // are bound by position to the `?` markers of the batch, in order.
    BatchResult execute(const QString &sql, const QVariantList &params = {});

    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;

    QString folder() const;
    QString currentDatabase() const;

    // Creates an empty server folder with the named databases when they
    // do not exist yet.
    static void createServer(const QString &folder, const QStringList &databases);

private:
    std::unique_ptr<SessionPrivate> d;
};

} // namespace Server
