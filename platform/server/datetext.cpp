/*
 * Reads stored date-time texts into local QDateTime values and writes date-times in one fixed form
 * of 23 characters. readDateTime() lets hasCanonicalShape() check the bytes and takes a value of
 * that form from a cache kept per thread; other texts go through the regular expression of
 * parseDateTime(). currentDateTimeText() adds the zone's offset to the UTC time, and
 * localDateTimeText() splits the sum into digits by plain arithmetic, without a QDateTime.
 */
#include "datetext.h"

#include <QHash>
#include <QRegularExpression>

#include <cstdlib>
#include <limits>

namespace Server::Internal {

QDateTime parseDateTime(const QString &input)
{
    // The time is optional as a whole, and fraction digits after the third are matched but not
    // captured. The pattern lets a month of 13 through; the QDate check below refuses it.
    static const QRegularExpression iso(QStringLiteral(
        R"(^\s*(\d{4})-?(\d{1,2})-?(\d{1,2})(?:[ T]+(\d{1,2}):(\d{2})(?::(\d{2})(?:[.:](\d{1,3})\d*)?)?\s*([AaPp][Mm])?)?\s*$)"));
    const QRegularExpressionMatch m = iso.match(input);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Groups that did not take part are empty and convert to 0, so a date alone is midnight.
    int hour = m.captured(4).toInt();
    const QString ampm = m.captured(8).toLower();
    if (ampm == QLatin1String("pm") && hour < 12)
        hour += 12;
    else if (ampm == QLatin1String("am") && hour == 12)
        hour = 0;
    QString ms = m.captured(7);
    // Pads a short fraction to thousandths: .5 gives 500.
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

namespace {

// Checks nothing: hasCanonicalShape() must have found digits in these places first.
int digitsAt(const char *text, int at, int digits)
{
    int n = 0;
    for (int i = 0; i < digits; ++i)
        n = n * 10 + (text[at + i] - '0');
    return n;
}

} // namespace

bool hasCanonicalShape(const char *text, qsizetype bytes, bool *valid)
{
    static const char shape[] = "dddd-dd-dd dd:dd:dd.ddd";
    // The length comes first, as it keeps the loop inside the text. *valid is left untouched when
    // the shape does not match.
    if (bytes != 23)
        return false;
    for (int i = 0; i < 23; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    *valid = QDate::isValid(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2))
             && QTime::isValid(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2), digitsAt(text, 20, 3));
    return true;
}

namespace {

// Local date-times by julian day and millisecond of the day, valid for one
// minute and one TZ value.
class RecentDateTimes
{
public:
    QDateTime get(const QDate &date, const QTime &time)
    {
        renewIfStale();
        // The millisecond of the day stays below 86400000, so no two pairs of date and time share
        // a key.
        const qint64 key = date.toJulianDay() * 86400000 + time.msecsSinceStartOfDay();
        if (const auto it = m_values.constFind(key); it != m_values.constEnd())
            return *it;
        // Dropping everything at the limit bounds the memory without tracking the age of entries.
        if (m_values.size() >= kLimit)
            m_values.clear();
        QDateTime value(date, time);
        m_values.insert(key, value);
        return value;
    }

private:
    static constexpr qsizetype kLimit = 4096;

    void renewIfStale()
    {
        const qint64 minute = QDateTime::currentMSecsSinceEpoch() / 60000;
        // The C library's own reading of TZ: no lock, no copy.
        const char *tz = std::getenv("TZ");
        // An unset TZ and an empty one are told apart by m_tzSet, as m_tz is empty for both.
        const bool sameTz = tz ? m_tzSet && m_tz == tz : !m_tzSet;
        if (minute == m_minute && sameTz)
            return;
        m_values.clear();
        m_minute = minute;
        m_tzSet = tz != nullptr;
        m_tz = tz ? QByteArray(tz) : QByteArray();
    }

    QHash<qint64, QDateTime> m_values;
    // No real minute has this value, so the first call always renews.
    qint64 m_minute = std::numeric_limits<qint64>::min();
    QByteArray m_tz;
    bool m_tzSet = false;
};

} // namespace

QDateTime readDateTime(const char *text, qsizetype bytes)
{
    bool valid = false;
    if (!hasCanonicalShape(text, bytes, &valid))
        return parseDateTime(QString::fromUtf8(text, bytes));
    if (!valid)
        return {};
    // One cache per thread, so it needs no lock.
    thread_local RecentDateTimes recent;
    return recent.get(QDate(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2)),
                      QTime(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2), digitsAt(text, 20, 3)));
}

namespace {

// The proleptic Gregorian date of a day counted from 1970-01-01, by the
// usual era arithmetic (eras of 400 years, 146097 days).
struct CivilDate
{
    int year;
    int month;
    int day;
};

CivilDate civilFromDays(qint64 days)
{
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    // Day 0 shows the steps: z is 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306,
    // monthFromMarch 10, which gives 1 January 1970.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    // Years are counted from March here, so January and February belong to the next calendar year;
    // the return adds that 1.
    const int month = int(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    return {int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

// Fills from the right and returns the place after the field. Expects a value that is not
// negative; digits beyond the width are lost.
char *writeDigits(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

} // namespace

QByteArray localDateTimeText(qint64 localMs)
{
    // Rounds down for times before 1970: -1 gives day -1 and 86399999 ms, 1969-12-31 23:59:59.999.
    const qint64 day = localMs >= 0 ? localMs / 86400000 : (localMs - 86399999) / 86400000;
    const int ms = int(localMs - day * 86400000);
    const CivilDate date = civilFromDays(day);
    // Called for every row a capture trigger writes: digits by hand, as
    // snprintf was the largest cost among the trigger's own functions.
    QByteArray text(23, Qt::Uninitialized);
    // The buffer starts uninitialized; the fields and separators below must fill exactly its 23
    // bytes.
    char *out = writeDigits(text.data(), date.year, 4);
    *out++ = '-';
    out = writeDigits(out, date.month, 2);
    *out++ = '-';
    out = writeDigits(out, date.day, 2);
    *out++ = ' ';
    out = writeDigits(out, ms / 3600000, 2);
    *out++ = ':';
    out = writeDigits(out, ms / 60000 % 60, 2);
    *out++ = ':';
    out = writeDigits(out, ms / 1000 % 60, 2);
    *out++ = '.';
    writeDigits(out, ms % 1000, 3);
    return text;
}

QByteArray currentDateTimeText()
{
    thread_local qint64 cachedMinute = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = utc >= 0 ? utc / 60000 : (utc - 59999) / 60000;
    if (minute != cachedMinute) {
        // The offset comes in seconds: a zone two hours ahead gives 7200, kept as 7200000 ms.
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utc).offsetFromUtc()) * 1000;
        cachedMinute = minute;
    }
    return localDateTimeText(utc + offsetMs);
}

} // namespace Server::Internal
