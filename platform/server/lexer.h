#pragma once

#include <QList>
#include <QString>

namespace Server::Internal {

// One lexical unit of a T-SQL text. Literals and delimited names keep their
// source text; nothing inside them is ever looked at again.
struct Token
{
    enum class Kind {
        Word,       // keyword or plain identifier (also @variables and #temps)
        QuotedName, // [name] or "name"
        String,     // '...'
        NString,    // N'...'
        Number,
        Param,      // ?
        Punct,      // operators and punctuation, multi-character ones joined
        Space,      // blanks, line ends and comments
        Raw,        // translated SQLite text, emitted as it stands
    };

    Kind kind = Kind::Space;
    QString text; // the source text (for Raw: the SQLite text)
    int pos = 0;  // offset in the source

    bool isWord(const char *word) const;
    bool isPunct(const char *punct) const;
    bool isSpace() const { return kind == Kind::Space; }
    bool isLiteral() const { return kind == Kind::String || kind == Kind::NString; }
    bool isName() const { return kind == Kind::Word || kind == Kind::QuotedName; }
    // The value of a string literal: N and quotes removed, '' unescaped.
    QString stringValue() const;
    // The identifier of a Word or QuotedName, delimiters removed.
    QString name() const;
};

using Tokens = QList<Token>;

// Splits text into tokens; throws EDatabaseError for an unclosed literal,
// name or comment, and for a NUL character anywhere (SQLite would read the
// statement only up to it).
Tokens tokenize(const QString &text);

// Tokens without blanks and comments.
Tokens significant(const Tokens &tokens);

// The source text of tokens, joined.
QString joinTokens(const Tokens &tokens, qsizetype from = 0, qsizetype to = -1);

// A name written as a SQLite quoted identifier.
QString quoteName(const QString &name);
// A value written as a string literal, with every ' doubled.
QString quoteString(const QString &value);

} // namespace Server::Internal
