/*
 * Gives a failure that has no number yet the SQL Server message number and severity its text calls
 * for. numberFailure() takes the first entry of kKnown that begins the message, then tests for an
 * unknown function name and for SQLite's syntax errors, and otherwise falls back to 50000 with
 * severity 16.
 */
#include "errornumbers.h"

#include "platform/core/exception.h"

#include <QRegularExpression>

namespace Server::Internal {

namespace {

struct Known
{
    // Compared with letter case, and the first match wins: an entry that begins with another
    // entry's text must stand before it.
    const char *start;
    int number;
    int severity;
};

// The server's texts by how they begin, with SQL Server's message number
// and severity. The busy timeout of the embedded server is what SQL
// Server's lock timeout is: 1222.
constexpr Known kKnown[] = {
    {"Invalid object name", 208, 16},
    {"Invalid column name", 207, 16},
    {"Violation of PRIMARY KEY or UNIQUE constraint", 2627, 14},
    {"Cannot insert the value NULL", 515, 16},
    {"String or binary data would be truncated", 8152, 16},
    {"Incorrect syntax", 102, 15},
    {"Arithmetic overflow", 8115, 16},
    {"Divide by zero error encountered", 8134, 16},
    {"Conversion failed", 245, 16},
    {"Could not find stored procedure", 2812, 16},
    {"Database '", 911, 16},
    {"Cannot open database", 4060, 11},
    {"Some part of your SQL statement is nested too deeply", 191, 15},
    {"The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION", 3902, 16},
    {"The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION", 3903, 16},
    {"Cannot issue SAVE TRANSACTION when there is no active transaction", 628, 16},
    {"The server principal", 15025, 16},
    {"Cannot drop the login", 15151, 16},
    {"Cannot alter the login", 15151, 16},
    {"There is already an object named", 2714, 16},
    {"The database is busy", 1222, 16},
    {"Query was cancelled by user", 3617, 25},
    {"Operand type clash", 206, 16},
    {"Must declare the scalar variable", 137, 15},
    {"The select list for the INSERT statement contains fewer items", 120, 15},
    {"The select list for the INSERT statement contains more items", 121, 15},
    {"Procedure or function '", 201, 16},
};

} // namespace

void numberFailure(EDatabaseError &failure)
{
    // A number set earlier stays. A failure whose text begins like an entry but means another
    // number, such as a "Conversion failed" that is not 245, must therefore carry its number
    // before it comes here.
    if (failure.Number() != 0)
        return;
    const QString &text = failure.Message();
    for (const Known &k : kKnown) {
        if (text.startsWith(QLatin1String(k.start))) {
            failure.setNumber(k.number, k.severity);
            return;
        }
    }
    // SQLite's own words for a statement it cannot parse.
    static const QRegularExpression syntax(QStringLiteral(R"(^near ".*": syntax error$|^incomplete input$)"));
    // Searched for anywhere in the text, unlike the table's entries, which must stand at its
    // start.
    if (text.contains(QLatin1String(" is not a recognized built-in function name")))
        failure.setNumber(195, 15);
    else if (syntax.match(text).hasMatch())
        failure.setNumber(102, 15);
    else
        failure.setNumber(50000, 16);
}

} // namespace Server::Internal
