// Peers that break the protocol or the server's limits: packets past the
// negotiated size, lengths outside their message, a login that never
// finishes, many connections at once and a flood past --max-connections.
// Each gets an error or a closed connection; the other sessions go on and
// the server stays up.

#include "hqserverfixture.h"
#include "rawclient.h"

#include <vector>

// Each test, and each data row, gets its own folder and server from init(), so damage done by one
// hostile client cannot hide in or spill into the next case.
class TstHostile : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HqserverFixture> f;

    // The server still serves a client that behaves.
    void stillServes()
    {
        // A fresh connection with a full login and query, since the hostile one is usually gone. A
        // QVERIFY that fails here leaves only this helper, but the test still counts as failed.
        RawClient good(f->port);
        QVERIFY(good.login(HqserverFixture::kLogin, HqserverFixture::kPassword));
        QVERIFY(good.batch(QStringLiteral("select 'still' as x")));
        QVERIFY(good.read(10000).contains("still"));
        QVERIFY(f->server->state() == QProcess::Running);
    }

    // The log line and the closed connection reach the test by separate ways, so the line may
    // appear slightly later than the close.
    bool waitForLog(const QString &text, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!f->log().contains(text) && clock.elapsed() < ms)
            QTest::qWait(20);
        // One last look, for a line written between the final poll and the timeout.
        return f->log().contains(text);
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<HqserverFixture>();
        // 210 leaves room for the 200 clients of manyConnections(). Two seconds for a login is
        // well inside the 10 second reads of loginNeverFinishes().
        QVERIFY(f->start({"--max-connections", "210", "--login-timeout", "2"}));
    }

    void cleanup() { f.reset(); }

    void brokenMessages_data()
    {
        // These packets are built outside a RawClient, so they need a packet counter of their own.
        quint8 id = 1;
        QTest::addColumn<bool>("afterLogin");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("logged");
        // A packet of 5,000 bytes where 4,096 were negotiated.
        QTest::newRow("packet past the negotiated size")
            << true << Tds::packetize(Tds::PacketType::SqlBatch, QByteArray(4992, 'x'), 8192, 0, &id)
            << "A packet of 5000 bytes is larger than the negotiated packet size of 4096.";
        // The length field is 0x0004, while the header alone takes 8 bytes.
        QTest::newRow("packet length shorter than its header") << false << QByteArray::fromHex("1201000400000000")
                                                               << "A packet length of 4 bytes is shorter than its header.";
        // The length is right here, 8 bytes of header and one of data, so that only the type 0x77
        // is at fault.
        QTest::newRow("unknown packet type") << false << QByteArray::fromHex("7701000900000000ff") << "A packet of unknown type 0x77.";
        Tds::Writer rpc;
        // A header block of just its own length, so the call follows directly.
        rpc.u32(4);
        // 0xFFFF says that a procedure number follows instead of a name.
        rpc.u16(0xFFFF);
        rpc.u16(10);
        rpc.u16(0);
        rpc.u8(0);
        rpc.u8(0);
        // An nvarchar parameter of at most 8000 bytes; the 7000 announced below is within that
        // limit, so only the end of the message contradicts it.
        rpc.u8(0xE7);
        rpc.u16(8000);
        // The explicit size keeps the two zero bytes, at which a plain literal would end.
        rpc.bytes(QByteArray("\x04\x08\xd0\x00\x00", 5));
        rpc.u16(7000); // a value longer than the message
        QTest::newRow("value length outside its message")
            << true << Tds::packetize(Tds::PacketType::Rpc, rpc.take(), 4096, 0, &id)
            << "A length points outside the message";
    }

    void brokenMessages()
    {
        QFETCH(bool, afterLogin);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, logged);
        RawClient bad(f->port);
        // The oversized batch and the broken call are meant to be judged as requests, which come
        // after a login; the two header faults are sent as the very first bytes.
        if (afterLogin)
            QVERIFY(bad.login(HqserverFixture::kLogin, HqserverFixture::kPassword));
        QVERIFY(bad.send(bytes));
        bool closed = false;
        bad.read(10000, &closed);
        QVERIFY(closed);
        // A failure prints the whole server log.
        QVERIFY2(waitForLog(logged), qPrintable(f->log()));
        stillServes();
    }

    void loginOutsideItself()
    {
        QByteArray login = RawClient::login7(QStringLiteral("hq"), QStringLiteral("x"), QStringLiteral("zndata"));
        // The offset table starts at byte 36 with 4 bytes per field, so the second field's offset
        // is at 40. The bytes ff 7f are little-endian 32767, in a message of about 150 bytes.
        login[40] = char(0xff); // the user name's offset past the end
        login[41] = char(0x7f);
        RawClient bad(f->port);
        // The steps of login() by hand, because that method builds its own intact LOGIN7.
        QVERIFY(bad.sendMessage(Tds::PacketType::Prelogin, RawClient::prelogin()));
        bad.read(5000);
        QVERIFY(bad.sendMessage(Tds::PacketType::Login7, login));
        bool closed = false;
        bad.read(10000, &closed);
        QVERIFY(closed);
        QVERIFY2(waitForLog(QStringLiteral("An offset points outside the message")), qPrintable(f->log()));
        stillServes();
    }

    // Integrated security is refused with a message that says what to use.
    void integratedSecurityRefused()
    {
        RawClient client(f->port);
        QVERIFY(client.sendMessage(Tds::PacketType::Prelogin, RawClient::prelogin()));
        client.read(5000);
        QVERIFY(client.sendMessage(Tds::PacketType::Login7,
                                   RawClient::login7(QStringLiteral("DOMAIN\\someone"), {}, QStringLiteral("zndata"), 0x80)));
        const QByteArray reply = client.read(10000);
        // Message texts travel as UTF-16, so the expected text is encoded by the same writer
        // before the search.
        Tds::Writer text;
        text.ucs2(QStringLiteral("This server takes SQL Server logins only (user name and password)."));
        QVERIFY(reply.contains(text.data()));
        // The refusal must not be accompanied by an acknowledged login.
        QVERIFY(!reply.contains(char(Tds::Token::LoginAck)));
        QVERIFY2(waitForLog(QStringLiteral("login failed for 'DOMAIN\\someone' from 127.0.0.1: integrated security")), qPrintable(f->log()));
    }

    // A client that connects and never logs in is closed after the login
    // timeout; so is one that stops halfway through its login.
    void loginNeverFinishes()
    {
        quint8 id = 1;
        RawClient silent(f->port);
        RawClient halfway(f->port);
        QVERIFY(halfway.sendMessage(Tds::PacketType::Prelogin, RawClient::prelogin()));
        halfway.read(5000);
        // The header announces 108 bytes, 8 of header and 100 of data, but only 50 are sent, so
        // the server is left waiting for the rest.
        QVERIFY(halfway.send(Tds::packetize(Tds::PacketType::Login7, QByteArray(100, 'x'), 4096, 0, &id).left(50)));
        bool closed = false;
        silent.read(10000, &closed);
        QVERIFY(closed);
        // read() clears the flag first, so the silent client's result does not carry over.
        halfway.read(10000, &closed);
        QVERIFY(closed);
        QVERIFY2(waitForLog(QStringLiteral("The login did not finish within 2 s.")), qPrintable(f->log()));
        stillServes();
    }

    // 200 clients logged in at once, each with a batch of its own.
    void manyConnections()
    {
        // Held by pointer because a RawClient cannot be copied.
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 200; ++i) {
            clients.push_back(std::make_unique<RawClient>(f->port));
            QVERIFY(clients.back()->connected());
            QVERIFY(clients.back()->sendMessage(Tds::PacketType::Prelogin, RawClient::prelogin()));
        }
        // Each phase runs over all clients before the next begins, so the logins and later the
        // batches overlap in the server instead of running one after another.
        for (auto &c : clients)
            c->read(10000);
        for (auto &c : clients)
            QVERIFY(c->sendMessage(Tds::PacketType::Login7, RawClient::login7(HqserverFixture::kLogin, HqserverFixture::kPassword,
                                                                              QStringLiteral("zndata"))));
        // A longer wait than elsewhere, since the last client may have 199 logins ahead of it.
        for (auto &c : clients)
            QVERIFY(c->read(60000).contains(char(0xAD)));
        for (int i = 0; i < 200; ++i)
            QVERIFY(clients.at(i)->batch(QStringLiteral("select 'n%1' as x").arg(i)));
        // Each client looks for its own number, which shows that answers reach the connection that
        // asked. The varchar text comes as single bytes, hence toLatin1().
        for (int i = 0; i < 200; ++i)
            QVERIFY(clients.at(i)->read(20000).contains(QStringLiteral("n%1").arg(i).toLatin1()));
    }
};

// Past --max-connections a connection is closed at once; those within go on.
class TstFlood : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flood()
    {
        // A fixture of its own, with a limit low enough to exceed with a few connections.
        HqserverFixture f;
        QVERIFY(f.start({"--max-connections", "5"}));
        std::vector<std::unique_ptr<RawClient>> within;
        for (int i = 0; i < 5; ++i) {
            within.push_back(std::make_unique<RawClient>(f.port));
            // Logged in and kept open, these five take up all the places.
            QVERIFY(within.back()->login(HqserverFixture::kLogin, HqserverFixture::kPassword));
        }
        int refused = 0;
        for (int i = 0; i < 20; ++i) {
            RawClient extra(f.port);
            bool closed = false;
            // The result is ignored: the server may already have closed the connection, and the
            // read below decides.
            extra.sendMessage(Tds::PacketType::Prelogin, RawClient::prelogin());
            extra.read(5000, &closed);
            refused += closed ? 1 : 0;
        }
        QCOMPARE(refused, 20);
        for (auto &c : within) {
            QVERIFY(c->batch(QStringLiteral("select 'within' as x")));
            QVERIFY(c->read(10000).contains("within"));
        }
        QVERIFY2(f.log().contains(QStringLiteral("connections are open (--max-connections)")), qPrintable(f.log()));
        // Destroying the clients closes their sockets.
        within.clear();
        // Room again once they left.
        QElapsedTimer clock;
        clock.start();
        bool served = false;
        // The server frees the places only when it notices the closed sockets, so early attempts
        // may still be refused. Each attempt needs a new connection.
        while (!served && clock.elapsed() < 10000) {
            RawClient next(f.port);
            served = next.login(HqserverFixture::kLogin, HqserverFixture::kPassword);
            if (!served)
                QTest::qWait(50);
        }
        QVERIFY(served);
    }
};

// The event loop waits and QProcess need the application object. The results are combined with OR,
// so a failure in either class makes the exit code non-zero.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TstHostile t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TstFlood t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_hostile.moc"
