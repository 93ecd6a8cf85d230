/*
 * Gets the sign-on password from the environment if it is given there, and otherwise from a dialog
 * that hides the typing.
 */
#include "signonpassword.h"

#include "host/options/sqlserverlogin.h"

#include <QInputDialog>
#include <QLineEdit>

std::optional<QString> signOnPassword(const QString &target)
{
    if (std::optional<QString> given = takePasswordVariable())
        return given;
    bool ok = false;
    const QString password = QInputDialog::getText(nullptr, QStringLiteral("登录"),
                                                   QStringLiteral("%1 的密码：").arg(target), QLineEdit::Password,
                                                   QString(), &ok);
    // Tells cancelling apart from confirming an empty field, which returns an empty password.
    if (!ok)
        return std::nullopt;
    return password;
}
