#pragma once

#include <QDateTime>
#include <QString>

namespace Server::Internal {

// Date-times are stored as text in one canonical form.
inline constexpr const char *kDateTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";

// Reads the forms SQL Server accepts for a datetime literal (ISO with or
// without time, seconds and milliseconds, 'T' separator, yyyymmdd);
// returns an invalid QDateTime otherwise.
QDateTime parseDateTime(const QString &text);
QString formatDateTime(const QDateTime &value);
// Canonical text of a date-time text, or the text itself when it is none.
QString canonicalDateTime(const QString &text);

} // namespace Server::Internal
