#pragma once

#include "provider.h"

#include <memory>

namespace Server { class Session; }

namespace Data {

// The embedded server: one Server::Session on a folder of databases.
class EmbeddedProvider final : public Provider
{
public:
    EmbeddedProvider(const QString &folder, const QString &catalog);
    ~EmbeddedProvider() override;

    BatchResult execute(const QString &sql, const QVariantList &params) override;
    void beginTransaction() override;
    void beginWriteTransaction() override;
    void beginReadTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    void savepoint(const QString &name) override;
    void rollbackToSavepoint(const QString &name) override;
    void releaseSavepoint(const QString &name) override;
    QString currentDatabase() const override;
    int maxRowsPerInsert() const override { return 50; }
    // SQLite undoes a failed statement alone; when it ends the transaction
    // itself (a full disk, an I/O error), inTransaction() says so.
    bool keepsTransactionOnError() const override { return true; }

private:
    std::unique_ptr<Server::Session> m_session;
};

} // namespace Data
