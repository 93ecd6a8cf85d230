#include "datetext.h"

#include <QRegularExpression>

namespace Server::Internal {

QDateTime parseDateTime(const QString &input)
{
    static const QRegularExpression iso(QStringLiteral(
        R"(^\s*(\d{4})-?(\d{1,2})-?(\d{1,2})(?:[ T]+(\d{1,2}):(\d{2})(?::(\d{2})(?:[.:](\d{1,3})\d*)?)?\s*([AaPp][Mm])?)?\s*$)"));
    const QRegularExpressionMatch m = iso.match(input);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int hour = m.captured(4).toInt();
    const QString ampm = m.captured(8).toLower();
    if (ampm == QLatin1String("pm") && hour < 12)
        hour += 12;
    else if (ampm == QLatin1String("am") && hour == 12)
        hour = 0;
    QString ms = m.captured(7);
    while (!ms.isEmpty() && ms.size() < 3)
        ms += u'0';
    const QTime time(hour, m.captured(5).toInt(), m.captured(6).toInt(), ms.toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QString formatDateTime(const QDateTime &value)
{
    return value.toString(QLatin1String(kDateTimeFormat));
}

QString canonicalDateTime(const QString &text)
{
    const QDateTime value = parseDateTime(text);
    return value.isValid() ? formatDateTime(value) : text;
}

} // namespace Server::Internal
