/*
 * Cuts SQL text into tokens for two dialects. scan decides from the character at an offset and the
 * one after it what starts there, and helpers find where that ends; scanSqlite is asked for what
 * SQLite reads its own way. Lexer::next and tokenize both step through the text with scan, each
 * token starting where the last one ended, so no character is lost between them. Lexer hands out
 * views and reports an unclosed piece as a token, while tokenize copies and throws.
 */
#include "sqllexer.h"

#include "exception.h"
#include "tsql.h"

namespace Sql {

namespace {

using Kind = Token::Kind;

// The result of one scan, end being the offset just past the token. What scan returns always ends
// beyond its start; the loops that read on from there rely on this to finish.
struct Scanned
{
    Kind kind;
    qsizetype end;
};

// Whatever may start a word must also pass isTsqlWordChar, or runEnd would stop at once and give
// an empty word. A $ or a digit can continue a word but not start one.
bool isTsqlWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}

bool isTsqlWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// SQLite takes every character beyond ASCII for part of an identifier.
bool isSqliteWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

bool isSqliteWordChar(QChar c)
{
    return isSqliteWordStart(c) || c.isDigit() || c == u'$';
}

bool isHexDigit(QChar c)
{
    return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The end of a literal or delimited name whose opening character is at
// `start`, closed by `close`; a doubled `close` stands for itself when
// `doubled`. -1 when it is not closed.
qsizetype delimitedEnd(QStringView text, qsizetype start, QChar close, bool doubled = true)
{
    // For 'a''b' from 0, the quote at 2 is followed by another, so both are passed; the one at 5
    // stands alone and the result is 6.
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        if (text.at(i) != close)
            continue;
        if (doubled && i + 1 < text.size() && text.at(i + 1) == close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

// T-SQL block comments nest; SQLite's end at the first "*/", and one that
// is not closed runs to the end of the text.
Scanned blockComment(QStringView text, qsizetype start, Dialect dialect)
{
    if (dialect == Dialect::Sqlite) {
        const qsizetype close = text.indexOf(u"*/", start + 2);
        return {Kind::Space, close < 0 ? text.size() : close + 2};
    }
    int depth = 0;
    for (qsizetype i = start; i + 1 < text.size(); ++i) {
        if (text.at(i) == u'/' && text.at(i + 1) == u'*') {
            ++depth;
            ++i;
        } else if (text.at(i) == u'*' && text.at(i + 1) == u'/') {
            ++i;
            if (--depth == 0)
                return {Kind::Space, i + 1};
        }
    }
    return {Kind::Unclosed, text.size()};
}

Scanned delimited(QStringView text, qsizetype start, Kind kind, QChar close, bool doubled = true)
{
    const qsizetype end = delimitedEnd(text, start, close, doubled);
    return end < 0 ? Scanned{Kind::Unclosed, text.size()} : Scanned{kind, end};
}

// An exponent is taken only when it has a digit: 1.5e-3 is read whole, while 1e+ ends after the 1
// and leaves the e to the next token. A leading sign is not part of the number.
qsizetype numberEnd(QStringView text, qsizetype i)
{
    const qsizetype n = text.size();
    qsizetype j = i;
    while (j < n && (text.at(j).isDigit() || text.at(j) == u'.'))
        ++j;
    if (j < n && (text.at(j) == u'e' || text.at(j) == u'E')) {
        qsizetype k = j + 1;
        if (k < n && (text.at(k) == u'+' || text.at(k) == u'-'))
            ++k;
        if (k < n && text.at(k).isDigit()) {
            while (k < n && text.at(k).isDigit())
                ++k;
            j = k;
        }
    }
    return j;
}

qsizetype runEnd(QStringView text, qsizetype i, bool (*isPart)(QChar))
{
    while (i < text.size() && isPart(text.at(i)))
        ++i;
    return i;
}

// Tries the two-character operators first, so that >= is not split. At the end of the text next is
// a null character, which matches no pair.
Scanned punct(QStringView text, qsizetype i)
{
    static const char *const pairs[] = {"<>", "!=", ">=", "<=", "!<", "!>", "||"};
    const QChar c = text.at(i);
    const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
    for (const char *p : pairs) {
        if (c == QLatin1Char(p[0]) && next == QLatin1Char(p[1]))
            return {Kind::Punct, i + 2};
    }
    return {Kind::Punct, i + 1};
}

// What SQLite's own SQL has beyond T-SQL, or reads otherwise; nullopt-like
// Kind::End when the character starts nothing special there.
Scanned scanSqlite(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
    if (c == u'[')
        return delimited(text, i, Kind::QuotedName, u']', false);
    if (c == u'`')
        return delimited(text, i, Kind::QuotedName, u'`');
    // Must come before the word test, as x also starts a word. The opening quote is at i + 1, so
    // the search begins there.
    if ((c == u'x' || c == u'X') && next == u'\'') {
        const qsizetype end = delimitedEnd(text, i + 1, u'\'');
        return end < 0 ? Scanned{Kind::Unclosed, text.size()} : Scanned{Kind::Blob, end};
    }
    if (c == u'?')
        return {Kind::Param, runEnd(text, i + 1, [](QChar d) { return d.isDigit(); })};
    // A mark with no word character after it falls through and becomes punctuation in scan.
    if ((c == u':' || c == u'@' || c == u'$') && i + 1 < text.size() && isSqliteWordChar(next))
        return {Kind::Param, runEnd(text, i + 1, isSqliteWordChar)};
    if (isSqliteWordStart(c))
        return {Kind::Word, runEnd(text, i, isSqliteWordChar)};
    return {Kind::End, i};
}

// The token that starts at i (< size). Inlined into both of its callers:
// the agent reads every key condition through it.
Q_ALWAYS_INLINE Scanned scan(QStringView text, qsizetype i, Dialect dialect)
{
    // The order of the tests matters: comments go before the operators - and /, 0x before plain
    // digits, and N'...' before words, since each begins like the later kind.
    const QChar c = text.at(i);
    const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
    if (c.isSpace())
        return {Kind::Space, runEnd(text, i, [](QChar d) { return d.isSpace(); })};
    if (c == u'-' && next == u'-') {
        // SQL Server ends a line comment at CR or LF (a script whose lines
        // end in CR alone), SQLite at LF only.
        qsizetype j = i + 2;
        while (j < text.size() && text.at(j) != u'\n' && (dialect == Dialect::Sqlite || text.at(j) != u'\r'))
            ++j;
        return {Kind::Space, j};
    }
    if (c == u'/' && next == u'*')
        return blockComment(text, i, dialect);
    if (c == u'\'')
        return delimited(text, i, Kind::String, u'\'');
    if (c == u'"')
        return delimited(text, i, Kind::QuotedName, u'"');
    // 0x1F: a binary constant in T-SQL (0x alone: the empty one), a
    // hexadecimal integer in SQLite.
    if (c == u'0' && (next == u'x' || next == u'X')) {
        if (dialect == Dialect::Tsql)
            return {Kind::Binary, runEnd(text, i + 2, isHexDigit)};
        // Without a hex digit after it, SQLite's 0x falls to the next test, which reads the number
        // 0 and leaves the x to the next token.
        if (i + 2 < text.size() && isHexDigit(text.at(i + 2)))
            return {Kind::Number, runEnd(text, i + 2, isHexDigit)};
    }
    if (c.isDigit() || (c == u'.' && next.isDigit()))
        return {Kind::Number, numberEnd(text, i)};
    if (dialect == Dialect::Sqlite) {
        const Scanned s = scanSqlite(text, i);
        return s.kind == Kind::End ? punct(text, i) : s;
    }
    if ((c == u'N' || c == u'n') && next == u'\'') {
        const qsizetype end = delimitedEnd(text, i + 1, u'\'');
        return end < 0 ? Scanned{Kind::Unclosed, text.size()} : Scanned{Kind::NString, end};
    }
    if (c == u'[')
        return delimited(text, i, Kind::QuotedName, u']');
    if (isTsqlWordStart(c))
        return {Kind::Word, runEnd(text, i, isTsqlWordChar)};
    if (c == u'?')
        return {Kind::Param, i + 1};
    return punct(text, i);
}

// Needs a closed token, since it cuts one character off each end of a QuotedName: [a]]b] gives
// a]b. Other kinds come back as they stand.
QString unquotedName(Kind kind, QStringView text)
{
    if (kind != Kind::QuotedName)
        return text.toString();
    const QChar open = text.front();
    QString body = text.sliced(1, text.size() - 2).toString();
    if (open == u'[')
        body.replace(QLatin1String("]]"), QLatin1String("]"));
    else if (open == u'`')
        body.replace(QLatin1String("``"), QLatin1String("`"));
    else
        body.replace(QLatin1String("\"\""), QLatin1String("\""));
    return body;
}

// For closed String and NString tokens: N'it''s' has 8 characters, of which 2 are skipped and 5
// kept, it''s, which the loop turns into it's.
QString literalValue(Kind kind, QStringView text)
{
    const qsizetype skip = kind == Kind::NString ? 2 : 1;
    const QStringView body = text.sliced(skip, text.size() - skip - 1);
    if (!body.contains(u'\''))
        return body.toString(); // the common case: one copy
    QString value;
    value.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        value += body[i];
        if (body[i] == u'\'')
            ++i; // the second of a doubled quote
    }
    return value;
}

[[noreturn]] void refuseUnclosed(const QString &text, qsizetype at)
{
    const QStringView rest = QStringView(text).sliced(at);
    if (rest.startsWith(u"/*"))
        throw EDatabaseError(QStringLiteral("Missing end comment mark '*/'."), text);
    // What starts with none of these marks, such as N' or x', is reported as a quotation mark.
    const char *what = rest.startsWith(u'[') ? "delimited name"
                       : rest.startsWith(u'"') || rest.startsWith(u'`') ? "quoted name"
                                                                         : "quotation mark";
    throw EDatabaseError(QStringLiteral("Unclosed %1 in the statement.").arg(QLatin1String(what)), text);
}

// SQLite reads a statement up to its first NUL, so a NUL would silently cut
// off whatever follows it. Refused wherever it stands.
void refuseNul(const QString &text, Kind kind, qsizetype start, qsizetype end)
{
    const qsizetype found = QStringView(text).sliced(start, end - start).indexOf(QChar(0));
    if (found < 0)
        return;
    const qsizetype at = start + found;
    if (kind == Kind::String || kind == Kind::NString)
        throw EDatabaseError(QStringLiteral("A string literal holds a NUL character (U+0000) at offset %1 of the "
                                            "statement; pass such a text as a parameter.")
                                 .arg(at),
                             text);
    throw EDatabaseError(QStringLiteral("Incorrect syntax: a NUL character (U+0000) at offset %1 of the statement.")
                             .arg(at),
                         text);
}

} // namespace

QString Token::stringValue() const
{
    return literalValue(kind, text);
}

QString Token::name() const
{
    return unquotedName(kind, text);
}

QString TokenView::stringValue() const
{
    return literalValue(kind, text);
}

QStringView TokenView::name(QString &scratch) const
{
    // Only an escaped delimiter costs a copy. The view returned then shows scratch, so it holds
    // only until scratch is changed or destroyed.
    if (kind != Token::Kind::QuotedName)
        return text;
    const QStringView body = text.sliced(1, text.size() - 2);
    const QChar close = text.back();
    if (text.front() == u'[' && !body.contains(u']'))
        return body;
    if (text.front() != u'[' && !body.contains(close))
        return body;
    scratch = unquotedName(kind, text);
    return scratch;
}

QString TokenView::name() const
{
    return unquotedName(kind, text);
}

// Overwrites the one m_current, so a caller that needs two tokens at once must copy the first. At
// the end m_pos stays put, and further calls go on giving End.
const TokenView &Lexer::next()
{
    m_current.pos = m_pos;
    if (m_pos >= m_text.size()) {
        m_current.kind = Token::Kind::End;
        m_current.text = m_text.sliced(m_text.size());
        return m_current;
    }
    const Scanned s = scan(m_text, m_pos, m_dialect);
    m_current.kind = s.kind;
    m_current.text = m_text.sliced(m_pos, s.end - m_pos);
    m_pos = s.end;
    return m_current;
}

const TokenView &Lexer::nextPastBlanks()
{
    // Steps over blanks without making a token of them. This is sound because m_pos stands between
    // tokens, not inside a literal.
    while (m_pos < m_text.size() && m_text[m_pos].isSpace())
        ++m_pos;
    return next();
}

const TokenView &Lexer::nextSignificant()
{
    while (next().kind == Token::Kind::Space) {
    }
    return m_current;
}

Tokens tokenize(const QString &text, Dialect dialect)
{
    Tokens tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const Scanned s = scan(text, i, dialect);
        // Tested before the NUL check, so an unclosed literal with a NUL inside it is refused as
        // unclosed.
        if (s.kind == Kind::Unclosed)
            refuseUnclosed(text, i);
        refuseNul(text, s.kind, i, s.end);
        Token t;
        t.kind = s.kind;
        t.pos = int(i);
        t.text = text.mid(i, s.end - i);
        tokens.append(std::move(t));
        i = s.end;
    }
    return tokens;
}

// Joining the result runs words together, "select a" becoming "selecta", as joinTokens puts
// nothing between tokens.
Tokens significant(const Tokens &tokens)
{
    Tokens out;
    out.reserve(tokens.size());
    for (const Token &t : tokens) {
        if (!t.isSpace())
            out.append(t);
    }
    return out;
}

QString joinTokens(const Tokens &tokens, qsizetype from, qsizetype to)
{
    // The end is exclusive; a negative or too large one means all the rest. A start at or past it
    // gives an empty text.
    if (to < 0 || to > tokens.size())
        to = tokens.size();
    QString out;
    for (qsizetype i = from; i < to; ++i)
        out += tokens.at(i).text;
    return out;
}

QString quoteName(const QString &name)
{
    // replace changes its string in place, so it works on a copy; a"b becomes "a""b".
    return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"';
}

QString quoteString(const QString &value)
{
    return Tsql::literal(value);
}

} // namespace Sql
