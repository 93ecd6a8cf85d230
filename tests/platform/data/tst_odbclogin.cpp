// The ODBC provider's connection string as FreeTDS reads it: every item
// reaches the server's login as it was written, the last one too. The server
// is a listening socket that reads FreeTDS's login (TDS 7.0, which begins
// with it) and hangs up.

#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <thread>

class TestOdbcLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void itemsReachTheLogin_data();
    void itemsReachTheLogin();
};

namespace {

quint16 le16(const QByteArray &bytes, qsizetype at)
{
    return quint16(quint8(bytes.at(at)) | quint8(bytes.at(at + 1)) << 8);
}

// A text field of a LOGIN7 record (after the packet's 8-byte header): its
// offset and length in characters stand at `field` of the record.
QString loginField(const QByteArray &packet, int field, bool obfuscated = false)
{
    const QByteArray record = packet.mid(8);
    if (record.size() < field + 4)
        return QStringLiteral("(no login)");
    QByteArray bytes = record.mid(le16(record, field), 2 * le16(record, field + 2));
    if (obfuscated) {
        // The password: each byte XORed with 0xA5, then its halves swapped back.
        for (char &c : bytes) {
            const quint8 b = quint8(c) ^ 0xA5;
            c = char(quint8(b << 4 | b >> 4));
        }
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

// The login that opening the connection string sends to `server`.
QByteArray loginOf(QTcpServer &server, const QString &connectionString)
{
    std::thread client([connectionString] {
        TADOConnection connection;
        connection.SetConnectionString(connectionString);
        try {
            connection.Open();
        } catch (const Exception &) {
            // The server hangs up: the sign-on fails, as it must.
        }
    });
    QByteArray packet;
    if (server.waitForNewConnection(30000)) {
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        while (packet.size() < 4 || packet.size() < (quint8(packet.at(2)) << 8 | quint8(packet.at(3)))) {
            if (!socket->waitForReadyRead(30000))
                break;
            packet += socket->readAll();
        }
        socket->abort();
    }
    client.join();
    return packet;
}

} // namespace

void TestOdbcLogin::initTestCase()
{
    QProcess odbcinst;
    odbcinst.start(QStringLiteral("odbcinst"), {QStringLiteral("-q"), QStringLiteral("-d")});
    if (!odbcinst.waitForFinished(10000) || !odbcinst.readAllStandardOutput().contains("[FreeTDS]"))
        QSKIP("The FreeTDS ODBC driver (package tdsodbc) is not installed");
}

void TestOdbcLogin::itemsReachTheLogin_data()
{
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::newRow("the database last") << "UID=hq_admin;PWD=pw;Database=zndata" << "hq_admin" << "pw" << "zndata";
    QTest::newRow("the password last") << "Database=zndata;UID=hq_admin;PWD=pw" << "hq_admin" << "pw" << "zndata";
    QTest::newRow("the password last, in braces")
        << "Database=zndata;UID=hq_admin;PWD={p;w}" << "hq_admin" << "p;w" << "zndata";
    QTest::newRow("a ';' after the last") << "Database=zndata;UID=hq_admin;PWD=pw;" << "hq_admin" << "pw" << "zndata";
    QTest::newRow("blanks after the last") << "Database=zndata;PWD=pw;UID=hq_admin  " << "hq_admin" << "pw" << "zndata";
}

void TestOdbcLogin::itemsReachTheLogin()
{
    QFETCH(QString, items);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QByteArray login = loginOf(
        server, QStringLiteral("Provider=ODBC;Driver=FreeTDS;Server=127.0.0.1;Port=%1;TDS_Version=7.0;").arg(server.serverPort())
                    + items);
    QCOMPARE(loginField(login, 40), user);
    QCOMPARE(loginField(login, 44, true), password);
    QCOMPARE(loginField(login, 68), database);
}

QTEST_GUILESS_MAIN(TestOdbcLogin)
#include "tst_odbclogin.moc"
