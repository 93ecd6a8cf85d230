// CONVERT and CAST as SQL Server converts: values in range, values out of
// range and type sizes refused with SQL Server's messages, and the date
// texts SQL Server reads, in the session's date order.

#include "serverfixture.h"

#include "platform/core/exception.h"

// Sends small SELECT and CREATE TABLE statements through a session and compares either the value
// or the error message with a fixed text. Most tests are tables of rows: a _data() method lists
// inputs and expected texts, and the method of the same name runs once for each. Values are read
// through text() and refusals through failure(), while dateTexts() accepts both in one column. The
// date order is state of the session, so init() makes a new fixture for every row and no SET
// DATEFORMAT reaches the next one.
class TstConversions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerFixture> f;

    // Returns the message of the database error a statement raises. A statement that succeeds
    // gives "(no error)", so a missing refusal shows up as a plain difference in the comparison.
    // Exceptions of other types are not caught here.
    QString failure(const QString &sql)
    {
        try {
            f->session->execute(sql);
        } catch (const EDatabaseError &e) {
            return e.Message();
        }
        return QStringLiteral("(no error)");
    }

    // Spells a null result as "NULL", which keeps it apart from an empty text; QVariant would turn
    // both into an empty string.
    QString text(const QString &sql)
    {
        const QVariant v = f->scalar(sql);
        return v.isNull() ? QStringLiteral("NULL") : v.toString();
    }

private Q_SLOTS:
    void init() { f = std::make_unique<ServerFixture>(); }
    void cleanup() { f.reset(); }

    void inRange_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        // Numbers lose their fraction without rounding, so 2.9 gives 2 and -2.9 gives -2, not -3.
        // Conversion to numeric and money rounds instead, as the rows further down show.
        QTest::newRow("float to int is cut toward zero") << "convert(int, 2.9)" << "2";
        QTest::newRow("negative float to int") << "convert(int, -2.9)" << "-2";
        QTest::newRow("largest int") << "convert(int, 2147483647)" << "2147483647";
        QTest::newRow("largest tinyint") << "convert(tinyint, 255)" << "255";
        // Blanks around the digits are ignored, and an empty text counts as 0 rather than as an
        // error.
        QTest::newRow("text with blanks to int") << "convert(int, ' 42 ')" << "42";
        QTest::newRow("empty text to int") << "convert(int, '')" << "0";
        // The lowest 64-bit value. Its digits without the sign do not fit a signed 64-bit integer,
        // so a parser that reads the digits first and negates afterwards would fail here.
        QTest::newRow("text to bigint") << "convert(bigint, '-9223372036854775808')" << "-9223372036854775808";
        // Any number other than zero becomes 1. Of the words, TRUE and false are read here
        // whatever their case, and 'maybe' is refused below.
        QTest::newRow("bit of a number") << "convert(bit, 5)" << "1";
        QTest::newRow("bit of TRUE") << "convert(bit, 'TRUE')" << "1";
        QTest::newRow("bit of false") << "convert(bit, 'false')" << "0";
        QTest::newRow("numeric rounds to its scale") << "convert(numeric(5,2), 123.456)" << "123.46";
        QTest::newRow("largest numeric(5,2)") << "convert(numeric(5,2), 999.99)" << "999.99";
        // Half a unit of the scale goes away from zero, as the decimal that
        // was written reads (1.005 is 1.00499999… as a double).
        QTest::newRow("numeric rounds half up") << "convert(numeric(5,2), 1.005)" << "1.01";
        // The double nearest to 0.285 lies slightly below it, so rounding the binary value would
        // give 0.28. The decimal digits have to decide, for a text as well as for a literal.
        QTest::newRow("numeric rounds half up, a text") << "convert(numeric(5,2), '0.285')" << "0.29";
        QTest::newRow("numeric rounds half away from zero") << "convert(numeric(5,2), -1.015)" << "-1.02";
        // 1.0049 rounds to 1.00, and the expected text is "1" because trailing zeros do not appear
        // in the value's text.
        QTest::newRow("numeric below half rounds down") << "convert(numeric(5,2), 1.0049)" << "1";
        QTest::newRow("money rounds half up") << "convert(money, 12.00565)" << "12.0057";
        QTest::newRow("money keeps four decimals") << "convert(money, 1.23456)" << "1.2346";
        // Money accepts commas between the digits of a text: '1,234.5' is read as 1234.5.
        QTest::newRow("money of a text with separators") << "convert(money, '1,234.5')" << "1234.5";
        QTest::newRow("float of an exponent") << "convert(float, '1e3')" << "1000";
        // Day 0 is 1900-01-01, so 1.5 is one day and twelve hours later. Style 121 writes the
        // result as yyyy-mm-dd hh:mi:ss.mmm, which fills varchar(23) exactly.
        QTest::newRow("datetime of a day number") << "convert(varchar(23), convert(datetime, 1.5), 121)"
                                                  << "1900-01-02 12:00:00.000";
        // An empty text is day 0 at midnight, in line with the empty text that converts to the
        // integer 0.
        QTest::newRow("datetime of an empty text") << "convert(varchar(23), convert(datetime, ''), 121)"
                                                   << "1900-01-01 00:00:00.000";
        // A datetime in SQL Server moves in steps of 1/300 second, so 29.999 becomes 30.000 and
        // rounds up to the next minute, while 29.998 becomes 29.997 and rounds down. The two rows
        // pin both sides of that limit.
        QTest::newRow("smalldatetime rounds 29.999 seconds up")
            << "convert(varchar(23), convert(smalldatetime, '2010-01-02 10:30:29.999'), 121)" << "2010-01-02 10:31:00.000";
        QTest::newRow("smalldatetime rounds 29.998 seconds down")
            << "convert(varchar(23), convert(smalldatetime, '2010-01-02 10:30:29.998'), 121)" << "2010-01-02 10:30:00.000";
        QTest::newRow("date drops the time") << "convert(varchar(23), convert(date, '2010-01-02 10:30'), 121)"
                                             << "2010-01-02 00:00:00.000";
        // The first day a datetime can hold; the day before it is among the refused values.
        QTest::newRow("earliest datetime") << "convert(varchar(23), convert(datetime, '1753-01-01'), 121)"
                                           << "1753-01-01 00:00:00.000";
        // The largest sizes that pass, 8000 for varchar and 4000 for nvarchar, together with max,
        // which has no number to check. One more character is refused.
        QTest::newRow("varchar(8000) and nvarchar(4000) are allowed")
            << "convert(varchar(8000), 'a') + convert(nvarchar(4000), 'b') + convert(varchar(max), 'c')" << "abc";
    }

    void inRange()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        QCOMPARE(text(QStringLiteral("select ") + expression), expected);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("message");
        // The message prints the exact value of the double with six decimals. 1e308 has no exact
        // binary form, so nonzero digits follow the leading zeros, and all 309 digits before the
        // point must come out without being cut or rounded.
        QTest::newRow("1e308 to int")
            << "convert(int, 1e308)"
            << "Arithmetic overflow error for type int, value = "
               "1000000000000000010979063629440455417404923096773118463368106829031575854049114915371633289784946888"
               "9906124966972117251561159028374314008832830700919814604603127166450293302718569748969958855904333838"
               "4466165001178426897626212945177628091195786707458122783970171784415105291802893207873272974885715430"
               "223118336.000000"
               ".";
        // The message depends on the type of the literal, not just on its size. 3e9 is a float and
        // its value is printed with six decimals; 3000000000 in the next row is an integer and the
        // message leaves the value out.
        QTest::newRow("float past int") << "convert(int, 3e9)" << "Arithmetic overflow error for type int, value = 3000000000.000000.";
        QTest::newRow("bigint past int") << "convert(int, 3000000000)"
                                         << "Arithmetic overflow error converting expression to data type int.";
        // A tinyint runs from 0 to 255, so 300 and -1 are both outside it. For tinyint and
        // smallint the message carries the offending integer.
        QTest::newRow("300 to tinyint") << "convert(tinyint, 300)"
                                        << "Arithmetic overflow error for data type tinyint, value = 300.";
        QTest::newRow("-1 to tinyint") << "cast(-1 as tinyint)" << "Arithmetic overflow error for data type tinyint, value = -1.";
        QTest::newRow("-40000 to smallint") << "convert(smallint, -40000)"
                                            << "Arithmetic overflow error for data type smallint, value = -40000.";
        // A text that holds a readable but too large number has its own message, which quotes the
        // text. The type is called INT1 for tinyint and int for int, whereas for bigint only a
        // general message without the value appears.
        QTest::newRow("text 300 to tinyint")
            << "convert(tinyint, '300')"
            << "The conversion of the varchar value '300' overflowed an INT1 column. Use a larger integer column.";
        QTest::newRow("text past int") << "convert(int, '3000000000')"
                                       << "The conversion of the varchar value '3000000000' overflowed an int column.";
        QTest::newRow("text past bigint") << "convert(bigint, '99999999999999999999')"
                                          << "Error converting data type varchar to bigint.";
        QTest::newRow("letters to int") << "convert(int, 'S1')"
                                        << "Conversion failed when converting the varchar value 'S1' to data type int.";
        // A text for an integer type may hold no decimal point: '1.5' is refused, although the
        // number 2.9 is accepted and cut.
        QTest::newRow("decimal text to int") << "cast('1.5' as int)"
                                             << "Conversion failed when converting the varchar value '1.5' to data type int.";
        QTest::newRow("letters to bit") << "convert(bit, 'maybe')"
                                        << "Conversion failed when converting the varchar value 'maybe' to data type bit.";
        QTest::newRow("1e308 to money") << "convert(money, 1e308)"
                                        << "Arithmetic overflow error converting expression to data type money.";
        // A smallmoney ends at 214748.3647, so 300000 does not fit, though money would take it.
        QTest::newRow("past smallmoney") << "convert(smallmoney, 300000)"
                                         << "Arithmetic overflow error converting expression to data type smallmoney.";
        QTest::newRow("letters to money") << "convert(money, 'abc')"
                                          << "Cannot convert a char value to money. The char value has incorrect syntax.";
        QTest::newRow("123456.789 to numeric(5,2)") << "convert(numeric(5,2), 123456.789)"
                                                    << "Arithmetic overflow error converting numeric to data type numeric.";
        // The range is checked after rounding: 999.996 becomes 1000.00, which needs six digits
        // where numeric(5,2) has five. A check before rounding would let it through.
        QTest::newRow("rounded past numeric(5,2)") << "convert(numeric(5,2), 999.996)"
                                                   << "Arithmetic overflow error converting numeric to data type numeric.";
        // Three digits without decimals reach 999 at most. The message names int as the source
        // type and says numeric even though the statement wrote decimal.
        QTest::newRow("int past decimal(3,0)") << "convert(decimal(3,0), 1000)"
                                               << "Arithmetic overflow error converting int to data type numeric.";
        QTest::newRow("letters to decimal") << "convert(decimal(5,2), 'x')" << "Error converting data type varchar to numeric.";
        // An exponent in a text is accepted for float, where '1e3' gives 1000, but not for
        // decimal.
        QTest::newRow("exponent to decimal") << "convert(decimal(5,2), '1e2')" << "Error converting data type varchar to numeric.";
        QTest::newRow("letters to float") << "convert(float, 'abc')" << "Error converting data type varchar to float.";
        // Common number parsers read "inf" as infinity, so the word needs a refusal of its own.
        QTest::newRow("inf to float") << "convert(float, 'inf')" << "Error converting data type varchar to float.";
        QTest::newRow("letters to datetime") << "convert(datetime, 'abc')"
                                             << "Conversion failed when converting date and/or time from character string.";
        // A text with the form of a date but no such day is out of range, while one that cannot be
        // read as a date, such as 'abc', fails to convert. The two cases have different messages.
        QTest::newRow("30 February") << "convert(datetime, '2010-02-30')"
                                     << "The conversion of a varchar data type to a datetime data type resulted in an "
                                        "out-of-range value.";
        QTest::newRow("before 1753") << "convert(datetime, '1752-12-31')"
                                     << "The conversion of a varchar data type to a datetime data type resulted in an "
                                        "out-of-range value.";
        // The last day of a smalldatetime is 2079-06-06, one day before the input.
        QTest::newRow("past smalldatetime") << "convert(smalldatetime, '2079-06-07')"
                                            << "The conversion of a varchar data type to a smalldatetime data type resulted "
                                               "in an out-of-range value.";
        // Day 2958463 is 9999-12-31, the last day of a datetime, so 3000000 lies past the end. A
        // number gives the arithmetic overflow message, not the one for texts.
        QTest::newRow("day number past datetime") << "convert(datetime, 3000000)"
                                                  << "Arithmetic overflow error converting expression to data type datetime.";
        QTest::newRow("char(8001)") << "convert(char(8001), 'a')"
                                    << "The size (8001) given to the convert specification 'char' exceeds the maximum "
                                       "allowed for any data type (8000).";
        QTest::newRow("char(2000000000)") << "convert(char(2000000000), 'a')"
                                          << "The size (2000000000) given to the convert specification 'char' exceeds the "
                                             "maximum allowed for any data type (8000).";
        // National types allow half the size of the others, 4000 instead of 8000, since each
        // character takes two bytes.
        QTest::newRow("nchar(1000000000)") << "cast('a' as nchar(1000000000))"
                                           << "The size (1000000000) given to the convert specification 'nchar' exceeds "
                                              "the maximum allowed for any data type (4000).";
        // The size itself exceeds a 32-bit integer, yet the message has to show it in full, so it
        // must not be wrapped or cut while it is read.
        QTest::newRow("size past int") << "convert(varchar(99999999999), 'a')"
                                       << "The size (99999999999) given to the convert specification 'varchar' exceeds "
                                          "the maximum allowed for any data type (8000).";
        // Only the varying types take max; for char it is refused and the message shows the word
        // in place of a number.
        QTest::newRow("char(max)") << "convert(char(max), 'a')"
                                   << "The size (max) given to the convert specification 'char' exceeds the maximum "
                                      "allowed for any data type (8000).";
        QTest::newRow("varchar(0)") << "convert(varchar(0), 'a')" << "Length or precision specification 0 is invalid.";
        QTest::newRow("decimal(39,2)") << "convert(decimal(39,2), 1)"
                                       << "The size (39) given to the convert specification 'decimal' exceeds the maximum "
                                          "allowed for any data type (38).";
        // Precision 5 and scale 6 are each allowed on their own; it is their combination that is
        // refused.
        QTest::newRow("scale past precision") << "convert(decimal(5,6), 1)"
                                              << "The scale must be less than or equal to the precision.";
    }

    void refused()
    {
        QFETCH(QString, expression);
        QFETCH(QString, message);
        QCOMPARE(failure(QStringLiteral("select ") + expression), message);
    }

    // A type size is refused before the statement runs, also where no row
    // would be converted.
    void sizeIsRefusedWithoutRows()
    {
        QCOMPARE(failure(QStringLiteral("select convert(char(9000), name) from sysobjects where 1 = 0")),
                 QStringLiteral("The size (9000) given to the convert specification 'char' exceeds the maximum allowed for "
                                "any data type (8000)."));
    }

    // The same limits as for CONVERT, but in a column definition the message names the column. For
    // a scale that is too large it also gives the allowed range, which ends at the column's
    // precision: 0 to 5 for decimal(5,6).
    void columnSizes_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("message");
        QTest::newRow("char(8001)") << "c char(8001)"
                                    << "The size (8001) given to the column 'c' exceeds the maximum allowed for any data "
                                       "type (8000).";
        QTest::newRow("nvarchar(4001)") << "c nvarchar(4001)"
                                        << "The size (4001) given to the column 'c' exceeds the maximum allowed for any "
                                           "data type (4000).";
        QTest::newRow("scale past precision") << "d decimal(5,6)"
                                              << "The scale (6) for column 'd' must be within the range 0 to 5.";
    }

    void columnSizes()
    {
        QFETCH(QString, definition);
        QFETCH(QString, message);
        QCOMPARE(failure(QStringLiteral("create table t (") + definition + u')'), message);
        // The refusal must leave nothing behind: object_id is null only if table t was not
        // created.
        QVERIFY(f->scalar(QStringLiteral("select object_id('t')")).isNull());
    }

    // Every form SQL Server reads as a date-time, in each date order.
    void dateTexts_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // style 121, or the message
        // The same digits read in two ways: month before day gives 2 January, day before month
        // gives 1 February. A row that expects feb1 for a text with 01 before 02 shows that the
        // date order was applied.
        const QString jan2 = QStringLiteral("2010-01-02 00:00:00.000");
        const QString feb1 = QStringLiteral("2010-02-01 00:00:00.000");
        // Eight digits without separators mean year, month, day under every date order, and so
        // does the form with a T further down.
        QTest::newRow("yyyymmdd") << "mdy" << "20100102" << jan2;
        QTest::newRow("yyyymmdd under dmy") << "dmy" << "20100102" << jan2;
        QTest::newRow("yyyymmdd with a time") << "dmy" << "20100102 10:30" << "2010-01-02 10:30:00.000";
        QTest::newRow("yymmdd") << "mdy" << "100102" << jan2;
        QTest::newRow("ISO 8601 under dmy") << "dmy" << "2010-01-02T10:30:15.250" << "2010-01-02 10:30:15.250";
        QTest::newRow("yyyy-mm-dd under mdy") << "mdy" << "2010-01-02" << jan2;
        QTest::newRow("yyyy-mm-dd under ymd") << "ymd" << "2010-01-02" << jan2;
        // With the year in front, dmy still puts the day before the month, so 2010-01-02 is 1
        // February. The dashes alone do not make the text independent of the date order; the T in
        // the ISO 8601 row does.
        QTest::newRow("yyyy-mm-dd under dmy reads y-d-m") << "dmy" << "2010-01-02" << feb1;
        QTest::newRow("mm/dd/yyyy") << "mdy" << "01/02/2010" << jan2;
        QTest::newRow("dd/mm/yyyy") << "dmy" << "01/02/2010" << feb1;
        QTest::newRow("dd.mm.yyyy") << "dmy" << "02.01.2010" << jan2;
        QTest::newRow("yyyy/mm/dd") << "mdy" << "2010/01/02" << jan2;
        // With two-digit years the position alone tells which part is the year. All of these rows
        // mean the same day, so each order has to pick the parts from different places.
        QTest::newRow("two-digit year, mdy") << "mdy" << "01/02/10" << jan2;
        QTest::newRow("two-digit year, ymd") << "ymd" << "10/01/02" << jan2;
        QTest::newRow("two-digit year, ydm") << "ydm" << "10/02/01" << jan2;
        QTest::newRow("two-digit year, myd") << "myd" << "01/10/02" << jan2;
        QTest::newRow("two-digit year, dym") << "dym" << "02/10/01" << jan2;
        // The century turns between 49 and 50: up to 49 a year belongs to 2000, from 50 on to
        // 1900.
        QTest::newRow("year 49 is 2049") << "mdy" << "01/02/49" << "2049-01-02 00:00:00.000";
        QTest::newRow("year 50 is 1950") << "mdy" << "01/02/50" << "1950-01-02 00:00:00.000";
        // A month written as a name needs no date order to be recognised, so the day and the year
        // may stand before or after it.
        QTest::newRow("month name first") << "dmy" << "Jan 2 2010" << jan2;
        QTest::newRow("day first, full month name") << "mdy" << "2 January, 2010" << jan2;
        QTest::newRow("year first with month name") << "mdy" << "2010 Jan 2" << jan2;
        QTest::newRow("style 100 as the server writes it") << "mdy" << "Jan  2 2010 10:30PM" << "2010-01-02 22:30:00.000";
        // 12 AM is hour 0, so 12:15 AM becomes 00:15; adding nothing for AM would leave it at
        // 12:15.
        QTest::newRow("12 AM is midnight") << "mdy" << "2010-01-02 12:15 AM" << "2010-01-02 00:15:00.000";
        QTest::newRow("hour with PM alone") << "mdy" << "2010-01-02 3PM" << "2010-01-02 15:00:00.000";
        // After a period the digits are a fraction of a second, so .1 is 100 milliseconds. After a
        // colon they are a count of milliseconds, so :1 is 1 millisecond.
        QTest::newRow("tenths after a period") << "mdy" << "2010-01-02 10:30:20.1" << "2010-01-02 10:30:20.100";
        QTest::newRow("milliseconds after a colon") << "mdy" << "2010-01-02 10:30:20:1" << "2010-01-02 10:30:20.001";
        // Without a date the day is 1900-01-01, the same day 0 that an empty text gives.
        QTest::newRow("time alone") << "mdy" << "10:30" << "1900-01-01 10:30:00.000";
        // Under mdy the text is well formed but month 13 does not exist, so it is out of range;
        // under dmy the same text is 13 January.
        QTest::newRow("13 is no month under mdy")
            << "mdy" << "13/01/2010"
            << "The conversion of a varchar data type to a datetime data type resulted in an out-of-range value.";
        QTest::newRow("13 is a day under dmy") << "dmy" << "13/01/2010" << "2010-01-13 00:00:00.000";
        // An hour that does not exist makes the whole text unreadable, unlike a month or day that
        // does not exist, which is reported as out of range. An hour above 12 together with PM is
        // treated the same way.
        QTest::newRow("hour 25") << "mdy" << "2010-01-02 25:00"
                                 << "Conversion failed when converting date and/or time from character string.";
        QTest::newRow("13 PM") << "mdy" << "2010-01-02 13:00 PM"
                               << "Conversion failed when converting date and/or time from character string.";
        QTest::newRow("separators mixed") << "mdy" << "01/02-2010"
                                          << "Conversion failed when converting date and/or time from character string.";
        // Two numbers of four digits leave no single year, so the text cannot be read at all.
        QTest::newRow("two years") << "mdy" << "2010/01/2011"
                                   << "Conversion failed when converting date and/or time from character string.";
    }

    void dateTexts()
    {
        QFETCH(QString, order);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        f->session->execute(QStringLiteral("set dateformat ") + order);
        // The text goes in as a parameter, so it is converted when the statement runs and not
        // while its SQL is translated. Literals are covered by the next test.
        const QString sql = QStringLiteral("select convert(varchar(23), convert(datetime, ?), 121)");
        QString got;
        // An error message takes the place of the value, so rows that succeed and rows that are
        // refused share one expected column.
        try {
            const BatchResult r = f->session->execute(sql, {input});
            got = r.resultSets.last().value(0, 0).toString();
        } catch (const EDatabaseError &e) {
            got = e.Message();
        }
        QCOMPARE(got, expected);
    }

    // A statement translated under one date order is translated again
    // under another: the same text reads its literal anew.
    void dateOrderChangesLiteralsOfKnownStatements()
    {
        const QString sql = QStringLiteral("select convert(varchar(10), convert(datetime, '01/02/2010'), 121)");
        // No SET DATEFORMAT has run yet, and the new session reads month before day, so the
        // literal is 2 January. The ten characters of varchar(10) keep just the date part of style
        // 121.
        QCOMPARE(text(sql), QStringLiteral("2010-01-02"));
        f->session->execute(QStringLiteral("set dateformat dmy"));
        // The SQL text is the same to the letter, so a translation found by text alone would still
        // say 2 January here.
        QCOMPARE(text(sql), QStringLiteral("2010-02-01"));
    }

    void unknownDateOrderIsRefused()
    {
        // The message quotes the word as it was written in the statement.
        QCOMPARE(failure(QStringLiteral("set dateformat xyz")), QStringLiteral("SET DATEFORMAT date order 'xyz' is invalid."));
    }
};

QTEST_GUILESS_MAIN(TstConversions)
#include "tst_conversions.moc"
