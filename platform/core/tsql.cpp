/*
 * Writes names and text into T-SQL by doubling the character that would end them: the apostrophe
 * in literals, the closing bracket in delimited names. identifier() is the lenient way in: it asks
 * isRegularIdentifier(), which checks the characters first and the reserved words last, and falls
 * back to bracketed() for a non-empty name that fails. The functions take raw names and text, not
 * ones already quoted, and keep no state apart from the constant word set.
 */
#include "tsql.h"

#include <QSet>

namespace Tsql {

QString literal(const QString &text)
{
    // O'Brien becomes 'O''Brien'. An empty or null QString gives the two apostrophes of an empty
    // literal, not the keyword NULL.
    return u'\'' + doubledQuotes(text) + u'\'';
}

QString doubledQuotes(const QString &text)
{
    // Works on a copy and adds no outer apostrophes; the caller puts those around the finished
    // literal. Call it once for each piece: a second pass turns it''s into it''''s.
    QString escaped = text;
    escaped.replace(u'\'', QStringLiteral("''"));
    return escaped;
}

QString bracketed(const QString &name)
{
    QString escaped = name;
    // An opening bracket needs no doubling, since it is the closing one that ends the name: a]b
    // becomes [a]]b]. A name that comes in as [a] is taken literally and becomes [[a]]].
    escaped.replace(u']', QStringLiteral("]]"));
    return u'[' + escaped + u']';
}

bool isReservedWord(const QString &name)
{
    // Built on the first call and shared afterwards. Entries must be in lower case, because the
    // lookup lowercases the name before searching; an entry with a capital would not be found.
    static const QSet<QString> words = {
        QStringLiteral("add"), QStringLiteral("all"), QStringLiteral("alter"), QStringLiteral("and"), QStringLiteral("any"), QStringLiteral("as"), QStringLiteral("asc"), QStringLiteral("authorization"),
        QStringLiteral("backup"), QStringLiteral("begin"), QStringLiteral("between"), QStringLiteral("break"), QStringLiteral("browse"), QStringLiteral("bulk"), QStringLiteral("by"),
        QStringLiteral("cascade"), QStringLiteral("case"), QStringLiteral("check"), QStringLiteral("checkpoint"), QStringLiteral("close"), QStringLiteral("clustered"),
        QStringLiteral("coalesce"), QStringLiteral("collate"), QStringLiteral("column"), QStringLiteral("commit"), QStringLiteral("compute"), QStringLiteral("constraint"),
        QStringLiteral("contains"), QStringLiteral("containstable"), QStringLiteral("continue"), QStringLiteral("convert"), QStringLiteral("create"), QStringLiteral("cross"),
        QStringLiteral("current"), QStringLiteral("current_date"), QStringLiteral("current_time"), QStringLiteral("current_timestamp"),
        QStringLiteral("current_user"), QStringLiteral("cursor"), QStringLiteral("database"), QStringLiteral("dbcc"), QStringLiteral("deallocate"), QStringLiteral("declare"),
        QStringLiteral("default"), QStringLiteral("delete"), QStringLiteral("deny"), QStringLiteral("desc"), QStringLiteral("disk"), QStringLiteral("distinct"), QStringLiteral("distributed"),
        QStringLiteral("double"), QStringLiteral("drop"), QStringLiteral("dump"), QStringLiteral("else"), QStringLiteral("end"), QStringLiteral("errlvl"), QStringLiteral("escape"),
        QStringLiteral("except"), QStringLiteral("exec"), QStringLiteral("execute"), QStringLiteral("exists"), QStringLiteral("exit"), QStringLiteral("external"), QStringLiteral("fetch"),
        QStringLiteral("file"), QStringLiteral("fillfactor"), QStringLiteral("for"), QStringLiteral("foreign"), QStringLiteral("freetext"), QStringLiteral("freetexttable"),
        QStringLiteral("from"), QStringLiteral("full"), QStringLiteral("function"), QStringLiteral("go"), QStringLiteral("goto"), QStringLiteral("grant"), QStringLiteral("group"),
        QStringLiteral("having"), QStringLiteral("holdlock"), QStringLiteral("identity"), QStringLiteral("identity_insert"), QStringLiteral("identitycol"), QStringLiteral("if"),
        QStringLiteral("in"), QStringLiteral("index"), QStringLiteral("inner"), QStringLiteral("insert"), QStringLiteral("intersect"), QStringLiteral("into"), QStringLiteral("is"), QStringLiteral("join"),
        QStringLiteral("key"), QStringLiteral("kill"), QStringLiteral("left"), QStringLiteral("like"), QStringLiteral("lineno"), QStringLiteral("load"), QStringLiteral("merge"),
        QStringLiteral("national"), QStringLiteral("nocheck"), QStringLiteral("nonclustered"), QStringLiteral("not"), QStringLiteral("null"), QStringLiteral("nullif"), QStringLiteral("of"),
        QStringLiteral("off"), QStringLiteral("offsets"), QStringLiteral("on"), QStringLiteral("open"), QStringLiteral("opendatasource"), QStringLiteral("openquery"),
        QStringLiteral("openrowset"), QStringLiteral("openxml"), QStringLiteral("option"), QStringLiteral("or"), QStringLiteral("order"), QStringLiteral("outer"), QStringLiteral("over"),
        QStringLiteral("percent"), QStringLiteral("pivot"), QStringLiteral("plan"), QStringLiteral("precision"), QStringLiteral("primary"), QStringLiteral("print"), QStringLiteral("proc"),
        QStringLiteral("procedure"), QStringLiteral("public"), QStringLiteral("raiserror"), QStringLiteral("read"), QStringLiteral("readtext"), QStringLiteral("reconfigure"),
        QStringLiteral("references"), QStringLiteral("replication"), QStringLiteral("restore"), QStringLiteral("restrict"), QStringLiteral("return"), QStringLiteral("revert"),
        QStringLiteral("revoke"), QStringLiteral("right"), QStringLiteral("rollback"), QStringLiteral("rowcount"), QStringLiteral("rowguidcol"), QStringLiteral("rule"),
        QStringLiteral("save"), QStringLiteral("schema"), QStringLiteral("securityaudit"), QStringLiteral("select"), QStringLiteral("semantickeyphrasetable"),
        QStringLiteral("semanticsimilaritydetailstable"), QStringLiteral("semanticsimilaritytable"), QStringLiteral("session_user"),
        QStringLiteral("set"), QStringLiteral("setuser"), QStringLiteral("shutdown"), QStringLiteral("some"), QStringLiteral("statistics"), QStringLiteral("system_user"),
        QStringLiteral("table"), QStringLiteral("tablesample"), QStringLiteral("textsize"), QStringLiteral("then"), QStringLiteral("to"), QStringLiteral("top"), QStringLiteral("tran"),
        QStringLiteral("transaction"), QStringLiteral("trigger"), QStringLiteral("truncate"), QStringLiteral("try_convert"), QStringLiteral("tsequal"), QStringLiteral("union"),
        QStringLiteral("unique"), QStringLiteral("unpivot"), QStringLiteral("update"), QStringLiteral("updatetext"), QStringLiteral("use"), QStringLiteral("user"), QStringLiteral("values"),
        QStringLiteral("varying"), QStringLiteral("view"), QStringLiteral("waitfor"), QStringLiteral("when"), QStringLiteral("where"), QStringLiteral("while"), QStringLiteral("with"),
        QStringLiteral("within"), QStringLiteral("writetext")};
    return words.contains(name.toLower());
}

bool isRegularIdentifier(const QString &name)
{
    // An empty name is not regular, and front() below needs at least one character.
    if (name.isEmpty())
        return false;
    const QChar first = name.front();
    // Digits, @ and $ may follow but not lead, so 2nd and @x fail here. A leading # passes, as in
    // the temporary table name #tmp. Letters are Unicode letters, not just ASCII ones.
    if (!(first.isLetter() || first == u'_' || first == u'#'))
        return false;
    for (const QChar c : name) {
        // A space, hyphen or dot fails here, so dbo.t counts as irregular: a qualified name has to
        // be handled part by part, or identifier() makes it the single name [dbo.t].
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$'))
            return false;
    }
    // Order passes the character tests but is reserved, so it needs brackets.
    return !isReservedWord(name);
}

QString identifier(const QString &name)
{
    // An empty name comes back empty instead of as [], which is no valid name.
    if (name.isEmpty() || isRegularIdentifier(name))
        return name;
    return bracketed(name);
}

} // namespace Tsql
