#pragma once

#include <QString>

class Exception;

namespace Hqsql {

// How hqsql shows an error: "Msg <number>, Level <severity>, State <state>:
// <text>" ("Msg: <text>" when it has no number) and, for a statement that failed,
// where it begins ("Line 3: ", or "<file>, line 3: " for a script of -i,
// which runs as one batch) with its first lines, at most three and none
// longer than 200 characters: never a long script in full. Without a line
// end at its end.
QString errorReport(const Exception &e, const QString &file = {});

} // namespace Hqsql
