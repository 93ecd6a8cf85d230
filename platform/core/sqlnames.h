#pragma once

#include "platform_core_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// Names of tables, columns, triggers and databases as the servers compare
// them, and the key list of a published table: one reading for the window,
// the capture procedures and the delivery agent.
namespace Sql {

// Whether two names are the same to the server's collation: ASCII letters
// without their case, trailing blanks (U+0020) ignored; every other
// character as it is.
PLATFORM_CORE_EXPORT bool sameName(QStringView a, QStringView b);
// The same for names in UTF-8, as SQLite hands them over.
PLATFORM_CORE_EXPORT bool sameName(QUtf8StringView a, QUtf8StringView b);
// Whether `names` holds one that is the same as `name`.
PLATFORM_CORE_EXPORT bool containsName(const QStringList &names, QStringView name);
// A key for sets and hashes of names: two names give the same key exactly
// when sameName() holds for them.
PLATFORM_CORE_EXPORT QString nameKey(QStringView name);
PLATFORM_CORE_EXPORT QByteArray nameKey(QUtf8StringView name);

// The key columns of a key list, by the comma-text rules: blanks and
// control characters around a name are skipped and also end it, a name in
// double quotes may hold blanks and commas (a doubled quote stands for
// one; a missing closing quote takes the rest of the text), two commas in a
// row or a trailing comma give an empty name.
PLATFORM_CORE_EXPORT QStringList splitKeyList(const QString &keys);

} // namespace Sql
