// What a typed column stores: every way a value reaches a column (a
// literal, a parameter, INSERT ... SELECT, UPDATE) converts it as SQL Server
// does or refuses it with SQL Server's message; date texts are stored in
// the one stored form; and a file that an earlier server wrote with dates
// as numbers is read as dates.

#include "serverfixture.h"

#include "platform/core/exception.h"

#include <QDir>

#include <sqlite3.h>

namespace {

// Writes values into a table with a column per type and checks either the refusal message or what
// lies in the file afterwards. Most cases are data rows that addWays multiplies by four ways of
// writing, so refused and stored see the same value as a literal, a parameter, a select list and
// an update. write turns a failure into its message, and the helper stored then reads row 1
// through executeNative, past the T-SQL layer. The other tests run whole statements. All columns
// but id are nullable, so a row can hold just id and the column under test.
const QString kTable = QStringLiteral(
    "create table typed (id int not null primary key, t tinyint null, s smallint null, i int null, b bigint null, "
    "f float null, m money null, n numeric(5,2) null, bt bit null, d datetime null, sd smalldatetime null, "
    "c varchar(3) null)");

// The ways a value reaches column `column` of row 1.
enum class Way { Literal, Parameter, Select, Update };

// The literal goes into the SQL as written, quotes included: Select with column i and '42' gives
// "insert into typed (id, i) select 1, '42'". Parameter ignores the literal and leaves two
// markers, which write binds to 1 and the value. Update expects row 1 to exist already.
QString statementOf(Way way, const QString &column, const QString &literal)
{
    // There is no default branch, so a compiler that checks enum switches can point out a new way
    // that has no statement here.
    switch (way) {
    case Way::Literal: return QStringLiteral("insert into typed (id, %1) values (1, %2)").arg(column, literal);
    case Way::Parameter: return QStringLiteral("insert into typed (id, %1) values (?, ?)").arg(column);
    case Way::Select: return QStringLiteral("insert into typed (id, %1) select 1, %2").arg(column, literal);
    case Way::Update: return QStringLiteral("update typed set %1 = %2 where id = 1").arg(column, literal);
    }
    // The four ways all return above; this covers an int cast to Way that matches none of them.
    return {};
}

// The value of a literal as a parameter: a text or a number.
QVariant parameterOf(const QString &literal)
{
    // A parameter carries the value, not its SQL spelling: the outer quotes go and doubled quotes
    // become one. 'S1' becomes S1, and '' becomes an empty text, which the case "empty text in
    // int" needs.
    if (literal.startsWith(u'\''))
        return literal.mid(1, literal.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    bool isInt = false;
    const qlonglong n = literal.toLongLong(&isInt);
    return isInt ? QVariant(n) : QVariant(literal.toDouble());
}

// Adds four rows for one case, named for instance "300 in tinyint, update". The values are
// streamed in the order way, column, literal, expected, so a _data function that calls this must
// declare its four columns in that order and with those types.
void addWays(const char *name, const QString &column, const QString &literal, const QString &expected)
{
    const std::pair<const char *, Way> ways[] = {
        {"literal", Way::Literal}, {"parameter", Way::Parameter}, {"select", Way::Select}, {"update", Way::Update}};
    // The way travels as an int to match the declared column; the tests cast it back with
    // Way(way).
    for (const auto &[wayName, way] : ways)
        QTest::addRow("%s, %s", name, wayName) << int(way) << column << literal << expected;
}

} // namespace

// Qt Test runs the private slots, pairs a test with the slot of the same name plus _data, and
// calls init and cleanup around each data row, not once per test. That is why the cases can all
// write id 1. The helpers stand outside the slots section; stored(column) is an overload of the
// slot stored().
class TstStoredValues : public QObject
{
    Q_OBJECT

private:
    // Owns the session and the directory of the database files. earlierFilesReadAsDates replaces
    // the session inside it while the directory stays.
    std::unique_ptr<ServerFixture> f;

    // Runs one way of writing; the message of its failure, or empty.
    QString write(Way way, const QString &column, const QString &literal)
    {
        // An update needs a row to change. It is inserted with id alone, so the column starts as
        // null. The statement stands outside the try, so that its own failure is not returned as
        // the message under test.
        if (way == Way::Update)
            f->session->execute(QStringLiteral("insert into typed (id) values (1)"));
        const QString sql = statementOf(way, column, literal);
        try {
            if (way == Way::Parameter)
                f->session->execute(sql, {1, parameterOf(literal)});
            else
                f->session->execute(sql);
        } catch (const EDatabaseError &e) {
            return e.Message();
        }
        // An empty message means success; the test stored() compares against exactly this.
        return {};
    }

    // SQLite's own type and text of the stored value: what a later reader gets.
    QString stored(const QString &column)
    {
        // ifnull is needed because joining a null with || makes the whole text null. A null column
        // therefore reads as "null " with a trailing blank, and an int of 42 as "integer 42".
        const BatchResult r = f->session->executeNative(
            QStringLiteral("SELECT typeof(%1) || ' ' || ifnull(%1, '') FROM typed WHERE id = 1").arg(column));
        // "no row" keeps an insert that never happened apart from a row whose column is null.
        return r.resultSets.first().rowCount() ? r.resultSets.first().value(0, 0).toString() : QStringLiteral("no row");
    }

private Q_SLOTS:
    void init() { f = std::make_unique<ServerFixture>(kTable); }
    void cleanup() { f.reset(); }

    void refused_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("message");
        // The message depends on the form of the value as well as on the column, so numbers and
        // texts have separate cases.
        addWays("letters in int", "i", "'S1'", "Conversion failed when converting the varchar value 'S1' to data type int.");
        addWays("300 in tinyint", "t", "300", "Arithmetic overflow error for data type tinyint, value = 300.");
        // The same 300 as in the case before, but as a text: it fails while the text is converted,
        // with another message that names INT1 and not tinyint.
        addWays("text 300 in tinyint", "t", "'300'",
                "The conversion of the varchar value '300' overflowed an INT1 column. Use a larger integer column.");
        addWays("40000 in smallint", "s", "40000", "Arithmetic overflow error for data type smallint, value = 40000.");
        // int ends at 2147483647. Unlike the tinyint and smallint messages, this one does not name
        // the value.
        addWays("past int", "i", "3000000000", "Arithmetic overflow error converting expression to data type int.");
        addWays("text past int", "i", "'3000000000'",
                "The conversion of the varchar value '3000000000' overflowed an int column.");
        // Twenty digits, past the bigint limit of 9223372036854775807. It is quoted, so the
        // parameter way sends it as a text and never tries to fit it into a qlonglong.
        addWays("text past bigint", "b", "'99999999999999999999'", "Error converting data type varchar to bigint.");
        addWays("letters in float", "f", "'x'", "Error converting data type varchar to float.");
        addWays("1e308 in money", "m", "1e308", "Arithmetic overflow error converting expression to data type money.");
        // numeric(5,2) keeps two of its five digits for the fraction, so 999.99 is the largest
        // value; 123456.789 has six digits before the point.
        addWays("past numeric(5,2)", "n", "123456.789", "Arithmetic overflow error converting numeric to data type numeric.");
        addWays("letters in bit", "bt", "'maybe'",
                "Conversion failed when converting the varchar value 'maybe' to data type bit.");
        addWays("letters in datetime", "d", "'abc'",
                "Conversion failed when converting date and/or time from character string.");
        // The eight digits do read as yyyymmdd, so the failure is one of range, month 13, and not
        // the syntax error that 'abc' gives.
        addWays("month 13 in datetime", "d", "'20101301'",
                "The conversion of a varchar data type to a datetime data type resulted in an out-of-range value.");
        // datetime begins at 1753-01-01, so a well-formed date of 1600 is out of range.
        addWays("1600 in datetime", "d", "'1600-01-01'",
                "The conversion of a varchar data type to a datetime data type resulted in an out-of-range value.");
        // smalldatetime ends on 2079-06-06; a datetime column could hold this date.
        addWays("2080 in smalldatetime", "sd", "'2080-01-01'",
                "The conversion of a varchar data type to a smalldatetime data type resulted in an out-of-range value.");
        addWays("too long for varchar(3)", "c", "'abcd'", "String or binary data would be truncated.");
    }

    // QCOMPARE leaves the test when it fails, so the state of the row is checked only once the
    // message was right. For an update the expected text is "null ", the column as write's own
    // insert left it.
    void refused()
    {
        QFETCH(int, way);
        QFETCH(QString, column);
        QFETCH(QString, literal);
        QFETCH(QString, message);
        QCOMPARE(write(Way(way), column, literal), message);
        // Nothing was written: no row, or the row as it was.
        QCOMPARE(stored(column), Way(way) == Way::Update ? QStringLiteral("null ") : QStringLiteral("no row"));
    }

    void stored_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("expected"); // SQLite's type and text of the stored value
        // The six datetime spellings from here on must all end in one fixed-width text. With that,
        // comparing and sorting the texts gives the order in time.
        addWays("yyyymmdd", "d", "'20100102'", "text 2010-01-02 00:00:00.000");
        addWays("yyyymmdd with a time", "d", "'20100102 10:30'", "text 2010-01-02 10:30:00.000");
        addWays("ISO 8601", "d", "'2010-01-02T10:30:00'", "text 2010-01-02 10:30:00.000");
        addWays("date without zeros", "d", "'2010-1-2'", "text 2010-01-02 00:00:00.000");
        // Read month first by default, so this is 2 January; dateOrderOfTheSession covers the
        // other order.
        addWays("mm/dd/yyyy", "d", "'01/02/2010'", "text 2010-01-02 00:00:00.000");
        addWays("month name", "d", "'Jan 2 2010'", "text 2010-01-02 00:00:00.000");
        // smalldatetime rounds to the nearest minute: 45 seconds carry 10:30 to 10:31. The stored
        // text still has seconds and milliseconds, both zero.
        addWays("smalldatetime to the minute", "sd", "'2010-01-02 10:30:45'", "text 2010-01-02 10:31:00.000");
        addWays("text in int", "i", "'42'", "integer 42");
        addWays("float in int is cut", "i", "2.9", "integer 2");
        addWays("empty text in int", "i", "''", "integer 0");
        addWays("largest tinyint", "t", "255", "integer 255");
        addWays("numeric rounded", "n", "123.456", "real 123.46");
        // The double nearest to 1.005 lies slightly below it, so rounding the binary value would
        // give 1.00. Getting 1.01 means rounding the decimal digits, and the quoted case after
        // this one must agree.
        addWays("numeric rounded half up", "n", "1.005", "real 1.01");
        addWays("numeric rounded half up, a text", "n", "'1.005'", "real 1.01");
        // money keeps four decimals: the 5 in the fifth place lifts 12.0056 to 12.0057.
        addWays("money rounded half up", "m", "'12.00565'", "real 12.0057");
        addWays("money with separators", "m", "'1,234.5'", "real 1234.5");
        addWays("bit of true", "bt", "'true'", "integer 1");
        // A number other than zero becomes 1 on its way through the server. Written natively, 2 is
        // refused instead, as checksRefuseWritesAroundTheServer shows.
        addWays("bit of 5", "bt", "5", "integer 1");
        addWays("float of an exponent", "f", "'1e3'", "real 1000.0");
    }

    void stored()
    {
        QFETCH(int, way);
        QFETCH(QString, column);
        QFETCH(QString, literal);
        QFETCH(QString, expected);
        // A refusal shows up here with its message, before the stored value is looked at.
        QCOMPARE(write(Way(way), column, literal), QString());
        QCOMPARE(stored(column), expected);
    }

    // Under SET DATEFORMAT dmy a numeric date is read day first, also
    // where it is stored and where it is compared.
    void dateOrderOfTheSession()
    {
        // The setting belongs to the session, which cleanup discards, so later tests read month
        // first again.
        f->session->execute(QStringLiteral("set dateformat dmy"));
        f->session->execute(QStringLiteral("insert into typed (id, d) values (1, '02/01/2010')"));
        // Under dmy even a text that begins with the year is read day before month: 2010-03-01 is
        // 3 January, as the last check of this test spells out.
        f->session->execute(QStringLiteral("insert into typed (id, d) values (?, ?)"), {2, QStringLiteral("2010-03-01")});
        QCOMPARE(stored(QStringLiteral("d")), QStringLiteral("text 2010-01-02 00:00:00.000"));
        QCOMPARE(f->rows(QStringLiteral("select id from typed where d = '02/01/2010'")), QStringList{"1"});
        // Finds row 2 only if the comparison reads the text with the same day order as the insert
        // did.
        QCOMPARE(f->rows(QStringLiteral("select id from typed where d = '2010-03-01'")), QStringList{"2"});
        QCOMPARE(f->rows(QStringLiteral("select convert(varchar(10), d, 121) from typed where id = 2")),
                 QStringList{"2010-01-03"});
    }

    // A varchar column keeps the text it is given, also one that reads as
    // a date; set c = '...' assigns, it compares nothing.
    void textColumnsKeepDateTexts()
    {
        f->session->execute(QStringLiteral("create table codes (k int not null primary key, c varchar(30) null, "
                                           "d datetime null)"));
        // c gets a text that is already in the stored date form and d gets yyyymmdd: the first
        // must stay as it is, the second must be converted.
        f->session->execute(QStringLiteral("insert into codes values (1, '2010-01-02 00:00:00.000', '20100102')"));
        f->session->execute(QStringLiteral("update codes set c = '20100103' where k = 1"));
        QCOMPARE(f->rows(QStringLiteral("select c, convert(varchar(23), d, 121) from codes")),
                 QStringList{"20100103|2010-01-02 00:00:00.000"});
        // Two texts of the same shape, treated by the column each is compared with: the one for c
        // stays a text, the one for d is brought to the stored form before it can match.
        QCOMPARE(f->rows(QStringLiteral("select k from codes where c = '20100103' and d = '20100102'")), QStringList{"1"});
    }

    // INSERT without a column list, with several rows, without INTO, after
    // WITH, and from a query that selects every column; UPDATE after WITH.
    void insertForms()
    {
        // Without a column list the values follow the order in kTable, so the tenth and eleventh
        // go to d and sd and need the date conversion.
        f->session->execute(QStringLiteral(
            "insert into typed values (1, 1, 2, 3, 4, 5, 6, 7, 1, '20100102', '20100102', 'abc'), "
            "(2, 1, 2, 3, 4, 5, 6, 7, 0, '20100103', null, null)"));
        // Two statements in one batch with nothing between them: the second starts where the first
        // one's value list ends.
        f->session->execute(QStringLiteral("insert typed (id, d) values (3, '20100104') "
                                           "insert typed (id, d) select 4, '20100105'"));
        QCOMPARE(f->rows(QStringLiteral("select convert(varchar(10), d, 121) from typed where id > 2 order by id")),
                 (QStringList{"2010-01-04", "2010-01-05"}));
        // d leaves the WITH query as a plain text, so the conversion has to happen at the insert.
        f->session->execute(QStringLiteral("with x as (select 5 as id, '20100106' as d) insert into typed (id, d) "
                                           "select id, d from x"));
        f->session->execute(QStringLiteral("with x as (select 6 as id) insert into typed (id, d) values (6, '20100107')"));
        // x holds 7, so id - 1 picks row 6, which moves from 7 to 8 January. This is why the list
        // below has no 2010-01-07.
        f->session->execute(QStringLiteral("with x as (select 7 as id) update typed set d = '20100108' "
                                           "where id in (select id - 1 from x)"));
        QCOMPARE(f->rows(QStringLiteral("select convert(varchar(10), d, 121) from typed where id > 2 order by id")),
                 (QStringList{"2010-01-04", "2010-01-05", "2010-01-06", "2010-01-08"}));
        f->session->execute(QStringLiteral("delete from typed where id > 2"));
        f->session->execute(QStringLiteral("create table copy (id int not null primary key, d datetime null)"));
        // Style 112 gives texts such as 20100102, and neither side names its columns, so the date
        // column has to be found by position.
        f->session->execute(QStringLiteral("insert into copy select id, convert(varchar(8), d, 112) from typed"));
        QCOMPARE(f->rows(QStringLiteral("select convert(varchar(23), d, 121) from copy order by id")),
                 (QStringList{"2010-01-02 00:00:00.000", "2010-01-03 00:00:00.000"}));
        // Asks SQLite itself for the type, since the formatted dates above do not show whether the
        // file holds texts or numbers.
        QCOMPARE(f->session->executeNative(QStringLiteral("SELECT count(*) FROM copy WHERE typeof(d) = 'text'"))
                     .resultSets.first().value(0, 0).toInt(),
                 2);
    }

    void selectListOfTheWrongLength()
    {
        // QFAIL returns from the test, so an accepted statement cannot pass as a success.
        try {
            f->session->execute(QStringLiteral("insert into typed (id, d) select 1"));
            QFAIL("no error");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("The select list for the INSERT statement contains fewer items than the "
                                                 "insert list. The number of SELECT values must match the number of "
                                                 "INSERT columns."));
        }
    }

    // Written around the server (SQLite's own tools with the server's
    // functions), a typed column still refuses what its type cannot hold.
    void checksRefuseWritesAroundTheServer_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // executeNative converts nothing, so what refuses these rows is the table's own checks.
        QTest::newRow("letters in int") << "INSERT INTO typed (id, i) VALUES (1, 'S1')"
                                        << "Conversion failed when converting the varchar value 'S1' to data type int.";
        QTest::newRow("300 in tinyint") << "INSERT INTO typed (id, t) VALUES (1, 300)"
                                        << "Arithmetic overflow error for data type tinyint, value = 300.";
        // Through the server a fraction is cut, 2.9 to 2. Here nothing cuts it first, so the check
        // must refuse it.
        QTest::newRow("a fraction in int") << "INSERT INTO typed (id, i) VALUES (1, 1.5)"
                                           << "Conversion failed when converting the float value '1.5' to data type int.";
        QTest::newRow("2 in bit") << "INSERT INTO typed (id, bt) VALUES (1, 2)"
                                  << "Conversion failed when converting the int value '2' to data type bit.";
        QTest::newRow("yyyymmdd as a number") << "INSERT INTO typed (id, d) VALUES (1, '20100102')"
                                              << "Conversion failed when converting date and/or time from character string.";
        // A valid date, but without the time part of the stored form. Accepting it would leave two
        // spellings of one moment that do not compare equal as texts.
        QTest::newRow("a date of another form") << "INSERT INTO typed (id, d) VALUES (1, '2010-01-02')"
                                                << "Conversion failed when converting date and/or time from character string.";
        // 1000 needs four digits before the point, and numeric(5,2) has three.
        QTest::newRow("past numeric(5,2)") << "INSERT INTO typed (id, n) VALUES (1, 1000)"
                                           << "Arithmetic overflow error converting int to data type numeric.";
    }

    void checksRefuseWritesAroundTheServer()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        try {
            f->session->executeNative(sql);
            QFAIL("no error");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), message);
        }
        // id can not be null, so it shows plainly whether a row was added.
        QCOMPARE(stored(QStringLiteral("id")), QStringLiteral("no row"));
    }

    // A file that an earlier server wrote, with date-times as numbers and
    // in other texts and a letter code in an int column, opens; its dates
    // read as dates (styles, year(), comparisons) without capturing a
    // change; a value whose rewrite would duplicate a key stays as it was.
    void earlierFilesReadAsDates()
    {
        f->session->execute(QStringLiteral("create table old (k datetime not null primary key, i int null)"));
        // Sets up change capture on the table, so that a rewrite of its rows at opening could
        // leave entries in sys_change; the last check needs that possibility.
        f->session->execute(QStringLiteral("exec cp_create_trigger 'old', 'k', ' a.k=b.k', "
                                           "' '' 1=1 and k=''''''+convert(varchar(23),m.k,121)+'''''''' '"));
        f->session->executeNative(QStringLiteral("PRAGMA ignore_check_constraints = 1"));
        // The fourth row is the number 20100105 and the fifth the stored text of the same day:
        // rewriting the fourth would repeat the fifth's key. The last row puts letters in the int
        // column.
        for (const char *row : {"20100101, 1", "'2009-06-30', 2", "'20100102 10:30', 3", "20100105, 4",
                                "'2010-01-05 00:00:00.000', 5", "'2011-01-01 00:00:00.000', 'S1'"})
            f->session->executeNative(QStringLiteral("INSERT INTO old VALUES (%1)").arg(QLatin1String(row)));
        // Emptied after the inserts, so that the count at the end covers only what opening the
        // file adds.
        f->session->executeNative(QStringLiteral("DELETE FROM sys_change"));
        // Takes away the mark that newFilesAreMarked checks, so the file counts as one from an
        // earlier server.
        f->session->executeNative(QStringLiteral("PRAGMA application_id = 0"));
        // Closed before the new session is built; a plain assignment would open the second while
        // the first still holds the file.
        f->session.reset();
        f->session = std::make_unique<Server::Session>(f->dir.path(), QStringLiteral("zndata"));
        // The row with i = 4 is missing: its key is still a number, and SQLite orders numbers
        // before texts, so it is not >= a date text. The letter code S1 comes back unchanged.
        QCOMPARE(f->rows(QStringLiteral("select convert(varchar(23), k, 121), year(k), i from old "
                                        "where k >= '2009-01-01' order by k")),
                 (QStringList{"2009-06-30 00:00:00.000|2009|2", "2010-01-01 00:00:00.000|2010|1",
                              "2010-01-02 10:30:00.000|2010|3", "2010-01-05 00:00:00.000|2010|5",
                              "2011-01-01 00:00:00.000|2011|S1"}));
        // The row that kept its number is still there and can be found by that number.
        QCOMPARE(f->rows(QStringLiteral("select i from old where k = 20100105")), QStringList{"4"});
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from sys_change")).toInt(), 0);
    }

    // A file the server creates holds date-times in the stored form from
    // the start: it carries the mark, and no connection rewrites it.
    void newFilesAreMarked()
    {
        // SQLite keeps application_id in the header of the file, so the mark outlasts the
        // connection that set it.
        const BatchResult r = f->session->executeNative(QStringLiteral("PRAGMA application_id"));
        QCOMPARE(r.resultSets.first().value(0, 0).toInt(), 0x48514454);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file is included
// after it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TstStoredValues)
#include "tst_storedvalues.moc"
