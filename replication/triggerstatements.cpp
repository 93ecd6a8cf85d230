/*
 * Builds the Transact-SQL text for capture triggers and takes apart the key lists behind them; it
 * runs nothing itself. splitKeyList yields the column names, columnQueryLines asks the server for
 * their types, and keyJoin and keyCondition turn them into the texts that createStatement puts
 * into one exec call. The texts nest, a literal inside a literal, so each level needs its own
 * quoting: identifier delimits a name, and doubledQuotes is applied once for each literal around
 * it.
 */
#include "triggerstatements.h"

#include "platform/core/exception.h"
#include "platform/core/text.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace TriggerSql {
namespace {

// Reads a double-quoted name starting at `at`; a doubled quote stands for
// one quote, a missing closing quote takes the rest of the text.
QString readQuoted(const QString &text, qsizetype &at)
{
    QString name;
    ++at;
    while (at < text.size()) {
        const QChar c = text.at(at++);
        if (c != u'"') {
            name += c;
            continue;
        }
        // Two quotes in a row are one quote of the name, and reading goes on: "a""b" gives a"b. A
        // single one ends the name, with `at` already past it.
        if (at < text.size() && text.at(at) == u'"') {
            name += c;
            ++at;
            continue;
        }
        break;
    }
    return name;
}

void skipBlanks(const QString &text, qsizetype &at)
{
    while (at < text.size() && Text::isBlank(text.at(at)))
        ++at;
}

// The reserved keywords of Transact-SQL: a column or table of that name has
// to be delimited even after a dot.
bool isReservedWord(const QString &name)
{
    static const QSet<QString> words = {
        u"add"_s, u"all"_s, u"alter"_s, u"and"_s, u"any"_s, u"as"_s, u"asc"_s, u"authorization"_s,
        u"backup"_s, u"begin"_s, u"between"_s, u"break"_s, u"browse"_s, u"bulk"_s, u"by"_s,
        u"cascade"_s, u"case"_s, u"check"_s, u"checkpoint"_s, u"close"_s, u"clustered"_s,
        u"coalesce"_s, u"collate"_s, u"column"_s, u"commit"_s, u"compute"_s, u"constraint"_s,
        u"contains"_s, u"containstable"_s, u"continue"_s, u"convert"_s, u"create"_s, u"cross"_s,
        u"current"_s, u"current_date"_s, u"current_time"_s, u"current_timestamp"_s,
        u"current_user"_s, u"cursor"_s, u"database"_s, u"dbcc"_s, u"deallocate"_s, u"declare"_s,
        u"default"_s, u"delete"_s, u"deny"_s, u"desc"_s, u"disk"_s, u"distinct"_s, u"distributed"_s,
        u"double"_s, u"drop"_s, u"dump"_s, u"else"_s, u"end"_s, u"errlvl"_s, u"escape"_s,
        u"except"_s, u"exec"_s, u"execute"_s, u"exists"_s, u"exit"_s, u"external"_s, u"fetch"_s,
        u"file"_s, u"fillfactor"_s, u"for"_s, u"foreign"_s, u"freetext"_s, u"freetexttable"_s,
        u"from"_s, u"full"_s, u"function"_s, u"go"_s, u"goto"_s, u"grant"_s, u"group"_s,
        u"having"_s, u"holdlock"_s, u"identity"_s, u"identity_insert"_s, u"identitycol"_s, u"if"_s,
        u"in"_s, u"index"_s, u"inner"_s, u"insert"_s, u"intersect"_s, u"into"_s, u"is"_s, u"join"_s,
        u"key"_s, u"kill"_s, u"left"_s, u"like"_s, u"lineno"_s, u"load"_s, u"merge"_s,
        u"national"_s, u"nocheck"_s, u"nonclustered"_s, u"not"_s, u"null"_s, u"nullif"_s, u"of"_s,
        u"off"_s, u"offsets"_s, u"on"_s, u"open"_s, u"opendatasource"_s, u"openquery"_s,
        u"openrowset"_s, u"openxml"_s, u"option"_s, u"or"_s, u"order"_s, u"outer"_s, u"over"_s,
        u"percent"_s, u"pivot"_s, u"plan"_s, u"precision"_s, u"primary"_s, u"print"_s, u"proc"_s,
        u"procedure"_s, u"public"_s, u"raiserror"_s, u"read"_s, u"readtext"_s, u"reconfigure"_s,
        u"references"_s, u"replication"_s, u"restore"_s, u"restrict"_s, u"return"_s, u"revert"_s,
        u"revoke"_s, u"right"_s, u"rollback"_s, u"rowcount"_s, u"rowguidcol"_s, u"rule"_s,
        u"save"_s, u"schema"_s, u"securityaudit"_s, u"select"_s, u"semantickeyphrasetable"_s,
        u"semanticsimilaritydetailstable"_s, u"semanticsimilaritytable"_s, u"session_user"_s,
        u"set"_s, u"setuser"_s, u"shutdown"_s, u"some"_s, u"statistics"_s, u"system_user"_s,
        u"table"_s, u"tablesample"_s, u"textsize"_s, u"then"_s, u"to"_s, u"top"_s, u"tran"_s,
        u"transaction"_s, u"trigger"_s, u"truncate"_s, u"try_convert"_s, u"tsequal"_s, u"union"_s,
        u"unique"_s, u"unpivot"_s, u"update"_s, u"updatetext"_s, u"use"_s, u"user"_s, u"values"_s,
        u"varying"_s, u"view"_s, u"waitfor"_s, u"when"_s, u"where"_s, u"while"_s, u"with"_s,
        u"within"_s, u"writetext"_s};
    return words.contains(name.toLower());
}

bool isRegularIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QChar first = name.front();
    // A digit may follow but not lead: 2nd gets brackets, col2 does not.
    if (!(first.isLetter() || first == u'_' || first == u'#'))
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$'))
            return false;
    }
    return !isReservedWord(name);
}

bool isNumericType(const QString &type)
{
    static const QSet<QString> types = {u"tinyint"_s, u"smallint"_s, u"int"_s, u"real"_s,
                                        u"money"_s, u"float"_s, u"bit"_s, u"decimal"_s,
                                        u"numeric"_s, u"smallmoney"_s, u"bigint"_s};
    return types.contains(type);
}

bool isDateType(const QString &type)
{
    return type == u"smalldatetime" || type == u"datetime";
}

bool isMoneyType(const QString &type)
{
    return type == u"money" || type == u"smallmoney";
}

// The piece of W that turns m's value of the column into condition text.
// Each piece reads back the same under every DATEFORMAT and language of the
// connection that runs the condition: date-times in ISO 8601 with the T
// (style 126), money with all four decimals (style 2; the default keeps two).
QString valuePiece(const QString &column, const QString &type)
{
    // Tested before isNumericType, whose set also holds the money types and would convert them
    // with the default style.
    if (isMoneyType(type))
        return "+convert(varchar(40),m." + column + ",2)";
    if (isNumericType(type))
        return "+convert(varchar(40),m." + column + ")";
    if (isDateType(type))
        return "''''" + ("+convert(varchar(23),m." + column + ",126)") + "+''''''''";
    // Any other type is treated as text. The quotes in the value are doubled when the expression
    // is evaluated, so A'1 ends up in the condition as 'A''1'.
    return "''''" + ("+replace(m." + column + ",'''''''','''''''''''')") + "+''''''''";
}

QString procedurePrefix(const QString &table)
{
    // Each prefix ends with an opening quote, which createStatement closes after the table name.
    const QString name = Text::trim(table);
    if (name == u"bmstock")
        return QStringLiteral("exec cp_create_trigger_bmstock '");
    if (name == u"stock_detail")
        return QStringLiteral("exec cp_create_trigger_stock_detail '");
    return QStringLiteral("exec cp_create_trigger '");
}

} // namespace

// A comma or a blank ends an unquoted name, while a quoted one may contain both: the text id,
// "a,b" c gives the three names id and a,b and c. Empty text gives an empty list. Each pass starts
// on a character that is not blank and moves past a name or a comma, so the loop ends.
QStringList splitKeyList(const QString &keys)
{
    QStringList names;
    qsizetype at = 0;
    skipBlanks(keys, at);
    while (at < keys.size()) {
        if (keys.at(at) == u'"') {
            names.append(readQuoted(keys, at));
        } else {
            const qsizetype start = at;
            while (at < keys.size() && !Text::isBlank(keys.at(at)) && keys.at(at) != u',')
                ++at;
            names.append(keys.mid(start, at - start));
        }
        skipBlanks(keys, at);
        if (at < keys.size() && keys.at(at) == u',') {
            // A comma as the very last character still announces a name, so "id," gives id and an
            // empty name.
            if (at + 1 == keys.size())
                names.append(QString());
            ++at;
            skipBlanks(keys, at);
        }
    }
    return names;
}

// order becomes [order], and a]b becomes [a]]b], because a closing bracket inside the delimiters
// has to be doubled. An empty name comes back empty, without brackets.
QString identifier(const QString &name)
{
    if (name.isEmpty() || isRegularIdentifier(name))
        return name;
    QString escaped = name;
    escaped.replace(u']', u"]]"_s);
    return u'[' + escaped + u']';
}

QString doubledQuotes(const QString &text)
{
    QString result = text;
    result.replace(u'\'', u"''"_s);
    return result;
}

// The names id and "line no" give " a.id=b.id and a.[line no]=b.[line no]", with the leading
// blank.
QString keyJoin(const QStringList &names)
{
    QString join;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString name = identifier(names.at(i));
        join += (i == 0 ? u" a."_s : u" and a."_s) + name + u"=b." + name;
    }
    return join;
}

// The names get no brackets here, since the query compares them as strings with syscolumns.name.
QString keyNameList(const QStringList &names)
{
    QString list;
    for (qsizetype i = 0; i < names.size(); ++i)
        list += (i == 0 ? u"'"_s : u",'"_s) + doubledQuotes(names.at(i)) + u'\'';
    return list;
}

QString versionQuery()
{
    return u"select convert(varchar(32), serverproperty('ProductVersion')) as version"_s;
}

Catalog catalogForVersion(const QString &productVersion)
{
    bool ok = false;
    // Only the part before the first point counts: 8.0 gives 8 and so sysproperties, while 9 and
    // above use sys.extended_properties. Text that does not start with a number throws, so that no
    // catalogue is assumed.
    const int major = productVersion.section(u'.', 0, 0).trimmed().toInt(&ok);
    if (!ok)
        throw EDatabaseError(u"The server gave no product version (%1)."_s.arg(productVersion));
    return major < 9 ? Catalog::SqlServer2000 : Catalog::CompatibilityViews;
}

QStringList columnQueryLines(const QStringList &names, Catalog catalog)
{
    // An empty list would end in "in ()", which the server cannot parse.
    if (names.isEmpty())
        throw EDatabaseError(u"主键列表中没有字段名"_s);
    // sys.extended_properties holds a column's properties under class 1
    // with the column's id as minor_id, as sysproperties held them.
    const QString properties =
        catalog == Catalog::SqlServer2000
            ? u" sysproperties ON syscolumns.id = sysproperties.id AND syscolumns.colid = sysproperties.smallid LEFT OUTER JOIN "_s
            : u" sys.extended_properties AS ep ON ep.class = 1 AND syscolumns.id = ep.major_id AND syscolumns.colid = ep.minor_id LEFT OUTER JOIN "_s;
    // The lines form one query and depend on their order: the properties line ends in the JOIN
    // that the syscomments line completes. nvarchar and sysname share an xtype, so the '%sys%'
    // filter keeps an nvarchar column from coming back under both names. Identity columns are left
    // out. The table name stays a parameter for the caller to bind.
    return {
        u" SELECT syscolumns.name, systypes.name AS fieldtype, syscolumns.length AS fieldlength "_s,
        u" FROM sysobjects LEFT JOIN syscolumns ON sysobjects.id = syscolumns.id LEFT JOIN "_s,
        properties,
        u" syscomments ON syscolumns.cdefault = syscomments.id LEFT JOIN systypes ON systypes.xtype=syscolumns.xtype "_s,
        u" WHERE (sysobjects.name = :tablename) AND systypes.name NOT LIKE '%sys%' and COLUMNPROPERTY( syscolumns.id,syscolumns.name,'IsIdentity')<>1 "_s,
        " and syscolumns.name in (" + keyNameList(names) + ")",
    };
}

// For an int column id the literal's content is ' 1=1 '+' and '+ 'id='+convert(varchar(40),m.id),
// which for the value 5 evaluates to 1=1 and id=5. The leading 1=1 lets each column, the first
// included, begin with "and".
QString keyCondition(const QList<KeyColumn> &columns)
{
    // W is the text of a literal whose content is an expression; a quote in
    // the expression is two in W, a quote in a literal inside it is four.
    QString condition = QStringLiteral("' '' 1=1 ''");
    for (const KeyColumn &column : columns) {
        const QString name = identifier(column.name);
        // Here the name stands in a literal within the outer literal, so its quotes are doubled
        // twice. In the value piece it stands outside the inner literals and is doubled once.
        const QString inLiteral = doubledQuotes(doubledQuotes(name));
        condition += "+" + ("'' and ''+ ''" + inLiteral + "=''")
                     + valuePiece(doubledQuotes(name), column.fieldType);
    }
    return condition + u" '";
}

// condition goes in as it is, because keyCondition returns it with its outer quotes; the other
// arguments are quoted here. Table orders with key id gives exec cp_create_trigger 'orders','id','
// a.id=b.id', followed by the condition.
QString createStatement(const QString &table, const QString &keys, const QString &join,
                        const QString &condition)
{
    return procedurePrefix(table) + doubledQuotes(table) + "'," + ("'" + doubledQuotes(keys) + "',")
           + ("'" + doubledQuotes(join) + "'") + "," + condition;
}

QString dropStatement(const QString &table)
{
    // Delimited with the prefix already on: table order gives tr_order, which is no keyword, while
    // "my table" gives [tr_my table]. Quotes are doubled only for the copy inside OBJECT_ID's
    // literal.
    const QString trigger = identifier(u"tr_" + table);
    return "IF OBJECT_ID('dbo." + doubledQuotes(trigger) + "') IS NOT NULL " + "BEGIN " + QChar(13)
           + " DROP TRIGGER dbo." + trigger + " end";
}

bool isCatalogueTable(const QString &table)
{
    static const QStringList catalogue{
        QStringLiteral("sys_change"), QStringLiteral("pub_group"), QStringLiteral("pub_table"),
        QStringLiteral("sub_bm"), QStringLiteral("sys_log"), QStringLiteral("sys_config"),
        QStringLiteral("efield_cfield"), QStringLiteral("clipboard"), QStringLiteral("helpchm"),
        QStringLiteral("group_other_power"), QStringLiteral("sub_site"), QStringLiteral("sync_applied"),
        QStringLiteral("sync_conflict")};
    // Trailing blanks and case make no difference, so "Sub_BM " is still a catalogue table.
    QString name = table;
    while (!name.isEmpty() && name.back().isSpace())
        name.chop(1);
    return catalogue.contains(name, Qt::CaseInsensitive);
}

} // namespace TriggerSql
