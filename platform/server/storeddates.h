#pragma once

#include <QString>

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// The application id of a database file whose date-times are all in the
// stored form ("HQDT"): set on every file the server creates, and on an
// older file once its date-times have been brought to that form.
inline constexpr int kStoredDatesMark = 0x48514454;

// Brings the date-times of one database of the connection to the stored
// form, once per file: an earlier server kept '20100101' written into a
// date-time column as the number 20100101 (SQLite's numeric affinity) and
// other date texts as they came. Each such value is rewritten as the date
// it names, without capturing a change (the value means what it meant); a
// value whose rewrite would collide with a key that another row holds in
// the stored form stays as it is. Then the file gets the mark. A file that
// cannot be written now (busy, read-only) is left for a later connection.
void canonicalizeStoredDates(SessionPrivate &d, const QString &schema);

} // namespace Server::Internal
