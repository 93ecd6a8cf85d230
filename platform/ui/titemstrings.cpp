/*
 * Builds search, bulk filling and text conversion on the virtual item calls, so a control
 * implements only those.
 */
#include "titemstrings.h"

TItemStrings::~TItemStrings() = default;

int TItemStrings::IndexOf(const QString &text) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Strings(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TItemStrings::Assign(const QStringList &texts)
{
    Clear();
    AddStrings(texts);
}

void TItemStrings::AddStrings(const QStringList &texts)
{
    for (const QString &text : texts)
        Add(text);
}

QStringList TItemStrings::toStringList() const
{
    QStringList out;
    for (int i = 0; i < Count(); ++i)
        out.append(Strings(i));
    return out;
}

QString TItemStrings::Text() const
{
    QString out;
    for (int i = 0; i < Count(); ++i)
        out += Strings(i) + QLatin1String("\r\n");
    return out;
}

void TItemStrings::SetText(const QString &text)
{
    // "a\r\nb\r\n" becomes "a\nb\n", loses its one final break and splits into a and b. Without
    // the chop an empty third item would follow.
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (normal.endsWith(QLatin1Char('\n')))
        normal.chop(1);
    Assign(normal.isEmpty() ? QStringList() : normal.split(QLatin1Char('\n')));
}
