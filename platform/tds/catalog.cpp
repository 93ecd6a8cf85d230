#include "catalog.h"

#include "platform/core/exception.h"
#include "platform/core/tsql.h"
#include "platform/server/session.h"

#include <QRegularExpression>

namespace Tds {

namespace {

// ODBC's SQL data types.
enum SqlType : int {
    // A date-time has two numbers: 93 in ODBC 3 and 11 in ODBC 2. The table below holds the ODBC 3
    // number, and the handlers swap in the older one unless the caller passes odbcver 3.
    Char = 1, Numeric = 2, Decimal = 3, Integer = 4, SmallInt = 5, Float = 6, Real = 7, VarChar = 12, Date = 91,
    Timestamp = 93, OldTimestamp = 11, LongVarChar = -1, Binary = -2, VarBinary = -3, LongVarBinary = -4, BigInt = -5,
    TinyInt = -6, Bit = -7, WChar = -8, WVarChar = -9, WLongVarChar = -10, Guid = -11,
};

// One row of the sp_datatype_info answer, which columns() also consults for a single column's
// type. The -1 marks work only for fields sent through orNull(). The type numbers are legitimately
// negative for many types, so they are sent as they stand.
struct TypeRow
{
    const char *name;
    int sqlType;
    qlonglong precision; // COLUMN_SIZE
    const char *prefix;
    const char *suffix;
    const char *createParams;
    int caseSensitive;
    int searchable;
    int unsignedAttribute; // -1: NULL
    int money;
    int minimumScale; // -1: NULL
    int maximumScale;
    int sqlDataType;
    int datetimeSub; // -1: NULL
    int radix;       // -1: NULL
    int ssType;      // SQL Server's own type number (USERTYPE)
};

// Rows are sent in this order, so where several types share a number the general one stands first:
// decimal comes before money and smallmoney, datetime before smalldatetime. Precision counts in
// the unit that the radix names: decimal has 38 decimal digits, float has 53 binary ones.
const TypeRow kTypes[] = {
    {"bit", Bit, 1, nullptr, nullptr, nullptr, 0, 2, -1, 0, 0, 0, Bit, -1, -1, 16},
    {"tinyint", TinyInt, 3, nullptr, nullptr, nullptr, 0, 2, 1, 0, 0, 0, TinyInt, -1, 10, 5},
    {"bigint", BigInt, 19, nullptr, nullptr, nullptr, 0, 2, 0, 0, 0, 0, BigInt, -1, 10, 0},
    {"image", LongVarBinary, 2147483647, "0x", nullptr, nullptr, 0, 0, -1, 0, -1, -1, LongVarBinary, -1, -1, 20},
    {"varbinary", VarBinary, 8000, "0x", nullptr, "max length", 0, 2, -1, 0, -1, -1, VarBinary, -1, -1, 4},
    {"binary", Binary, 8000, "0x", nullptr, "length", 0, 2, -1, 0, -1, -1, Binary, -1, -1, 3},
    {"text", LongVarChar, 2147483647, "'", "'", nullptr, 0, 1, -1, 0, -1, -1, LongVarChar, -1, -1, 19},
    {"char", Char, 8000, "'", "'", "length", 0, 3, -1, 0, -1, -1, Char, -1, -1, 1},
    {"numeric", Numeric, 38, nullptr, nullptr, "precision,scale", 0, 2, 0, 0, 0, 38, Numeric, -1, 10, 10},
    {"decimal", Decimal, 38, nullptr, nullptr, "precision,scale", 0, 2, 0, 0, 0, 38, Decimal, -1, 10, 24},
    {"money", Decimal, 19, "$", nullptr, nullptr, 0, 2, 0, 1, 4, 4, Decimal, -1, 10, 11},
    {"smallmoney", Decimal, 10, "$", nullptr, nullptr, 0, 2, 0, 1, 4, 4, Decimal, -1, 10, 21},
    {"int", Integer, 10, nullptr, nullptr, nullptr, 0, 2, 0, 0, 0, 0, Integer, -1, 10, 7},
    {"smallint", SmallInt, 5, nullptr, nullptr, nullptr, 0, 2, 0, 0, 0, 0, SmallInt, -1, 10, 6},
    {"float", Float, 53, nullptr, nullptr, nullptr, 0, 2, 0, 0, -1, -1, Float, -1, 2, 8},
    {"real", Real, 24, nullptr, nullptr, nullptr, 0, 2, 0, 0, -1, -1, Real, -1, 2, 23},
    {"varchar", VarChar, 8000, "'", "'", "max length", 0, 3, -1, 0, -1, -1, VarChar, -1, -1, 2},
    {"date", Date, 10, "'", "'", nullptr, 0, 3, -1, 0, -1, -1, 9, 1, -1, 0},
    {"datetime", Timestamp, 23, "'", "'", nullptr, 0, 3, -1, 0, 3, 3, 9, 3, -1, 12},
    {"smalldatetime", Timestamp, 16, "'", "'", nullptr, 0, 3, -1, 0, 0, 0, 9, 3, -1, 22},
    {"ntext", WLongVarChar, 1073741823, "N'", "'", nullptr, 0, 1, -1, 0, -1, -1, WLongVarChar, -1, -1, 0},
    {"nchar", WChar, 4000, "N'", "'", "length", 0, 3, -1, 0, -1, -1, WChar, -1, -1, 0},
    {"nvarchar", WVarChar, 4000, "N'", "'", "max length", 0, 3, -1, 0, -1, -1, WVarChar, -1, -1, 0},
    {"uniqueidentifier", Guid, 36, "'", "'", nullptr, 0, 2, -1, 0, -1, -1, Guid, -1, -1, 0},
};

// Any negative number becomes NULL, not just -1, so a field in which a negative value has a
// meaning must not pass through here.
QVariant orNull(int v)
{
    return v < 0 ? QVariant() : QVariant(qlonglong(v));
}

// A null pointer becomes NULL rather than an empty string, so a client can tell "this type has no
// prefix" from a prefix of no characters.
QVariant text(const char *s)
{
    return s ? QVariant(QString::fromLatin1(s)) : QVariant();
}

ResultColumn column(const QString &name, const char *type, int size = 0)
{
    ResultColumn c;
    c.name = name;
    c.typeName = QString::fromLatin1(type);
    c.size = size;
    return c;
}

// The type names are compared as QByteArrayView because == on two const char pointers would
// compare addresses, not text. A sysname gets size 128, a char 1, and every other type 254, the
// integers included.
QList<ResultColumn> columnsOf(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QList<ResultColumn> out;
    for (const auto &[name, type] : list)
        out << column(QString::fromLatin1(name), type, QByteArrayView(type) == "sysname" ? 128 : QByteArrayView(type) == "char" ? 1 : 254);
    return out;
}

// The ODBC type of a server type name, its size, and its octet length.
const TypeRow *typeRow(const QString &name)
{
    // Gives a pointer into the static table, valid for the life of the program, or null for a name
    // the table lacks, which the caller has to handle. Case is ignored.
    for (const TypeRow &t : kTypes) {
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

// Looks the argument up by name first, then under its position written as a decimal text, which is
// how parseBatch() keys it. `name` must be lower case to match. A NULL given by name still wins
// over a positional value, and NULL and a missing argument both come back as an empty string,
// which the handlers take as "no restriction".
QString argument(const QHash<QString, QVariant> &a, const char *name, int position)
{
    const QVariant v = a.value(QString::fromLatin1(name), a.value(QString::number(position)));
    // Drivers may pass a name with the NUL that ends it in their buffer.
    QString s = v.isNull() ? QString() : v.toString();
    while (s.endsWith(QChar(0)))
        s.chop(1);
    return s;
}

// "'TABLE','VIEW'" as FreeTDS passes @table_type.
QStringList tableTypes(const QString &list)
{
    QStringList types;
    for (QString part : list.split(u',', Qt::SkipEmptyParts)) {
        // Each quote on its own: a driver may cut the closing one.
        part = part.trimmed();
        if (part.startsWith(u'\''))
            part.remove(0, 1);
        if (part.endsWith(u'\''))
            part.chop(1);
        // Trimmed a second time for blanks that stood inside the quotes, and put in upper case
        // because tableNames() compares with TABLE, VIEW and SYSTEM TABLE exactly.
        types << part.trimmed().toUpper();
    }
    return types;
}

} // namespace

// The gate in front of call(), which treats every name it does not recognise as sp_statistics. A
// procedure added to this list therefore needs its own branch there too, or it would be answered
// with index rows.
bool Catalog::isCatalogProcedure(const QString &name)
{
    static const QStringList names = {QStringLiteral("sp_datatype_info"), QStringLiteral("sp_datatype_info_90"),
                                      QStringLiteral("sp_datatype_info_100"), QStringLiteral("sp_tables"),
                                      QStringLiteral("sp_columns"), QStringLiteral("sp_columns_100"),
                                      QStringLiteral("sp_pkeys"), QStringLiteral("sp_statistics"),
                                      QStringLiteral("sp_statistics_100")};
    return names.contains(name.toLower());
}

// Translates a LIKE pattern into a regular expression that has to cover the whole text. An empty
// pattern matches everything. For example my[_]t% becomes my_t.*, which matches my_table but not
// myxtable, while my_t% becomes my.t.* and matches both.
bool Catalog::matches(const QString &pattern, const QString &text)
{
    if (pattern.isEmpty())
        return true;
    QString re;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'%') {
            re += QLatin1String(".*");
        } else if (c == u'_') {
            re += u'.';
        } else if (c == u'[') {
            const qsizetype close = pattern.indexOf(u']', i + 1);
            // A bracket that is never closed stands for itself, and the characters after it are
            // read as ordinary pattern text.
            if (close < 0) {
                re += QLatin1String("\\[");
                continue;
            }
            QString set = pattern.mid(i + 1, close - i - 1);
            // A set of one character is escaped instead of bracketed, since a lone ^ would not
            // form a valid class. Longer sets keep their ranges and a leading ^, which mean the
            // same in both notations; a backslash is doubled because LIKE takes it literally and a
            // regular expression does not.
            re += set.size() == 1 ? QRegularExpression::escape(set) : u'[' + set.replace(u'\\', QLatin1String("\\\\")) + u']';
            i = close;
        } else {
            re += QRegularExpression::escape(QString(c));
        }
    }
    // The dot must match line breaks as well, since % and _ stand for any character.
    return QRegularExpression(QRegularExpression::anchoredPattern(re), QRegularExpression::CaseInsensitiveOption |
                                                                          QRegularExpression::DotMatchesEverythingOption)
        .match(text)
        .hasMatch();
}

// Recognises a batch that consists of one catalog call and nothing else; any other batch gives
// nullopt. For example, exec sp_columns N'orders', @column_name = 'id' gives the name sp_columns
// and the arguments 1 = orders and column_name = id. The procedure may be qualified by master, sys
// or dbo, but by no other name.
std::optional<Catalog::BatchCall> Catalog::parseBatch(const QString &sql)
{
    static const QRegularExpression call(QStringLiteral(R"(^\s*(?:exec(?:ute)?\s+)?(?:\[?(?:master|sys|dbo)\]?\.)*\[?(sp_\w+)\]?(\s+.*)?\s*;?\s*$)"),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = call.match(sql);
    if (!m.hasMatch() || !isCatalogProcedure(m.captured(1)))
        return std::nullopt;
    BatchCall out;
    out.name = m.captured(1).toLower();
    // Arguments: literals or numbers, by position or as @name = value.
    static const QRegularExpression arg(QStringLiteral(R"(\s*(?:@(\w+)\s*=\s*)?(N?'(?:[^']|'')*'|-?\d+|NULL|\[[^\]]*\]|[A-Za-z_]\w*)\s*(,|$))"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString rest = m.captured(2).trimmed();
    // The greedy .* in the call pattern has already taken a closing semicolon into the arguments,
    // so the pattern's own ;? never sees it.
    if (rest.endsWith(u';'))
        rest.chop(1);
    int position = 1;
    qsizetype at = 0;
    while (at < rest.size()) {
        // Anchored at the offset so that text between two arguments cannot be skipped. Each
        // argument must be followed by a comma or the end, so in sp_tables 'a' select 1 the first
        // argument fails to match and the whole batch is declined, instead of its second statement
        // being lost. A match takes at least one character, which guarantees that the loop ends.
        const QRegularExpressionMatch a = arg.match(rest, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!a.hasMatch())
            return std::nullopt;
        QString value = a.captured(2);
        QVariant v;
        // The N is removed only when a quote follows it, so that NULL and bare words beginning
        // with N stay whole.
        if (value.startsWith(u'N', Qt::CaseInsensitive) && value.size() > 1 && value.at(1) == u'\'')
            value.remove(0, 1);
        // Quoted text loses its outer quotes and has doubled ones made single: 'it''s' becomes
        // it's. A bare word counts as a string, as T-SQL allows for procedure arguments, except
        // NULL, which becomes a null QVariant.
        if (value.startsWith(u'\''))
            v = value.mid(1, value.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
        else if (value.startsWith(u'['))
            v = value.mid(1, value.size() - 2);
        else if (value.at(0).isLetter() || value.at(0) == u'_')
            v = value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 ? QVariant() : QVariant(value);
        else
            v = value.toLongLong();
        // The position advances for named arguments as well, so a positional value after a named
        // one is stored under its true place in the list. Names are put in lower case for
        // argument(), and a repeated name keeps its last value.
        out.arguments.insert(a.captured(1).isEmpty() ? QString::number(position) : a.captured(1).toLower(), v);
        ++position;
        at = a.capturedEnd(0);
    }
    return out;
}

// Expects a name that isCatalogProcedure() accepts. The prefix tests let the _90 and _100 variants
// share the handler of the plain name; whatever remains is taken to be sp_statistics or its _100
// variant.
ResultSet Catalog::call(const QString &name, const QHash<QString, QVariant> &arguments)
{
    const QString n = name.toLower();
    if (n.startsWith(QLatin1String("sp_datatype_info")))
        return dataTypes(arguments);
    if (n == QLatin1String("sp_tables"))
        return tables(arguments);
    if (n.startsWith(QLatin1String("sp_columns")))
        return columns(arguments);
    if (n == QLatin1String("sp_pkeys"))
        return primaryKeys(arguments);
    return statistics(arguments);
}

ResultSet Catalog::dataTypes(const QHash<QString, QVariant> &a)
{
    const QString type = argument(a, "data_type", 1);
    // Zero means all types. A missing argument gives it, and so does a text that is not a number,
    // since toInt() then returns 0.
    const int wanted = type.isEmpty() ? 0 : type.toInt();
    const bool odbc3 = argument(a, "odbcver", 2) == QLatin1String("3");
    ResultSet set;
    set.columns = columnsOf({{"TYPE_NAME", "sysname"}, {"DATA_TYPE", "smallint"}, {"PRECISION", "int"},
                             {"LITERAL_PREFIX", "varchar"}, {"LITERAL_SUFFIX", "varchar"}, {"CREATE_PARAMS", "varchar"},
                             {"NULLABLE", "smallint"}, {"CASE_SENSITIVE", "smallint"}, {"SEARCHABLE", "smallint"},
                             {"UNSIGNED_ATTRIBUTE", "smallint"}, {"MONEY", "smallint"}, {"AUTO_INCREMENT", "smallint"},
                             {"LOCAL_TYPE_NAME", "sysname"}, {"MINIMUM_SCALE", "smallint"}, {"MAXIMUM_SCALE", "smallint"},
                             {"SQL_DATA_TYPE", "smallint"}, {"SQL_DATETIME_SUB", "smallint"}, {"NUM_PREC_RADIX", "int"},
                             {"INTERVAL_PRECISION", "smallint"}, {"USERTYPE", "smallint"}});
    for (const TypeRow &t : kTypes) {
        int sqlType = t.sqlType;
        // Without odbcver 3, datetime goes out as 11 instead of 93, and date as 9 instead of 91.
        // The swap comes before the filter, which compares with the number the client will see.
        if (!odbc3 && sqlType == Timestamp)
            sqlType = OldTimestamp;
        if (!odbc3 && sqlType == Date)
            sqlType = 9;
        // Either date-time number finds the date-time types, whichever ODBC version was asked for.
        // With data_type 93 and no odbcver, datetime has become 11 here; the last test keeps it,
        // and it is sent as 11.
        if (wanted != 0 && wanted != sqlType && !(wanted == OldTimestamp && sqlType == Timestamp)
            && !(wanted == Timestamp && sqlType == OldTimestamp))
            continue;
        // AUTO_INCREMENT is 0 for the decimal-radix types that are not money, and NULL for the
        // rest: float and real have radix 2, and character, binary and date types have none.
        const bool numeric = t.radix == 10 && t.sqlType != Bit;
        // The values form one flat list, cut into rows by the number of columns. Each row has to
        // append exactly one value per declared column, in the same order, or every later value
        // shifts.
        set.values << QString::fromLatin1(t.name) << qlonglong(sqlType) << t.precision << text(t.prefix) << text(t.suffix)
                   << text(t.createParams) << qlonglong(1) << qlonglong(t.caseSensitive) << qlonglong(t.searchable)
                   << orNull(t.unsignedAttribute) << qlonglong(t.money) << (numeric && t.money == 0 ? QVariant(qlonglong(0)) : QVariant())
                   << QString::fromLatin1(t.name) << orNull(t.minimumScale) << orNull(t.maximumScale) << qlonglong(t.sqlDataType)
                   << orNull(t.datetimeSub) << orNull(t.radix) << QVariant() << qlonglong(t.ssType);
    }
    return set;
}

// Names of the tables and views that match, in name order. Empty `types` lets every kind through.
// When `kinds` is given, it receives one entry per returned name at the same index. Filtering is
// done here and not in the query, so the caller's pattern never becomes part of SQL text.
QStringList Catalog::tableNames(const QString &pattern, const QStringList &types, QStringList *kinds)
{
    const BatchResult r = m_session.execute(QStringLiteral("select name, xtype from sysobjects where xtype in ('U', 'V', 'S') order by name"));
    QStringList names;
    if (r.resultSets.isEmpty())
        return names;
    const ResultSet &set = r.resultSets.first();
    for (int row = 0; row < set.rowCount(); ++row) {
        const QString name = set.value(row, 0).toString();
        // xtype is a char(2) in SQL Server's sysobjects, so it may arrive padded, as 'U ', and
        // would then equal neither letter.
        const QString xtype = set.value(row, 1).toString().trimmed();
        // The last case stands for S only because the query admits just U, V and S. Another xtype
        // added to the query would be reported as a system table.
        const QString kind = xtype == QLatin1String("U") ? QStringLiteral("TABLE")
                             : xtype == QLatin1String("V") ? QStringLiteral("VIEW")
                                                           : QStringLiteral("SYSTEM TABLE");
        if (!types.isEmpty() && !types.contains(kind))
            continue;
        if (!matches(pattern, name))
            continue;
        names << name;
        if (kinds)
            *kinds << kind;
    }
    return names;
}

ResultSet Catalog::tables(const QHash<QString, QVariant> &a)
{
    const QString qualifier = argument(a, "table_qualifier", 3);
    ResultSet set;
    set.columns = columnsOf({{"TABLE_QUALIFIER", "sysname"}, {"TABLE_OWNER", "sysname"}, {"TABLE_NAME", "sysname"},
                             {"TABLE_TYPE", "varchar"}, {"REMARKS", "varchar"}});
    // A qualifier of just % asks for database names, and the other arguments are then ignored.
    // Each database fills only the first column of its row.
    if (qualifier == QLatin1String("%")) { // the list of databases
        for (const QString &database : m_session.databases())
            set.values << database << QVariant() << QVariant() << QVariant() << QVariant();
        return set;
    }
    // For another database the client gets the columns with no rows, not an error.
    if (!qualifier.isEmpty() && qualifier.compare(m_session.currentDatabase(), Qt::CaseInsensitive) != 0)
        return set;
    QStringList kinds;
    const QStringList names = tableNames(argument(a, "table_name", 1), tableTypes(argument(a, "table_type", 4)), &kinds);
    for (qsizetype i = 0; i < names.size(); ++i)
        set.values << m_session.currentDatabase() << QStringLiteral("dbo") << names.at(i) << kinds.at(i) << QVariant();
    return set;
}

// Describes the columns of every table, view and system table that matches, by having the session
// describe a select * from each. SQL_DATA_TYPE and the date-time subtype come from the type table
// whatever the ODBC version; only DATA_TYPE follows odbcver.
ResultSet Catalog::columns(const QHash<QString, QVariant> &a)
{
    const QString columnPattern = argument(a, "column_name", 4);
    const bool odbc3 = argument(a, "odbcver", 5) == QLatin1String("3");
    ResultSet set;
    set.columns = columnsOf({{"TABLE_QUALIFIER", "sysname"}, {"TABLE_OWNER", "sysname"}, {"TABLE_NAME", "sysname"},
                             {"COLUMN_NAME", "sysname"}, {"DATA_TYPE", "smallint"}, {"TYPE_NAME", "sysname"},
                             {"PRECISION", "int"}, {"LENGTH", "int"}, {"SCALE", "smallint"}, {"RADIX", "smallint"},
                             {"NULLABLE", "smallint"}, {"REMARKS", "varchar"}, {"COLUMN_DEF", "nvarchar"},
                             {"SQL_DATA_TYPE", "smallint"}, {"SQL_DATETIME_SUB", "smallint"}, {"CHAR_OCTET_LENGTH", "int"},
                             {"ORDINAL_POSITION", "int"}, {"IS_NULLABLE", "varchar"}, {"SS_DATA_TYPE", "tinyint"}});
    const QString qualifier = argument(a, "table_qualifier", 3);
    if (!qualifier.isEmpty() && qualifier.compare(m_session.currentDatabase(), Qt::CaseInsensitive) != 0)
        return set;
    for (const QString &table : tableNames(argument(a, "table_name", 1), {})) {
        const QList<ResultColumn> described = m_session.describe(QStringLiteral("select * from ") + Tsql::bracketed(table));
        for (qsizetype i = 0; i < described.size(); ++i) {
            const ResultColumn &c = described.at(i);
            // Skipping a column does not renumber the others, because ORDINAL_POSITION is taken
            // from i: when only the second column matches, it is still reported as 2.
            if (!matches(columnPattern, c.name))
                continue;
            // A type that the table lacks is reported as varchar with the size the session gave,
            // and its radix and date-time subtype stay NULL. Hence the tests of t further down.
            const TypeRow *t = typeRow(c.typeName);
            int sqlType = t ? t->sqlType : VarChar;
            if (!odbc3 && sqlType == Timestamp)
                sqlType = OldTimestamp;
            qlonglong precision = t ? t->precision : c.size;
            qlonglong length = precision;
            QVariant scale, octets;
            const QString &type = c.typeName;
            if (type.endsWith(QLatin1String("char")) || type.endsWith(QLatin1String("binary"))) {
                // PRECISION counts characters and LENGTH counts bytes, two per character for the n
                // types: nvarchar(50) gives 50 and 100. A size that is zero, negative or
                // 2147483647 counts as unbounded and gives the largest length, 1073741823
                // characters for the n types.
                precision = c.size > 0 && c.size < 2147483647 ? c.size : (type.startsWith(u'n') ? 1073741823 : 2147483647);
                length = type.startsWith(u'n') ? precision * 2 : precision;
                octets = length;
            } else if (type == QLatin1String("decimal") || type == QLatin1String("numeric")) {
                // This case must stay ahead of the minimum-scale one, which decimal and numeric
                // would also satisfy and which would report scale 0 instead of the declared scale.
                // A decimal(10,2) gives precision 10, length 12 and scale 2; without a known
                // precision, SQL Server's default of 18 applies.
                precision = c.precision > 0 ? c.precision : 18;
                length = precision + 2;
                scale = qlonglong(c.scale);
            } else if (t && t->minimumScale >= 0) {
                // For types with a fixed scale, such as 3 for datetime, 4 for money and 0 for the
                // integers. Types marked -1 in the table, such as float, skip this and keep a NULL
                // scale.
                scale = qlonglong(t->minimumScale);
                length = type == QLatin1String("datetime") ? 16 : type == QLatin1String("int") ? 4 : precision;
            }
            if (type == QLatin1String("text") || type == QLatin1String("ntext") || type == QLatin1String("image"))
                octets = precision;
            // SQL Server marks an identity column in the type name itself, as in "int identity",
            // and clients look for that suffix. The table lookup above uses the name without it.
            const QString typeName = c.identity ? type + QLatin1String(" identity") : type;
            set.values << m_session.currentDatabase() << QStringLiteral("dbo") << table << c.name << qlonglong(sqlType)
                       << typeName << precision << length << scale << (t ? orNull(t->radix) : QVariant())
                       << qlonglong(c.nullable ? 1 : 0) << QVariant() << QVariant() << qlonglong(t ? t->sqlDataType : sqlType)
                       << (t ? orNull(t->datetimeSub) : QVariant()) << octets << qlonglong(i + 1)
                       << (c.nullable ? QStringLiteral("YES") : QStringLiteral("NO")) << qlonglong(t ? t->ssType : 0);
        }
    }
    return set;
}

ResultSet Catalog::primaryKeys(const QHash<QString, QVariant> &a)
{
    ResultSet set;
    set.columns = columnsOf({{"TABLE_QUALIFIER", "sysname"}, {"TABLE_OWNER", "sysname"}, {"TABLE_NAME", "sysname"},
                             {"COLUMN_NAME", "sysname"}, {"KEY_SEQ", "smallint"}, {"PK_NAME", "sysname"}});
    const QString qualifier = argument(a, "table_qualifier", 3);
    if (!qualifier.isEmpty() && qualifier.compare(m_session.currentDatabase(), Qt::CaseInsensitive) != 0)
        return set;
    for (const QString &table : tableNames(argument(a, "table_name", 1), {QStringLiteral("TABLE")})) {
        const BatchResult r = m_session.executeNative(QStringLiteral("SELECT name, pk FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk"),
                                                      {table});
        if (r.resultSets.isEmpty())
            continue;
        const ResultSet &keys = r.resultSets.first();
        for (int row = 0; row < keys.rowCount(); ++row)
            set.values << m_session.currentDatabase() << QStringLiteral("dbo") << table << keys.value(row, 0)
                       << keys.value(row, 1).toLongLong() << QStringLiteral("PK_%1").arg(table);
    }
    return set;
}

ResultSet Catalog::statistics(const QHash<QString, QVariant> &a)
{
    ResultSet set;
    set.columns = columnsOf({{"TABLE_QUALIFIER", "sysname"}, {"TABLE_OWNER", "sysname"}, {"TABLE_NAME", "sysname"},
                             {"NON_UNIQUE", "smallint"}, {"INDEX_QUALIFIER", "sysname"}, {"INDEX_NAME", "sysname"},
                             {"TYPE", "smallint"}, {"SEQ_IN_INDEX", "smallint"}, {"COLUMN_NAME", "sysname"},
                             {"COLLATION", "char"}, {"CARDINALITY", "int"}, {"PAGES", "int"}, {"FILTER_CONDITION", "varchar"}});
    const bool uniqueOnly = argument(a, "is_unique", 5) == QLatin1String("Y");
    for (const QString &table : tableNames(argument(a, "table_name", 1), {QStringLiteral("TABLE")})) {
        const QString database = m_session.currentDatabase();
        // Each table starts with a row about the table itself, of TYPE 0 with its index fields
        // NULL. It is sent even when the table has no index or only unique ones are wanted.
        set.values << database << QStringLiteral("dbo") << table << QVariant() << QVariant() << QVariant() << qlonglong(0)
                   << QVariant() << QVariant() << QVariant() << QVariant() << QVariant() << QVariant();
        const BatchResult indexes = m_session.executeNative(
            QStringLiteral("SELECT l.name, l.\"unique\", l.origin, i.seqno, i.name FROM pragma_index_list(?) l, "
                           "pragma_index_info(l.name) i ORDER BY l.origin <> 'pk', l.name, i.seqno"),
            {table});
        if (indexes.resultSets.isEmpty())
            continue;
        const ResultSet &rows = indexes.resultSets.first();
        for (int row = 0; row < rows.rowCount(); ++row) {
            const bool unique = rows.value(row, 1).toLongLong() != 0;
            if (uniqueOnly && !unique)
                continue;
            const QString origin = rows.value(row, 2).toString();
            const QString name = origin == QLatin1String("pk") ? QStringLiteral("PK_%1").arg(table) : rows.value(row, 0).toString();
            // NON_UNIQUE is the reverse of SQLite's unique flag. TYPE 1 presents the primary key
            // as the clustered index and 3 any other index. SQLite counts seqno from 0 and
            // SEQ_IN_INDEX starts at 1, hence the added one.
            set.values << database << QStringLiteral("dbo") << table << qlonglong(unique ? 0 : 1) << table << name
                       << qlonglong(origin == QLatin1String("pk") ? 1 : 3) << rows.value(row, 3).toLongLong() + 1
                       << rows.value(row, 4) << QStringLiteral("A") << QVariant() << QVariant() << QVariant();
        }
    }
    return set;
}

} // namespace Tds
