// The session around the translator: result metadata and values,
// transactions, identity values and the trace file.

#include "serverfixture.h"

#include "platform/core/exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

#include <thread>

namespace {

// A file in the server folder that SQLite cannot read as a database.
QString writeForeignFile(const QString &folder, const QString &name)
{
    // SQLite knows a database by its header, so 4096 times 'x' is refused as "not a database". A
    // file of zero bytes would not do, because SQLite takes that for a new, empty database.
    const QString path = QDir(folder).filePath(name + QLatin1String(".db"));
    QFile file(path);
    // The function returns a QString, so the QtTest macros that leave a void function cannot be
    // used here. qFatal() ends the run instead of letting a test go on without its file.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'x')) != 4096)
        qFatal("cannot write %s", qPrintable(path));
    // The server's messages quote the path with native separators, and the tests compare them with
    // this value. The file is closed, and its buffer written out, when the QFile goes out of scope
    // on return.
    return QDir::toNativeSeparators(path);
}

// What a statement gives on a session: the error's text, the first value
// of its last result set, "no rows", or "ok" when it returns no result.
QString outcome(Server::Session &session, const QString &sql)
{
    try {
        // An exception anywhere in the batch decides the outcome, even if statements before the
        // failing one returned rows.
        const BatchResult r = session.execute(sql);
        if (r.resultSets.isEmpty())
            return QStringLiteral("ok");
        const ResultSet &set = r.resultSets.last();
        if (set.rowCount() == 0)
            return QStringLiteral("no rows");
        // NULL is spelled out so that a transcript can tell it from empty text, as in "select
        // object_id('v_cap') => NULL".
        const QVariant value = set.value(0, 0);
        return value.isNull() ? QStringLiteral("NULL") : value.toString();
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
}

} // namespace

// QtTest calls init() and cleanup() around each data row, so a row may drop tables, leave a
// transaction open or arm a fault without disturbing the next one. Tests that need a second
// connection open another Session on the fixture's folder.
class TstSession : public QObject
{
    Q_OBJECT

private:
    // Holds the folder and the main session of the running test. Sessions that a test opens on
    // f->dir are locals and are gone before cleanup() destroys the fixture.
    std::unique_ptr<ServerFixture> f;

private Q_SLOTS:
    void init()
    {
        // The tests count on this state: pub_table has exactly one row, whose wheres and made are
        // both NULL, and sub_bm is empty, so its first identity value is 1.
        f = std::make_unique<ServerFixture>(QStringLiteral(
            "create table pub_table (tablename varchar(30) not null primary key, enabled bit not null default 1, "
            "wheres varchar(2000) null, made datetime null)\n"
            "create table sub_bm (id int identity(1,1) primary key, bm_code varchar(20) null)\n"
            "insert into pub_table (tablename, wheres) values ('spzlk', null)"));
    }

    void cleanup()
    {
        // An armed fault is static and applies to every session in the process. A test that failed
        // before its fault fired would otherwise pass it on to the next test, where it could
        // already break the batch in init().
        Server::Session::clearStatementFault();
        f.reset();
    }

    // Only a statement that writes rows reports how many, in its message and
    // its end: one that changes the schema, run after three rows were
    // written, reports none (SQLite leaves the last count in place), and the
    // batch's count stays the one of its last write.
    void rowCountsOnlyOfStatementsThatWriteRows_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<qint64>("changed"); // -1: none
        QTest::newRow("create view") << "create view v_sub as select * from sub_bm" << qint64(-1);
        QTest::newRow("drop view") << "drop view v_old" << qint64(-1);
        QTest::newRow("create index") << "create index ix_sub on sub_bm (bm_code)" << qint64(-1);
        QTest::newRow("drop index") << "drop index ix_old on sub_bm" << qint64(-1);
        QTest::newRow("create table") << "create table t_new (k int null)" << qint64(-1);
        QTest::newRow("alter table") << "alter table sub_bm add note varchar(10) null" << qint64(-1);
        QTest::newRow("drop table") << "drop table t_old" << qint64(-1);
        // A write that touches nothing still reports its count, 0; that differs from -1, where no
        // count is reported at all.
        QTest::newRow("update of no row") << "update sub_bm set bm_code = 'x' where id = -1" << qint64(0);
        // id 1 is the first of the three rows that the same batch has just inserted into the empty
        // table.
        QTest::newRow("delete of one row") << "delete from sub_bm where id = 1" << qint64(1);
    }

    void rowCountsOnlyOfStatementsThatWriteRows()
    {
        QFETCH(QString, statement);
        QFETCH(qint64, changed);
        // The objects that the drop rows remove are created in a batch of their own, so their
        // statement ends do not appear in the result checked below.
        f->session->execute(QStringLiteral("create view v_old as select 1 as one\n"
                                           "create index ix_old on sub_bm (id)\n"
                                           "create table t_old (k int null)"));
        // The insert comes first in the same batch so that SQLite's change counter stands at 3
        // when the statement runs. A schema change that wrongly reported the counter would show
        // "(3 rows affected)" a second time.
        const BatchResult r = f->session->execute(
            QStringLiteral("insert into sub_bm (bm_code) select 'a' union all select 'b' union all select 'c'\n") + statement);
        QStringList messages{QStringLiteral("(3 rows affected)")};
        // With changed at 1 the singular is expected, with 0 "(0 rows affected)", and with -1 only
        // the insert's own message remains.
        if (changed >= 0)
            messages << (changed == 1 ? QStringLiteral("(1 row affected)") : QStringLiteral("(%1 rows affected)").arg(changed));
        QCOMPARE(r.messages, messages);
        // A schema change does not reset the batch's count: for -1 the 3 of the insert must still
        // be there, while the update of no row brings it down to 0.
        QCOMPARE(r.rowsAffected, changed >= 0 ? changed : 3);
        // Starts at 1 because entry 0 is the end of the insert.
        for (qsizetype i = 1; i < r.statementEnds.size(); ++i)
            QCOMPARE(r.statementEnds.at(i).rowsChanged, changed);
    }

    // Parameters of every kind side by side in one statement, their texts
    // bound as UTF-8 from one buffer: each reads back as it went in, with
    // its own bytes, also after a statement with longer texts.
    void parametersBindAsTheyWereGiven_data()
    {
        QTest::addColumn<QVariantList>("params");
        const QString longText = QString(u'x').repeated(100000) + u"中";
        // 100001 characters but 100003 bytes in UTF-8, since the last character takes three. A
        // length counted in characters would cut the text short.
        QTest::newRow("ascii") << QVariantList{u"abc"_qs, u"d"_qs, u"efgh"_qs};
        // In Qt 6 a QVariant that holds a null QString is not itself null. The second parameter
        // therefore takes the text branch of the check and must come back as empty text of 0
        // bytes, not as NULL.
        QTest::newRow("empty text is no null") << QVariantList{u""_qs, QString(), u"a"_qs};
        QTest::newRow("chinese and beyond the BMP") << QVariantList{u"中文"_qs, u"😀a"_qs, u"a中b"_qs};
        // Numbers, a blob and a NULL stand between the texts, so the place of a text in the shared
        // buffer cannot be derived from its parameter number. The four texts take 1, 2, 1 and 1
        // bytes, as é needs two.
        QTest::newRow("texts between other kinds")
            << QVariantList{u"a"_qs, 42, u"é"_qs, QByteArray("\x00\xff", 2), u"b"_qs, 1.5, QVariant(), u"c"_qs, true};
        QTest::newRow("long text after short ones") << QVariantList{u"a"_qs, longText, u"b"_qs};
        // The length 3 is passed explicitly because fromUtf16() would otherwise stop at the zero
        // unit and yield just "a".
        QTest::newRow("embedded nul") << QVariantList{QString::fromUtf16(u"a\0b", 3), u"c"_qs};
        QTest::newRow("blob only") << QVariantList{QByteArray("xyz"), QByteArray()};
        // A NULL cell read from a text or binary column comes back as a null
        // value of its column's type, and goes in again as NULL.
        QTest::newRow("nulls of text and blob types")
            << QVariantList{QVariant(QMetaType::fromType<QString>()), u"a"_qs,
                            QVariant(QMetaType::fromType<QByteArray>()), QVariant(QMetaType::fromType<QString>())};
    }

    void parametersBindAsTheyWereGiven()
    {
        QFETCH(QVariantList, params);
        QStringList cells, lengths;
        for (int i = 1; i <= params.size(); ++i) {
            cells << QStringLiteral("?%1").arg(i);
            // SQLite's length() of a text counts characters and stops at the first NUL; of a blob
            // it counts bytes. For "a\0b" the cast gives 3, where the plain length would give 1.
            lengths << QStringLiteral("length(cast(?%1 as blob))").arg(i);
        }
        // For three parameters this is "select ?1, ?2, ?3" followed by the three lengths. Numbered
        // parameters may be used twice while being bound once.
        const QString sql = QStringLiteral("select ") + cells.join(u", ") + u", " + lengths.join(u", ");
        // Twice: the second run reuses the buffer of the first.
        for (int run = 0; run < 2; ++run) {
            const BatchResult r = f->session->executeNative(sql, params);
            QCOMPARE(r.resultSets.size(), 1);
            const ResultSet &set = r.resultSets.first();
            QCOMPARE(set.rowCount(), 1);
            for (int i = 0; i < params.size(); ++i) {
                const QVariant &in = params.at(i);
                const QVariant out = set.value(0, i);
                // The lengths follow all the cells, so the one for parameter i is params.size()
                // columns further on: with three parameters, cell 0 has its length in column 3.
                const QVariant bytes = set.value(0, int(params.size()) + i);
                if (in.isNull()) {
                    QVERIFY2(out.isNull(), qPrintable(QStringLiteral("parameter %1").arg(i + 1)));
                    // length() of NULL is NULL, which shows that the server bound a real NULL and
                    // not an empty value.
                    QVERIFY(bytes.isNull());
                    continue;
                }
                switch (in.typeId()) {
                case QMetaType::QString:
                    QCOMPARE(out.typeId(), int(QMetaType::QString));
                    QCOMPARE(out.toString(), in.toString());
                    QCOMPARE(bytes.toLongLong(), qlonglong(in.toString().toUtf8().size()));
                    break;
                case QMetaType::QByteArray:
                    QCOMPARE(out.toByteArray(), in.toByteArray());
                    QCOMPARE(bytes.toLongLong(), qlonglong(in.toByteArray().size()));
                    break;
                // SQLite has no boolean type, and the column is a bare parameter without a
                // declared type, so true is expected back as the integer 1.
                case QMetaType::Bool:
                    QCOMPARE(out.toLongLong(), in.toBool() ? 1 : 0);
                    break;
                // The int and the double are compared by their text, 42 and 1.5, because SQLite
                // may hand back a wider integer type than the one that went in.
                default:
                    QCOMPARE(out.toString(), in.toString());
                }
            }
        }
        // A statement with shorter texts after it still reads its own.
        QCOMPARE(f->session->executeNative(QStringLiteral("select ?1 || ?2"), {u"p"_qs, u"q"_qs}).resultSets.first().value(0, 0).toString(),
                 u"pq"_qs);
    }

    // SQL Server reads a language-neutral literal compared with a datetime
    // column as a datetime; the stored text must not be compared with the
    // number SQLite would make of '20090101'.
    void neutralDateLiteralsCompareAsDates_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("later than") << "made >= '20090101'" << QStringList{"b", "c"};
        QTest::newRow("literal first") << "'20090101' > made" << QStringList{"a"};
        // Row c was written as '2009-05-01' without a time, and the literal has neither dashes nor
        // time. Both must mean midnight of that day to be equal.
        QTest::newRow("equal, date alone") << "made = '20090501'" << QStringList{"c"};
        // The literal stops at the minute, while row b is written with seconds and milliseconds;
        // the missing parts count as zero.
        QTest::newRow("equal, with time") << "made = '20091231 08:30'" << QStringList{"b"};
        QTest::newRow("iso with T") << "made < '2009-06-01T00:00:00'" << QStringList{"a", "c"};
        // c, in May, lies between the bounds; a is from 2008 and b from December 2009.
        QTest::newRow("between") << "made between '20090101' and '20090601'" << QStringList{"c"};
        // wheres is a varchar, so the literal must stay text here. Turned into a date-time, it
        // would no longer match the stored '20090101'.
        QTest::newRow("a code that looks like a date") << "wheres = '20090101'" << QStringList{"a"};
        // b is at 08:30:00.000, one millisecond below the bound, so all three rows qualify.
        QTest::newRow("stored forms, a millisecond apart") << "made < '2009-12-31 08:30:00.001'" << QStringList{"a", "b", "c"};
        QTest::newRow("stored forms, equal") << "made = '2009-12-31 08:30:00.000'" << QStringList{"b"};
        // a equals the bound exactly, and a strict comparison leaves it out.
        QTest::newRow("stored forms, later than") << "made > '2008-06-01 00:00:00.000'" << QStringList{"b", "c"};
    }

    void neutralDateLiteralsCompareAsDates()
    {
        QFETCH(QString, where);
        QFETCH(QStringList, rows);
        // The fixture's own row goes first, so that a, b and c are the whole table. c is written
        // without a time on purpose, to mix both written forms in one column.
        f->session->execute(QStringLiteral(
            "delete from pub_table\n"
            "insert into pub_table (tablename, wheres, made) values ('a', '20090101', '2008-06-01 00:00:00.000')\n"
            "insert into pub_table (tablename, wheres, made) values ('b', 'x', '2009-12-31 08:30:00.000')\n"
            "insert into pub_table (tablename, wheres, made) values ('c', 'y', '2009-05-01')"));
        QCOMPARE(f->rows("select tablename from pub_table where " + where + " order by tablename"), rows);
    }

    void dropIndexNamesItsTable_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("on its table") << "drop index ix_made on pub_table" << QString() << true;
        QTest::newRow("table.index") << "drop index pub_table.ix_made" << QString() << true;
        QTest::newRow("three-part table") << "drop index ix_made on zndata.dbo.pub_table" << QString() << true;
        QTest::newRow("without its table")
            << "drop index ix_made" << "Must specify the table name and index name for the DROP INDEX statement." << false;
        // ix_made exists, but on pub_table. Index names are unique within a whole SQLite database,
        // so the server has to check the table itself instead of dropping whatever index has the
        // name.
        QTest::newRow("on another table")
            << "drop index ix_made on sub_bm"
            << "Cannot drop the index 'sub_bm.ix_made', because it does not exist or you do not have permission." << false;
        // No error and nothing dropped: ix_none does not exist, and ix_made, created before each
        // row, must still be there.
        QTest::newRow("if exists, none") << "drop index if exists ix_none on pub_table" << QString() << false;
    }

    void dropIndexNamesItsTable()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        QFETCH(bool, dropped);
        f->session->execute(QStringLiteral("create index ix_made on pub_table (made)"));
        QString raised;
        try {
            if (sql.startsWith(QLatin1String("native:")))
                f->session->executeNative(sql.mid(7));
            else
                f->session->execute(sql);
        } catch (const EDatabaseError &e) {
            raised = e.Message();
        }
        QCOMPARE(raised, error);
        // The catalogue is asked through executeNative(), in SQLite's own terms. The index is
        // looked up after failures too, since an error message alone would not prove that the
        // index survived.
        const QVariant left = f->session->executeNative(QStringLiteral(
            "select count(*) from sqlite_master where type = 'index' and name = 'ix_made'")).resultSets.first().value(0, 0);
        QCOMPARE(left.toInt(), dropped ? 0 : 1);
    }

    void columnMetadata()
    {
        // The session's current database is znsys while the table lies in zndata, so the database
        // reported for a column must come from the table and not from the session.
        Server::Session sys(f->dir.path(), QStringLiteral("znsys"));
        const ResultSet set = sys.execute(QStringLiteral("select p.tablename, enabled, wheres, made, 'x' + tablename "
                                                         "from zndata.dbo.pub_table p")).resultSets.first();
        const ResultColumn &key = set.columns.at(0);
        QCOMPARE(key.name, QStringLiteral("tablename"));
        QCOMPARE(key.database, QStringLiteral("zndata"));
        QCOMPARE(key.table, QStringLiteral("pub_table"));
        QCOMPARE(key.typeName, QStringLiteral("varchar"));
        QCOMPARE(key.size, 30);
        QVERIFY(key.primaryKey);
        QVERIFY(!key.nullable);
        QCOMPARE(set.columns.at(1).typeName, QStringLiteral("bit"));
        // SQLite stores a bit as an integer; the Bool can only come from the declared column type.
        QCOMPARE(set.value(0, 1).typeId(), QMetaType::Bool);
        QCOMPARE(set.columns.at(2).size, 2000);
        QVERIFY(set.columns.at(2).nullable);
        QVERIFY(set.value(0, 2).isNull());
        QCOMPARE(set.value(0, 2).typeId(), QMetaType::QString); // a typed null
        QCOMPARE(set.columns.at(3).typeName, QStringLiteral("datetime"));
        // The fixture gave made no value, so this cell is NULL as well, and its type follows from
        // the column and not from any stored text.
        QCOMPARE(set.value(0, 3).typeId(), QMetaType::QDateTime);
        QVERIFY(set.columns.at(4).name.isEmpty()); // a computed column has no name
        QVERIFY(set.columns.at(4).table.isEmpty());
        // The type of a computed column has to be derived from its expression: a literal joined to
        // a varchar column gives varchar.
        QCOMPARE(set.columns.at(4).typeName, QStringLiteral("varchar"));
    }

    void identityKeyComesBack()
    {
        BatchResult r = f->session->execute(QStringLiteral("insert into sub_bm (bm_code) values ('001')"));
        QCOMPARE(r.lastInsertId, 1);
        QCOMPARE(r.rowsAffected, 1);
        r = f->session->execute(QStringLiteral("insert into sub_bm (bm_code) values ('001')"));
        QCOMPARE(r.lastInsertId, 2); // the same site twice stays two rows
        const ResultSet set = f->session->execute(QStringLiteral("select id from sub_bm")).resultSets.first();
        // The identity and key marks must also appear on a plain select, not only in the result of
        // the insert.
        QVERIFY(set.columns.first().identity);
        QVERIFY(set.columns.first().primaryKey);
    }

    void transactions()
    {
        f->session->beginTransaction();
        QVERIFY(f->session->inTransaction());
        f->session->execute(QStringLiteral("insert into sub_bm (bm_code) values ('001')"));
        f->session->rollback();
        QVERIFY(!f->session->inTransaction());
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from sub_bm")).toInt(), 0);
        // The transaction is opened and closed by the batch text this time, with three statements
        // on one line and nothing between them.
        f->session->execute(QStringLiteral("begin transaction insert into sub_bm (bm_code) values ('002') commit"));
        // Only '002' is counted, as the rollback above removed '001'.
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from sub_bm")).toInt(), 1);
        // The commit in the batch text must have ended the transaction for the session as well; a
        // second commit finds nothing open and is refused.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f->session->commit());
    }

    // A batch text run before is not translated again; the same text after a
    // schema change must still see the schema as it is now.
    void repeatedBatchSeesSchemaChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("alter add") << "alter table c add b int null" << QStringList{"a", "b"};
        QTest::newRow("drop and create") << "drop table c\ncreate table c (x varchar(5) null, y int null)"
                                         << QStringList{"x", "y"};
        // The select runs while the change is in force, so what the server learns of c inside the
        // transaction is wrong after the rollback. The next select must list column a alone.
        QTest::newRow("rolled-back alter, read inside")
            << "begin tran alter table c add b int null select * from c rollback" << QStringList{"a"};
        QTest::newRow("rolled-back drop and create")
            << "begin tran drop table c create table c (z int null) select * from c rollback" << QStringList{"a"};
    }

    void repeatedBatchSeesSchemaChanges()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, columns);
        f->session->execute(QStringLiteral("create table c (a int null)\ninsert into c (a) values (1)"));
        const QString select = QStringLiteral("select * from c");
        // Run twice before the change, so that the second run already works from what was kept of
        // the first.
        f->session->execute(select);
        f->session->execute(select);
        f->session->execute(change);
        const ResultSet set = f->session->execute(select).resultSets.first();
        QStringList names;
        for (const ResultColumn &column : set.columns)
            names << column.name;
        QCOMPARE(names, columns);
        // The one row that starts with "drop" leaves a new, empty table behind. The others keep c
        // or roll back to it, so the row inserted at the start is still there.
        QCOMPARE(set.rowCount(), change.startsWith(QLatin1String("drop")) ? 0 : 1);
    }

    // Two connections to one database: whatever one of them knows of the
    // schema (tables, views, the capture triggers and the change table their
    // bodies write) must follow a change made by either, as a fresh
    // connection would see it. Each line of a transcript names the
    // connection, the statement and what it gives.
    void schemaChangeOfEitherConnectionIsSeen_data()
    {
        QTest::addColumn<QStringList>("transcript");
        // The text includes its expected outcome, " => ok", and is appended to "A: " or "B: " to
        // make a whole transcript step.
        const QString trigger = QStringLiteral(
            "exec cp_create_trigger 'cap', 'id', ' a.id=b.id', ' ''id=''+convert(varchar(10),m.id)' => ok");
        // The second insert fails on the missing change table. Only the third and the fourth are
        // recorded in the new one, hence 2.
        QTest::newRow("change table dropped here, created there") << QStringList{
            "A: insert into cap (v) values (1) => ok",
            "A: drop table sys_change => ok",
            "A: insert into cap (v) values (2) => Invalid object name 'sys_change'.",
            "B: " + trigger,
            "A: insert into cap (v) values (3) => ok",
            "A: insert into cap (v) values (4) => ok",
            "B: select count(*) from sys_change => 2"};
        QTest::newRow("change table dropped here, created there, in a transaction here") << QStringList{
            "A: drop table sys_change => ok",
            "B: " + trigger,
            "A: begin tran insert into cap (v) values (3) commit => ok",
            "B: select keywhere from sys_change => id=1"};
        // Both connections create the trigger. The second creation must replace the first, for two
        // triggers would record the one insert twice and give 2.
        QTest::newRow("change table dropped here, created there, trigger made again here") << QStringList{
            "A: drop table sys_change => ok",
            "B: " + trigger,
            "A: " + trigger,
            "A: insert into cap (v) values (1) => ok",
            "B: select count(*) from sys_change => 1"};
        // The record of row 1 went with the old change table, so the new one holds row 2 alone. A
        // statement that A kept from before the drop must write to the new table.
        QTest::newRow("change table dropped and created there") << QStringList{
            "A: insert into cap (v) values (1) => ok",
            "B: drop table sys_change => ok",
            "B: " + trigger,
            "A: insert into cap (v) values (2) => ok",
            "B: select keywhere from sys_change => id=2"};
        // The count of 1 shows that the insert whose trigger failed left no row in cap.
        QTest::newRow("change table dropped there") << QStringList{
            "A: insert into cap (v) values (1) => ok",
            "B: drop table sys_change => ok",
            "A: insert into cap (v) values (2) => Invalid object name 'sys_change'.",
            "B: select count(*) from cap => 1"};
        // The failed insert leaves no trace in the identity either: the first row that gets in
        // afterwards has id 1.
        QTest::newRow("change table dropped and created here") << QStringList{
            "A: drop table sys_change => ok",
            "A: insert into cap (v) values (1) => Invalid object name 'sys_change'.",
            "A: " + trigger,
            "A: insert into cap (v) values (2) => ok",
            "B: select keywhere from sys_change => id=1"};
        QTest::newRow("capture trigger dropped there") << QStringList{
            "A: insert into cap (v) values (1) => ok",
            "B: drop trigger tr_cap => ok",
            "A: insert into cap (v) values (2) => ok",
            "B: select count(*) from sys_change => 1"};
        // Row 1 is written while no trigger exists and is never recorded; the first record is
        // therefore that of id 2.
        QTest::newRow("capture trigger created there") << QStringList{
            "A: drop trigger tr_cap => ok",
            "A: insert into cap (v) values (1) => ok",
            "B: " + trigger,
            "A: insert into cap (v) values (2) => ok",
            "B: select keywhere from sys_change => id=2"};
        QTest::newRow("table created there") << QStringList{
            "A: select a from fresh => Invalid object name 'fresh'.",
            "B: create table fresh (a int null) insert into fresh (a) values (5) => ok",
            "A: select a from fresh => 5"};
        QTest::newRow("table dropped there") << QStringList{
            "A: select count(*) from cap => 0",
            "B: drop table cap => ok",
            "A: select count(*) from cap => Invalid object name 'cap'."};
        // znsys holds a table of the same name: it must never stand in for
        // the current database's.
        QTest::newRow("table dropped there, its name in another database") << QStringList{
            "A: select sum(a) from shadow => 10",
            "B: drop table shadow => ok",
            "A: select sum(a) from shadow => Invalid object name 'shadow'.",
            "A: select sum(a) from znsys..shadow => 3"};
        // znsys..shadow starts with two rows. If the second insert had landed there, for want of a
        // table in zndata, the last count would be 3.
        QTest::newRow("table written, dropped there, its name in another database") << QStringList{
            "A: insert into shadow (a) values (5) => ok",
            "B: drop table shadow => ok",
            "A: insert into shadow (a) values (5) => Invalid object name 'shadow'.",
            "A: select count(*) from znsys..shadow => 2"};
        // count(*) reads no column, so a check made on columns alone would miss the switch; the
        // znsys table would then answer 2.
        QTest::newRow("table dropped there, its name in another database, no column read") << QStringList{
            "A: select count(*) from shadow => 1",
            "B: drop table shadow => ok",
            "A: select count(*) from shadow => Invalid object name 'shadow'."};
        // 20 can only come from the new table: the old one summed to 10, the one in znsys to 3.
        QTest::newRow("table created there, its name in another database") << QStringList{
            "A: drop table shadow => ok",
            "A: select sum(a) from shadow => Invalid object name 'shadow'.",
            "B: create table shadow (a int null) insert into shadow (a) values (20) => ok",
            "A: select sum(a) from shadow => 20",
            "A: select count(*) from shadow => 1"};
        QTest::newRow("view created there") << QStringList{
            "A: select count(*) from v_cap => Invalid object name 'v_cap'.",
            "B: create view v_cap as select id from cap => ok",
            "A: select count(*) from v_cap => 0"};
        QTest::newRow("view dropped there") << QStringList{
            "B: create view v_cap as select id from cap => ok",
            "A: select count(*) from v_cap => 0",
            "B: drop view v_cap => ok",
            "A: select count(*) from v_cap => Invalid object name 'v_cap'."};
        // The view itself still exists, so the error names the table missing beneath it.
        QTest::newRow("table under a view dropped there") << QStringList{
            "B: create view v_cap as select id from cap => ok",
            "A: select count(*) from v_cap => 0",
            "B: drop table cap => ok",
            "A: select count(*) from v_cap => Invalid object name 'cap'."};
        // The id is an arbitrary number, so the last step only turns it into 0 or 1 for the
        // transcript.
        QTest::newRow("object id of a view created there") << QStringList{
            "A: select object_id('v_cap') => NULL",
            "B: create view v_cap as select id from cap => ok",
            "A: select case when object_id('v_cap') is null then 0 else 1 end => 1"};
    }

    void schemaChangeOfEitherConnectionIsSeen()
    {
        QFETCH(QStringList, transcript);
        // Common ground for all transcripts: cap with its capture trigger and change table, and a
        // shadow in both databases. The sums differ, 10 here and 1 + 2 = 3 in znsys, so an answer
        // shows which table was read.
        f->session->execute(QStringLiteral(
            "create table cap (id int identity(1,1) primary key, v int null)\n"
            "exec cp_create_trigger 'cap', 'id', ' a.id=b.id', ' ''id=''+convert(varchar(10),m.id)'\n"
            "create table shadow (a int null)\ninsert into shadow (a) values (10)\n"
            "create table znsys.dbo.shadow (a int null)\ninsert into znsys.dbo.shadow (a) values (1), (2)"));
        // Connection B is opened after the setup and lives through the whole transcript, so it too
        // can hold outdated knowledge. A is the fixture's session.
        Server::Session other(f->dir.path(), QStringLiteral("zndata"));
        // The middle group is greedy, so a step is split at its last " => ".
        static const QRegularExpression line(QStringLiteral("^([AB]): (.*) => (.*)$"));
        for (const QString &step : transcript) {
            const QRegularExpressionMatch m = line.match(step);
            QVERIFY2(m.hasMatch(), qPrintable(step));
            Server::Session &session = m.captured(1) == QLatin1String("A") ? *f->session : other;
            // The step is put together again from what really happened and compared as a whole, so
            // a failure shows connection, statement and both outcomes. The row ends there, as
            // later steps build on earlier ones.
            QCOMPARE(m.captured(1) + QLatin1String(": ") + m.captured(2) + QLatin1String(" => ")
                         + outcome(session, m.captured(2)),
                     step);
        }
    }

    // The server keeps a prepared statement with the description of its
    // result columns; a change of the table, made by this connection or by
    // another one, must show in the next result's columns and values.
    void repeatedStatementDescribesChangedTable_data()
    {
        QTest::addColumn<bool>("byOther");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("rows");
        const QString add = QStringLiteral("alter table c add b varchar(8) null");
        const QString retype = QStringLiteral("drop table c\ncreate table c (a varchar(5) not null primary key)\n"
                                              "insert into c (a) values ('x')");
        // Name, type, size and then "key", "null" or "not null", in the form that the test builds
        // from the result's columns.
        const QStringList added{"a int 4 null", "b varchar 8 null"};
        const QStringList retyped{"a varchar 5 key"};
        QTest::newRow("alter add, here") << false << add << added << QStringList{"1|NULL"};
        QTest::newRow("alter add, other connection") << true << add << added << QStringList{"1|NULL"};
        QTest::newRow("drop and create, here") << false << retype << retyped << QStringList{"x"};
        QTest::newRow("drop and create, other connection") << true << retype << retyped << QStringList{"x"};
    }

    void repeatedStatementDescribesChangedTable()
    {
        QFETCH(bool, byOther);
        QFETCH(QString, change);
        QFETCH(QStringList, columns);
        QFETCH(QStringList, rows);
        f->session->execute(QStringLiteral("create table c (a int null)\ninsert into c (a) values (1)"));
        const QString select = QStringLiteral("select * from c");
        // Two runs before the change, so that there is a kept statement which the change can make
        // outdated.
        QCOMPARE(f->rows(select), QStringList{"1"});
        QCOMPARE(f->rows(select), QStringList{"1"});
        // The other session is a temporary: its connection is already closed when the select runs
        // again, so the change must be noticed without any help from it.
        if (byOther)
            Server::Session(f->dir.path(), QStringLiteral("zndata")).execute(change);
        else
            f->session->execute(change);
        const ResultSet set = f->session->execute(select).resultSets.first();
        QStringList described;
        // "key" takes precedence over the null marks, so the primary key of the new table reads "a
        // varchar 5 key" and its "not null" does not appear.
        for (const ResultColumn &c : set.columns)
            described << QStringLiteral("%1 %2 %3 %4").arg(c.name, c.typeName).arg(c.size)
                             .arg(c.primaryKey ? "key" : c.nullable ? "null" : "not null");
        QCOMPARE(described, columns);
        QCOMPARE(f->rows(select), rows);
    }

    // A three-part name means another schema once USE has changed the
    // current database.
    void repeatedBatchFollowsUse()
    {
        // s exists in znsys only, so the one-part name further down can resolve only if USE really
        // changed the current database.
        f->session->execute(QStringLiteral("create table znsys.dbo.s (a int null)\ninsert into znsys.dbo.s values (7)"));
        const QString select = QStringLiteral("select a from znsys.dbo.s");
        QCOMPARE(f->scalar(select).toInt(), 7);
        f->session->execute(QStringLiteral("use znsys"));
        QCOMPARE(f->scalar(select).toInt(), 7);
        QCOMPARE(f->scalar(QStringLiteral("select a from s")).toInt(), 7);
        f->session->execute(QStringLiteral("use zndata"));
        // Back in zndata the same text runs a third time. What was kept from the run under znsys
        // must not be used if it names the table by a schema that no longer fits.
        QCOMPARE(f->scalar(select).toInt(), 7);
    }

    void secondConnectionSeesCommittedRows()
    {
        Server::Session other(f->dir.path(), QStringLiteral("zndata"));
        f->session->beginTransaction();
        f->session->execute(QStringLiteral("update pub_table set wheres = 'a=1'"));
        // WAL: the reader is not blocked and sees the committed state
        QVERIFY(other.execute(QStringLiteral("select wheres from pub_table")).resultSets.first().value(0, 0).isNull());
        f->session->commit();
        // The reader's first select must not have left a read transaction open: in WAL mode that
        // would pin its snapshot, and the committed value would stay invisible.
        QCOMPARE(other.execute(QStringLiteral("select wheres from pub_table")).resultSets.first().value(0, 0).toString(),
                 QStringLiteral("a=1"));
    }

    // Another connection holds a write transaction and commits a moment
    // later; this connection's work reads before it writes.
    void writeWaitsForTheWriter_data()
    {
        QTest::addColumn<QString>("work"); // empty: beginTransaction(), a read, a write, commit()
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("transaction") << QString() << QStringList{"reader", "writer"};
        // This work writes a trigger and no row of sub_bm, so the writer's row is the only one
        // left to find.
        QTest::newRow("trigger creation")
            << "exec cp_create_trigger 'sub_bm','id',' a.id=b.id',' ''id=''+convert(varchar(10),m.id) '"
            << QStringList{"writer"};
    }

    void writeWaitsForTheWriter()
    {
        QFETCH(QString, work);
        QFETCH(QStringList, codes);
        // Tells the main thread that the writer has its lock; without it, the session under test
        // might start first and never have to wait.
        QSemaphore held;
        QString writerError;
        std::thread writer([&] {
            try {
                // The thread opens a session of its own; it does not touch f->session, which the
                // main thread uses at the same time.
                Server::Session s(f->dir.path(), QStringLiteral("zndata"));
                s.beginTransaction();
                s.execute(QStringLiteral("insert into sub_bm (bm_code) values ('writer')"));
                // Released after the insert and not before, since by then the write lock is surely
                // held.
                held.release();
                QThread::msleep(300); // the other connection meets the lock meanwhile
                s.commit();
            } catch (const EDatabaseError &e) {
                writerError = e.Message();
                // Released on failure as well, or the main thread would wait in acquire() for
                // ever. A second release, after a failed commit, does no harm.
                held.release();
            }
        });
        // A failing QCOMPARE or an exception leaves this function early, and destroying a
        // std::thread that is still joinable ends the whole process.
        auto join = qScopeGuard([&] { writer.join(); });
        held.acquire();
        if (work.isEmpty()) {
            f->session->beginTransaction();
            // The count is 1 because beginTransaction() has waited for the writer's commit. A
            // transaction that had read before it would see 0, and SQLite would then refuse its
            // write, as its snapshot is out of date.
            QCOMPARE(f->scalar(QStringLiteral("select count(*) from sub_bm")).toInt(), 1);
            f->session->execute(QStringLiteral("insert into sub_bm (bm_code) values ('reader')"));
            f->session->commit();
        } else {
            f->session->execute(work);
        }
        // Joined before writerError is read, because only then is the other thread done with it.
        // The guard is dismissed afterwards, as joining a second time would throw.
        writer.join();
        join.dismiss();
        QCOMPARE(writerError, QString());
        QCOMPARE(f->rows(QStringLiteral("select bm_code from sub_bm order by bm_code")), codes);
    }

    void busyTimeoutRunsOut_data()
    {
        QTest::addColumn<QString>("work"); // empty: the connection's own beginTransaction()
        QTest::newRow("beginTransaction") << QString();
        // The read comes before the write inside the transaction, so a lock asked for only at the
        // insert would be a different path to the same failure; the message has to be the same.
        QTest::newRow("begin tran, read, write")
            << "begin tran select count(*) from sub_bm insert into sub_bm (bm_code) values ('x') commit";
        QTest::newRow("write outside a transaction") << "insert into sub_bm (bm_code) values ('x')";
    }

    void busyTimeoutRunsOut()
    {
        QFETCH(QString, work);
        // The writer lives on the same thread and cannot commit while the other session waits, so
        // the timeout is bound to run out.
        Server::Session writer(f->dir.path(), QStringLiteral("zndata"));
        writer.beginTransaction();
        writer.execute(QStringLiteral("insert into sub_bm (bm_code) values ('held')"));
        // In milliseconds: 100 is the "0.1 s" of the message expected below.
        f->session->setBusyTimeout(100);
        try {
            if (work.isEmpty())
                f->session->beginTransaction();
            else
                f->session->execute(work);
            QFAIL("the write lock was taken twice");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("The database is busy: another connection held its write lock for "
                                                 "longer than the busy timeout of 0.1 s. Try again when that "
                                                 "connection has finished."));
            QCOMPARE(e.Number(), 1222); // SQL Server's lock request time out
        }
        // Depending on where the wait failed, the session may or may not be inside a transaction.
        // It has to be out of it before beginTransaction() is called again below.
        if (f->session->inTransaction())
            f->session->rollback();
        writer.commit();
        // Shows that the lock is free once the writer has committed, and that the session is still
        // usable after its timeout.
        f->session->beginTransaction(); // free again
        f->session->rollback();
    }

    // Each failure carries SQL Server's message number and severity for its
    // text, whichever call raised it; 50000 where SQL Server has none.
    void failuresCarryTheirNumbers_data()
    {
        QTest::addColumn<QString>("call"); // execute, named or commit
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("severity");
        QTest::newRow("invalid object") << "execute" << "select * from nothing" << 208 << 16;
        // The fixture already holds 'spzlk'. The failing insert is on the second line, which the
        // test checks as well.
        QTest::newRow("duplicate key, second line") << "execute" << "select 1\ninsert into pub_table (tablename) values ('spzlk')"
                                                    << 2627 << 14;
        QTest::newRow("syntax") << "execute" << "select from" << 102 << 15;
        QTest::newRow("incomplete") << "execute" << "select 1 +" << 102 << 15;
        // SQLite by itself reads a double-quoted name that matches no column as a string and would
        // return "nothing" for the row. The server must report an invalid column instead, as for
        // the bare name.
        QTest::newRow("a name in double quotes that names no column") << "execute" << "select \"nothing\" from pub_table"
                                                                      << 207 << 16;
        QTest::newRow("a bare name that names no column") << "execute" << "select nothing from pub_table" << 207 << 16;
        QTest::newRow("no number of SQL Server's") << "execute" << "declare @x int" << 50000 << 16;
        // Called with an empty set of parameters, so @nothing has no value.
        QTest::newRow("undeclared variable") << "named" << "select @nothing" << 137 << 15;
        QTest::newRow("commit without begin") << "commit" << QString() << 3902 << 16;
    }

    void failuresCarryTheirNumbers()
    {
        QFETCH(QString, call);
        QFETCH(QString, sql);
        QFETCH(int, number);
        QFETCH(int, severity);
        try {
            BatchResult result;
            if (call == QLatin1String("execute"))
                f->session->execute(sql);
            else if (call == QLatin1String("named"))
                f->session->executeNamed(sql, {}, result);
            else
                f->session->commit();
            QFAIL("the call succeeded");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Number(), number);
            QCOMPARE(e.Severity(), severity);
            // The only batch with a line break fails on its second line, so the error must say 2
            // and not count from the start of the failing statement.
            if (sql.contains(u'\n'))
                QCOMPARE(e.Line(), 2);
        }
    }

    void unknownCatalogIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, Server::Session(f->dir.path(), QStringLiteral("nothing")));
    }

    void unreadableInitialCatalogIsNamed()
    {
        const QString path = writeForeignFile(f->dir.path(), QStringLiteral("broken"));
        try {
            Server::Session session(f->dir.path(), QStringLiteral("broken"));
            QFAIL("opened a file that is no database");
        } catch (const EDatabaseError &e) {
            // The message gives both the catalog asked for and the full path of the file, so that
            // the user can find it.
            QCOMPARE(e.Message(), QStringLiteral("Cannot open database \"broken\" (file %1): file is not a database.").arg(path));
        }
    }

    void unreadableOtherDatabaseIsLeftOut_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("three-part name") << "select * from broken.dbo.t";
        QTest::newRow("empty owner") << "select * from broken..t";
        QTest::newRow("use") << "use broken";
        // The file only has to be there for the name to count as taken, so the message differs: it
        // says that the database exists, not that it cannot be opened.
        QTest::newRow("create database") << "create database broken";
    }

    void unreadableOtherDatabaseIsLeftOut()
    {
        QFETCH(QString, statement);
        // Written before the new session is opened, so the session meets the bad file while it
        // starts. The fixture's own session was opened earlier, in init(), and would not do.
        const QString path = writeForeignFile(f->dir.path(), QStringLiteral("broken"));
        Server::Session session(f->dir.path(), QStringLiteral("zndata"));
        // The file is left off the list, but the session opens all the same; the cause is given
        // only when a statement names the database.
        QCOMPARE(session.databases(), (QStringList{"zndata", "znsys"}));
        QCOMPARE(session.execute(QStringLiteral("select count(*) from pub_table")).resultSets.first().value(0, 0).toInt(), 1);
        try {
            session.execute(statement);
            QFAIL("no error");
        } catch (const EDatabaseError &e) {
            const QString expected = statement.startsWith(QLatin1String("create"))
                ? QStringLiteral("Database 'broken' already exists. Choose a different database name.")
                : QStringLiteral("Cannot open database \"broken\" (file %1): file is not a database.").arg(path);
            QCOMPARE(e.Message(), expected);
        }
        // A failed USE must not leave the session in another database or in none.
        QCOMPARE(session.currentDatabase(), QStringLiteral("zndata"));
        // The other readable database is still within reach after the error.
        QCOMPARE(session.execute(QStringLiteral("select count(*) from znsys.dbo.sysobjects")).resultSets.size(), 1);
    }

    void injectedFaultFailsOneStatement_data()
    {
        QTest::addColumn<int>("nth");         // 0: by pattern
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("translatedBefore");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("second statement") << 2 << "" << false << QStringList{"a"};
        QTest::newRow("second statement of a repeated batch") << 2 << "" << true << QStringList{"a"};
        QTest::newRow("matching statement") << 0 << R"(values \('c'\))" << false << QStringList{"a", "b"};
        QTest::newRow("matching statement of a repeated batch") << 0 << "'c'" << true << QStringList{"a", "b"};
        // The fourth statement is the IF block with an insert inside it. The fault hits the block
        // as a whole, so a, b and c are stored and d is not.
        QTest::newRow("a block counts once") << 4 << "" << false << QStringList{"a", "b", "c"};
    }

    void injectedFaultFailsOneStatement()
    {
        QFETCH(int, nth);
        QFETCH(QString, pattern);
        QFETCH(bool, translatedBefore);
        QFETCH(QStringList, stored);
        const QStringList statements{"insert into sub_bm (bm_code) values ('a')",
                                     "insert into sub_bm (bm_code) values ('b')",
                                     "insert into sub_bm (bm_code) values ('c')",
                                     "if 1=1 begin insert into sub_bm (bm_code) values ('d') end"};
        // The repeated batches consist of the three plain inserts; only the first-time batches
        // include the IF block. Hence the 3 or 4 rows expected at the end.
        const QString batch = statements.mid(0, translatedBefore ? 3 : 4).join(u'\n');
        // A first run, with its rows deleted again, so that the run with the fault meets a batch
        // text the server has already translated.
        if (translatedBefore) {
            f->session->execute(batch);
            f->session->execute(QStringLiteral("delete from sub_bm"));
        }
        if (nth > 0)
            Server::Session::failStatement(nth);
        else
            Server::Session::failStatementMatching(QRegularExpression(pattern));
        try {
            f->session->execute(batch);
            QFAIL("no statement failed");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Injected server fault."));
            // As many statements succeeded as rows were stored, so the failing one has that index:
            // with only "a" stored, it is statements.at(1), the insert of 'b'.
            QCOMPARE(e.Sql(), statements.at(stored.size()));
        }
        // Nothing is rolled back: outside a transaction, the statements before the failing one
        // keep their rows.
        QCOMPARE(f->rows(QStringLiteral("select bm_code from sub_bm order by id")), stored);
        f->session->execute(QStringLiteral("delete from sub_bm"));
        f->session->execute(batch); // the fault fired once
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from sub_bm")).toInt(), translatedBefore ? 3 : 4);
    }

    void injectedFaultCountsTransactions()
    {
        Server::Session other(f->dir.path(), QStringLiteral("znsys"));
        // Counted from here, the select is 1, the begin is 2 and the commit is 3, so the commit
        // fails.
        Server::Session::failStatement(3, QStringLiteral("disk full"));
        other.execute(QStringLiteral("select 1")); // every session counts
        f->session->beginTransaction();
        try {
            f->session->commit();
            QFAIL("the commit ran");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("disk full"));
            QCOMPARE(e.Sql(), QStringLiteral("COMMIT TRANSACTION"));
        }
        // A commit that failed leaves the transaction open, and it is for the caller to roll it
        // back.
        QVERIFY(f->session->inTransaction());
        f->session->rollback();
    }

    // Date-times read are kept for reuse; a value read again after the
    // zone changed must be the new zone's local time, as a date-time made
    // then would be.
    void dateTimeReadFollowsZoneChange_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("stored");
        // 12:00 in Berlin in July is 10:00 UTC, so the same stored text has to give a moment two
        // hours earlier after the change.
        QTest::newRow("into summer time") << QByteArray("UTC") << QByteArray("Europe/Berlin") << "2024-07-01 12:00:00.000";
        QTest::newRow("out of summer time") << QByteArray("Europe/Berlin") << QByteArray("UTC") << "2024-07-01 12:00:00.000";
        // On that night New York's clocks go from 02:00 straight to 03:00, so 02:30 does not exist
        // there. No fixed answer is assumed: the read must agree with what Qt makes of the text.
        QTest::newRow("into a zone where it falls in a gap") << QByteArray("Asia/Tokyo") << QByteArray("America/New_York")
                                                           << "2024-03-10 02:30:00.000";
    }

    void dateTimeReadFollowsZoneChange()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, stored);
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        const QByteArray outerTz = qgetenv("TZ");
        // The zone belongs to the whole process, so it is put back even if a comparison ends the
        // test early. A variable that was not set is removed again, since an empty TZ is not the
        // same as none.
        const auto restore = qScopeGuard([&] {
            if (hadTz)
                qputenv("TZ", outerTz);
            else
                qunsetenv("TZ");
        });
        f->session->execute(QStringLiteral("update pub_table set made = ?"), {stored});
        const QString select = QStringLiteral("select made from pub_table");
        // Evaluated anew at each call, so the expected value follows the zone in force at that
        // moment.
        const auto fresh = [&] { return QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")); };
        qputenv("TZ", before);
        const QVariant firstRead = f->scalar(select);
        QCOMPARE(firstRead.typeId(), QMetaType::QDateTime);
        // Turned into a plain number while the first zone still applies, because a QDateTime in
        // local time depends on the zone of the process.
        const qint64 first = firstRead.toDateTime().toMSecsSinceEpoch();
        QCOMPARE(first, fresh().toMSecsSinceEpoch());
        qputenv("TZ", after);
        const QDateTime second = f->scalar(select).toDateTime();
        QCOMPARE(second.toMSecsSinceEpoch(), fresh().toMSecsSinceEpoch());
        QCOMPARE(second.offsetFromUtc(), fresh().offsetFromUtc());
        QCOMPARE(second, fresh());
        // Guards the test itself: if both zones gave the same moment, a value wrongly reused would
        // pass the comparisons above.
        QVERIFY(second.toMSecsSinceEpoch() != first);
    }

    void traceAppendsBatchesAsReceived()
    {
        const QString path = f->dir.filePath(QStringLiteral("trace.sql"));
        // Set after init() has run its batch, so the file starts with the batch below. The session
        // was opened before this and must follow the change all the same.
        qputenv("HQCOPY_SQL_TRACE", path.toLocal8Bit());
        // The table hint and the N prefix are T-SQL that SQLite does not know, so the trace would
        // differ if it held the translated statement. The Chinese text checks that the file is
        // UTF-8.
        const QString batch = QStringLiteral("select * from pub_table(nolock) where tablename = N'中文'");
        f->session->execute(batch);
        try {
            // This batch fails, and it must appear in the trace none the less.
            f->session->execute(QStringLiteral("select nothing"));
        } catch (const EDatabaseError &) {
        }
        qunsetenv("HQCOPY_SQL_TRACE");
        // Run with the variable removed, so it must not show up in the file.
        f->session->execute(QStringLiteral("select 1"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), batch + QStringLiteral("\nGO\nselect nothing\nGO\n"));
    }
};

QTEST_GUILESS_MAIN(TstSession)
#include "tst_session.moc"
