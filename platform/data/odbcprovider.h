#pragma once

#include "provider.h"

#include <QHash>
#include <QStringList>

namespace Data {

// A real SQL Server through Qt's QODBC driver.
class OdbcProvider final : public Provider
{
public:
    // loginTimeout: seconds to wait for the server to accept the login; -1
    // leaves the driver's own.
    explicit OdbcProvider(const QString &odbcConnectionString, int loginTimeout = -1);
    ~OdbcProvider() override;

    BatchResult execute(const QString &sql, const QVariantList &params) override;
    void beginTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_inTransaction; }
    void savepoint(const QString &name) override;
    void rollbackToSavepoint(const QString &name) override;
    void releaseSavepoint(const QString &name) override;
    QString currentDatabase() const override { return m_database; }
    // SQL Server (2008 and later) takes up to 1000 rows in one VALUES list.
    int maxRowsPerInsert() const override { return 1000; }

private:
    QStringList primaryKey(const QString &table);

    QString m_connectionName;
    QString m_database;
    bool m_inTransaction = false;
    QHash<QString, QStringList> m_primaryKeys;
};

} // namespace Data
