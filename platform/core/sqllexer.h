#pragma once

#include "platform_core_export.h"

#include <QList>
#include <QString>
#include <QStringView>

// The one reader of SQL text for every layer: the T-SQL of the family as
// the servers read it, and SQLite's own SQL (stored triggers, translated
// statements). Literals, delimited names and comments are read whole, so
// nothing inside them is ever taken for a keyword, a name or punctuation,
// and a check made on these tokens reads a text as the server will.
namespace Sql {

enum class Dialect {
    Tsql,   // [name] with ]] for ], "name", 'text', N'text', /* */ nested
    Sqlite, // [name] without escape, `name`, "name", 'text', x'blob', /* */ flat
};

// Whether `text` is the ASCII `word`, ASCII letters compared without their
// case (keywords and operators are ASCII; no other letter folds to one).
inline bool isAsciiWord(QStringView text, QLatin1StringView word)
{
    if (text.size() != word.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t w = char16_t(uchar(word[i].toLatin1()));
        if (c == w)
            continue;
        const char16_t lower = char16_t(w | 0x20);
        if (lower < u'a' || lower > u'z' || char16_t(c | 0x20) != lower)
            return false;
    }
    return true;
}

inline bool isCommentText(QStringView text)
{
    return text.size() >= 2 && ((text[0] == u'-' && text[1] == u'-') || (text[0] == u'/' && text[1] == u'*'));
}

// One lexical unit. Literals and delimited names keep their source text.
struct PLATFORM_CORE_EXPORT Token
{
    enum class Kind {
        Word,       // keyword or plain identifier (in T-SQL also @variables and #temps)
        QuotedName, // [name], "name" (and `name` in SQLite)
        String,     // '...'
        NString,    // N'...' (T-SQL)
        Blob,       // x'...' (SQLite)
        Binary,     // 0x1F (T-SQL)
        Number,     // in SQLite also 0x1F, a hexadecimal integer
        Param,      // ? (and ?1, :a, @a, $a in SQLite)
        Punct,      // operators and punctuation, multi-character ones joined
        Space,      // blanks, line ends and comments
        Raw,        // translated SQLite text, emitted as it stands
        Unclosed,   // a literal, name or comment without its end: the rest of the text (Lexer only)
        End,        // past the last token (Lexer only)
    };

    Kind kind = Kind::Space;
    QString text; // the source text (for Raw: the SQLite text)
    int pos = 0;  // offset in the source

    bool isWord(const char *word) const { return kind == Kind::Word && isAsciiWord(text, QLatin1StringView(word)); }
    bool isPunct(const char *punct) const { return kind == Kind::Punct && text == QLatin1StringView(punct); }
    bool isSpace() const { return kind == Kind::Space; }
    bool isComment() const { return kind == Kind::Space && isCommentText(text); }
    bool isLiteral() const { return kind == Kind::String || kind == Kind::NString; }
    bool isName() const { return kind == Kind::Word || kind == Kind::QuotedName; }
    // The value of a string literal: N and quotes removed, '' unescaped.
    QString stringValue() const;
    // The identifier of a Word or QuotedName, delimiters removed.
    QString name() const;
};

using Tokens = QList<Token>;

// A token as a view of the text it was read from: what Lexer gives, read
// without a copy. Valid while that text lives.
struct PLATFORM_CORE_EXPORT TokenView
{
    Token::Kind kind = Token::Kind::End;
    QStringView text;
    qsizetype pos = 0;

    bool isWord(QLatin1StringView word) const { return kind == Token::Kind::Word && isAsciiWord(text, word); }
    bool isPunct(QLatin1StringView punct) const { return kind == Token::Kind::Punct && text == punct; }
    bool isSpace() const { return kind == Token::Kind::Space; }
    bool isComment() const { return kind == Token::Kind::Space && isCommentText(text); }
    bool isLiteral() const { return kind == Token::Kind::String || kind == Token::Kind::NString; }
    bool isName() const { return kind == Token::Kind::Word || kind == Token::Kind::QuotedName; }
    qsizetype end() const { return pos + text.size(); }
    QString stringValue() const;
    // The identifier, delimiters removed; `scratch` holds it when an escaped
    // delimiter had to be undone, else the view shows the text itself.
    QStringView name(QString &scratch) const;
    QString name() const;
};

// Reads a text token by token, blanks and comments included. Never throws:
// an unclosed literal, name or comment is one token of kind Unclosed.
class PLATFORM_CORE_EXPORT Lexer
{
public:
    explicit Lexer(QStringView text, Dialect dialect = Dialect::Tsql) : m_text(text), m_dialect(dialect) {}

    // The next token; of kind End (at the text's size) once there is none.
    // Valid until the next call.
    const TokenView &next();
    // The next token that is no blank; a comment is returned.
    const TokenView &nextPastBlanks();
    // The next token that is neither a blank nor a comment.
    const TokenView &nextSignificant();
    // The token read last.
    const TokenView &current() const { return m_current; }

private:
    QStringView m_text;
    Dialect m_dialect;
    qsizetype m_pos = 0;
    TokenView m_current;
};

// Splits text into tokens; throws EDatabaseError for an unclosed literal,
// name or comment, and for a NUL character anywhere (SQLite would read the
// statement only up to it).
PLATFORM_CORE_EXPORT Tokens tokenize(const QString &text, Dialect dialect = Dialect::Tsql);

// Tokens without blanks and comments.
PLATFORM_CORE_EXPORT Tokens significant(const Tokens &tokens);

// The source text of tokens, joined.
PLATFORM_CORE_EXPORT QString joinTokens(const Tokens &tokens, qsizetype from = 0, qsizetype to = -1);

// A name written as a SQLite quoted identifier.
PLATFORM_CORE_EXPORT QString quoteName(const QString &name);
// A value written as a string literal, with every ' doubled.
PLATFORM_CORE_EXPORT QString quoteString(const QString &value);

} // namespace Sql
