/*
 * Builds, as plain text, the T-SQL that looks up a table's key columns and installs or drops its
 * capture trigger; nothing here is sent to a server. The version text picks a Catalog, which picks
 * the join in the column query; the type names from that query decide how keyCondition writes each
 * value. Its result and the join text become arguments in createStatement. Text is nested up to
 * two literals deep, so each function doubles quotes for exactly the level it writes.
 */
#include "triggerstatements.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
#include "platform/core/text.h"
#include "platform/core/tsql.h"

#include <QSet>

#include <algorithm>

namespace TriggerSql {
namespace {

// Types whose converted text stands in a condition without quotes. The match is exact, letter case
// included.
bool isNumericType(const QString &type)
{
    static const QSet<QString> types = {QStringLiteral("tinyint"), QStringLiteral("smallint"), QStringLiteral("int"), QStringLiteral("real"),
                                        QStringLiteral("money"), QStringLiteral("float"), QStringLiteral("bit"), QStringLiteral("decimal"),
                                        QStringLiteral("numeric"), QStringLiteral("smallmoney"), QStringLiteral("bigint")};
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
    // Money is tested first because the numeric set holds both money types too; converted there,
    // without style 2, 1.2345 would become 1.23.
    if (isMoneyType(type))
        return "+convert(varchar(40),m." + column + ",2)";
    if (isNumericType(type))
        return "+convert(varchar(40),m." + column + ")";
    // Quotes are counted for W and halve once when it is read. The value comes out quoted, as
    // '2024-01-31T13:45:10.123', whose 23 characters fill the varchar.
    if (isDateType(type))
        return "''''" + ("+convert(varchar(23),m." + column + ",126)") + "+''''''''";
    // Any other type is quoted as text; replace doubles the value's own quotes on the server, so
    // O'Neil becomes 'O''Neil'.
    return "''''" + ("+replace(m." + column + ",'''''''','''''''''''')") + "+''''''''";
}

QString procedurePrefix(const QString &table)
{
    // Each prefix ends with the opening quote of the first argument, which createStatement closes.
    const QString name = Text::trim(table);
    if (name == u"bmstock")
        return QStringLiteral("exec cp_create_trigger_bmstock '");
    if (name == u"stock_detail")
        return QStringLiteral("exec cp_create_trigger_stock_detail '");
    return QStringLiteral("exec cp_create_trigger '");
}

} // namespace

QString identifier(const QString &name)
{
    return Tsql::identifier(name);
}

QString doubledQuotes(const QString &text)
{
    return Tsql::doubledQuotes(text);
}

QString keyJoin(const QStringList &names)
{
    QString join;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString name = identifier(names.at(i));
        join += (i == 0 ? QStringLiteral(" a.") : QStringLiteral(" and a.")) + name + u"=b." + name;
    }
    return join;
}

// These are values to compare with syscolumns.name, not identifiers, so they get no brackets: a'b
// becomes 'a''b'.
QString keyNameList(const QStringList &names)
{
    QString list;
    for (qsizetype i = 0; i < names.size(); ++i)
        list += (i == 0 ? QStringLiteral("'") : QStringLiteral(",'")) + doubledQuotes(names.at(i)) + u'\'';
    return list;
}

QString versionQuery()
{
    return QStringLiteral("select convert(varchar(32), serverproperty('ProductVersion')) as version");
}

Catalog catalogForVersion(const QString &productVersion)
{
    bool ok = false;
    // The part before the first dot decides: 8.00.2039 gives 8 and SqlServer2000, 15.0.2000.5
    // gives 15 and CompatibilityViews.
    const int major = productVersion.section(u'.', 0, 0).trimmed().toInt(&ok);
    if (!ok)
        throw EDatabaseError(QStringLiteral("The server gave no product version (%1).").arg(productVersion));
    return major < 9 ? Catalog::SqlServer2000 : Catalog::CompatibilityViews;
}

QStringList columnQueryLines(const QStringList &names, Catalog catalog)
{
    if (names.isEmpty())
        throw EDatabaseError(QStringLiteral("主键列表中没有字段名"));
    // sys.extended_properties holds a column's properties under class 1
    // with the column's id as minor_id, as sysproperties held them.
    const QString properties =
        catalog == Catalog::SqlServer2000
            ? QStringLiteral(" sysproperties ON syscolumns.id = sysproperties.id AND syscolumns.colid = sysproperties.smallid LEFT OUTER JOIN ")
            : QStringLiteral(" sys.extended_properties AS ep ON ep.class = 1 AND syscolumns.id = ep.major_id AND syscolumns.colid = ep.minor_id LEFT OUTER JOIN ");
    // The lines are fragments that depend on their order: the second ends in LEFT JOIN, and the
    // properties line names the table it joins.
    return {
        QStringLiteral(" SELECT syscolumns.name, systypes.name AS fieldtype, syscolumns.length AS fieldlength "),
        QStringLiteral(" FROM sysobjects LEFT JOIN syscolumns ON sysobjects.id = syscolumns.id LEFT JOIN "),
        properties,
        QStringLiteral(" syscomments ON syscolumns.cdefault = syscomments.id LEFT JOIN systypes ON systypes.xtype=syscolumns.xtype "),
        QStringLiteral(" WHERE (sysobjects.name = :tablename) AND systypes.name NOT LIKE '%sys%' and COLUMNPROPERTY( syscolumns.id,syscolumns.name,'IsIdentity')<>1 "),
        " and syscolumns.name in (" + keyNameList(names) + ")",
    };
}

QString keyCondition(const QList<KeyColumn> &columns)
{
    // W is the text of a literal whose content is an expression; a quote in
    // the expression is two in W, a quote in a literal inside it is four.
    QString condition = QStringLiteral("' '' 1=1 ''");
    // An int column id adds +'' and ''+ ''id=''+convert(varchar(40),m.id); for the value 5 the
    // finished condition reads 1=1 and id=5. The leading 1=1 lets the first column start with
    // "and" like the others.
    for (const KeyColumn &column : columns) {
        const QString name = identifier(column.name);
        // Inside the inner literal the name is doubled twice, after "m." once: a'b gives [a''''b]
        // and [a''b].
        const QString inLiteral = doubledQuotes(doubledQuotes(name));
        condition += "+" + ("'' and ''+ ''" + inLiteral + "=''")
                     + valuePiece(doubledQuotes(name), column.fieldType);
    }
    return condition + u" '";
}

QString createStatement(const QString &table, const QString &keys, const QString &join,
                        const QString &condition)
{
    // condition goes in unquoted because keyCondition already returns a complete literal; the
    // other arguments are raw and are quoted here.
    return procedurePrefix(table) + doubledQuotes(table) + "'," + ("'" + doubledQuotes(keys) + "',")
           + ("'" + doubledQuotes(join) + "'") + "," + condition;
}

QString dropStatement(const QString &table)
{
    // The prefix is added before delimiting, so a-b gives [tr_a-b] and not tr_[a-b].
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
        QStringLiteral("sync_conflict"), QStringLiteral("sync_capture")};
    return std::any_of(catalogue.cbegin(), catalogue.cend(),
                       [&table](const QString &name) { return Sql::sameName(name, table); });
}

} // namespace TriggerSql
