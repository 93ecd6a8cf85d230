/*
 * Parses a declared SQL type such as "decimal(10, 2)" into a DeclaredType and answers questions
 * about it: whether its size is allowed, the error text if not, its integer range, type code and
 * storage length. declaredType() is the entry point; it parses first and then fills in the derived
 * fields from the parsed ones. The other functions compare the base name exactly, so they rely on
 * the lower-case spelling the parser produces.
 */
#include "sqltypes.h"

#include <QHash>
#include <QPair>
#include <QRegularExpression>

#include <limits>

namespace Server::Internal {

static DeclaredType readDeclaredType(const QString &decl);

// The order matters: the checks read base, size, precision and scale, which the parse sets. The
// range is filled in for the Int family only.
DeclaredType declaredType(const QString &decl)
{
    DeclaredType t = readDeclaredType(decl);
    t.sizeAllowed = hasAllowedSize(t);
    if (t.family == Family::Int) {
        const IntegerRange range = integerRange(t);
        t.minimum = range.min;
        t.maximum = range.max;
    }
    t.exact = isExactNumeric(t);
    t.money = isMoney(t);
    return t;
}

// The pattern captures the name, then an optional size or "max", then an optional scale:
// "decimal(10, 2)" gives "decimal", "10" and "2". A name with a digit in it does not match, and
// the result keeps its default values.
static DeclaredType readDeclaredType(const QString &decl)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*([A-Za-z_ ]*?)\s*(?:\(\s*(\w+)\s*(?:,\s*(\d+)\s*)?\))?\s*$)"));
    DeclaredType t;
    const QRegularExpressionMatch m = re.match(decl);
    // Every part of the pattern is optional, so an empty declaration would match and needs its own
    // test.
    if (!m.hasMatch() || decl.trimmed().isEmpty())
        return t;
    t.base = m.captured(1).toLower();
    const QString arg = m.captured(2);
    const bool max = arg.compare(QLatin1String("max"), Qt::CaseInsensitive) == 0;
    // A size past int's range stays the largest int; sizeText keeps the text.
    bool ok = false;
    const qint64 written = arg.toLongLong(&ok);
    // An omitted size also ends up as 2147483647, because the empty text is no number; that is why
    // the uses of n below test arg.isEmpty() first. Clamping instead of wrapping makes
    // char(4294967297) fail the size check rather than pass as char(1).
    const int n = max || !ok || written > 2147483647 ? 2147483647 : int(written);
    t.sizeText = arg;
    static const QHash<QString, QPair<Family, int>> fixed = {
        {QStringLiteral("bit"), {Family::Bool, 1}},
        {QStringLiteral("tinyint"), {Family::Int, 1}},
        {QStringLiteral("smallint"), {Family::Int, 2}},
        {QStringLiteral("int"), {Family::Int, 4}},
        {QStringLiteral("integer"), {Family::Int, 4}},
        {QStringLiteral("bigint"), {Family::Int, 8}},
        {QStringLiteral("real"), {Family::Double, 4}},
        {QStringLiteral("float"), {Family::Double, 8}},
        {QStringLiteral("double"), {Family::Double, 8}},
        {QStringLiteral("money"), {Family::Double, 8}},
        {QStringLiteral("smallmoney"), {Family::Double, 4}},
        {QStringLiteral("decimal"), {Family::Double, 9}},
        {QStringLiteral("numeric"), {Family::Double, 9}},
        {QStringLiteral("datetime"), {Family::DateTime, 8}},
        {QStringLiteral("smalldatetime"), {Family::DateTime, 4}},
        {QStringLiteral("date"), {Family::DateTime, 3}},
        {QStringLiteral("text"), {Family::String, 2147483647}},
        {QStringLiteral("ntext"), {Family::String, 1073741823}},
        {QStringLiteral("sysname"), {Family::String, 128}},
        {QStringLiteral("uniqueidentifier"), {Family::String, 16}},
        {QStringLiteral("image"), {Family::Bytes, 2147483647}},
        {QStringLiteral("blob"), {Family::Bytes, 2147483647}},
    };
    // integerRange() and xtypeOf() know only "int"; under the name "integer" they would answer
    // with the 64-bit range and varchar's code.
    if (t.base == QLatin1String("integer"))
        t.base = QStringLiteral("int");
    // Types in the table keep their fixed size whatever the parentheses say: float(24) still has
    // size 8, with "24" left in sizeText. For decimal and numeric the number becomes the precision
    // instead.
    if (const auto it = fixed.constFind(t.base); it != fixed.constEnd()) {
        t.family = it->first;
        t.size = it->second;
        if (t.base == QLatin1String("decimal") || t.base == QLatin1String("numeric")) {
            // A plain decimal is decimal(18, 0), as in SQL Server.
            t.precision = arg.isEmpty() ? 18 : n;
            bool scaleOk = false;
            const qint64 scale = m.captured(3).toLongLong(&scaleOk);
            t.scale = !scaleOk ? 0 : int(qMin<qint64>(scale, 2147483647));
        }
        return t;
    }
    // Matching by ending covers char, varchar, nchar and nvarchar at once. Without a written
    // length the size is 1. A name that matches neither ending keeps the default family.
    if (t.base.endsWith(QLatin1String("char"))) {
        t.family = Family::String;
        t.size = arg.isEmpty() ? 1 : n;
    } else if (t.base.endsWith(QLatin1String("binary"))) {
        t.family = Family::Bytes;
        t.size = arg.isEmpty() ? 1 : n;
    }
    return t;
}


namespace {

// These take two bytes per character, so their limit is 4000 where the others have 8000.
bool isWide(const DeclaredType &t)
{
    return t.base == QLatin1String("nchar") || t.base == QLatin1String("nvarchar");
}

// Of the types with a length, only these accept "max".
bool isVariable(const DeclaredType &t)
{
    return t.base == QLatin1String("varchar") || t.base == QLatin1String("nvarchar") || t.base == QLatin1String("varbinary");
}

// A type whose length is written in parentheses: char, varchar, nchar,
// nvarchar, binary, varbinary.
bool hasLength(const DeclaredType &t)
{
    return (t.family == Family::String || t.family == Family::Bytes) && t.base != QLatin1String("text")
           && t.base != QLatin1String("ntext") && t.base != QLatin1String("image") && t.base != QLatin1String("blob")
           && t.base != QLatin1String("sysname") && t.base != QLatin1String("uniqueidentifier");
}

// Tests the written text, not the size, because an oversized number is clamped to the same
// 2147483647 that "max" gives.
bool isMax(const DeclaredType &t)
{
    return t.sizeText.compare(QLatin1String("max"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Separates these from real and float, which belong to the same Double family but are approximate.
bool isExactNumeric(const DeclaredType &t)
{
    return t.base == QLatin1String("decimal") || t.base == QLatin1String("numeric") || isMoney(t);
}

bool isMoney(const DeclaredType &t)
{
    return t.base == QLatin1String("money") || t.base == QLatin1String("smallmoney");
}

bool hasAllowedSize(const DeclaredType &t)
{
    if (t.base == QLatin1String("decimal") || t.base == QLatin1String("numeric"))
        return t.precision >= 1 && t.precision <= 38 && t.scale <= t.precision;
    // A type that takes no length passes whatever was written, and so does one whose length was
    // left out.
    if (!hasLength(t) || t.sizeText.isEmpty())
        return true;
    // varchar(max) is allowed, char(max) is not. This must come before the range test, which would
    // refuse both for their size of 2147483647.
    if (isMax(t))
        return isVariable(t);
    return t.size >= 1 && t.size <= (isWide(t) ? 4000 : 8000);
}

// Gives an empty string when the size is allowed. The cases below run from zero to a bad scale to
// too large a size, and each relies on the earlier ones having been ruled out.
QString typeSizeError(const DeclaredType &t, TypeUse use, const QString &column)
{
    if (hasAllowedSize(t))
        return {};
    const bool decimal = t.base == QLatin1String("decimal") || t.base == QLatin1String("numeric");
    // For lengths the message quotes the declaration as written, so char(99999999999) shows that
    // number and not the clamped one.
    const QString size = decimal ? QString::number(t.precision) : t.sizeText;
    if ((decimal ? t.precision : t.size) == 0 && !isMax(t))
        return QStringLiteral("Length or precision specification 0 is invalid.");
    // The precision is within 1 to 38 here, so the scale must be what failed: decimal(5, 7)
    // reports scale 7 against a range of 0 to 5. A conversion has no column to name and gets the
    // shorter message.
    if (decimal && t.precision <= 38) {
        if (use == TypeUse::Convert)
            return QStringLiteral("The scale must be less than or equal to the precision.");
        return QStringLiteral("The scale (%1) for column '%2' must be within the range 0 to %3.")
            .arg(t.scale)
            .arg(column)
            .arg(t.precision);
    }
    // Only sizes above the limit are left. An nvarchar(5000) column is reported with size 5000 and
    // maximum 4000.
    const int most = decimal ? 38 : isWide(t) ? 4000 : 8000;
    const QString given = use == TypeUse::Convert ? QStringLiteral("convert specification '%1'").arg(t.base)
                                                  : QStringLiteral("column '%1'").arg(column);
    return QStringLiteral("The size (%1) given to the %2 exceeds the maximum allowed for any data type (%3).")
        .arg(size, given)
        .arg(most);
}

// tinyint is unsigned, unlike the others. Names not listed, bigint among them, get the full 64-bit
// range.
IntegerRange integerRange(const DeclaredType &t)
{
    if (t.base == QLatin1String("tinyint"))
        return {0, 255};
    if (t.base == QLatin1String("smallint"))
        return {-32768, 32767};
    if (t.base == QLatin1String("int"))
        return {-2147483648LL, 2147483647LL};
    return {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
}

// Names SQL Server's table lacks a code for here borrow a relative's: date has datetime's 61,
// double float's 62, blob image's 34. An unlisted name counts as varchar, 167.
int xtypeOf(const QString &base)
{
    static const QHash<QString, int> xtypes = {
        {QStringLiteral("bigint"), 127}, {QStringLiteral("binary"), 173}, {QStringLiteral("bit"), 104},
        {QStringLiteral("char"), 175}, {QStringLiteral("datetime"), 61}, {QStringLiteral("decimal"), 106},
        {QStringLiteral("float"), 62}, {QStringLiteral("image"), 34}, {QStringLiteral("int"), 56},
        {QStringLiteral("money"), 60}, {QStringLiteral("nchar"), 239}, {QStringLiteral("ntext"), 99},
        {QStringLiteral("numeric"), 108}, {QStringLiteral("nvarchar"), 231}, {QStringLiteral("real"), 59},
        {QStringLiteral("smalldatetime"), 58}, {QStringLiteral("smallint"), 52}, {QStringLiteral("smallmoney"), 122},
        {QStringLiteral("sql_variant"), 98}, {QStringLiteral("text"), 35}, {QStringLiteral("timestamp"), 189},
        {QStringLiteral("tinyint"), 48}, {QStringLiteral("uniqueidentifier"), 36}, {QStringLiteral("varbinary"), 165},
        {QStringLiteral("varchar"), 167}, {QStringLiteral("sysname"), 231}, {QStringLiteral("double"), 62},
        {QStringLiteral("blob"), 34}, {QStringLiteral("date"), 61},
    };
    return xtypes.value(base, 167);
}

int storageLength(const DeclaredType &t)
{
    // Must precede the doubling below, where nvarchar(max) would overflow an int. text has the
    // same size but is exempt, as it gets its 16 further down.
    if (t.size == 2147483647 && t.family != Family::Bytes && t.base != QLatin1String("text"))
        return -1;
    // The size counts characters here, so nvarchar(50) takes 100 bytes.
    if (t.base == QLatin1String("nvarchar") || t.base == QLatin1String("nchar"))
        return t.size * 2;
    // Storage grows in steps with the precision: the default 18 takes 9 bytes, 20 takes 13, 38
    // takes 17.
    if (t.base == QLatin1String("decimal") || t.base == QLatin1String("numeric"))
        return t.precision <= 9 ? 5 : t.precision <= 19 ? 9 : t.precision <= 28 ? 13 : 17;
    // SQL Server keeps a 16-byte pointer in the row for these types, and that is the length given,
    // not the size of the content.
    if (t.base == QLatin1String("text") || t.base == QLatin1String("ntext") || t.base == QLatin1String("image"))
        return 16;
    return t.size;
}

} // namespace Server::Internal
