/*
 * Trims by one fixed rule and changes case by code unit, so the locale plays no part.
 */
#include "text.h"

namespace Text {

QString trim(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    // In an all-blank text begin has already reached end, so this loop does nothing and the result
    // is empty.
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

namespace {

// The text with the ASCII letters from..from+25 moved to..to+25.
QString shiftAsciiLetters(const QString &text, char16_t from, char16_t to)
{
    QString result = text;
    for (QChar &c : result) {
        // 'c' minus 'a' is 2, and 2 on from 'A' is 'C'.
        if (c.unicode() >= from && c.unicode() < from + 26)
            c = QChar(c.unicode() - from + to);
    }
    return result;
}

} // namespace

QString asciiUpper(const QString &text)
{
    return shiftAsciiLetters(text, u'a', u'A');
}

QString asciiLower(const QString &text)
{
    return shiftAsciiLetters(text, u'A', u'a');
}


} // namespace Text
