/*
 * Converts between a list of lines and a single text.
 */
#include "tstrings.h"

QString TStrings::Text() const
{
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += u'\n';
    }
    return text;
}

void TStrings::SetText(const QString &text)
{
    lines.clear();
    if (text.isEmpty())
        return;
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines = normalized.split(u'\n');
    // "a\nb\n" splits into a, b and an empty tail, which is not a line.
    if (normalized.endsWith(u'\n'))
        lines.removeLast();
}
