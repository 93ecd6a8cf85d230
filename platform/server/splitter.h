#pragma once

#include "lexer.h"

namespace Server::Internal {

// A run of tokens [from, to) of a token list.
struct TokenRange
{
    qsizetype from = 0;
    qsizetype to = 0;
};

// The significant tokens of one statement and, for every '(' and every
// CASE or block BEGIN, the index of the token that closes it (-1 when none
// does), found in one pass. Parentheses pair with parentheses, CASE and
// BEGIN with END, each on its own, as the translator pairs them.
struct StatementTokens
{
    // Throws SQL Server's "nested too deeply" error when groups nest past
    // kMaxNesting.
    explicit StatementTokens(Tokens significantTokens);

    // The closing token of the group opened at `open`; throws when unclosed.
    qsizetype close(qsizetype open) const;

    Tokens sig;
    QList<qsizetype> closeOf;
};

// Splits tokens[from, to) into statements: at semicolons, at GO lines when
// allowGo, after a closed BEGIN ... END block, and before a word that starts
// a new statement; never inside a literal, parentheses or BEGIN/CASE ... END.
// Ranges leave out the blanks around a statement; empty ones are dropped.
// With closeOf (from StatementTokens over the same tokens) a closed group is
// passed over in one step, so that splitting a block costs its own tokens,
// not those of the blocks nested in it.
QList<TokenRange> splitRanges(const Tokens &tokens, qsizetype from, qsizetype to, bool allowGo,
                              const QList<qsizetype> *closeOf = nullptr);

// A word that starts a statement (and so ends the condition of an IF).
bool isStarter(const Token &t);

} // namespace Server::Internal
