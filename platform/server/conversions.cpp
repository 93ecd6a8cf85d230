/*
 * Converts SQLite values to SQL Server's data types inside SQL functions, following its rounding,
 * ranges and error texts. hqConvert sends character types to convertToTextQuickly and, when that
 * declines, to convertToText; numbers, bits and dates go through convertValue, which picks a
 * converter by the type's family. Those converters never write to the SQLite context: they return
 * a Converted, which resultOf turns into the SQL result or error. hqFitsType runs the same
 * converters but only judges their outcome, while hqIsDate and hqLegacyDate check or rewrite date
 * values without a declared type. Both callers of convertValue deal with NULL and unknown types
 * first, so the converters don't test for them.
 */
#include "conversions.h"

#include "datereading.h"
#include "datetext.h"
#include "functionvalues_p.h"
#include "quickconvert.h"
#include "session_p.h"
#include "sqlfunctions.h"
#include "sqltypes.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Server::Internal {

namespace {

// What a conversion made of a value.
struct Converted
{
    // Same means the input already is the result, storage class included, and is handed back
    // untouched. hqFitsType relies on this to tell a value that fits from one that had to be
    // changed, so a converter must not report Same for a value it altered. For the other kinds
    // only the matching member below holds something.
    enum class Kind { Same, Integer, Real, Text, Error };
    Kind kind = Kind::Same;
    qint64 integer = 0;
    double real = 0;
    QByteArray text;  // a text result
    QString error;    // SQL Server's message

    // The factories fill the members by position, so the order of the fields above must stay as it
    // is.
    static Converted same() { return {}; }
    static Converted ofInteger(qint64 n) { return {Kind::Integer, n, 0, {}, {}}; }
    static Converted ofReal(double d) { return {Kind::Real, 0, d, {}, {}}; }
    static Converted ofText(QByteArray text) { return {Kind::Text, 0, 0, std::move(text), {}}; }
    static Converted failure(QString message) { return {Kind::Error, 0, 0, {}, std::move(message)}; }
};

// A value as SQL Server's messages quote it: a number in %f, as its
// templates write a float.
QString floatText(double d)
{
    // %f writes six decimals whatever the value, so 300.5 is quoted as 300.500000.
    return QString::asprintf("%f", d);
}

QString conversionFailed(const QString &from, const QString &value, const QString &to)
{
    // The three texts go into one arg() call, which replaces the placeholders in a single pass.
    // With chained calls a user's value containing %3 would itself be taken for a placeholder.
    return QStringLiteral("Conversion failed when converting the %1 value '%2' to data type %3.").arg(from, value, to);
}

QString overflowConverting(const QString &from, const QString &to)
{
    return QStringLiteral("Arithmetic overflow error converting %1 to data type %2.").arg(from, to);
}

// Digits with an optional sign, as SQL Server reads a character string
// converted to an integer.
bool isIntegerText(const QString &s)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    return form.match(s).hasMatch();
}

// Accepts 5, 5. and .5 but not a lone point or a blank text. The exponent form is let in for float
// and real only: '1e3' converts to float but is refused for decimal and money.
bool isDecimalText(const QString &s, bool exponent)
{
    static const QRegularExpression plain(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    static const QRegularExpression withExponent(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return (exponent ? withExponent : plain).match(s).hasMatch();
}

// An int has a message of its own that leaves the number out; the other integer types quote it, as
// in "Arithmetic overflow error for data type tinyint, value = 300."
Converted integerOverflow(const DeclaredType &t, qint64 n)
{
    if (t.base == QLatin1String("int"))
        return Converted::failure(overflowConverting(QStringLiteral("expression"), t.base));
    return Converted::failure(QStringLiteral("Arithmetic overflow error for data type %1, value = %2.").arg(t.base).arg(n));
}

// For a text that has the form of an integer but lies outside the type. The wording depends on the
// target: the two small types are named INT1 and INT2, int by its own name, and what remains gets
// the general varchar error.
Converted textIntegerOverflow(const DeclaredType &t, const QString &text)
{
    if (t.base == QLatin1String("tinyint") || t.base == QLatin1String("smallint"))
        return Converted::failure(QStringLiteral("The conversion of the varchar value '%1' overflowed an %2 column. Use a "
                                                 "larger integer column.")
                                      .arg(text, t.base == QLatin1String("tinyint") ? QLatin1String("INT1")
                                                                                    : QLatin1String("INT2")));
    if (t.base == QLatin1String("int"))
        return Converted::failure(QStringLiteral("The conversion of the varchar value '%1' overflowed an int column.").arg(text));
    return Converted::failure(QStringLiteral("Error converting data type varchar to %1.").arg(t.base));
}

// tinyint, smallint, int, bigint: a number is cut toward zero, a text
// must be an integer (blank: 0).
Converted toInteger(const DeclaredType &t, sqlite3_value *v)
{
    const IntegerRange range{t.minimum, t.maximum};
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        const qint64 n = sqlite3_value_int64(v);
        return n >= range.min && n <= range.max ? Converted::same() : integerOverflow(t, n);
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        // The range is tested after the cut, so a fraction past the limit still fits: 2147483647.9
        // becomes 2147483647 for an int, and -0.9 becomes 0 for a type whose minimum is 0. The
        // test must come before the cast to qint64, which is undefined for a double out of range.
        const double cut = std::trunc(d);
        // 2^63 is the first double past bigint; NaN fails every comparison.
        const bool fits = cut >= double(range.min) && cut < (range.max == std::numeric_limits<qint64>::max()
                                                                 ? 9223372036854775808.0
                                                                 : double(range.max) + 1);
        if (!fits)
            return Converted::failure(QStringLiteral("Arithmetic overflow error for type %1, value = %2.").arg(t.base, floatText(d)));
        return Converted::ofInteger(qint64(cut));
    }
    default: {
        // The trimmed copy is what gets parsed; the messages quote the text with its blanks, as
        // the caller passed it.
        const QString text = argText(v);
        const QString s = text.trimmed();
        if (s.isEmpty())
            return Converted::ofInteger(0);
        if (!isIntegerText(s))
            return Converted::failure(conversionFailed(QStringLiteral("varchar"), text, t.base));
        bool ok = false;
        // The form was checked above, so a failure here can only mean more than 64 bits. It is
        // reported as an overflow, like a number outside the type's own range.
        const qint64 n = s.toLongLong(&ok);
        if (!ok || n < range.min || n > range.max)
            return textIntegerOverflow(t, text);
        return Converted::ofInteger(n);
    }
    }
}

// bit: 1 for any number but 0; a text TRUE or FALSE or an integer.
Converted toBit(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        const qint64 n = sqlite3_value_int64(v);
        // 0 and 1 stay as they are, while 2 or -1 is changed to 1. hqFitsType therefore accepts
        // only 0 and 1 for a bit.
        return n == 0 || n == 1 ? Converted::same() : Converted::ofInteger(1);
    }
    case SQLITE_FLOAT:
        return Converted::ofInteger(sqlite3_value_double(v) != 0 ? 1 : 0);
    default: {
        const QString text = argText(v);
        const QString s = text.trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return Converted::ofInteger(1);
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s.isEmpty())
            return Converted::ofInteger(0);
        if (isIntegerText(s)) {
            // Looks for a digit other than 0 instead of parsing the number, so the length of the
            // text doesn't matter: '-000' gives 0 and a 40-digit number gives 1 without
            // overflowing.
            const bool zero = std::all_of(s.cbegin(), s.cend(), [](QChar c) { return !(c >= u'1' && c <= u'9'); });
            return Converted::ofInteger(zero ? 0 : 1);
        }
        return Converted::failure(conversionFailed(QStringLiteral("varchar"), text, QStringLiteral("bit")));
    }
    }
}

// float and real.
Converted toApproximate(const DeclaredType &t, sqlite3_value *v)
{
    double d = 0;
    if (isNumeric(v)) {
        d = sqlite3_value_double(v);
    } else {
        const QString s = argText(v).trimmed();
        bool ok = isDecimalText(s, true);
        if (ok)
            d = s.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return Converted::failure(QStringLiteral("Error converting data type varchar to float."));
    }
    // For real only the magnitude is checked; the value is not narrowed to single precision.
    if (t.base == QLatin1String("real") && std::isfinite(d) && std::fabs(d) > double(FLT_MAX))
        return Converted::failure(overflowConverting(QStringLiteral("expression"), t.base));
    // An integer or a text is returned as a double so that the result has SQLite's float storage
    // class; a value that is a double already needs no change.
    return sqlite3_value_type(v) == SQLITE_FLOAT ? Converted::same() : Converted::ofReal(d);
}

// d rounded to `scale` decimals, half a unit away from zero, as the decimal
// that d was written as reads: the shortest text that reads back as d (1.005
// for the double 1.00499999999999989…), so that a literal or a text rounds
// as SQL Server rounds the numeric it reads. Only a value near half a unit,
// where the double and its decimal may round apart, takes that way.
double roundToScale(double d, int scale)
{
    const double factor = std::pow(10.0, scale);
    const double scaled = d * factor;
    const double rounded = std::round(scaled) / factor;
    // The negated comparison also catches NaN and infinity, which go back as they are for toExact
    // to refuse. Below 1e15 the units counted further down fit a qint64 with room to spare.
    if (!(std::fabs(scaled) < 1e15) || std::fabs(std::fabs(scaled - std::trunc(scaled)) - 0.5) > 1e-6)
        return rounded;
    char text[400];
    // Without a precision, to_chars writes the shortest digits that read back as the same double.
    // The sign is left out here and put back by copysign at the end.
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::fabs(d), std::chars_format::fixed);
    if (error != std::errc())
        return rounded;
    // The digits before the point and `scale` after it as a whole number of
    // units; the digit after them decides.
    qint64 units = 0;
    int decimals = -1; // none read yet, or no point
    char next = '0';
    // For 1.005 and scale 2 the multiplication gives just under 100.5, which round() would take
    // down to 1.00. The text "1.005" instead yields units 100 and next '5', so units becomes 101
    // and the result 1.01.
    for (const char *p = text; p != end; ++p) {
        if (*p == '.') {
            decimals = 0;
        } else if (decimals == scale) {
            next = *p;
            break;
        } else {
            units = units * 10 + (*p - '0');
            if (decimals >= 0)
                ++decimals;
        }
    }
    // Runs only when the text ended before `scale` decimals were read, and fills the missing
    // places with zeros. After a break the count already equals the scale.
    for (decimals = std::max(decimals, 0); decimals < scale; ++decimals)
        units *= 10;
    if (next >= '5')
        ++units;
    return std::copysign(double(units) / factor, d);
}

// decimal, numeric, money, smallmoney: rounded to the scale (money: 4),
// within the precision (money: its range).
Converted toExact(const DeclaredType &t, sqlite3_value *v)
{
    const bool money = t.money;
    const char *from = "numeric"; // the source's type, as an overflow names it
    double d = 0;
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        const qint64 n = sqlite3_value_int64(v);
        from = n >= -2147483648LL && n <= 2147483647LL ? "int" : "bigint";
        d = double(n);
        break;
    }
    case SQLITE_FLOAT:
        d = sqlite3_value_double(v);
        break;
    default: {
        from = "varchar";
        QString s = argText(v).trimmed();
        // Money may be written with thousands separators, so '1,234.50' reads as 1234.5. The
        // commas are dropped wherever they stand; their grouping is not checked.
        if (money)
            s.remove(u',');
        // A blank text is 0 for money, since d keeps its initial value, but an error for decimal.
        bool ok = isDecimalText(s, false) || (money && s.isEmpty());
        if (ok && !s.isEmpty())
            d = s.toDouble(&ok);
        if (!ok) {
            if (money)
                return Converted::failure(QStringLiteral("Cannot convert a char value to money. The char value has incorrect syntax."));
            return Converted::failure(QStringLiteral("Error converting data type varchar to numeric."));
        }
        break;
    }
    }
    const int scale = money ? 4 : t.scale;
    const double rounded = roundToScale(d, scale);
    bool fits = std::isfinite(rounded);
    if (fits && money) {
        const double most = t.base == QLatin1String("money") ? 922337203685477.5807 : 214748.3647;
        fits = std::fabs(rounded) <= most;
    } else if (fits) {
        // The limit is tested on the rounded value, because rounding can add a digit: 999.995 as
        // decimal(5,2) becomes 1000.00, which no longer is below 10^(5-2) and overflows.
        fits = std::fabs(rounded) < std::pow(10.0, t.precision - t.scale);
    }
    if (!fits)
        return Converted::failure(money ? overflowConverting(QStringLiteral("expression"), t.base)
                                        : overflowConverting(QLatin1String(from), QStringLiteral("numeric")));
    return Converted::ofReal(rounded);
}

// The bounds of a date type as text. The stored form has a fixed width and runs from year to
// milliseconds, so comparing bytes, as inRange does, is comparing times.
struct DateRange
{
    const char *first; // in the stored form
    const char *last;
    const char *name;
};

// toDateTime and keptBy recognise a type by the address of its range, so each of these three must
// remain a single object that dateRangeOf returns by reference, never by copy.
constexpr DateRange kDateTimeRange{"1753-01-01 00:00:00.000", "9999-12-31 23:59:59.999", "datetime"};
constexpr DateRange kSmallDateTimeRange{"1900-01-01 00:00:00.000", "2079-06-06 23:59:00.000", "smalldatetime"};
constexpr DateRange kDateRange{"0001-01-01 00:00:00.000", "9999-12-31 00:00:00.000", "date"};

// datetime, smalldatetime or date, told apart by the length of the name.
const DateRange &dateRangeOf(const DeclaredType &t)
{
    // 13 is the length of "smalldatetime" and 4 that of "date"; every other name is treated as
    // datetime. Another date type with a name of either length would be mistaken for one of these.
    return t.base.size() == 13 ? kSmallDateTimeRange : t.base.size() == 4 ? kDateRange : kDateTimeRange;
}

bool inRange(const QByteArray &canonical, const DateRange &range)
{
    return std::strcmp(canonical.constData(), range.first) >= 0 && std::strcmp(canonical.constData(), range.last) <= 0;
}

// The fields of a date-time as the type keeps them: a date has no time of
// day, a smalldatetime whole minutes (rounded: 29.999 seconds and more go
// up).
DateTimeFields keptBy(const DeclaredType &t, DateTimeFields f)
{
    if (&dateRangeOf(t) == &kDateRange) {
        f.hour = f.minute = f.second = f.msec = 0;
    } else if (&dateRangeOf(t) == &kSmallDateTimeRange) {
        // In milliseconds: 12:34:29.998 stays at 12:34, while 12:34:29.999 goes up to 12:35.
        const bool up = f.second * 1000 + f.msec >= 29999;
        f.second = f.msec = 0;
        if (up) {
            // The extra minute can carry into the hour, day, month or year, as from 23:59:30 on
            // December 31, so the calendar does the addition and the date fields are copied back
            // with the time.
            const QDateTime next = f.utc().addSecs(60);
            f.year = next.date().year();
            f.month = next.date().month();
            f.day = next.date().day();
            f.hour = next.time().hour();
            f.minute = next.time().minute();
        }
    }
    return f;
}

// A date reports the same failure whether its text can't be read or is out of range; datetime and
// smalldatetime tell the two apart.
Converted dateTextFailed(const DeclaredType &t, DateReading::Status status)
{
    if (status == DateReading::Status::Invalid || &dateRangeOf(t) == &kDateRange)
        return Converted::failure(QStringLiteral("Conversion failed when converting date and/or time from character string."));
    return Converted::failure(QStringLiteral("The conversion of a varchar data type to a %1 data type resulted in an "
                                             "out-of-range value.")
                                  .arg(QLatin1String(dateRangeOf(t).name)));
}

Converted toDateTime(const DeclaredType &t, sqlite3_value *v, DateOrder order)
{
    const DateRange &range = dateRangeOf(t);
    if (isNumeric(v)) {
        const std::optional<DateTimeFields> f = fieldsOfDayNumber(sqlite3_value_double(v));
        const QByteArray text = f ? keptBy(t, *f).canonical() : QByteArray();
        // The range is checked on the fields the type keeps, after rounding: 2079-06-06 23:59:30
        // goes up to midnight of the next day and so falls outside smalldatetime.
        if (!f || !inRange(text, range))
            return Converted::failure(overflowConverting(QStringLiteral("expression"), QLatin1String(range.name)));
        return Converted::ofText(text);
    }
    const char *bytes = reinterpret_cast<const char *>(sqlite3_value_text(v));
    const int size = sqlite3_value_bytes(v);
    bool valid = false;
    // The stored form of a datetime, as the server writes it everywhere,
    // stays as it is.
    if (&range == &kDateTimeRange && hasCanonicalShape(bytes, size, &valid) && valid
        && std::memcmp(bytes, range.first, 4) >= 0)
        return Converted::same();
    const DateReading reading = readDateText(argText(v), order);
    if (reading.status != DateReading::Status::Valid)
        return dateTextFailed(t, reading.status);
    const QByteArray text = keptBy(t, reading.fields).canonical();
    if (!inRange(text, range))
        return dateTextFailed(t, DateReading::Status::OutOfRange);
    return Converted::ofText(text);
}

// The functions' user data is the session, whose setting decides how date texts are read. Without
// a session the order is month, day, year.
DateOrder sessionDateOrder(sqlite3_context *ctx)
{
    const auto *d = static_cast<const SessionPrivate *>(sqlite3_user_data(ctx));
    return d ? d->dateOrder() : DateOrder::Mdy;
}

Converted convertValue(const DeclaredType &t, sqlite3_value *v, DateOrder order)
{
    switch (t.family) {
    case Family::Int: return toInteger(t, v);
    case Family::Bool: return toBit(v);
    case Family::Double: return t.exact ? toExact(t, v) : toApproximate(t, v);
    case Family::DateTime: return toDateTime(t, v, order);
    case Family::String:
    case Family::Bytes:
    case Family::Unknown: break;
    }
    return Converted::same();
}

// `v` is needed only for Same, where the input itself is the result. The bytes of a text result
// are copied by SQLite, as `c` doesn't outlive the call.
void resultOf(sqlite3_context *ctx, const Converted &c, sqlite3_value *v, bool date)
{
    switch (c.kind) {
    case Converted::Kind::Same: sqlite3_result_value(ctx, v); break;
    case Converted::Kind::Integer: sqlite3_result_int64(ctx, c.integer); break;
    case Converted::Kind::Real: sqlite3_result_double(ctx, c.real); break;
    case Converted::Kind::Text:
        sqlite3_result_text(ctx, c.text.constData(), int(c.text.size()), SQLITE_TRANSIENT);
        break;
    case Converted::Kind::Error: resultError(ctx, c.error); return;
    }
    // Marks the result as a date, so that an enclosing conversion to text formats it even when no
    // style is given. An error leaves before this point.
    if (date)
        sqlite3_result_subtype(ctx, kDateSubtype);
}

// Formats a date by its style number, with *ok false and an empty text for a style not listed. The
// styles differ only in layout; nothing is converted between time zones.
QString formatDateStyle(const QDateTime &dt, int style, bool *ok)
{
    *ok = true;
    const QLocale c = QLocale::c();
    switch (style) {
    case 0:
    case 100: {
        const QTime t = dt.time();
        int hour = t.hour() % 12;
        if (hour == 0)
            hour = 12;
        // The C locale keeps the month's name English whatever the system's language. Day and hour
        // are padded with a blank to two places: 14:07 on 5 March 2024 gives "Mar  5 2024
        // 2:07PM".
        return c.toString(dt.date(), QStringLiteral("MMM")) + QStringLiteral(" %1 %2 %3:%4%5")
            .arg(dt.date().day(), 2)
            .arg(dt.date().year())
            .arg(hour, 2)
            .arg(t.minute(), 2, 10, QLatin1Char('0'))
            .arg(t.hour() < 12 ? QLatin1String("AM") : QLatin1String("PM"));
    }
    case 101: return dt.toString(QStringLiteral("MM/dd/yyyy"));
    case 102: return dt.toString(QStringLiteral("yyyy.MM.dd"));
    case 103: return dt.toString(QStringLiteral("dd/MM/yyyy"));
    case 108: return dt.toString(QStringLiteral("hh:mm:ss"));
    case 111: return dt.toString(QStringLiteral("yyyy/MM/dd"));
    case 112: return dt.toString(QStringLiteral("yyyyMMdd"));
    case 23: return dt.toString(QStringLiteral("yyyy-MM-dd"));
    case 20:
    case 120: return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case 21:
    case 121: return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    case 126: // as SQL Server: no fraction when the milliseconds are 0
        return dt.toString(dt.time().msec() == 0 ? QStringLiteral("yyyy-MM-ddThh:mm:ss")
                                                 : QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
    default: *ok = false; return {};
    }
}

// Whole numbers below 1e15 are written as integers, so 2.0 gives "2" and 1e14 its full digits
// rather than an exponent. The rest gets the shortest text that reads back as the same double.
QString formatNumber(double v)
{
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Money as SQL Server writes it: style 0 two decimals, 1 two decimals with
// thousands separators, 2 four decimals.
QString formatMoney(double v, int style, bool *ok)
{
    *ok = style >= 0 && style <= 2;
    const QString fixed = QString::number(v, 'f', style == 2 ? 4 : 2);
    if (style != 1)
        return fixed;
    // The sign is taken off before grouping, as it would count as a digit: "-123456" would become
    // "-,123,456". Commas go in from the right, so 1234567 gets them at 4 and then at 1, giving
    // "1,234,567".
    QString digits = fixed.left(fixed.indexOf(u'.'));
    const bool negative = digits.startsWith(u'-');
    if (negative)
        digits.remove(0, 1);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return (negative ? QStringLiteral("-") : QString()) + digits + fixed.mid(fixed.indexOf(u'.'));
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void convertToText(sqlite3_context *ctx, const DeclaredType &t, sqlite3_value *v, sqlite3_value *styleArg)
{
    // A type without a positive size counts as 30 characters. What happens to a longer result
    // depends on the source: an integer becomes "*", money and floats fail, and texts and dates
    // are cut.
    const int n = t.size > 0 ? t.size : 30;
    const bool hasStyle = styleArg && sqlite3_value_type(styleArg) != SQLITE_NULL;
    const int style = hasStyle ? sqlite3_value_int(styleArg) : 0;
    QString out;
    // The subtype is what tells money from an ordinary number, so this test must precede the
    // switch on the storage class, where money would be written as a plain integer or float.
    if (isNumeric(v) && sqlite3_value_subtype(v) == kMoneySubtype) {
        bool ok = false;
        out = formatMoney(sqlite3_value_double(v), style, &ok);
        if (!ok)
            resultError(ctx, QStringLiteral("%1 is not a valid style number when converting from money to a character string.")
                                 .arg(style));
        else if (out.size() > n)
            resultError(ctx, QStringLiteral("Arithmetic overflow error converting expression to data type varchar."));
        else
            resultText(ctx, out);
        return;
    }
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        out = QString::number(sqlite3_value_int64(v));
        if (out.size() > n) {
            resultText(ctx, QStringLiteral("*"));
            return;
        }
        break;
    case SQLITE_FLOAT:
        out = formatNumber(sqlite3_value_double(v));
        if (out.size() > n) {
            resultError(ctx, QStringLiteral("Arithmetic overflow error converting numeric to data type varchar."));
            return;
        }
        break;
    default: {
        out = argText(v);
        const bool date = sqlite3_value_subtype(v) == kDateSubtype;
        // A value marked as a date is formatted even without a style, then with style 0. An
        // unmarked text is tried as a date only if a style is given, and passes unchanged when it
        // can't be read as one.
        if (date || hasStyle) {
            const QDateTime dt = parseDateTime(out);
            if (dt.isValid()) {
                bool ok = false;
                out = formatDateStyle(dt, style, &ok);
                if (!ok) {
                    resultError(ctx, QStringLiteral("%1 is not a valid style number when converting from datetime to a character string.")
                                         .arg(style));
                    return;
                }
            }
        }
        // Cutting comes after formatting, so a varchar(10) with style 120 keeps just the date
        // part, such as "2024-03-05".
        if (out.size() > n)
            out.truncate(n);
        break;
    }
    }
    if ((t.base == QLatin1String("char") || t.base == QLatin1String("nchar")) && out.size() < n)
        out = out.leftJustified(n, u' ');
    resultText(ctx, out);
}

} // namespace

// Takes the type's text, the value and an optional style. The type is judged before the value, so
// an unknown type or a size that isn't allowed is an error even when the value is NULL.
void hqConvert(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const DeclaredType &t = cachedDeclaredType(argv[0]);
    sqlite3_value *v = argv[1];
    if (t.family == Family::Unknown) {
        resultError(ctx, QStringLiteral("Type %1 is not a defined system type.").arg(argText(argv[0])));
        return;
    }
    // Before anything is made: a char(2000000000) would be padded to 2 GB.
    if (!t.sizeAllowed) {
        resultError(ctx, typeSizeError(t, TypeUse::Convert));
        return;
    }
    if (sqlite3_value_type(v) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    switch (t.family) {
    case Family::String:
        // When the quick version returns true it has already set the result; false leaves the
        // whole conversion to convertToText.
        if (!convertToTextQuickly(ctx, t, v, argc > 2 ? argv[2] : nullptr))
            convertToText(ctx, t, v, argc > 2 ? argv[2] : nullptr);
        return;
    case Family::Bytes:
    case Family::Unknown:
        sqlite3_result_value(ctx, v);
        return;
    default:
        resultOf(ctx, convertValue(t, v, sessionDateOrder(ctx)), v, t.family == Family::DateTime);
        return;
    }
}

// Gives 1 or raises an error, never 0, so the caller sees which value failed and why. NULL and an
// unknown type pass.
void hqFitsType(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    const DeclaredType &t = cachedDeclaredType(argv[1]);
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL || t.family == Family::Unknown) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    // A fixed date order, not the session's, so the same value and type are judged alike in every
    // session.
    const Converted c = convertValue(t, v, DateOrder::Mdy);
    if (c.kind == Converted::Kind::Error) {
        resultError(ctx, c.error);
        return;
    }
    // What the column keeps: integers in an integer or bit column (0 or 1),
    // numbers in the others.
    const bool integral = t.family == Family::Int || t.family == Family::Bool;
    // An integer type accepts only a value that needed no change: the text '12' would convert to
    // int, but it comes back as Integer instead of Same and is refused. Rounding is no reason to
    // refuse in the numeric types, so 1.005 passes for decimal(5,2).
    if ((integral && c.kind != Converted::Kind::Same) || (!integral && !isNumeric(v))) {
        const QString from = type == SQLITE_FLOAT ? QStringLiteral("float")
                             : type == SQLITE_INTEGER ? QStringLiteral("int")
                                                      : QStringLiteral("varchar");
        resultError(ctx, conversionFailed(from, argText(v), t.base));
        return;
    }
    sqlite3_result_int(ctx, 1);
}

// Like hqFitsType, gives 1 or an error. NULL passes; otherwise only a text in the stored form that
// names a valid date does, so numbers and other spellings of a date fail.
void hqIsDate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    bool valid = false;
    if (sqlite3_value_type(v) == SQLITE_NULL
        || (sqlite3_value_type(v) == SQLITE_TEXT
            && hasCanonicalShape(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v), &valid)
            && valid)) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    resultError(ctx, QStringLiteral("Conversion failed when converting date and/or time from character string."));
}

// Returns the stored form of a date kept in an older form, or NULL when there is nothing to
// rewrite: for NULL, a value that can't be read, or a text that has the stored shape already. A
// caller can't tell these cases apart by the result.
void hqLegacyDate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    bool valid = false;
    QDateTime read;
    if (sqlite3_value_type(v) == SQLITE_INTEGER) {
        // yyyymmdd that SQLite's numeric affinity turned into a number.
        const qint64 n = sqlite3_value_int64(v);
        // 20240315 splits into 2024, 3 and 15. The limits below admit only eight-digit numbers
        // with a year from 1000 on, and isValid() refuses days such as 20240231.
        const QDate date(int(n / 10000), int(n / 100 % 100), int(n % 100));
        if (n >= 10000101 && n <= 99991231 && date.isValid())
            read = QDateTime(date, QTime(0, 0), Qt::UTC);
    } else if (sqlite3_value_type(v) == SQLITE_TEXT
               && !hasCanonicalShape(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v), &valid)) {
        // A text of another form, read as the server read it when storing it.
        read = parseDateTime(argText(v));
    }
    if (!read.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray text = formatDateTime(read).toUtf8();
    sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace Server::Internal
