/*
 * Cuts a statement into tokens in one pass from left to right, and reads, filters and rejoins
 * them. tokenize chooses a kind from the current character and the one after it, finds the token's
 * end and pushes it, which also moves the position on. Blanks and comments become tokens too, so
 * joinTokens over the full list gives back the source, while significant drops them. quoteName and
 * quoteString write text in the form that name() and stringValue() undo.
 */
#include "lexer.h"

#include "platform/core/exception.h"

namespace Server::Internal {

namespace {

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}

// Digits and '$' continue a word but do not start one: "a$1" is one Word, while the '$' of "$a"
// becomes a Punct.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// Returns the end of a literal or delimited name that starts at `start` with
// `open`, closed by `close`, where a doubled `close` stands for itself.
qsizetype delimitedEnd(const QString &text, qsizetype start, QChar close, const char *what)
{
    // Starts behind the opening character, which may equal the closing one. An opening '[' inside
    // a bracketed name has no meaning and does not nest.
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        if (text.at(i) != close)
            continue;
        // In 'it''s' the quote at 3 is followed by another at 4, so both are skipped; the quote at
        // 6 stands alone and the end is 7.
        if (i + 1 < text.size() && text.at(i + 1) == close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    throw EDatabaseError(QStringLiteral("Unclosed %1 in the statement.").arg(QLatin1String(what)), text);
}

qsizetype commentEnd(const QString &text, qsizetype start)
{
    // T-SQL block comments nest.
    int depth = 0;
    for (qsizetype i = start; i + 1 < text.size(); ++i) {
        if (text.at(i) == u'/' && text.at(i + 1) == u'*') {
            ++depth;
            ++i;
        } else if (text.at(i) == u'*' && text.at(i + 1) == u'/') {
            ++i;
            if (--depth == 0)
                return i + 1;
        }
    }
    throw EDatabaseError(QStringLiteral("Missing end comment mark '*/'."), text);
}

// SQLite reads a statement up to its first NUL, so a NUL would silently cut
// off whatever follows it. Refused wherever it stands.
void refuseNul(const QString &text, Token::Kind kind, qsizetype start, qsizetype end)
{
    // Looks only at the token being pushed. As the tokens cover the text without gaps, a NUL in a
    // comment is met as well.
    const qsizetype found = QStringView(text).sliced(start, end - start).indexOf(QChar(0));
    if (found < 0)
        return;
    const qsizetype at = start + found;
    if (kind == Token::Kind::String || kind == Token::Kind::NString)
        throw EDatabaseError(QStringLiteral("A string literal holds a NUL character (U+0000) at offset %1 of the "
                                            "statement; pass such a text as a parameter.")
                                 .arg(at),
                             text);
    throw EDatabaseError(QStringLiteral("Incorrect syntax: a NUL character (U+0000) at offset %1 of the statement.")
                             .arg(at),
                         text);
}

} // namespace

bool Token::isWord(const char *word) const
{
    // A QuotedName never matches, so [select] is not taken for the keyword.
    return kind == Kind::Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool Token::isPunct(const char *punct) const
{
    return kind == Kind::Punct && text == QLatin1String(punct);
}

QString Token::stringValue() const
{
    // N'a''b' has 7 characters: skipping 2 and the closing quote leaves the 4 of a''b, which
    // becomes a'b. The token must be a literal with both its quotes.
    const qsizetype skip = kind == Kind::NString ? 2 : 1;
    QString body = text.mid(skip, text.size() - skip - 1);
    body.replace(QLatin1String("''"), QLatin1String("'"));
    return body;
}

QString Token::name() const
{
    if (kind != Kind::QuotedName)
        return text;
    QString body = text.mid(1, text.size() - 2);
    // Only the doubled closing delimiter is an escape, and the first character tells which one it
    // is: [a]]b] is a]b, but a "" within brackets stays.
    if (text.startsWith(u'['))
        body.replace(QLatin1String("]]"), QLatin1String("]"));
    else
        body.replace(QLatin1String("\"\""), QLatin1String("\""));
    return body;
}

Tokens tokenize(const QString &text)
{
    Tokens tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Sets i to the token's end. Each branch below must push a token that is not empty, or the
    // loop would not advance.
    auto push = [&](Token::Kind kind, qsizetype start, qsizetype end) {
        refuseNul(text, kind, start, end);
        Token t;
        t.kind = kind;
        t.pos = int(start);
        t.text = text.mid(start, end - start);
        tokens.append(t);
        i = end;
    };
    while (i < n) {
        const QChar c = text.at(i);
        // Past the end this is the null character, which matches none of the tests below.
        const QChar next = i + 1 < n ? text.at(i + 1) : QChar();
        if (c.isSpace()) {
            qsizetype j = i;
            while (j < n && text.at(j).isSpace())
                ++j;
            push(Token::Kind::Space, i, j);
        } else if (c == u'-' && next == u'-') {
            // The line feed is left out of the comment and starts the next Space token.
            qsizetype j = text.indexOf(u'\n', i);
            push(Token::Kind::Space, i, j < 0 ? n : j);
        } else if (c == u'/' && next == u'*') {
            push(Token::Kind::Space, i, commentEnd(text, i));
        } else if (c == u'\'') {
            push(Token::Kind::String, i, delimitedEnd(text, i, u'\'', "quotation mark"));
        } else if ((c == u'N' || c == u'n') && next == u'\'') {
            // Must stand before the word branch, which would otherwise take the N as a Word of its
            // own. The search starts from the quote at i + 1.
            push(Token::Kind::NString, i, delimitedEnd(text, i + 1, u'\'', "quotation mark"));
        } else if (c == u'[') {
            push(Token::Kind::QuotedName, i, delimitedEnd(text, i, u']', "delimited name"));
        } else if (c == u'"') {
            push(Token::Kind::QuotedName, i, delimitedEnd(text, i, u'"', "quoted name"));
        } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
            qsizetype j = i;
            while (j < n && (text.at(j).isDigit() || text.at(j) == u'.'))
                ++j;
            if (j < n && (text.at(j) == u'e' || text.at(j) == u'E')) {
                // k tries the exponent and j follows only when a digit is found: "1e+5" is one
                // Number, while "1e+" gives the Number "1", the Word "e" and the Punct "+".
                qsizetype k = j + 1;
                if (k < n && (text.at(k) == u'+' || text.at(k) == u'-'))
                    ++k;
                if (k < n && text.at(k).isDigit()) {
                    while (k < n && text.at(k).isDigit())
                        ++k;
                    j = k;
                }
            }
            push(Token::Kind::Number, i, j);
        } else if (isWordStart(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(text.at(j)))
                ++j;
            push(Token::Kind::Word, i, j);
        } else if (c == u'?') {
            push(Token::Kind::Param, i, i + 1);
        } else {
            static const char *const pairs[] = {"<>", "!=", ">=", "<=", "!<", "!>", "||"};
            // A character that no other branch takes becomes a Punct of its own; a listed pair is
            // joined, so ">>=" gives ">" and ">=".
            qsizetype len = 1;
            for (const char *p : pairs) {
                if (c == QLatin1Char(p[0]) && next == QLatin1Char(p[1]))
                    len = 2;
            }
            push(Token::Kind::Punct, i, i + len);
        }
    }
    return tokens;
}

Tokens significant(const Tokens &tokens)
{
    Tokens out;
    out.reserve(tokens.size());
    for (const Token &t : tokens) {
        // The copies keep their pos, so offsets still point into the source text.
        if (!t.isSpace())
            out.append(t);
    }
    return out;
}

QString joinTokens(const Tokens &tokens, qsizetype from, qsizetype to)
{
    // The default of -1 means up to the last token. Only `to` is brought into range; a `from` at
    // or beyond it gives an empty text.
    if (to < 0 || to > tokens.size())
        to = tokens.size();
    QString out;
    for (qsizetype i = from; i < to; ++i)
        out += tokens.at(i).text;
    return out;
}

QString quoteName(const QString &name)
{
    QString escaped = name;
    // a"b becomes "a""b", which tokenize reads as one QuotedName whose name() is a"b again.
    escaped.replace(u'"', QLatin1String("\"\""));
    return u'"' + escaped + u'"';
}

QString quoteString(const QString &value)
{
    QString escaped = value;
    escaped.replace(u'\'', QLatin1String("''"));
    return u'\'' + escaped + u'\'';
}

} // namespace Server::Internal
