// What a batch gave, as the server writes it for a client: messages, result
// sets and counts in the order the statements ran, the count of a
// statement that changed rows on its DONE, and the failure after what ran
// before it.

#include "platform/server/session.h"
#include "platform/tds/reply.h"
#include "platform/tds/tokens.h"
#include "platform/tds/wire.h"

#include "platform/core/exception.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Tds;

namespace {

QByteArray ucs2(const QString &s)
{
    Writer w;
    w.ucs2(s);
    return w.take();
}

// The DONE tokens of a reply, as (status, rows), found from the end of
// each fixed-size token the builder writes last.
struct Done
{
    quint16 status;
    quint64 rows;
};

} // namespace

class TstTdsReply : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<Server::Session> session;

    // `parts`: when given, the result's long sets are written in parts as
    // they are read, and *parts counts them.
    QByteArray reply(const QString &batch, bool *failed = nullptr, int *parts = nullptr)
    {
        TokenWriter out(QStringLiteral("test"));
        ReplyBuilder reply(out);
        BatchResult result;
        if (parts) {
            reply.streamParts(result);
            result.partRead = [parts, write = result.partRead](ResultSet &part) {
                ++*parts;
                write(part);
            };
        }
        try {
            session->execute(batch, {}, result);
            reply.results(result);
        } catch (const EDatabaseError &e) {
            reply.results(result);
            reply.error(e);
            if (failed)
                *failed = true;
        }
        reply.finish(Token::Done, 0);
        return out.take();
    }

private Q_SLOTS:
    void initTestCase()
    {
        Server::Session::createServer(dir.path(), {QStringLiteral("zndata")});
        session = std::make_unique<Server::Session>(dir.path(), QStringLiteral("zndata"));
        session->execute(QStringLiteral("create table t (k varchar(10) not null primary key, v int null)"));
    }

    void inOrder()
    {
        const QByteArray bytes = reply(QStringLiteral("print 'before'\nselect 'one' as x\nprint 'after'"));
        const qsizetype before = bytes.indexOf(ucs2(QStringLiteral("before")));
        const qsizetype one = bytes.indexOf(QByteArray("\x03\x00one", 5));
        const qsizetype after = bytes.indexOf(ucs2(QStringLiteral("after")));
        QVERIFY(before >= 0);
        QVERIFY(one > before);
        QVERIFY(after > one);
    }

    // An insert's count travels on a DONE, not as a message, and the last
    // DONE of the reply is the final one, without the "more" bit.
    void countsOnDone()
    {
        const QByteArray bytes = reply(QStringLiteral("insert into t (k, v) values ('a', 1)\ninsert into t (k, v) values ('b', 2)"));
        QVERIFY(!bytes.contains(ucs2(QStringLiteral("row affected"))));
        QCOMPARE(bytes.size(), 2 * 13);
        QCOMPARE(bytes.toHex(), QByteArray("fd1100c1000100000000000000" "fd1000c1000100000000000000"));
        session->execute(QStringLiteral("delete from t"));
    }

    // Under SET NOCOUNT ON each statement still ends with a DONE, without
    // the count bit and its count; SET NOCOUNT OFF brings them back.
    void noCount_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QByteArray>("dones");
        QTest::newRow("inserts") << QStringLiteral("set nocount on\ninsert into t (k, v) values ('a', 1)\n"
                                                  "insert into t (k, v) values ('b', 2)")
                                 << QByteArray("fd0100c1000000000000000000" "fd0000c1000000000000000000");
        QTest::newRow("select") << QStringLiteral("set nocount on\nselect k from t where 1 = 0")
                                << QByteArray("fd0000c1000000000000000000");
        QTest::newRow("off again") << QStringLiteral("set nocount on\nset nocount off\ninsert into t (k, v) values ('a', 1)")
                                   << QByteArray("fd1000c1000100000000000000");
    }

    void noCount()
    {
        QFETCH(QString, batch);
        QFETCH(QByteArray, dones);
        const QByteArray bytes = reply(batch);
        session->execute(QStringLiteral("set nocount off\ndelete from t"));
        QVERIFY(!bytes.contains(ucs2(QStringLiteral("row affected"))));
        QCOMPARE(bytes.right(dones.size() / 2).toHex(), dones);
    }

    // A long result written in parts while it is read gives the same bytes
    // as the whole result written after it: the rows in order, one
    // COLMETADATA, the count of all rows on one DONE, and what came before
    // and after it in its place.
    void partsGiveTheSameReply_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<int>("parts"); // written before the last rows
        QTest::newRow("one long result") << QStringLiteral("select n, t from many order by n") << 2;
        QTest::newRow("between a message and a short result")
            << QStringLiteral("print 'before'\nselect n, t from many\nselect 'after' as x\nupdate t set v = 1") << 2;
        QTest::newRow("as long as one part") << QStringLiteral("select n from many where n < 1024") << 0;
        QTest::newRow("one row more than a part") << QStringLiteral("select n from many where n <= 1024") << 1;
        QTest::newRow("under NOCOUNT") << QStringLiteral("set nocount on\nselect n, t from many\nset nocount off") << 2;
        QTest::newRow("a computed column: whole") << QStringLiteral("select n + 1 from many") << 0;
    }

    void partsGiveTheSameReply()
    {
        QFETCH(QString, batch);
        QFETCH(int, parts);
        session->execute(QStringLiteral("create table many (n int not null primary key, t varchar(40) null)"));
        session->beginTransaction();
        for (int i = 0; i < 3000; ++i)
            session->execute(QStringLiteral("insert into many (n, t) values (?, ?)"), {i, QStringLiteral("第%1行").arg(i)});
        session->commit();
        const QByteArray whole = reply(batch);
        int written = 0;
        const QByteArray inParts = reply(batch, nullptr, &written);
        session->execute(QStringLiteral("drop table many"));
        QCOMPARE(written, parts);
        QVERIFY(whole.size() > 3000);
        QCOMPARE(inParts.size(), whole.size());
        QVERIFY(inParts == whole);
    }

    // A statement that fails after parts of its result went out: those
    // rows, then the error, then a DONE with the error bit, as SQL Server
    // ends a result its statement could not finish.
    void failureAfterParts()
    {
        session->execute(QStringLiteral("create table many (n int not null primary key)"));
        session->beginTransaction();
        for (int i = 0; i < 20000; ++i)
            session->execute(QStringLiteral("insert into many (n) values (?)"), {i});
        session->commit();
        int parts = 0;
        session->setCancelCheck([&parts] { return parts > 0; });
        bool failed = false;
        const QByteArray bytes = reply(QStringLiteral("select n from many"), &failed, &parts);
        session->setCancelCheck({});
        session->execute(QStringLiteral("drop table many"));
        QVERIFY(failed);
        QVERIFY(parts > 0);
        QCOMPARE(quint8(bytes.at(0)), Token::ColMetadata);
        const qsizetype error = bytes.indexOf(ucs2(QStringLiteral("Query was cancelled by user.")));
        QVERIFY(error > 1024 * 5); // after the rows of a part (ROW, length, int)
        QCOMPARE(bytes.right(13).toHex(), QByteArray("fd0200c1000000000000000000"));
    }

    // A failing statement: what ran before it is in the reply, then the
    // error, then a DONE with the error bit.
    void failureAfterResults()
    {
        bool failed = false;
        const QByteArray bytes = reply(QStringLiteral("select 'first' as x\nselect * from nothing"), &failed);
        QVERIFY(failed);
        const qsizetype first = bytes.indexOf(QByteArray("\x05\x00" "first", 7));
        const qsizetype error = bytes.indexOf(ucs2(QStringLiteral("Invalid object name 'nothing'.")));
        QVERIFY(first >= 0);
        QVERIFY(error > first);
        QCOMPARE(quint8(bytes.at(error - 2 - 1 - 1 - 4 - 2 - 1)) /* text length, class, state, number, token length */, Token::Error);
        QCOMPARE(bytes.right(13).toHex(), QByteArray("fd0200c1000000000000000000"));
    }
};

QTEST_GUILESS_MAIN(TstTdsReply)
#include "tst_tdsreply.moc"
