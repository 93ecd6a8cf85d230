// The change rows of the capture triggers: each case writes one row of a
// table with every kind of key column and compares the key condition the
// trigger records with the condition written out by hand and with the same
// key expression evaluated by a plain select.

#include "serverfixture.h"

namespace {

// The key expression the copy window sends for the table's keys (as the
// text of the literal it passes).
QString keyExpression()
{
    // The result is a complete SQL literal: the outer quotes delimit it and each quote inside is
    // doubled. Read as an expression, the code part is 'code='''+replace(m.code,'''','''''')+'''',
    // which doubles the quotes of the value and wraps it in quotes. The date appears twice, once
    // in style 121 and once in style 126. Every column is prefixed with m, so whoever evaluates
    // the text must provide that alias.
    return QStringLiteral(
        "' '' 1=1 ''+'' and ''+ ''id=''+convert(varchar(40),m.id)"
        "+'' and ''+ ''small=''+convert(varchar(3),m.small)"
        "+'' and ''+ ''code=''''''+replace(m.code,'''''''','''''''''''')+''''''''"
        "+'' and ''+ ''name=''''''+replace(m.name,'''''''','''''''''''')+''''''''"
        "+'' and ''+ ''fixed=''''''+replace(m.fixed,'''''''','''''''''''')+''''''''"
        "+'' and ''+ ''d=''''''+convert(varchar(23),m.d,121)+''''''''"
        "+'' and ''+ ''iso=''''''+convert(varchar(23),m.d,126)+'''''''' '");
}

// Every key column but id allows NULL, so the cases can blank one part at a time. The column qty
// is left out of the key, which lets a case update a row without touching its key.
const QString kTable = QStringLiteral(
    "create table cap (id bigint not null, small int null, code varchar(20) null, name nvarchar(20) null, "
    "fixed char(6) null, d datetime null, qty int null)");

// d in style 121, iso the same date-time in style 126.
QString condition(const QString &id, const QString &small, const QString &code, const QString &name,
                  const QString &fixed, const QString &d, const QString &iso)
{
    // The two spaces after 1=1 are real: one ends ' 1=1 ' and the other begins ' and '. Arguments
    // are inserted as they are, so a caller passes texts with their quotes already doubled, as
    // O''Neil for O'Neil.
    return QStringLiteral(" 1=1  and id=%1 and small=%2 and code='%3' and name='%4' and fixed='%5' and d='%6' and iso='%7'")
        .arg(id, small, code, name, fixed, d, iso);
}

} // namespace

class TstCaptureRows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerFixture> f;

    QVariantList row(int id, const QVariant &small, const QVariant &code, const QVariant &name, const QVariant &fixed,
                     const QVariant &d)
    {
        // The order must match the column list of the insert in keyCondition(), which binds these
        // values by position.
        return {id, small, code, name, fixed, d};
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<ServerFixture>(kTable);
        // The key expression is appended without further quoting because keyExpression() already
        // brings its outer quotes.
        f->session->execute(QStringLiteral("exec cp_create_trigger 'cap', 'id', ' a.id=b.id', ") + keyExpression());
    }

    void cleanup() { f.reset(); }

    void keyCondition_data()
    {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QVariant>("expected"); // null: no condition (a NULL key part)
        const QString d = QStringLiteral("2024-02-29 23:59:58.123");
        const QString iso = QStringLiteral("2024-02-29T23:59:58.123");
        QTest::newRow("plain values") << row(1, 12, "A1", QStringLiteral("名称"), "ab", d)
                                      << QVariant(condition("1", "12", "A1", "名称", "ab", d, iso));
        QTest::newRow("quotes doubled") << row(2, 0, "O'Neil", QStringLiteral("店'铺''"), "'", d)
                                        << QVariant(condition("2", "0", "O''Neil", "店''铺''''", "''", d, iso));
        QTest::newRow("negative and too long for varchar(3)")
            << row(-3, 1234, "x", "y", "z", d) << QVariant(condition("-3", "*", "x", "y", "z", d, iso));
        QTest::newRow("three digits fit varchar(3)")
            << row(4, -12, "x", "y", "z", d) << QVariant(condition("4", "-12", "x", "y", "z", d, iso));
        QTest::newRow("date given without milliseconds")
            << row(5, 1, "x", "y", "z", QStringLiteral("2024-1-2 3:04:05")) << QVariant(condition("5", "1", "x", "y", "z", "2024-01-02 03:04:05.000", "2024-01-02T03:04:05"));
        // yyyymmdd is stored as the date it names, not as the number
        // SQLite's affinity would make of it.
        QTest::newRow("date written as yyyymmdd") << row(6, 1, "x", "y", "z", QStringLiteral("20240102"))
                                                  << QVariant(condition("6", "1", "x", "y", "z", "2024-01-02 00:00:00.000",
                                                                        "2024-01-02T00:00:00"));
        QTest::newRow("letters of the quote's case") << row(7, 1, "aA'bB", "Ää'", "Q", d)
                                                     << QVariant(condition("7", "1", "aA''bB", "Ää''", "Q", d, iso));
        QTest::newRow("char value of its full size")
            << row(8, 1, "x", "y", "abcdef", d) << QVariant(condition("8", "1", "x", "y", "abcdef", d, iso));
        QTest::newRow("a NULL part makes the whole condition NULL") << row(9, QVariant(), "x", "y", "z", d) << QVariant();
        QTest::newRow("NULL text") << row(10, 1, QVariant(), "y", "z", d) << QVariant();
        QTest::newRow("NULL date") << row(11, 1, "x", "y", "z", QVariant()) << QVariant();
        QTest::newRow("character beyond the BMP and a quote")
            << row(12, 1, QStringLiteral("\U0001F600'"), "y", "z", d) << QVariant(condition("12", "1", QStringLiteral("\U0001F600''"), "y", "z", d, iso));
        // A text bound as a parameter may hold a NUL: the key keeps what follows it.
        QTest::newRow("a NUL inside a text") << row(13, 1, QString::fromUtf16(u"a\0'b", 4), "y", "z", d)
                                             << QVariant(condition("13", "1", QString::fromUtf16(u"a\0''b", 5), "y", "z", d, iso));
    }

    void keyCondition()
    {
        QFETCH(QVariantList, values);
        QFETCH(QVariant, expected);
        // The trigger joins the key in one call per row.
        QVERIFY(!f->scalar(QStringLiteral("select 1 from syscomments where text like '%hq_concat(%'")).isNull());
        // The values are bound, not written into the statement, so quotes and the NUL reach the
        // table unchanged.
        f->session->execute(QStringLiteral("insert into cap (id, small, code, name, fixed, d) values (?, ?, ?, ?, ?, ?)"),
                            values);
        const QVariant recorded = f->scalar(QStringLiteral("select keywhere from sys_change where operation = 'I'"));
        // NULL is compared on its own because toString() turns a null value into an empty string,
        // which would hide the difference between no condition and an empty one.
        QCOMPARE(recorded.isNull(), expected.isNull());
        QCOMPARE(recorded.toString(), expected.toString());
        // The expression, evaluated over the row as a select evaluates it.
        QString expression = keyExpression();
        // Undoes the literal by hand: mid() drops the outer quotes and replace() halves the inner
        // ones, which leaves the expression the server gets after parsing the literal.
        expression = expression.mid(1, expression.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
        // The table gets the alias m because the expression names its columns through it.
        const QVariant selected = f->scalar(QStringLiteral("select ") + expression + QStringLiteral(" from cap m"));
        QCOMPARE(selected.isNull(), expected.isNull());
        QCOMPARE(selected.toString(), expected.toString());
    }

    void everyOperationRecordsItsRows_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QStringList>("expected"); // operation|key id, in order
        // The setup rows 1 to 3 are copied with 10 added, so one statement must record three rows,
        // in the order of their insertion.
        QTest::newRow("insert of three rows") << "insert into cap (id, small, code, name, fixed, d) select id + 10, small, "
                                                 "code, name, fixed, d from cap"
                                              << QStringList{"I|11", "I|12", "I|13"};
        QTest::newRow("update of a value") << "update cap set qty = 5 where id = 2" << QStringList{"U|2"};
        // A changed key is recorded as two rows: a delete under the old key 2, then an update
        // under the new key 20. An update that keeps its key gives a single U row.
        QTest::newRow("update of the key") << "update cap set id = 20 where id = 2" << QStringList{"D|2", "U|20"};
        // The row is recorded although no value differs: an update counts by the rows it touches.
        QTest::newRow("update to the same value") << "update cap set qty = qty where id = 3" << QStringList{"U|3"};
        QTest::newRow("delete") << "delete from cap where id <> 2" << QStringList{"D|1", "D|3"};
    }

    void everyOperationRecordsItsRows()
    {
        QFETCH(QString, statement);
        QFETCH(QStringList, expected);
        for (int id = 1; id <= 3; ++id) {
            f->session->execute(QStringLiteral("insert into cap (id, small, code, name, fixed, d) values (?, 1, 'c', "
                                               "'n', 'f', '2024-05-06 07:08:09.010')"),
                                {id});
        }
        // Setting up the three rows has fired the trigger as well; clearing its records leaves
        // only those of the statement under test.
        f->session->execute(QStringLiteral("delete from sys_change"));
        f->session->execute(statement);
        QStringList rows;
        for (const QString &r : f->rows(QStringLiteral("select operation, keywhere from sys_change order by id"))) {
            const QString operation = r.section(u'|', 0, 0);
            // Takes everything after the first bar, so a bar inside the key would stay part of it.
            const QString key = r.section(u'|', 1);
            // Cuts the id out of the condition: from " 1=1  and id=11 and small=1 ..." the text
            // after id= up to the next space is 11, giving I|11.
            rows << operation + u'|' + key.section(QLatin1String("id="), 1).section(u' ', 0, 0);
            // The id was taken from the key itself, so this checks the rest of the condition; the
            // comparison with the expected list checks the id.
            QCOMPARE(key, condition(key.section(QLatin1String("id="), 1).section(u' ', 0, 0), "1", "c", "n", "f",
                                    "2024-05-06 07:08:09.010", "2024-05-06T07:08:09.010"));
        }
        QCOMPARE(rows, expected);
        // One statement, one time.
        QCOMPARE(f->scalar(QStringLiteral("select count(distinct change_time) from sys_change")).toInt(), 1);
    }

    void otherExpressionShapes_data()
    {
        QTest::addColumn<QString>("expression"); // the text of the literal, quotes doubled
        QTest::addColumn<QString>("expected");
        QTest::newRow("texts and a column") << "''k=''+m.code+''.''" << "k=A1.";
        // With two numbers + adds instead of joining: small 12 and id 1 give 13. The next case
        // converts both to text first and gets 12 followed by 1.
        QTest::newRow("numbers add") << "convert(int,m.small)+m.id" << "13";
        QTest::newRow("text and number") << "''n''+convert(varchar(5),m.small)+convert(varchar(5),m.id)" << "n121";
        QTest::newRow("one literal") << "''fixed''" << "fixed";
        // The replace turns the 1 of A1 into 2, and the parenthesised part in front gives ab.
        QTest::newRow("nested parentheses") << "(''a''+''b'')+replace(m.code,''1'',''2'')" << "abA2";
        // The lower-case search text finds the A of A1, as the server compares texts without
        // regard to case.
        QTest::newRow("replace ignores letter case") << "replace(m.code,''a'',''x'')+''''" << "x1";
        // The insert below leaves name out, so it is NULL, and isnull() keeps the whole key from
        // becoming NULL.
        QTest::newRow("isnull") << "''v''+isnull(m.name,''-'')" << "v-";
        QTest::newRow("char pads a number") << "''[''+convert(char(5),m.small)+'']''" << "[12   ]";
        // The two digits of 12 are followed by 68 spaces to fill 70 characters; the bar proves
        // that the padding is kept.
        QTest::newRow("char pads a number past 64 bytes")
            << "convert(char(70),m.small)+''|''" << QStringLiteral("12") + QString(68, u' ') + u'|';
        QTest::newRow("number too long for its char") << "''[''+convert(char(1),m.small)+'']''" << "[*]";
        QTest::newRow("literals side by side") << "''a''+''b''+m.code+''c''+N''d''" << "abA1cd";
        QTest::newRow("literals only") << "''a''+''b''" << "ab";
        // Style 126 writes all three digits of a fraction that is not zero, so .120 keeps its last
        // 0.
        QTest::newRow("date in style 126") << "''d=''+convert(varchar(23),m.d,126)" << "d=2024-02-29T23:59:58.120";
        // Without a style the date takes the short form with a 12-hour clock, so 23:59:58 reads
        // 11:59PM and the seconds are lost. A NULL style, in the next case, must do the same.
        QTest::newRow("date without a style") << "''d=''+convert(varchar(30),m.d)" << "d=Feb 29 2024 11:59PM";
        QTest::newRow("date with a NULL style") << "''d=''+convert(varchar(30),m.d,null)" << "d=Feb 29 2024 11:59PM";
        QTest::newRow("date in an expression with a style")
            << "''d=''+convert(varchar(30),isnull(m.d,m.d),120)" << "d=2024-02-29 23:59:58";
    }

    void otherExpressionShapes()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        // init() has already made a trigger for cap with the long key, so this call must take its
        // place: the key read below has to come from this expression.
        f->session->execute(QStringLiteral("exec cp_create_trigger 'cap', 'id', ' a.id=b.id', '") + expression + u'\'');
        f->session->execute(QStringLiteral("delete from sys_change"));
        f->session->execute(QStringLiteral("insert into cap (id, small, code, d) values (1, 12, 'A1', '2024-02-29 23:59:58.120')"));
        QCOMPARE(f->scalar(QStringLiteral("select keywhere from sys_change")).toString(), expected);
    }

    void changeTimeIsChecked_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("server form") << "2024-02-29 23:59:59.999" << true;
        // 2023 is no leap year, so the day has to be checked against the month and the year, not
        // only for the range 1 to 31.
        QTest::newRow("no such day") << "2023-02-29 00:00:00.000" << false;
        QTest::newRow("hour 24") << "2024-01-01 24:00:00.000" << false;
        QTest::newRow("year 0") << "0000-01-01 00:00:00.000" << false;
        // Accepted though it lacks the time and the leading zeros: the check is for a real date,
        // not for one fixed layout.
        QTest::newRow("other form") << "2024-1-1" << true;
        // Only the last character is wrong, so the text has to be read to its end to be refused.
        QTest::newRow("no date") << "2024-01-01 00:00:00.00x" << false;
    }

    void changeTimeIsChecked()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        bool stored = true;
        try {
            // Writes to sys_change directly, past the capture triggers, so that the table's own
            // check decides on the bound value.
            f->session->execute(QStringLiteral("insert into sys_change (tablename, operation, keywhere, change_time) "
                                               "values ('t', 'I', '', ?)"),
                                {value});
        } catch (const std::exception &) {
            stored = false;
        }
        QCOMPARE(stored, accepted);
    }
};

QTEST_GUILESS_MAIN(TstCaptureRows)
#include "tst_capturerows.moc"
