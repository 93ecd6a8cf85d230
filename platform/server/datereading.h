#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace Server::Internal {

// The order of month, day and year that SET DATEFORMAT gives a session:
// how a numeric date such as 01/02/10 is read.
enum class DateOrder { Mdy, Dmy, Ymd, Ydm, Myd, Dym };

// The order named by SET DATEFORMAT's word (mdy, dmy, ...), any letter case.
std::optional<DateOrder> dateOrderNamed(QStringView name);

// The fields of a date and time of day, as a text names them.
struct DateTimeFields
{
    int year = 1900;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;

    // yyyy-MM-dd hh:mm:ss.zzz, without a time zone.
    QByteArray canonical() const;
    // The same instant as a QDateTime in UTC: formats without a zone's gaps.
    QDateTime utc() const;
    // Days since 1900-01-01 (negative before it) and milliseconds of the day.
    qint64 daysSince1900() const;
    int msecOfDay() const { return ((hour * 60 + minute) * 60 + second) * 1000 + msec; }
};

// What a text reads as when SQL Server converts it to a date-time.
struct DateReading
{
    enum class Status {
        Valid,
        Invalid,    // not a date or time: Msg 241
        OutOfRange, // a date form naming a day that does not exist: Msg 242
    };
    Status status = Status::Invalid;
    DateTimeFields fields;
    bool dateGiven = false; // the text names a date (not a time of day alone, not empty)
};

// Reads a text as SQL Server reads a character string converted to a
// date-time: the neutral forms yyyymmdd, yymmdd and yyyy (each with or
// without a time of day) and ISO 8601 with a T; numeric dates with '/', '-'
// or '.' read in the session's date order (a four-digit year stands where
// it is written, the month and day keep the order's sequence, so that
// 2010-01-02 under dmy is the 1st of February, as on SQL Server); English
// month names (Jan 2 2010, 2 January 2010, 2010 Jan 2); a time of day alone
// (on 1900-01-01); and an empty text (1900-01-01 00:00). A time of day is
// hh[:mm[:ss[.fraction|:milliseconds]]] with AM or PM, or hh:mm[...] in 24
// hours. Two-digit years below 50 are 20xx, the others 19xx.
DateReading readDateText(QStringView text, DateOrder order);

// The days-since-1900 count of a date-time number (SQL Server's int and
// float to datetime) as fields; nullopt when outside years 1 to 9999.
std::optional<DateTimeFields> fieldsOfDayNumber(double days);

} // namespace Server::Internal
