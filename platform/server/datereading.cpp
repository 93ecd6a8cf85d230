/*
 * Turns date-time texts and day counts into plain calendar fields. readDateText() tries the ISO
 * form with a T first, then splits the text at spaces, sets the time of day apart and hands the
 * remaining words to the unseparated, numeric or alphabetic reader. Those readers judge the form
 * alone, so a month of 13 passes them; checked() then decides whether the day exists. That keeps
 * two failures apart: a text of no known form is Invalid, a known form naming no real day is
 * OutOfRange. fieldsOfDayNumber() reaches the same fields from a count of days.
 */
#include "datereading.h"

#include <QDate>
#include <QList>

#include <cmath>

namespace Server::Internal {

namespace {

// ASCII digits only, because number() subtracts '0' from the code unit; QChar::isDigit() would let
// digits of other scripts through. An empty view is refused.
bool allDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Has no check of its own: callers pass ASCII digits, at most four of them, so the int cannot
// overflow.
int number(QStringView digits)
{
    int n = 0;
    for (const QChar c : digits)
        n = n * 10 + (c.unicode() - '0');
    return n;
}

// A two-digit year as SQL Server's default cutoff (2049) reads it.
int fullYear(QStringView digits)
{
    const int n = number(digits);
    if (digits.size() > 2)
        return n;
    // The count of digits decides, not the value: 49 becomes 2049 and 50 becomes 1950, but 0049
    // has already returned as year 49.
    return n < 50 ? 2000 + n : 1900 + n;
}

// The month of an English month name or its three-letter abbreviation, or 0.
int monthNamed(QStringView word)
{
    static const char *const names[] = {"january", "february", "march", "april", "may", "june", "july",
                                        "august", "september", "october", "november", "december"};
    if (word.size() < 3)
        return 0;
    for (int m = 0; m < 12; ++m) {
        const QLatin1StringView name(names[m]);
        // A word matches in full or as exactly three letters; "sept" is no month.
        if (word.compare(name, Qt::CaseInsensitive) == 0 || word.compare(name.first(3), Qt::CaseInsensitive) == 0)
            return m + 1;
    }
    return 0;
}

bool isMeridiem(QStringView s)
{
    return s.compare(u"am", Qt::CaseInsensitive) == 0 || s.compare(u"pm", Qt::CaseInsensitive) == 0;
}

// hh[:mm[:ss[.fraction|:milliseconds]]][ ][AM|PM]; an hour alone needs AM or PM.
bool readTime(QStringView s, DateTimeFields *f)
{
    qsizetype i = 0;
    // Takes up to the given number of digits at i and moves i past them. A surplus digit stays
    // behind for the later tests: in 123:00 the hour is 12, and the rest, 3:00, fails as it is
    // neither AM nor PM.
    auto digits = [&](int most) {
        const qsizetype from = i;
        while (i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 128 && i - from < most)
            ++i;
        return s.sliced(from, i - from);
    };
    const QStringView hour = digits(2);
    if (hour.isEmpty())
        return false;
    int parts = 1;
    QStringView minute, second, fraction;
    bool colonMilliseconds = false;
    if (i < s.size() && s.at(i) == u':') {
        ++i;
        minute = digits(2);
        if (minute.isEmpty())
            return false;
        ++parts;
        if (i < s.size() && s.at(i) == u':') {
            ++i;
            second = digits(2);
            if (second.isEmpty())
                return false;
            ++parts;
            if (i < s.size() && (s.at(i) == u'.' || s.at(i) == u':')) {
                colonMilliseconds = s.at(i) == u':';
                ++i;
                fraction = digits(colonMilliseconds ? 3 : 9);
                if (fraction.isEmpty())
                    return false;
            }
        }
    }
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    // Whatever is left must be AM or PM as a whole, which also refuses trailing text after a
    // complete time.
    const QStringView meridiem = s.sliced(i);
    if (!meridiem.isEmpty() && !isMeridiem(meridiem))
        return false;
    if (parts == 1 && meridiem.isEmpty())
        return false;
    f->hour = number(hour);
    f->minute = minute.isEmpty() ? 0 : number(minute);
    f->second = second.isEmpty() ? 0 : number(second);
    if (colonMilliseconds) {
        // After a colon the digits are a count of milliseconds: 10:00:00:5 is 5 ms, while
        // 10:00:00.5 is 500 ms.
        f->msec = number(fraction);
    } else {
        // Tenths, hundredths, thousandths; further digits are dropped.
        const QString ms = fraction.first(qMin<qsizetype>(3, fraction.size())).toString().leftJustified(3, u'0');
        // Without a fraction the padding alone remains, "000", and gives 0.
        f->msec = number(ms);
    }
    if (!meridiem.isEmpty()) {
        // With AM or PM the hour goes up to 12: 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes
        // 13.
        if (f->hour > 12)
            return false;
        const bool pm = meridiem.compare(u"pm", Qt::CaseInsensitive) == 0;
        if (pm && f->hour < 12)
            f->hour += 12;
        else if (!pm && f->hour == 12)
            f->hour = 0;
    }
    // The fields are filled even when this fails, so the caller must drop them on false.
    return f->hour < 24 && f->minute < 60 && f->second < 60 && f->msec < 1000;
}

// Where each of year, month and day stands in a numeric date of the order.
struct Positions
{
    int year, month, day;
};

Positions positionsOf(DateOrder order)
{
    switch (order) {
    case DateOrder::Mdy: return {2, 0, 1};
    case DateOrder::Dmy: return {2, 1, 0};
    case DateOrder::Ymd: return {0, 1, 2};
    case DateOrder::Ydm: return {0, 2, 1};
    case DateOrder::Myd: return {1, 0, 2};
    case DateOrder::Dym: return {1, 2, 0};
    }
    return {2, 0, 1};
}

// p1 sep p2 sep p3 with one separator of / - .
bool readNumericDate(QStringView word, DateOrder order, DateTimeFields *f)
{
    QChar separator;
    // The first separator found splits the word. Another kind stays inside a part: 1/2-2010 gives
    // two parts and is refused.
    for (const QChar c : word) {
        if (c == u'/' || c == u'-' || c == u'.') {
            separator = c;
            break;
        }
    }
    if (separator.isNull())
        return false;
    const QList<QStringView> parts = word.split(separator);
    if (parts.size() != 3)
        return false;
    int yearAt = -1;
    for (int k = 0; k < 3; ++k) {
        // Parts have one, two or four digits; a four-digit part is the year wherever it stands, so
        // a second one is refused.
        if (!allDigits(parts.at(k)) || parts.at(k).size() == 3 || parts.at(k).size() > 4)
            return false;
        if (parts.at(k).size() == 4) {
            if (yearAt >= 0)
                return false;
            yearAt = k;
        }
    }
    const Positions p = positionsOf(order);
    int monthAt = p.month, dayAt = p.day;
    if (yearAt >= 0 && yearAt != p.year) {
        // The year stands where it is written; month and day keep the
        // order's sequence in the two places left.
        const int first = yearAt == 0 ? 1 : 0;
        const int second = yearAt == 2 ? 1 : 2;
        // For 01/2010/02 under mdy the free places are 0 and 2, and month before day makes it 2
        // January 2010.
        const bool monthFirst = p.month < p.day;
        monthAt = monthFirst ? first : second;
        dayAt = monthFirst ? second : first;
    } else if (yearAt < 0) {
        for (int k = 0; k < 3; ++k) {
            if (parts.at(k).size() > 2)
                return false;
        }
    }
    // Without a four-digit part the order alone places the year: 01/02/10 under ymd is 10 February
    // 2001.
    const int y = yearAt >= 0 ? yearAt : p.year;
    f->year = fullYear(parts.at(y));
    f->month = number(parts.at(monthAt));
    f->day = number(parts.at(dayAt));
    return true;
}

// yyyymmdd, yymmdd or yyyy.
bool readUnseparatedDate(QStringView word, DateTimeFields *f)
{
    // The caller has made sure of digits, so the length picks the form: 201012 is 12 October 2020,
    // not a month of 2010. Five or seven digits are no date.
    switch (word.size()) {
    case 8:
        f->year = number(word.first(4));
        f->month = number(word.sliced(4, 2));
        f->day = number(word.sliced(6, 2));
        return true;
    case 6:
        f->year = fullYear(word.first(2));
        f->month = number(word.sliced(2, 2));
        f->day = number(word.sliced(4, 2));
        return true;
    case 4:
        f->year = number(word);
        f->month = 1;
        f->day = 1;
        return true;
    default:
        return false;
    }
}

// A month name with a day and a year in any of SQL Server's alphabetic
// forms: the four-digit number is the year; without one the day comes
// first and a two-digit year last.
bool readAlphabeticDate(const QList<QStringView> &words, DateTimeFields *f)
{
    int month = 0;
    QList<QStringView> numbers;
    for (const QStringView w : words) {
        if (const int m = monthNamed(w)) {
            // The words may come in any sequence, but a second month name makes the text no date.
            if (month)
                return false;
            month = m;
        } else if (allDigits(w) && w.size() <= 4 && w.size() != 3) {
            numbers << w;
        } else {
            return false;
        }
    }
    if (!month || numbers.isEmpty() || numbers.size() > 2)
        return false;
    f->month = month;
    // A month with a single number is read as its first day, and that number must be a four-digit
    // year: "Jan 2010" is 1 January 2010, "Jan 10" is refused.
    if (numbers.size() == 1) {
        if (numbers.first().size() != 4)
            return false;
        f->year = number(numbers.first());
        f->day = 1;
        return true;
    }
    const bool firstIsYear = numbers.at(0).size() == 4;
    if (firstIsYear && numbers.at(1).size() == 4)
        return false;
    const QStringView year = firstIsYear ? numbers.at(0) : numbers.at(1);
    const QStringView day = firstIsYear ? numbers.at(1) : numbers.at(0);
    if (day.size() > 2)
        return false;
    f->year = fullYear(year);
    f->day = number(day);
    return true;
}

// yyyy-mm-ddThh:mm[:ss[.fraction]][Z]: the same in every date order.
bool readIso(QStringView s, DateTimeFields *f, bool *isIso)
{
    *isIso = s.size() > 11 && s.at(10) == u'T' && s.at(4) == u'-' && s.at(7) == u'-';
    // Returns with f untouched when the marks are absent, so the caller can try the other forms.
    // From here on a failure is final, as *isIso stays true.
    if (!*isIso)
        return false;
    if (!allDigits(s.first(4)) || !allDigits(s.sliced(5, 2)) || !allDigits(s.sliced(8, 2)))
        return false;
    f->year = number(s.first(4));
    f->month = number(s.sliced(5, 2));
    f->day = number(s.sliced(8, 2));
    QStringView time = s.sliced(11);
    // The Z is dropped without any shift: the fields keep the clock time as written.
    if (time.endsWith(u'Z') || time.endsWith(u'z'))
        time.chop(1);
    // The size test comes first because it keeps at(2) in range. The hour must have two digits
    // here, and minutes are required.
    if (time.size() < 5 || time.at(2) != u':' || time.contains(u' '))
        return false;
    return readTime(time, f);
}

bool isTimeWord(QStringView w)
{
    // A colon is enough to claim the word for the time of day; whether it is a real time is left
    // to readTime().
    if (w.contains(u':'))
        return true;
    // 10AM, 8PM
    return w.size() > 2 && isMeridiem(w.last(2)) && allDigits(w.chopped(2));
}

// Judges the day after the form has been accepted: 02/29/2011 under mdy ends as OutOfRange. Fields
// left at their defaults name 1900-01-01 and so pass as Valid.
DateReading checked(const DateTimeFields &f, bool dateGiven = true)
{
    DateReading r;
    r.fields = f;
    r.dateGiven = dateGiven;
    r.status = f.year >= 1 && f.year <= 9999 && QDate::isValid(f.year, f.month, f.day) ? DateReading::Status::Valid
                                                                                        : DateReading::Status::OutOfRange;
    return r;
}

} // namespace

std::optional<DateOrder> dateOrderNamed(QStringView name)
{
    static const std::pair<const char16_t *, DateOrder> orders[] = {
        {u"mdy", DateOrder::Mdy}, {u"dmy", DateOrder::Dmy}, {u"ymd", DateOrder::Ymd},
        {u"ydm", DateOrder::Ydm}, {u"myd", DateOrder::Myd}, {u"dym", DateOrder::Dym}};
    for (const auto &[text, order] : orders) {
        if (name.compare(QStringView(text), Qt::CaseInsensitive) == 0)
            return order;
    }
    return std::nullopt;
}

// The padding gives 23 characters for years 1 to 9999, so that comparing two texts byte by byte
// orders them in time.
QByteArray DateTimeFields::canonical() const
{
    return QByteArray::number(year).rightJustified(4, '0') + '-' + QByteArray::number(month).rightJustified(2, '0') + '-'
           + QByteArray::number(day).rightJustified(2, '0') + ' ' + QByteArray::number(hour).rightJustified(2, '0') + ':'
           + QByteArray::number(minute).rightJustified(2, '0') + ':' + QByteArray::number(second).rightJustified(2, '0')
           + '.' + QByteArray::number(msec).rightJustified(3, '0');
}

QDateTime DateTimeFields::utc() const
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

// 1900-01-02 gives 1 and 1899-12-31 gives -1. The fields must name a real day, as an invalid QDate
// has no usable julian day.
qint64 DateTimeFields::daysSince1900() const
{
    return QDate(year, month, day).toJulianDay() - QDate(1900, 1, 1).toJulianDay();
}

DateReading readDateText(QStringView input, DateOrder order)
{
    const QStringView s = input.trimmed();
    DateTimeFields f;
    if (s.isEmpty())
        return checked(f, false);
    bool isIso = false;
    if (readIso(s, &f, &isIso))
        return checked(f);
    // A text with the ISO marks but a bad part is Invalid at once; no other form is tried.
    if (isIso)
        return {};
    QList<QStringView> words;
    for (QStringView w : s.split(u' ', Qt::SkipEmptyParts)) {
        // Commas at the end of a word go, so "Jan 2, 2010" leaves three plain words.
        while (w.endsWith(u','))
            w.chop(1);
        if (!w.isEmpty())
            words << w;
    }
    // The time of day: the words with a colon or AM/PM, and an AM or PM
    // written apart with the number before it.
    QString time;
    QList<QStringView> dateWords;
    for (qsizetype k = 0; k < words.size(); ++k) {
        const QStringView w = words.at(k);
        if (isTimeWord(w)) {
            // A second time of day makes the whole text Invalid.
            if (!time.isEmpty())
                return {};
            time = w.toString();
            // Joins an AM or PM written apart and steps k over it, or it would be taken for a date
            // word.
            if (k + 1 < words.size() && isMeridiem(words.at(k + 1)))
                time += u' ' + words.at(++k).toString();
        } else if (k + 1 < words.size() && isMeridiem(words.at(k + 1)) && allDigits(w) && w.size() <= 2) {
            // The number is an hour only because AM or PM follows it: in "2 Jan 2010 10 PM" the 2
            // stays a date word and the 10 does not.
            if (!time.isEmpty())
                return {};
            time = w.toString() + u' ' + words.at(++k).toString();
        } else {
            dateWords << w;
        }
    }
    // The time and the date fill separate members of f, so reading the time first disturbs
    // nothing.
    if (!time.isEmpty() && !readTime(time, &f))
        return {};
    if (dateWords.isEmpty())
        return checked(f, false);
    bool read = false;
    if (dateWords.size() == 1) {
        const QStringView w = dateWords.first();
        read = allDigits(w) ? readUnseparatedDate(w, &f) : readNumericDate(w, order, &f);
    } else if (dateWords.size() <= 3) {
        // More than three date words leave read false, and the text is Invalid.
        read = readAlphabeticDate(dateWords, &f);
    }
    return read ? checked(f) : DateReading();
}

std::optional<DateTimeFields> fieldsOfDayNumber(double days)
{
    // Years 1 to 9999 lie between these day numbers.
    constexpr double first = -693595.0, last = 2958464.0;
    // Tested before the rounding, since llround() has no defined result for NaN or for a value
    // beyond its range.
    if (!std::isfinite(days) || days < first || days >= last)
        return std::nullopt;
    const qint64 ms = std::llround(days * 86400000.0);
    // Rounds down, as integer division alone would go towards zero: -0.25 days is -21600000 ms,
    // which gives day -1 and 64800000 ms, 18:00 on 1899-12-31.
    const qint64 day = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    const int msOfDay = int(ms - day * 86400000);
    const QDate date = QDate(1900, 1, 1).addDays(day);
    // Still needed after the range test: a number just below the upper bound can round up to the
    // first millisecond of year 10000.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return std::nullopt;
    DateTimeFields f;
    f.year = date.year();
    f.month = date.month();
    f.day = date.day();
    f.hour = msOfDay / 3600000;
    f.minute = msOfDay / 60000 % 60;
    f.second = msOfDay / 1000 % 60;
    f.msec = msOfDay % 1000;
    return f;
}

} // namespace Server::Internal
