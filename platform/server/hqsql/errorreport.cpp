/*
 * Builds the text for an error in two parts: a head with the message, then the place and first
 * lines of the failed statement. The numbers in the head need an EDatabaseError with a number
 * above 0, and the second part needs one that carries its SQL text; other exceptions end after the
 * message.
 */
#include "errorreport.h"

#include "platform/core/exception.h"

#include <QStringList>

namespace Hqsql {

namespace {

constexpr int kLinesShown = 3;
constexpr int kLongestLineShown = 200;

QString shortened(QString line)
{
    // Splitting CR LF text at the line feed leaves the CR, which would send a terminal's cursor
    // back to the start of the line.
    if (line.endsWith(u'\r'))
        line.chop(1);
    if (line.size() > kLongestLineShown)
        return line.left(kLongestLineShown) + u'…';
    return line;
}

} // namespace

QString errorReport(const Exception &e, const QString &file)
{
    const auto *database = dynamic_cast<const EDatabaseError *>(&e);
    QString report = database && database->Number() > 0
                         ? QStringLiteral("Msg %1, Level %2, State %3: ")
                               .arg(database->Number())
                               .arg(database->Severity())
                               .arg(database->State())
                         : QStringLiteral("Msg: ");
    report += e.Message();
    if (!database || database->Sql().isEmpty())
        return report;
    QString where;
    // Without a positive line number the place is unknown, and the file is not named either.
    if (database->Line() <= 0)
        where = QStringLiteral("Statement");
    else if (file.isEmpty())
        where = QStringLiteral("Line %1").arg(database->Line());
    else
        where = QStringLiteral("%1, line %2").arg(file).arg(database->Line());
    const QStringList lines = database->Sql().split(u'\n');
    const QString indent(4, u' ');
    report += u'\n' + where + QStringLiteral(": ") + shortened(lines.first());
    // The first line already stands after the place. Of five lines, this adds the second and
    // third, and "… 2 more lines" follows.
    for (int k = 1; k < qMin<qsizetype>(kLinesShown, lines.size()); ++k)
        report += u'\n' + indent + shortened(lines.at(k));
    if (lines.size() > kLinesShown)
        report += u'\n' + indent
                  + (lines.size() - kLinesShown == 1 ? QStringLiteral("… 1 more line")
                                                     : QStringLiteral("… %1 more lines").arg(lines.size() - kLinesShown));
    return report;
}

} // namespace Hqsql
