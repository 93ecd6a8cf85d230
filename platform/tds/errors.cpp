/*
 * Gives an error text the number and severity that SQL Server clients expect, by comparing how the
 * text begins with a fixed table, so rewording an error elsewhere can lose its number.
 */
#include "errors.h"

namespace Tds {

namespace {

struct Known
{
    const char *start;
    int number;
    int severity;
};

// Texts by how they begin, with SQL Server's message number and severity.
constexpr Known kKnown[] = {
    {"Invalid object name", 208, 16},
    {"Invalid column name", 207, 16},
    {"Violation of PRIMARY KEY or UNIQUE constraint", 2627, 14},
    {"Cannot insert the value NULL", 515, 16},
    {"String or binary data would be truncated", 8152, 16},
    {"Incorrect syntax", 102, 15},
    {"Arithmetic overflow", 8115, 16},
    {"Conversion failed", 245, 16},
    {"Could not find stored procedure", 2812, 16},
    {"Database '", 911, 16},
    {"Cannot open database", 4060, 11},
    {"Some part of your SQL statement is nested too deeply", 191, 15},
    {"The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION", 3902, 16},
    {"The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION", 3903, 16},
    {"The server principal", 15025, 16},
    {"Cannot drop the login", 15151, 16},
    {"Cannot alter the login", 15151, 16},
    {"There is already an object named", 2714, 16},
    {"The database is busy", 1222, 16},
    {"Query was cancelled by user", 3617, 25},
    {"Operand type clash", 206, 16},
    {"Could not find prepared statement with handle", 8179, 16},
    {"Must declare the scalar variable", 137, 15},
    {"A cursor with the name", 16916, 16},
};

} // namespace

ServerMessage errorMessage(const QString &text)
{
    ServerMessage m;
    m.text = text;
    // The first match wins, so a longer beginning must stand before a shorter one that it starts
    // with. The comparison is case-sensitive. "Invalid column name 'x'" gets 207 and 16; a text
    // with no match keeps the defaults of ServerMessage.
    for (const Known &k : kKnown) {
        if (text.startsWith(QLatin1String(k.start))) {
            m.number = k.number;
            m.severity = k.severity;
            break;
        }
    }
    // Searched for anywhere in the text, since the function's name comes before these words and no
    // fixed beginning exists. It runs after the table and overrides it.
    if (m.text.contains(QLatin1String(" is not a recognized built-in function name"))) {
        m.number = 195;
        m.severity = 15;
    }
    return m;
}

} // namespace Tds
