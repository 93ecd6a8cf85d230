#pragma once

#include "platform_core_export.h"

#include <QString>

#include <optional>

// Checks of SQL text that a user writes and a program then places inside
// its own statements, made on the tokens of the one lexer: a check reads the
// text as the server will.
namespace Sql {

// What keeps a row condition from being one boolean expression over the
// table's columns, and the text it was found in (a word, a mark).
struct RowConditionFault
{
    enum class Kind {
        NulCharacter,
        UnclosedName,
        UnclosedLiteral,
        Comment,
        ParameterMarker, // ?
        Variable,        // @...
        StatementWord,   // select, exec, ...
        Separator,       // ; or :
        UnbalancedClose, // a ')' without its '('
        UnclosedOpen,    // a '(' without its ')'
    };
    Kind kind;
    QString text;
};

// The first fault of `condition` (a published table's row condition), or
// none when it is one boolean expression over the table's columns: no
// statement separator, comment, variable, parameter marker, unbalanced
// parenthesis or statement word outside literals and delimited names. The
// delivery agent places it inside "case when (...) then 1 else 0 end".
PLATFORM_CORE_EXPORT std::optional<RowConditionFault> rowConditionFault(const QString &condition);

// Throws Exception, in the agent's words, naming the first fault of the
// table's row condition; returns when it has none.
PLATFORM_CORE_EXPORT void checkRowCondition(const QString &table, const QString &condition);

} // namespace Sql
