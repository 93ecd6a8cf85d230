#include "db/demoserver.h"
#include "platform/server/logins.h"
#include "tests/support/hqserverprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

// hqcopy-admin and hqhost signing on to a SQL Server with a login: the
// password comes from HQHOST_SQL_PASSWORD or is asked for (hqcopy-admin on
// its terminal), reaches the server in the login as it was given, and shows
// nowhere. The server is either a listening socket that reads FreeTDS's
// login (TDS 7.0, which begins with it) and hangs up, or hqserver on a demo
// server with the login.
class SignOnTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void passwordReachesTheServer_data();
    void passwordReachesTheServer();
    void withoutPasswordNothingIsSent_data();
    void withoutPasswordNothingIsSent();
    void adminWorksOnTheServerItSignedOnTo_data();
    void adminWorksOnTheServerItSignedOnTo();

private:
    struct Run
    {
        int exitCode = -1;
        QString shown;      // all the program wrote: standard output and error, or its terminal
        QByteArray login;   // the first packet the server received; empty when none came
    };
    QStringList arguments(const QString &program) const;
    void startServer(const QString &password);
    Run onTerminal(const QString &program, const QByteArray &typed);
    Run withoutTerminal(const QString &program, const QProcessEnvironment &environment);
    QByteArray readLogin(const std::function<bool()> &running);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QProcess> m_hqserver;
    int m_hqserverPort = 0;
};

namespace {

const QString login = QStringLiteral("hq_admin");
const char passwordVariable[] = "HQHOST_SQL_PASSWORD";

QString path(const QString &program)
{
    return QDir(qEnvironmentVariable("HQCOPY_LIB_DIR")).filePath(QStringLiteral("../bin/") + program);
}

QProcessEnvironment environmentWith(const QString &password)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QLatin1String(passwordVariable));
    if (!password.isNull())
        environment.insert(QLatin1String(passwordVariable), password);
    return environment;
}

quint16 le16(const QByteArray &bytes, qsizetype at)
{
    return quint16(quint8(bytes.at(at)) | quint8(bytes.at(at + 1)) << 8);
}

// A text field of a LOGIN7 record (the packet's 8-byte header before it):
// its offset and its length in characters at `field` of the record.
QByteArray loginField(const QByteArray &packet, int field)
{
    const QByteArray record = packet.mid(8);
    if (record.size() < field + 4)
        return {};
    return record.mid(le16(record, field), 2 * le16(record, field + 2));
}

QString utf16(const QByteArray &bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

QString userName(const QByteArray &packet)
{
    return utf16(loginField(packet, 40));
}

// The password field undone: each byte is XORed with 0xA5, then its halves
// swapped back.
QString password(const QByteArray &packet)
{
    QByteArray bytes = loginField(packet, 44);
    for (char &c : bytes) {
        const quint8 b = quint8(c) ^ 0xA5;
        c = char(quint8(b << 4 | b >> 4));
    }
    return utf16(bytes);
}

// Whether the child has not ended yet; it is left to be waited for.
bool running(pid_t child)
{
    siginfo_t ended{};
    return ::waitid(P_PID, id_t(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
}

std::vector<char *> pointers(std::vector<QByteArray> &texts)
{
    std::vector<char *> result;
    for (QByteArray &text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

void SignOnTest::init()
{
    m_hqserverPort = 0;
    m_dir = std::make_unique<QTemporaryDir>();
    QFile(m_dir->filePath(QStringLiteral("none.ini"))).open(QIODevice::WriteOnly);
    m_server = std::make_unique<QTcpServer>();
    QVERIFY(m_server->listen(QHostAddress::LocalHost));
}

void SignOnTest::cleanup()
{
    if (m_hqserver) {
        m_hqserver->terminate();
        m_hqserver->waitForFinished(30000);
    }
    m_hqserver.reset();
}

// The listening socket's address with TDS 7.0, or hqserver's with 7.4 once
// it runs.
QStringList SignOnTest::arguments(const QString &program) const
{
    const QStringList first = program == u"hqhost" ? QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}
                                                   : QStringList{QStringLiteral("verify")};
    const int port = m_hqserver ? m_hqserverPort : m_server->serverPort();
    return first + QStringList{QStringLiteral("--settings"), m_dir->filePath(QStringLiteral("none.ini")),
                               QStringLiteral("--server"), QStringLiteral("127.0.0.1,%1").arg(port),
                               QStringLiteral("--login"), login, QStringLiteral("--tds-version"),
                               m_hqserver ? QStringLiteral("7.4") : QStringLiteral("7.0")};
}

// hqserver on a new demo server whose one login is hq_admin with `password`.
void SignOnTest::startServer(const QString &password)
{
    const QString folder = m_dir->filePath(QStringLiteral("server"));
    DemoServer::create(folder);
    Server::Logins::create(folder, login, password);
    m_hqserver = std::make_unique<QProcess>();
    m_hqserverPort = startHqserver(*m_hqserver, folder, m_dir->filePath(QStringLiteral("hqserver.log")));
    QVERIFY2(m_hqserverPort != 0, "hqserver did not start");
}

// The login packet, once a client connects; the connection is then closed.
// Empty when the program ends (running() turns false) without connecting.
QByteArray SignOnTest::readLogin(const std::function<bool()> &running)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_server->hasPendingConnections() && !m_server->waitForNewConnection(100)) {
        if (!running() || clock.elapsed() > 30000)
            return {};
    }
    std::unique_ptr<QTcpSocket> client(m_server->nextPendingConnection());
    QByteArray packet;
    while (packet.size() < 4 || packet.size() < qsizetype(quint8(packet.at(2)) << 8 | quint8(packet.at(3)))) {
        if (!client->waitForReadyRead(30000))
            break;
        packet += client->readAll();
    }
    client->abort();
    return packet;
}

// The program without a terminal: a session of its own, standard input empty.
SignOnTest::Run SignOnTest::withoutTerminal(const QString &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::setsid(); });
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(path(program), arguments(program));
    Run run;
    if (!process.waitForStarted())
        return run;
    run.login = readLogin([&process] { return !process.waitForFinished(0); });
    process.waitForFinished(60000);
    run.exitCode = process.exitCode();
    run.shown = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    return run;
}

// The program on a terminal of its own, where `typed` is typed once the
// password is asked for.
SignOnTest::Run SignOnTest::onTerminal(const QString &program, const QByteArray &typed)
{
    std::vector<QByteArray> words{QFile::encodeName(path(program))};
    for (const QString &argument : arguments(program))
        words.push_back(argument.toLocal8Bit());
    std::vector<QByteArray> variables;
    const QProcessEnvironment environment = environmentWith({});
    for (const QString &key : environment.keys())
        variables.push_back((key + u'=' + environment.value(key)).toLocal8Bit());
    const std::vector<char *> argv = pointers(words);
    const std::vector<char *> envp = pointers(variables);

    Run run;
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return run;
    if (child == 0) {
        ::execve(argv.front(), argv.data(), envp.data());
        ::_exit(127);
    }
    QByteArray shown;
    bool asked = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        pollfd wait{terminal, POLLIN, 0};
        if (::poll(&wait, 1, 100) > 0) {
            char buffer[512];
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                break;   // the program has ended: its terminal reads EIO
            shown.append(buffer, n);
        }
        if (!asked && shown.contains("Password for")) {
            asked = true;
            if (::write(terminal, typed.constData(), size_t(typed.size())) != typed.size())
                break;
            if (typed.endsWith('\n'))
                run.login = readLogin([child] { return running(child); });
        }
    }
    // A program that never asked is waiting on the server: it fails the test.
    if (running(child))
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.shown = QString::fromLocal8Bit(shown);
    return run;
}

void SignOnTest::passwordReachesTheServer_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("secret");
    QTest::newRow("hqcopy-admin, from the variable, in braces") << "hqcopy-admin" << false << "v4r;PWD=x{y";
    QTest::newRow("hqcopy-admin, typed on the terminal") << "hqcopy-admin" << true << "t3rm}in{al";
    QTest::newRow("hqcopy-admin, blanks around it") << "hqcopy-admin" << false << " s3cret ";
    QTest::newRow("hqhost, from the variable") << "hqhost" << false << "h0st}pw";
}

void SignOnTest::passwordReachesTheServer()
{
    QFETCH(QString, program);
    QFETCH(bool, typed);
    QFETCH(QString, secret);
    const Run run = typed ? onTerminal(program, secret.toLocal8Bit() + '\n')
                          : withoutTerminal(program, environmentWith(secret));
    if (typed) {
        QVERIFY2(run.shown.contains(QStringLiteral("Password for server 127.0.0.1,%1 (database zndata) as hq_admin: ")
                                        .arg(m_server->serverPort())),
                 qPrintable(run.shown));
    }
    QCOMPARE(userName(run.login), login);
    QCOMPARE(password(run.login), secret);
    // The server hung up: the sign-on failed, and says so without the password.
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.shown.contains(program + u": "), qPrintable(run.shown));
    QVERIFY2(!run.shown.contains(secret.trimmed().left(4)), qPrintable(run.shown));
}

void SignOnTest::withoutPasswordNothingIsSent_data()
{
    QTest::addColumn<bool>("onTerminal");
    QTest::addColumn<QString>("message");
    QTest::newRow("no variable, no terminal")
        << false << "hqcopy-admin: server 127.0.0.1,%1 (database zndata) as hq_admin needs a password: "
                    "set HQHOST_SQL_PASSWORD or run hqcopy-admin on a terminal";
    QTest::newRow("the input ends at the prompt") << true << "hqcopy-admin: sign-on cancelled";
}

void SignOnTest::withoutPasswordNothingIsSent()
{
    QFETCH(bool, onTerminal);
    QFETCH(QString, message);
    const QString program = QStringLiteral("hqcopy-admin");
    const Run run = onTerminal ? this->onTerminal(program, QByteArray(1, '\x04'))
                               : withoutTerminal(program, environmentWith({}));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.shown.contains(message.contains(u"%1") ? message.arg(m_server->serverPort()) : message),
             qPrintable(run.shown));
    QVERIFY(run.login.isEmpty());
    QVERIFY(!m_server->hasPendingConnections());
}

void SignOnTest::adminWorksOnTheServerItSignedOnTo_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    const QString inOrder = QStringLiteral("触发器与发布配置一致");
    QTest::newRow("from the variable, in braces") << "s3;cr{et" << "s3;cr{et" << false << 0 << inOrder;
    QTest::newRow("typed on the terminal") << "pl}ain{pw" << "pl}ain{pw" << true << 0 << inOrder;
    QTest::newRow("a wrong password") << "s3cret-one" << "s3cret-two" << false << 1
                                      << "Login failed for user 'hq_admin'";
}

// verify of the demo's catalogue, through hqserver: in order when the
// password is the login's.
void SignOnTest::adminWorksOnTheServerItSignedOnTo()
{
    QFETCH(QString, password);
    QFETCH(QString, given);
    QFETCH(bool, typed);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    startServer(password);
    if (QTest::currentTestFailed())
        return;
    const QString program = QStringLiteral("hqcopy-admin");
    const Run run = typed ? onTerminal(program, given.toLocal8Bit() + '\n')
                          : withoutTerminal(program, environmentWith(given));
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.shown.contains(output), qPrintable(run.shown));
    QVERIFY2(!run.shown.contains(given.left(5)), qPrintable(run.shown));
}

QTEST_GUILESS_MAIN(SignOnTest)
#include "tst_signon.moc"
