#pragma once

#include <QString>

#include <optional>

// The password for signing on to target: HQHOST_SQL_PASSWORD when it is set
// (see takePasswordVariable), otherwise asked for in a dialog; none when the
// user cancels.
std::optional<QString> signOnPassword(const QString &target);
