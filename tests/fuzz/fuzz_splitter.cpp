// The lexer and the batch splitter: the tokens give back the text they came
// from, and splitting loses nothing but separators (blanks at the ends of a
// statement, semicolons, GO lines) and reorders nothing.

#include "fuzzsupport.h"

#include "platform/core/exception.h"
#include "platform/server/executor.h"

using namespace Server::Internal;

namespace {

bool isSeparator(const Token &t)
{
    return t.isSpace() || t.isPunct(";") || t.isWord("go");
}

void checkSplit(const Tokens &tokens, const QList<Tokens> &statements)
{
    qsizetype next = 0; // index in tokens of the next token not yet seen
    for (const Tokens &statement : statements) {
        Fuzz::require(!statement.isEmpty(), "an empty statement");
        Fuzz::require(!statement.first().isSpace() && !statement.last().isSpace(), "a statement with blanks at an end",
                      joinTokens(statement));
        for (const Token &t : statement) {
            while (next < tokens.size() && tokens.at(next).pos != t.pos) {
                Fuzz::require(isSeparator(tokens.at(next)), "a token lost between statements", tokens.at(next).text);
                ++next;
            }
            Fuzz::require(next < tokens.size(), "a token out of order or made up", t.text);
            Fuzz::require(tokens.at(next).text == t.text && tokens.at(next).kind == t.kind, "a token changed", t.text);
            ++next;
        }
    }
    for (; next < tokens.size(); ++next)
        Fuzz::require(isSeparator(tokens.at(next)), "a token lost at the end", tokens.at(next).text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString batch = Fuzz::text(data, size);
    Tokens tokens;
    try {
        tokens = tokenize(batch);
    } catch (const EDatabaseError &) {
        return 0; // an unclosed literal, name or comment
    }
    Fuzz::require(joinTokens(tokens) == batch, "tokens do not give back the text");
    for (const Token &t : tokens)
        Fuzz::require(!t.text.isEmpty(), "an empty token");
    QList<Tokens> statements;
    try {
        statements = splitStatements(tokens);
    } catch (const EDatabaseError &) {
        return 0; // a refused batch, such as a CTE after a statement without ';'
    }
    checkSplit(tokens, statements);
    return 0;
}
