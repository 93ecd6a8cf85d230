/*
 * Decides whether a table's row condition may be embedded in a larger statement, by one scan from
 * left to right that throws at the first thing it refuses. Literals and bracketed names are
 * stepped over, so their content is not judged. The rest is checked for forbidden characters,
 * comment starts, parenthesis balance and statement words.
 */
#include "sqltext.h"

#include "platform/core/exception.h"


#include <QSet>

namespace Sync {

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool isStatementWord(const QString &word)
{
    // Whole words are compared: from_date passes, while a column named from has to be written
    // [from].
    static const QSet<QString> words = {
        QStringLiteral("select"), QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete"),
        QStringLiteral("exec"), QStringLiteral("execute"), QStringLiteral("drop"), QStringLiteral("create"),
        QStringLiteral("alter"), QStringLiteral("truncate"), QStringLiteral("declare"), QStringLiteral("union"),
        QStringLiteral("into"), QStringLiteral("waitfor"), QStringLiteral("shutdown"), QStringLiteral("grant"),
        QStringLiteral("revoke"), QStringLiteral("merge"), QStringLiteral("openrowset"), QStringLiteral("from")};
    return words.contains(word.toLower());
}

// The index after the literal that starts at `i` (a quote); throws when
// it is not closed.
qsizetype skipLiteral(const QString &table, const QString &text, qsizetype i)
{
    const QChar quote = text.at(i);
    for (qsizetype j = i + 1; j < text.size(); ++j) {
        if (text.at(j) != quote)
            continue;
        // A doubled quote stands for one quote inside the literal: for 'a''b' starting at 0, the
        // pair at 2 and 3 is skipped and 6 is returned.
        if (j + 1 < text.size() && text.at(j + 1) == quote) {
            ++j;
            continue;
        }
        return j + 1;
    }
    throw Exception(QStringLiteral("The row condition of table %1 has an unclosed literal.").arg(table));
}

} // namespace

void checkRowCondition(const QString &table, const QString &condition)
{
    auto refuse = [&](const QString &what) {
        throw Exception(QStringLiteral("The row condition of table %1 may not use %2.").arg(table, what));
    };
    int depth = 0;
    for (qsizetype i = 0; i < condition.size();) {
        const QChar c = condition.at(i);
        if (c == u'\'' || c == u'"' || c == u'[') {
            // indexOf gives -1 for a missing bracket, so the sum is 0 in just that case.
            i = c == u'[' ? condition.indexOf(u']', i) + 1 : skipLiteral(table, condition, i);
            if (i == 0)
                refuse(QStringLiteral("an unclosed name"));
            continue;
        }
        // A stray ? would take one of the positional parameters meant for the keys.
        if (c == u';' || c == u'@' || c == u'?' || c == u':')
            refuse(u'\'' + c + u'\'');
        if (condition.mid(i, 2) == QLatin1String("--") || condition.mid(i, 2) == QLatin1String("/*"))
            refuse(QStringLiteral("comments"));
        if (c == u'(')
            ++depth;
        // Checked at each step, not only at the end: a=1) or (b=2 balances in number, but its
        // first ) would close the parenthesis that the condition is placed in.
        if (c == u')' && --depth < 0)
            refuse(QStringLiteral("an unbalanced ')'"));
        if (isWordChar(c)) {
            qsizetype j = i;
            while (j < condition.size() && isWordChar(condition.at(j)))
                ++j;
            const QString word = condition.mid(i, j - i);
            if (isStatementWord(word))
                refuse(u'\'' + word + u'\'');
            i = j;
            continue;
        }
        ++i;
    }
    if (depth != 0)
        refuse(QStringLiteral("an unclosed '('"));
}

} // namespace Sync
