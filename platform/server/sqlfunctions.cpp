#include "sqlfunctions.h"

#include "catalogtables.h"
#include "conversions.h"
#include "datetext.h"
#include "functionvalues_p.h"
#include "lexer.h"
#include "objectlist.h"
#include "quickconvert.h"
#include "session_p.h"
#include "sqltypes.h"


#include "platform/core/sqlnames.h"

#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace Server::Internal {

namespace {

void resultText(sqlite3_context *ctx, const QString &s, bool date = false)
{
    // The bytes die when this function returns, so SQLITE_TRANSIENT makes SQLite take its own
    // copy. The subtype goes on last because it marks the result already set.
    const QByteArray utf8 = s.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (date)
        sqlite3_result_subtype(ctx, kDateSubtype);
}

// Length without trailing blanks. Only the space character counts, a tab stays, and a text of
// blanks alone gets length 0 and so equals the empty text.
int trimmedLength(const void *data, int len)
{
    const char *s = static_cast<const char *>(data);
    while (len > 0 && s[len - 1] == ' ')
        --len;
    return len;
}

// Orders by bytes after folding ASCII capitals to small letters: 'Abc ' and 'abC' are equal once
// the blank is dropped. An index built with this collation depends on the exact order, so a change
// here calls for a REINDEX of such indexes.
int hqciCompare(void *, int len1, const void *a, int len2, const void *b)
{
    len1 = trimmedLength(a, len1);
    len2 = trimmedLength(b, len2);
    const auto *s1 = static_cast<const unsigned char *>(a);
    const auto *s2 = static_cast<const unsigned char *>(b);
    const int n = qMin(len1, len2);
    int i = 0;
    // Equal bytes are equal whatever the case: keys share long prefixes,
    // which are passed over eight bytes at a time, up to the first byte
    // that differs.
    for (; i + 8 <= n; i += 8) {
        // Copying into integers keeps the reads valid at addresses that are not aligned to eight
        // bytes.
        quint64 w1, w2;
        std::memcpy(&w1, s1 + i, 8);
        std::memcpy(&w2, s2 + i, 8);
        // The first differing byte in memory is the lowest one of the word on a little-endian
        // machine and the highest on a big-endian one, hence the two ways of counting zeros. A
        // diff whose lowest set bit is bit 17 gives 17 / 8 = 2, so i moves on to the third byte.
        if (const quint64 diff = w1 ^ w2) {
            if constexpr (std::endian::native == std::endian::little)
                i += std::countr_zero(diff) / 8;
            else if constexpr (std::endian::native == std::endian::big)
                i += std::countl_zero(diff) / 8;
            // The byte loop takes over for the rest, since the difference found may be one of case
            // alone.
            break;
        }
    }
    for (; i < n; ++i) {
        unsigned char c1 = s1[i], c2 = s2[i];
        if (c1 == c2)
            continue;
        // Only A to Z fold; bytes of multi-byte characters compare as they are. Folding to small
        // letters also settles the order against punctuation: '_' (0x5F) sorts before 'A', which
        // counts as 0x61.
        if (c1 >= 'A' && c1 <= 'Z')
            c1 = c1 - 'A' + 'a';
        if (c2 >= 'A' && c2 <= 'Z')
            c2 = c2 - 'A' + 'a';
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
    }
    // With one text a prefix of the other, the shorter sorts first.
    return len1 == len2 ? 0 : (len1 < len2 ? -1 : 1);
}

// Brings a date-time text to the form whose bytes can be compared. A length of 23 is taken as the
// stored form, yyyy-mm-dd hh:mm:ss.zzz, without looking at the content.
QByteArray canonicalBytes(int len, const void *data)
{
    const QByteArray raw(static_cast<const char *>(data), len);
    if (len == 23)
        return raw;
    return canonicalDateTime(QString::fromUtf8(raw)).toUtf8();
}

int hqdtCompare(void *, int len1, const void *a, int len2, const void *b)
{
    // Two date-times in the stored form compare as their bytes, without a copy.
    if (len1 == 23 && len2 == 23) {
        // The form has a fixed width and runs from year down to milliseconds, so byte order is
        // time order.
        const int c = std::memcmp(a, b, 23);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // At least one side has another length; a side of 23 bytes still passes through unparsed.
    const QByteArray s1 = canonicalBytes(len1, a);
    const QByteArray s2 = canonicalBytes(len2, b);
    const int c = std::memcmp(s1.constData(), s2.constData(), size_t(qMin(s1.size(), s2.size())));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return s1.size() == s2.size() ? 0 : (s1.size() < s2.size() ? -1 : 1);
}

// GBK (GB18030) bytes of UTF-8 text, counted on the UTF-8 bytes: ASCII is
// one byte, every other character two, one beyond the BMP (four UTF-8
// bytes) four.
qint64 gbkBytes(const unsigned char *s, int len)
{
    qint64 n = 0;
    for (int i = 0; i < len; ++i) {
        const unsigned char c = s[i];
        // Continuation bytes (10xxxxxx) match none of the three tests and add nothing. The letter
        // a followed by one three-byte Chinese character is 4 UTF-8 bytes and counts 1 + 2 = 3.
        if (c < 0x80)
            n += 1;
        else if ((c & 0xE0) == 0xC0 || (c & 0xF0) == 0xE0)
            n += 2;
        else if ((c & 0xF8) == 0xF0)
            n += 4;
    }
    return n;
}

// UTF-16 units of UTF-8 text (what QString::size() gives), counted on the
// bytes: one per lead byte, two for a character beyond the BMP.
qint64 utf16Units(const unsigned char *s, int len)
{
    qint64 n = 0;
    for (int i = 0; i < len; ++i) {
        const unsigned char c = s[i];
        // Skips the continuation bytes, so a two-byte or three-byte character adds 1 through its
        // lead byte.
        if ((c & 0xC0) != 0x80)
            n += (c & 0xF8) == 0xF0 ? 2 : 1;
    }
    return n;
}

// A text read as a number the way SQL Server converts a varchar operand.
bool textToNumber(const QString &text, bool *isInt, qint64 *i, double *d)
{
    // Blanks around the number are allowed. The whole-number reading comes first, so '12' stays an
    // integer, while '1.5' and a whole number too large for 64 bits become doubles.
    const QString t = text.trimmed();
    bool ok = false;
    *i = t.toLongLong(&ok);
    // Only *i is filled in this case; a caller that may need the double derives it from *i.
    if (ok) {
        *isInt = true;
        return true;
    }
    *d = t.toDouble(&ok);
    *isInt = false;
    return ok && !t.isEmpty();
}

// The + operator, whose meaning depends on the operands: '1' + '2' joins to '12', 1 + '2' gives 3
// and 1 + '2.5' gives 3.5. NULL on either side gives NULL.
void hqAdd(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *a = argv[0];
    sqlite3_value *b = argv[1];
    if (sqlite3_value_type(a) == SQLITE_NULL || sqlite3_value_type(b) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Must come before the number parsing below, which would turn two texts made of digits into a
    // sum.
    if (!isNumeric(a) && !isNumeric(b)) {
        QByteArray s(reinterpret_cast<const char *>(sqlite3_value_text(a)), sqlite3_value_bytes(a));
        s.append(reinterpret_cast<const char *>(sqlite3_value_text(b)), sqlite3_value_bytes(b));
        sqlite3_result_text(ctx, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        return;
    }
    // Stays true only while both operands are whole numbers. The double copies in dv are kept for
    // integers too, since the other operand may turn out to be a fraction.
    bool ints = true;
    qint64 iv[2] = {0, 0};
    double dv[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        sqlite3_value *v = argv[k];
        if (sqlite3_value_type(v) == SQLITE_INTEGER) {
            iv[k] = sqlite3_value_int64(v);
            dv[k] = double(iv[k]);
        } else if (sqlite3_value_type(v) == SQLITE_FLOAT) {
            dv[k] = sqlite3_value_double(v);
            ints = false;
        } else {
            bool isInt = false;
            if (!textToNumber(argText(v), &isInt, &iv[k], &dv[k])) {
                // Joining is ruled out once one side is a number, so a text that cannot be read as
                // one is an error.
                resultError(ctx, QStringLiteral("Conversion failed when converting the varchar value '%1' to data type int.")
                                     .arg(argText(v)));
                return;
            }
            if (isInt)
                dv[k] = double(iv[k]);
            else
                ints = false;
        }
    }
    if (ints) {
        qint64 sum = 0;
        // The checked addition reports a sum beyond 64 bits instead of letting it wrap.
        if (__builtin_add_overflow(iv[0], iv[1], &sum)) {
            resultError(ctx, QStringLiteral("Arithmetic overflow error converting expression to data type bigint."));
            return;
        }
        sqlite3_result_int64(ctx, sum);
    } else {
        sqlite3_result_double(ctx, dv[0] + dv[1]);
    }
}

// An operand of / or % as a number: an integer, else a double; a text as
// SQL Server converts a varchar operand. False, with the context's error,
// for a text that is no number.
bool arithmeticOperand(sqlite3_context *ctx, sqlite3_value *v, bool *isInt, qint64 *i, double *d)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        *isInt = true;
        *i = sqlite3_value_int64(v);
        *d = double(*i);
        return true;
    case SQLITE_FLOAT:
        *isInt = false;
        *d = sqlite3_value_double(v);
        return true;
    default:
        if (!textToNumber(argText(v), isInt, i, d)) {
            resultError(ctx, QStringLiteral("Conversion failed when converting the varchar value '%1' to data type int.")
                                 .arg(argText(v)));
            return false;
        }
        if (*isInt)
            *d = double(*i);
        return true;
    }
}

// a / b (hq_div) and a % b (hq_mod) as SQLite reckons them, but a divisor of
// zero fails the statement as on SQL Server, where SQLite answers NULL (and
// an UPDATE would store it). A NULL operand gives NULL.
template<bool Remainder>
void hqDivide(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    bool aInt = false;
    bool bInt = false;
    qint64 ai = 0;
    qint64 bi = 0;
    double ad = 0;
    double bd = 0;
    if (!arithmeticOperand(ctx, argv[0], &aInt, &ai, &ad) || !arithmeticOperand(ctx, argv[1], &bInt, &bi, &bd))
        return;
    // SQLite's remainder of doubles is that of their whole parts.
    const bool zero = bInt ? bi == 0 : (Remainder ? std::trunc(bd) == 0 : bd == 0);
    if (zero) {
        resultError(ctx, QStringLiteral("Divide by zero error encountered."));
        return;
    }
    if (aInt && bInt) {
        if (Remainder)
            sqlite3_result_int64(ctx, bi == -1 ? 0 : ai % bi);
        else if (ai == std::numeric_limits<qint64>::min() && bi == -1)
            sqlite3_result_double(ctx, -double(ai)); // past bigint, as SQLite answers
        else
            sqlite3_result_int64(ctx, ai / bi);
    } else {
        sqlite3_result_double(ctx, Remainder ? std::fmod(std::trunc(ad), std::trunc(bd)) : ad / bd);
    }
}

void hqGetdate(sqlite3_context *ctx, int, sqlite3_value **)
{
    // The user data is the session that registerFunctions passed in. This function must not be
    // registered without one, which is what standaloneOf sees to.
    auto *d = static_cast<SessionPrivate *>(sqlite3_user_data(ctx));
    const QByteArray now = d->statementTime();
    // With its terminator: the change table's CHECK reads the text as it is.
    sqlite3_result_text(ctx, now.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_result_subtype(ctx, kDateSubtype);
}

// CONTEXT_INFO(): what SET CONTEXT_INFO gave this connection, NULL when nothing.
void hqContextInfo(sqlite3_context *ctx, int, sqlite3_value **)
{
    const QByteArray &info = static_cast<SessionPrivate *>(sqlite3_user_data(ctx))->contextInfo();
    if (info.isEmpty())
        sqlite3_result_null(ctx);
    else
        sqlite3_result_blob(ctx, info.constData(), int(info.size()), SQLITE_TRANSIENT);
}

// Returns its argument unchanged but marks text as a date-time, so that convertToText formats it
// by style. Numbers and NULL get no mark.
void hqAsDate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_result_value(ctx, argv[0]);
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT)
        sqlite3_result_subtype(ctx, kDateSubtype);
}

// The money counterpart of hqAsDate: it marks numbers only, and the mark leads convertToText to
// formatMoney.
void hqAsMoney(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_result_value(ctx, argv[0]);
    if (isNumeric(argv[0]))
        sqlite3_result_subtype(ctx, kMoneySubtype);
}

// The server's properties: the product version of the SQL Server whose
// system tables it offers (2000, with sysproperties); NULL for any other
// property, as SQL Server answers a name it does not know.
void hqServerProperty(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (argText(argv[0]).compare(QLatin1String("ProductVersion"), Qt::CaseInsensitive) == 0)
        resultText(ctx, QStringLiteral("8.00.2039"));
    else
        sqlite3_result_null(ctx);
}

void hqFits(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    const qint64 limit = sqlite3_value_int64(argv[1]);
    // A negative limit counts characters (nchar, nvarchar). Its size, taken
    // without negating: -INT64_MIN does not exist.
    const quint64 most = limit < 0 ? 0 - quint64(limit) : quint64(limit);
    quint64 n = 0;
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: break;
    case SQLITE_BLOB: n = sqlite3_value_bytes(v); break;
    default: {
        // Neither count exceeds the UTF-8 byte count, which SQLite knows
        // without touching the text: most values need no look at their
        // characters (reading the text would copy a bound value first).
        if (quint64(sqlite3_value_bytes(v)) <= most)
            break;
        const unsigned char *s = sqlite3_value_text(v);
        const int bytes = sqlite3_value_bytes(v);
        n = quint64(limit < 0 ? utf16Units(s, bytes) : gbkBytes(s, bytes));
    }
    }
    if (n > most) {
        resultError(ctx, QStringLiteral("String or binary data would be truncated."));
        return;
    }
    sqlite3_result_int(ctx, 1);
}

// Whether a stored value is a date-time: text that begins yyyy-mm-dd,
// alone or followed by a time.
bool isStoredDate(sqlite3_value *v)
{
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return false;
    const char *s = reinterpret_cast<const char *>(sqlite3_value_text(v));
    const int n = sqlite3_value_bytes(v);
    static const char shape[] = "dddd-dd-dd";
    if (n < 10 || (n > 10 && s[10] != ' ' && s[10] != 'T'))
        return false;
    for (int i = 0; i < 10; ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (shape[i] == 'd' ? !digit : s[i] != shape[i])
            return false;
    }
    return true;
}

// hq_datelit(value, literal [, stored]): the literal in the stored
// date-time form (`stored`, or as the literal reads) when the value it is
// compared with is a stored date-time, else the literal as it is. A value
// stored as a date alone gets the literal's date alone when the literal has
// no time of day.
void hqDateLit(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (!isStoredDate(argv[0])) {
        sqlite3_result_value(ctx, argv[1]);
        return;
    }
    QByteArray stored;
    if (argc > 2) {
        stored = QByteArray(reinterpret_cast<const char *>(sqlite3_value_text(argv[2])), sqlite3_value_bytes(argv[2]));
    } else {
        const QDateTime read = parseDateTime(argText(argv[1]));
        if (!read.isValid()) {
            sqlite3_result_value(ctx, argv[1]);
            return;
        }
        stored = formatDateTime(read).toUtf8();
    }
    if (sqlite3_value_bytes(argv[0]) == 10 && stored.endsWith(" 00:00:00.000"))
        stored.truncate(10);
    sqlite3_result_text(ctx, stored.constData(), int(stored.size()), SQLITE_TRANSIENT);
}

// Counts UTF-16 units without the trailing blanks: 'ab  ' gives 2 and '  ab' gives 4.
void hqLen(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QString s = argText(argv[0]);
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    sqlite3_result_int64(ctx, n);
}

// replace() under the server's collation: ASCII letters match without
// regard to case.
void hqReplace(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    for (int i = 0; i < 3; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    // When this returns true the result is already set; otherwise the search below does the work
    // on QStrings.
    if (replaceBytes(ctx, argv))
        return;
    const QString s = argText(argv[0]);
    const QString from = argText(argv[1]);
    const QString to = argText(argv[2]);
    // An empty search text would be found at i again and again without moving on, and the loop
    // would not end.
    if (from.isEmpty()) {
        resultText(ctx, s);
        return;
    }
    QString out;
    qsizetype i = 0;
    for (;;) {
        const qsizetype j = s.indexOf(from, i, Qt::CaseInsensitive);
        if (j < 0)
            break;
        out += QStringView(s).mid(i, j - i);
        out += to;
        // Going on behind the match in the source text keeps inserted text from being searched
        // again: replacing 'a' by 'aa' in 'aa' gives 'aaaa'.
        i = j + from.size();
    }
    out += QStringView(s).mid(i);
    resultText(ctx, out);
}

void hqTypeXtype(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_result_int(ctx, xtypeOf(declaredType(argText(argv[0])).base));
}

void hqTypeLength(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_result_int(ctx, storageLength(declaredType(argText(argv[0]))));
}

void hqTypeName(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    resultText(ctx, declaredType(argText(argv[0])).base);
}

// Splits [db].[owner].name into its parts.
QStringList nameParts(const QString &name)
{
    // Starting with one empty part means last() is valid from the first token on, and the list is
    // not empty even for a blank name. 'db..t' gives 'db', an empty owner and 't'.
    QStringList parts(1);
    const Tokens tokens = tokenize(name);
    for (const Token &t : tokens) {
        if (t.isPunct("."))
            parts.append(QString());
        else if (!t.isSpace())
            parts.last() += t.text;
    }
    return parts;
}

void hqObjectId(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    auto *d = static_cast<SessionPrivate *>(sqlite3_user_data(ctx));
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QStringList parts;
    try {
        parts = nameParts(argText(argv[0]));
    } catch (...) {
        sqlite3_result_null(ctx);
        return;
    }
    if (parts.size() > 3 || parts.last().isEmpty()) {
        sqlite3_result_null(ctx);
        return;
    }
    QString schema = QStringLiteral("main");
    if (parts.size() == 3 && !parts.first().isEmpty()) {
        if (!d->hasDatabase(parts.first())) {
            sqlite3_result_null(ctx);
            return;
        }
        schema = d->schemaOf(parts.first());
    }
    // The first row of sysobjects by that name, and type when one is given.
    const QByteArray name = parts.last().toUtf8();
    const QString type = argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL ? argText(argv[1]).trimmed() : QString();
    QList<CatalogRow> rows;
    if (!systemObjects(*d, schema, &name, &rows)) {
        sqlite3_result_error(ctx, d->errorText().toUtf8().constData(), -1);
        return;
    }
    for (const CatalogRow &row : std::as_const(rows)) {
        if (argc < 2 || sqlite3_value_type(argv[1]) == SQLITE_NULL || Sql::sameName(QString::fromLatin1(row.type), type)) {
            sqlite3_result_int64(ctx, row.values[0]);
            return;
        }
    }
    sqlite3_result_null(ctx);
}

void hqColumnProperty(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    auto *d = static_cast<SessionPrivate *>(sqlite3_user_data(ctx));
    for (int i = 0; i < 3; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    const qint64 id = sqlite3_value_int64(argv[0]);
    const QString column = argText(argv[1]);
    const QString property = argText(argv[2]).trimmed().toLower();
    const QString schema = d->schemaOfId(id);
    if (schema.isEmpty()) {
        sqlite3_result_null(ctx);
        return;
    }
    const DatabaseSchema *state = d->schema().database(schema);
    const SchemaEntry *object = state ? state->entry(id - d->idBase(schema)) : nullptr;
    const QString table = object && (object->type == "table" || object->type == "view") ? QString::fromUtf8(object->name) : QString();
    const char *decl = nullptr;
    const char *coll = nullptr;
    int notNull = 0, pk = 0, autoinc = 0;
    if (table.isEmpty()
        || sqlite3_table_column_metadata(d->handle(), schema.toUtf8().constData(), table.toUtf8().constData(),
                                         column.toUtf8().constData(), &decl, &coll, &notNull, &pk, &autoinc)
               != SQLITE_OK) {
        sqlite3_result_null(ctx);
        return;
    }
    if (property == QLatin1String("isidentity"))
        sqlite3_result_int(ctx, autoinc ? 1 : 0);
    else if (property == QLatin1String("allowsnull"))
        sqlite3_result_int(ctx, notNull || pk ? 0 : 1);
    else
        sqlite3_result_null(ctx);
}

} // namespace

namespace {

// What a function reads of the connection's session.
enum class Needs {
    Nothing,
    Settings, // its settings (the date order), read as their defaults without a session
    Session,  // its objects or state: answered otherwise without a session
};

struct FunctionDef
{
    const char *name;
    int args;
    int flags;
    void (*fn)(sqlite3_context *, int, sqlite3_value **);
    Needs needs;
};

// Deterministic promises the same result for the same arguments, which lets SQLite reuse a result
// and accept the function in index expressions. A function that reads the session or the clock
// must not have it, so the session rows carry plain SQLITE_UTF8.
constexpr int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;

// hq_convert reads the date order, which changes only between statements:
// within one it gives the same value for the same arguments.
const FunctionDef functionDefs[] = {
    {"hq_add", 2, pure, hqAdd, Needs::Nothing},
    {"hq_div", 2, pure, hqDivide<false>, Needs::Nothing},
    {"hq_mod", 2, pure, hqDivide<true>, Needs::Nothing},
    {"hq_convert", 2, pure, hqConvert, Needs::Settings},
    {"hq_convert", 3, pure, hqConvert, Needs::Settings},
    {"hq_getdate", 0, SQLITE_UTF8, hqGetdate, Needs::Session},
    {"hq_concat", -1, pure, hqConcat, Needs::Nothing},
    {"hq_asdate", 1, pure, hqAsDate, Needs::Nothing},
    {"hq_asmoney", 1, pure, hqAsMoney, Needs::Nothing},
    {"hq_fits", 2, pure, hqFits, Needs::Nothing},
    {"hq_fitstype", 2, pure, hqFitsType, Needs::Nothing},
    {"hq_isdate", 1, pure, hqIsDate, Needs::Nothing},
    {"hq_legacydate", 1, pure, hqLegacyDate, Needs::Nothing},
    {"hq_len", 1, pure, hqLen, Needs::Nothing},
    {"hq_datelit", 2, pure, hqDateLit, Needs::Nothing},
    {"hq_datelit", 3, pure, hqDateLit, Needs::Nothing},
    {"hq_replace", 3, pure, hqReplace, Needs::Nothing},
    {"hq_xtype", 1, pure, hqTypeXtype, Needs::Nothing},
    {"hq_typelength", 1, pure, hqTypeLength, Needs::Nothing},
    {"hq_typename", 1, pure, hqTypeName, Needs::Nothing},
    {"hq_object_id", 1, SQLITE_UTF8, hqObjectId, Needs::Session},
    {"hq_object_id", 2, SQLITE_UTF8, hqObjectId, Needs::Session},
    {"hq_columnproperty", 3, SQLITE_UTF8, hqColumnProperty, Needs::Session},
    {"hq_serverproperty", 1, pure, hqServerProperty, Needs::Nothing},
    {"hq_context_info", 0, SQLITE_UTF8, hqContextInfo, Needs::Session},
};

int registerCollations(sqlite3 *db)
{
    int rc = sqlite3_create_collation(db, "HQCI", SQLITE_UTF8, nullptr, hqciCompare);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation(db, "HQDT", SQLITE_UTF8, nullptr, hqdtCompare);
    return rc;
}

void resultNull(sqlite3_context *ctx, int, sqlite3_value **)
{
    sqlite3_result_null(ctx);
}

// getdate() without a session: the time of the call.
void standaloneGetdate(sqlite3_context *ctx, int, sqlite3_value **)
{
    // The clock is read at each call, so two calls in one statement may differ.
    const QByteArray now = formatDateTime(QDateTime::currentDateTime()).toUtf8();
    sqlite3_result_text(ctx, now.constData(), int(now.size()), SQLITE_TRANSIENT);
    sqlite3_result_subtype(ctx, kDateSubtype);
}

// What a function that asks the session does on a connection without one.
void (*standaloneOf(const FunctionDef &f))(sqlite3_context *, int, sqlite3_value **)
{
    if (f.needs != Needs::Session)
        return f.fn;
    return f.fn == hqGetdate ? standaloneGetdate : resultNull;
}

} // namespace

void registerFunctions(SessionPrivate &d)
{
    registerCollations(d.handle());
    for (const FunctionDef &f : functionDefs)
        sqlite3_create_function_v2(d.handle(), f.name, f.args, f.flags, f.needs != Needs::Nothing ? &d : nullptr, f.fn, nullptr, nullptr,
                                   nullptr);
    registerCatalogTables(d);
}

int registerStandaloneFunctions(sqlite3 *db)
{
    int rc = registerCollations(db);
    // Stops at the first failure and returns its code; what was registered before it stays on the
    // connection.
    for (const FunctionDef &f : functionDefs) {
        if (rc != SQLITE_OK)
            break;
        rc = sqlite3_create_function_v2(db, f.name, f.args, f.flags, nullptr, standaloneOf(f), nullptr, nullptr,
                                        nullptr);
    }
    return rc;
}

} // namespace Server::Internal
