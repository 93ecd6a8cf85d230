#include "triggerstatements.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace TriggerSql {
namespace {

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= ' ';
}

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
    while (at < text.size() && isBlankOrControl(text.at(at)))
        ++at;
}

bool isReservedWord(const QString &name)
{
    static const QSet<QString> words = {
        u"add"_s, u"all"_s, u"and"_s, u"as"_s, u"begin"_s, u"between"_s, u"by"_s,
        u"case"_s, u"check"_s, u"column"_s, u"convert"_s, u"create"_s, u"default"_s,
        u"delete"_s, u"distinct"_s, u"drop"_s, u"else"_s, u"end"_s, u"exec"_s,
        u"execute"_s, u"exists"_s, u"from"_s, u"go"_s, u"group"_s, u"having"_s, u"if"_s,
        u"in"_s, u"index"_s, u"insert"_s, u"into"_s, u"is"_s, u"join"_s, u"key"_s,
        u"like"_s, u"not"_s, u"null"_s, u"on"_s, u"or"_s, u"order"_s, u"primary"_s,
        u"select"_s, u"set"_s, u"table"_s, u"then"_s, u"to"_s, u"trigger"_s,
        u"union"_s, u"update"_s, u"user"_s, u"values"_s, u"when"_s, u"where"_s};
    return words.contains(name.toLower());
}

bool isRegularIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QChar first = name.front();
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

// The piece of W that turns m's value of the column into condition text.
QString valuePiece(const QString &column, const QString &type)
{
    if (isNumericType(type))
        return "+convert(varchar(40),m." + column + ")";
    if (isDateType(type))
        return "''''" + ("+convert(varchar(23),m." + column + ",121)") + "+''''''''";
    return "''''" + ("+replace(m." + column + ",'''''''','''''''''''')") + "+''''''''";
}

QString trimmedBlanksAndControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString procedurePrefix(const QString &table)
{
    const QString name = trimmedBlanksAndControls(table);
    if (name == u"bmstock")
        return QStringLiteral("exec cp_create_trigger_bmstock '");
    if (name == u"stock_detail")
        return QStringLiteral("exec cp_create_trigger_stock_detail '");
    return QStringLiteral("exec cp_create_trigger '");
}

} // namespace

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
            while (at < keys.size() && !isBlankOrControl(keys.at(at)) && keys.at(at) != u',')
                ++at;
            names.append(keys.mid(start, at - start));
        }
        skipBlanks(keys, at);
        if (at < keys.size() && keys.at(at) == u',') {
            if (at + 1 == keys.size())
                names.append(QString());
            ++at;
            skipBlanks(keys, at);
        }
    }
    return names;
}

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

QString keyJoin(const QStringList &names)
{
    QString join;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString name = identifier(names.at(i));
        join += (i == 0 ? u" a."_s : u" and a."_s) + name + u"=b." + name;
    }
    return join;
}

QString keyNameList(const QStringList &names)
{
    QString list;
    for (qsizetype i = 0; i < names.size(); ++i)
        list += (i == 0 ? u"'"_s : u",'"_s) + doubledQuotes(names.at(i)) + u'\'';
    return list;
}

QStringList columnQueryLines(const QStringList &names)
{
    return {
        u" SELECT syscolumns.name, systypes.name AS fieldtype, syscolumns.length AS fieldlength "_s,
        u" FROM sysobjects LEFT JOIN syscolumns ON sysobjects.id = syscolumns.id LEFT JOIN "_s,
        u" sysproperties ON syscolumns.id = sysproperties.id AND syscolumns.colid = sysproperties.smallid LEFT OUTER JOIN "_s,
        u" syscomments ON syscolumns.cdefault = syscomments.id LEFT JOIN systypes ON systypes.xtype=syscolumns.xtype "_s,
        u" WHERE (sysobjects.name = :tablename) AND systypes.name NOT LIKE '%sys%' and COLUMNPROPERTY( syscolumns.id,syscolumns.name,'IsIdentity')<>1 "_s,
        " and syscolumns.name in (" + keyNameList(names) + ")",
    };
}

QString keyCondition(const QList<KeyColumn> &columns)
{
    // W is the text of a literal whose content is an expression; a quote in
    // the expression is two in W, a quote in a literal inside it is four.
    QString condition = QStringLiteral("' '' 1=1 ''");
    for (const KeyColumn &column : columns) {
        const QString name = identifier(column.name);
        const QString inLiteral = doubledQuotes(doubledQuotes(name));
        condition += "+" + ("'' and ''+ ''" + inLiteral + "=''")
                     + valuePiece(doubledQuotes(name), column.fieldType);
    }
    return condition + u" '";
}

QString createStatement(const QString &table, const QString &keys, const QString &join,
                        const QString &condition)
{
    return procedurePrefix(table) + doubledQuotes(table) + "'," + ("'" + doubledQuotes(keys) + "',")
           + ("'" + doubledQuotes(join) + "'") + "," + condition;
}

QString dropStatement(const QString &table)
{
    const QString trigger = identifier(u"tr_" + table);
    return "IF OBJECT_ID('dbo." + doubledQuotes(trigger) + "') IS NOT NULL " + "BEGIN " + QChar(13)
           + " DROP TRIGGER dbo." + trigger + " end";
}

} // namespace TriggerSql
