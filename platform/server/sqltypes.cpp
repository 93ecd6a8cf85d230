/*
 * Derives type facts from the text a column was declared with. declaredType() splits the text into
 * base name and arguments and fills a DeclaredType; storageLength() then computes a length from
 * that struct, while xtypeOf() looks up a number by the base name alone. Both expect the
 * lower-case names that declaredType() produces. Text that cannot be parsed gives the default
 * struct, whose family is Unknown.
 */
#include "sqltypes.h"

#include <QHash>
#include <QPair>
#include <QRegularExpression>

namespace Server::Internal {

DeclaredType declaredType(const QString &decl)
{
    // Three captures: "decimal(10, 2)" gives decimal, 10 and 2; "varchar(max)" gives varchar and
    // max. The whole text has to fit, so anything after the closing parenthesis makes the match
    // fail.
    static const QRegularExpression re(QStringLiteral(R"(^\s*([A-Za-z_ ]*?)\s*(?:\(\s*(\w+)\s*(?:,\s*(\d+)\s*)?\))?\s*$)"));
    DeclaredType t;
    const QRegularExpressionMatch m = re.match(decl);
    if (!m.hasMatch() || decl.trimmed().isEmpty())
        return t;
    t.base = m.captured(1).toLower();
    const QString arg = m.captured(2);
    const bool max = arg.compare(QLatin1String("max"), Qt::CaseInsensitive) == 0;
    const int n = max ? 2147483647 : arg.toInt();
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
    if (t.base == QLatin1String("integer"))
        t.base = QStringLiteral("int");
    // The table is searched before the suffix tests below; a type found here keeps its listed
    // size, whatever its argument. For decimal the argument goes to precision instead:
    // decimal(10,2) has size 9, precision 10, scale 2, and plain decimal gets 18 and 0.
    if (const auto it = fixed.constFind(t.base); it != fixed.constEnd()) {
        t.family = it->first;
        t.size = it->second;
        if (t.base == QLatin1String("decimal") || t.base == QLatin1String("numeric")) {
            t.precision = arg.isEmpty() ? 18 : n;
            t.scale = m.captured(3).toInt();
        }
        return t;
    }
    // Covers char, varchar, nchar and nvarchar by their ending. Without an argument the length is
    // 1, with max it is 2147483647.
    if (t.base.endsWith(QLatin1String("char"))) {
        t.family = Family::String;
        t.size = arg.isEmpty() ? 1 : n;
    } else if (t.base.endsWith(QLatin1String("binary"))) {
        t.family = Family::Bytes;
        t.size = arg.isEmpty() ? 1 : n;
    }
    return t;
}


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
    // A name not in the table, the empty one included, is reported with the number of varchar.
    return xtypes.value(base, 167);
}

int storageLength(const DeclaredType &t)
{
    // Stands before the doubling below, as twice 2147483647 would overflow an int: nvarchar(max)
    // leaves here with -1. ntext carries 1073741823 and so goes on to the 16 below.
    if (t.size == 2147483647 && t.family != Family::Bytes && t.base != QLatin1String("text"))
        return -1;
    if (t.base == QLatin1String("nvarchar") || t.base == QLatin1String("nchar"))
        return t.size * 2;
    // decimal(9) takes 5 bytes, decimal(10) 9 and decimal(20) 13; the fixed size from
    // declaredType() is not used.
    if (t.base == QLatin1String("decimal") || t.base == QLatin1String("numeric"))
        return t.precision <= 9 ? 5 : t.precision <= 19 ? 9 : t.precision <= 28 ? 13 : 17;
    if (t.base == QLatin1String("text") || t.base == QLatin1String("ntext") || t.base == QLatin1String("image"))
        return 16;
    return t.size;
}

} // namespace Server::Internal
