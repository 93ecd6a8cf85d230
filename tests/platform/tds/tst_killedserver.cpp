// kill -9 of hqserver while four clients write: every transaction whose
// commit a client saw acknowledged is there, no transaction is there in
// part, and the databases check whole. And a client that dies inside a
// transaction: its work is undone and its lock released for the others
// well within the busy timeout.

#include "hqserverfixture.h"
#include "rawclient.h"

#include "platform/core/exception.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

// A reply that ended without an ERROR token: the batch's commit is done.
bool succeeded(const QByteArray &reply)
{
    return !reply.isEmpty() && !reply.contains(char(Tds::Token::Error));
}

} // namespace

class TstKilledServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedWhileClientsWrite()
    {
        HqserverFixture f;
        {
            Server::Session s(f.dir.path(), QStringLiteral("zndata"));
            s.execute(QStringLiteral("create table pairs (client int not null, n int not null, half int not null, "
                                     "primary key (client, n, half))"));
        }
        QVERIFY(f.start());
        std::mutex mutex;
        std::set<std::pair<int, int>> acknowledged;
        std::atomic<int> written{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c) {
            clients.emplace_back([&, c] {
                RawClient client(f.port);
                if (!client.login(HqserverFixture::kLogin, HqserverFixture::kPassword))
                    return;
                for (int n = 0; n < 100000; ++n) {
                    const QString batch = QStringLiteral("begin tran\ninsert into pairs (client, n, half) values (%1, %2, 1)\n"
                                                         "insert into pairs (client, n, half) values (%1, %2, 2)\ncommit")
                                              .arg(c)
                                              .arg(n);
                    if (!client.batch(batch))
                        return;
                    bool closed = false;
                    const QByteArray reply = client.read(10000, &closed);
                    if (closed || !succeeded(reply))
                        return;
                    std::lock_guard lock(mutex);
                    acknowledged.insert({c, n});
                    ++written;
                }
            });
        }
        QElapsedTimer clock;
        clock.start();
        while (written < 200 && clock.elapsed() < 30000)
            QTest::qWait(10);
        f.server->kill(); // SIGKILL: no rollback, no checkpoint
        f.server->waitForFinished();
        for (std::thread &t : clients)
            t.join();
        QVERIFY2(acknowledged.size() >= 200, qPrintable(QString::number(acknowledged.size())));

        Server::Session s(f.dir.path(), QStringLiteral("zndata"));
        const BatchResult r = s.execute(QStringLiteral("select client, n, count(*) from pairs group by client, n"));
        std::set<std::pair<int, int>> stored;
        const ResultSet &set = r.resultSets.first();
        for (int row = 0; row < set.rowCount(); ++row) {
            QCOMPARE(set.value(row, 2).toInt(), 2); // never half a transaction
            stored.insert({set.value(row, 0).toInt(), set.value(row, 1).toInt()});
        }
        for (const auto &pair : acknowledged)
            QVERIFY2(stored.count(pair), qPrintable(QStringLiteral("client %1, transaction %2 was acknowledged but is gone")
                                                        .arg(pair.first)
                                                        .arg(pair.second)));
        // At most the one transaction per client whose acknowledgement the kill cut off.
        QVERIFY(stored.size() <= acknowledged.size() + 4);
        const BatchResult check = s.executeNative(QStringLiteral("PRAGMA integrity_check"));
        QCOMPARE(check.resultSets.first().value(0, 0).toString(), QStringLiteral("ok"));
    }

    // The client's socket goes as a killed process's does, inside its
    // transaction and holding the write lock.
    void clientKilledInsideTransaction()
    {
        HqserverFixture f;
        QVERIFY(f.start());
        auto dying = std::make_unique<RawClient>(f.port);
        QVERIFY(dying->login(HqserverFixture::kLogin, HqserverFixture::kPassword));
        QVERIFY(dying->batch(QStringLiteral("begin tran\ninsert into spzlk (self_code) values ('dying')")));
        QVERIFY(succeeded(dying->read(10000)));
        RawClient other(f.port);
        QVERIFY(other.login(HqserverFixture::kLogin, HqserverFixture::kPassword));
        QElapsedTimer clock;
        clock.start();
        dying.reset();
        QVERIFY(other.batch(QStringLiteral("insert into spzlk (self_code) values ('other')")));
        QVERIFY(succeeded(other.read(15000)));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed()))); // within the busy timeout
        QCOMPARE(f.rows(QStringLiteral("select self_code from spzlk where self_code in ('dying', 'other')")), QStringList{"other"});
    }
};

QTEST_GUILESS_MAIN(TstKilledServer)
#include "tst_killedserver.moc"
