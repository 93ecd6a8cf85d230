#pragma once

#include "platform_tds_export.h"

#include "platform/core/resultset.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace Server {
class Session;
}

namespace Tds {

// The catalogue procedures that ODBC drivers call to learn a server's
// types, tables, columns, keys and indexes (sp_datatype_info_100, sp_tables,
// sp_columns, sp_pkeys, sp_statistics, and their older names), with SQL
// Server's result columns, answered from the session's system views.
class PLATFORM_TDS_EXPORT Catalog
{
public:
    explicit Catalog(Server::Session &session) : m_session(session) {}

    static bool isCatalogProcedure(const QString &name);
    // Arguments by name (lower case, without @) or by position ("1", "2", ...).
    ResultSet call(const QString &name, const QHash<QString, QVariant> &arguments);

    // A batch that only calls one of them, "sp_datatype_info_100 11" or
    // "exec sp_tables @table_name = N'x'": its name and arguments.
    struct BatchCall
    {
        QString name;
        QHash<QString, QVariant> arguments;
    };
    static std::optional<BatchCall> parseBatch(const QString &sql);
    // Whether a LIKE pattern of theirs (%, _, [...]) matches, without case.
    static bool matches(const QString &pattern, const QString &text);

private:
    ResultSet dataTypes(const QHash<QString, QVariant> &a);
    ResultSet tables(const QHash<QString, QVariant> &a);
    ResultSet columns(const QHash<QString, QVariant> &a);
    ResultSet primaryKeys(const QHash<QString, QVariant> &a);
    ResultSet statistics(const QHash<QString, QVariant> &a);
    QStringList tableNames(const QString &pattern, const QStringList &types, QStringList *kinds = nullptr);

    Server::Session &m_session;
};

} // namespace Tds
