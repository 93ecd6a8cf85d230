#pragma once

#include "platform_server_export.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Server {

// The server's logins: names with a password kept only as a salted slow
// hash (Argon2id, libsodium's crypto_pwhash_str) and a default database,
// in the folder's file "logins.sqlite", readable by its owner alone. Every
// login may do everything a session can. Throws EDatabaseError with SQL
// Server's text for a login that exists or does not.
class PLATFORM_SERVER_EXPORT Logins
{
public:
    struct Login
    {
        QString name;
        QString defaultDatabase; // empty: the server's default
    };

    static void create(const QString &folder, const QString &name, const QString &password,
                       const QString &defaultDatabase = {});
    // Changes the password; with `oldPassword`, only when it is the login's.
    static void changePassword(const QString &folder, const QString &name, const QString &password,
                               const std::optional<QString> &oldPassword = std::nullopt);
    static void setDefaultDatabase(const QString &folder, const QString &name, const QString &database);
    static void drop(const QString &folder, const QString &name);
    // The login, when the name (without case) and the password are one of
    // them. Costs a slow hash whether or not the name is known.
    static std::optional<Login> verify(const QString &folder, const QString &name, const QString &password);
    static QStringList names(const QString &folder);
    // The file of the folder's logins.
    static QString file(const QString &folder);
};

} // namespace Server
