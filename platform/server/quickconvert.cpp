#include "quickconvert.h"

#include "sqlfunctions.h"

#include "datetext.h"

#include <QByteArrayView>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace Server::Internal {

namespace {

// A text result that SQLite copies with its terminator: a later reader of
// the value (hq_concat, a CHECK) then takes the text as it is, where a
// text without one is copied again to end it. Only for texts without a NUL.
void resultTerminatedText(sqlite3_context *ctx, char *text, int bytes)
{
    text[bytes] = 0;
    sqlite3_result_text(ctx, text, -1, SQLITE_TRANSIENT);
}

void resultPaddedBytes(sqlite3_context *ctx, const DeclaredType &t, int n, const char *text, int bytes)
{
    // Integers and date-times are short: the stack holds every usual size.
    char buffer[64];
    const bool padded = (t.base == QLatin1String("char") || t.base == QLatin1String("nchar")) && bytes < n;
    const int size = padded ? n : bytes;
    if (size < int(sizeof buffer)) {
        std::memcpy(buffer, text, size_t(bytes));
        if (padded)
            std::memset(buffer + bytes, ' ', size_t(n - bytes));
        resultTerminatedText(ctx, buffer, size);
        return;
    }
    if (padded) {
        QByteArray out(text, bytes);
        out.append(n - bytes, ' ');
        sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
        return;
    }
    sqlite3_result_text(ctx, text, bytes, SQLITE_TRANSIENT);
}

bool isAsciiWithoutLetters(const char *s, int n)
{
    for (int i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        if (c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return false;
    }
    return true;
}

void resultError(sqlite3_context *ctx, const char *message)
{
    sqlite3_result_error(ctx, message, -1);
}

} // namespace

// The declared type of a type text, from a small cache of the texts seen
// last: a trigger calls convert once per row with the same few type texts.
// The texts are compared as bytes, so a row costs no allocation. (SQLite's
// per-argument data would not help: a trigger's program drops it after
// every row.)
const DeclaredType &cachedDeclaredType(sqlite3_value *typeArg)
{
    struct Entry
    {
        QByteArray text;
        DeclaredType type;
    };
    constexpr int kEntries = 8;
    thread_local Entry entries[kEntries];
    thread_local int used = 0;
    thread_local int next = 0; // the entry to replace when all are used
    const char *text = reinterpret_cast<const char *>(sqlite3_value_text(typeArg));
    const int bytes = sqlite3_value_bytes(typeArg);
    for (int i = 0; i < used; ++i) {
        const QByteArray &known = entries[i].text;
        if (known.size() == bytes && (bytes == 0 || std::memcmp(known.constData(), text, size_t(bytes)) == 0))
            return entries[i].type;
    }
    Entry *entry = &entries[next];
    if (used < kEntries) {
        entry = &entries[used++];
    } else {
        next = (next + 1) % kEntries;
    }
    entry->text = QByteArray(text, bytes);
    entry->type = declaredType(QString::fromUtf8(entry->text));
    return entry->type;
}

// The conversions a capture trigger makes on every row, without the trip
// through QString: an integer, and a date-time in the server's own form to
// style 121 (which is that form).
bool convertToTextQuickly(sqlite3_context *ctx, const DeclaredType &t, sqlite3_value *v, sqlite3_value *styleArg)
{
    const int n = t.size > 0 ? t.size : 30;
    // Money keeps SQL Server's own styles (a whole amount as 3.0000 in style
    // 2): only a plain integer takes the short way.
    if (sqlite3_value_type(v) == SQLITE_INTEGER && sqlite3_value_subtype(v) != kMoneySubtype) {
        char text[24];
        const int bytes = int(std::to_chars(text, text + sizeof text, sqlite3_value_int64(v)).ptr - text);
        if (bytes > n)
            sqlite3_result_text(ctx, "*", -1, SQLITE_STATIC);
        else
            resultPaddedBytes(ctx, t, n, text, bytes);
        return true;
    }
    if (sqlite3_value_type(v) != SQLITE_TEXT || !styleArg || sqlite3_value_type(styleArg) != SQLITE_INTEGER)
        return false;
    const int style = sqlite3_value_int(styleArg);
    const char *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
    bool valid = false;
    if ((style != 121 && style != 21 && style != 126) || !hasCanonicalShape(text, sqlite3_value_bytes(v), &valid))
        return false;
    if (style != 126) {
        resultPaddedBytes(ctx, t, n, text, std::min(23, n));
        return true;
    }
    if (!valid)
        return false;
    // ISO 8601 as SQL Server writes it: T between date and time, no
    // fraction when the milliseconds are 0.
    char iso[23];
    std::memcpy(iso, text, sizeof iso);
    iso[10] = 'T';
    const int bytes = std::memcmp(text + 19, ".000", 4) == 0 ? 19 : 23;
    resultPaddedBytes(ctx, t, n, iso, std::min(bytes, n));
    return true;
}

// replace() of ASCII text other than letters (a trigger doubles the quotes
// of every key value) in valid UTF-8 text, on the bytes: such a text
// matches only itself, whatever the letter case, and no byte of it occurs
// inside a longer character.
bool replaceBytes(sqlite3_context *ctx, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT
        || sqlite3_value_type(argv[2]) != SQLITE_TEXT)
        return false;
    const QByteArrayView from(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])), sqlite3_value_bytes(argv[1]));
    const QByteArrayView to(reinterpret_cast<const char *>(sqlite3_value_text(argv[2])), sqlite3_value_bytes(argv[2]));
    const QByteArrayView s(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]));
    if (from.isEmpty() || !isAsciiWithoutLetters(from.data(), int(from.size()))
        || !isAsciiWithoutLetters(to.data(), int(to.size())) || !s.isValidUtf8())
        return false;
    qsizetype matches = 0;
    for (qsizetype j = s.indexOf(from); j >= 0; j = s.indexOf(from, j + from.size()))
        ++matches;
    // The result's length is known before it is built: a text past SQLite's
    // limit is refused without building it.
    const double bytes = double(s.size()) + double(matches) * double(to.size() - from.size());
    if (bytes > double(sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1))) {
        sqlite3_result_error_toobig(ctx);
        return true;
    }
    // One buffer with its terminator, handed to SQLite as it is; a text
    // that holds a NUL is given by its length, as it would be cut at it.
    auto *out = static_cast<char *>(sqlite3_malloc64(sqlite3_uint64(bytes) + 1));
    if (!out) {
        sqlite3_result_error_nomem(ctx);
        return true;
    }
    char *at = out;
    qsizetype i = 0;
    for (qsizetype j; (j = s.indexOf(from, i)) >= 0; i = j + from.size()) {
        std::memcpy(at, s.data() + i, size_t(j - i));
        at += j - i;
        std::memcpy(at, to.data(), size_t(to.size()));
        at += to.size();
    }
    std::memcpy(at, s.data() + i, size_t(s.size() - i));
    at += s.size() - i;
    *at = 0;
    const qsizetype length = at - out;
    const bool hasNul = std::memchr(out, 0, size_t(length)) != nullptr;
    sqlite3_result_text(ctx, out, hasNul ? int(length) : -1, sqlite3_free);
    return true;
}

// Joins texts; NULL when one of them is NULL. The server writes it for a
// '+' chain whose every operand is a text, where it means what '+' means.
void hqConcat(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    sqlite3_uint64 bytes = 0;
    for (int i = 0; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        if (type == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        if (type != SQLITE_TEXT) {
            resultError(ctx, "hq_concat joins texts only.");
            return;
        }
        sqlite3_value_text(argv[i]); // the length below is the UTF-8 text's
        bytes += sqlite3_uint64(sqlite3_value_bytes(argv[i]));
    }
    // One buffer with its terminator, handed to SQLite as it is.
    auto *joined = static_cast<char *>(sqlite3_malloc64(bytes + 1));
    if (!joined) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    char *at = joined;
    for (int i = 0; i < argc; ++i) {
        const int n = sqlite3_value_bytes(argv[i]);
        if (n > 0)
            std::memcpy(at, sqlite3_value_text(argv[i]), size_t(n));
        at += n;
    }
    *at = 0;
    // Given with its terminator (read up to it) unless a NUL inside would cut it.
    if (bytes < 0x7fffffff && !std::memchr(joined, 0, size_t(bytes)))
        sqlite3_result_text(ctx, joined, -1, sqlite3_free);
    else
        sqlite3_result_text64(ctx, joined, bytes, sqlite3_free, SQLITE_UTF8);
}

} // namespace Server::Internal
