#pragma once

#include "platform_server_export.h"

#include <QDateTime>
#include <QString>

namespace Server::Internal {

// Date-times are stored as text in one canonical form.
inline constexpr const char *kDateTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";

// Reads a stored date-time text: the stored form, and the forms that an
// earlier server kept as they came (yyyy-mm-dd with or without a time,
// 'T' separator, yyyymmdd), always year, month, day; an invalid QDateTime
// otherwise. The collation HQDT compares by it, so its reading never
// changes. A text converted to a date-time is read by readDateText()
// (datereading.h), in the session's date order.
QDateTime parseDateTime(const QString &text);
QString formatDateTime(const QDateTime &value);
// Canonical text of a date-time text, or the text itself when it is none.
QString canonicalDateTime(const QString &text);

// Whether the UTF-8 text has exactly the canonical form's shape (digits
// and separators of yyyy-MM-dd hh:mm:ss.zzz); *valid tells whether it also
// names a real date and time, as parseDateTime would find.
bool hasCanonicalShape(const char *text, qsizetype bytes, bool *valid);

// The local date-time of a stored value's UTF-8 text: parseDateTime's
// result, found without a regular expression for the canonical form.
// Making a local QDateTime costs two looks at the zone file when TZ is
// unset, so the values of the canonical form read lately are kept; the
// kept values are dropped when TZ changes and once a minute, so a new zone
// (TZ or the zone file) is seen as soon as the capture path sees it.
QDateTime readDateTime(const char *text, qsizetype bytes);

// A local time, in milliseconds since 1970-01-01 00:00 of the same zone, in
// the canonical form, for the years 1 to 9999.
PLATFORM_SERVER_EXPORT QByteArray localDateTimeText(qint64 localMs);

// The local time now in the canonical form. The zone's offset from UTC is
// looked up at most once a minute (offsets change on whole minutes only),
// not on every call: the C library reads the zone file on each lookup.
QByteArray currentDateTimeText();

} // namespace Server::Internal
