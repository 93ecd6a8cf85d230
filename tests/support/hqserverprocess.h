#pragma once

// Real hqserver processes serving a server folder on a loopback port, for
// tests that reach a server over the network. A server ends with the test
// process that started it, even when that test dies.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/prctl.h>

// Starts hqserver on the server folder, listening on a free loopback port,
// logging to `log`; it ends with the test process. Returns the port, 0 when
// the server did not start within 20 s.
inline int startHqserver(QProcess &server, const QString &folder, const QString &log)
{
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    server.start(qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqserver"),
                 {QStringLiteral("-S"), folder, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                  QStringLiteral("--log"), log});
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && server.state() != QProcess::NotRunning) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(file.readAll()));
            if (match.hasMatch())
                return match.captured(1).toInt();
        }
        QTest::qWait(20);
    }
    return 0;
}

// One server that a test starts, stops, kills and starts again.
class HqserverProcess
{
public:
    explicit HqserverProcess(QString folder) : m_folder(std::move(folder)) {}
    ~HqserverProcess() { stop(); }
    HqserverProcess(const HqserverProcess &) = delete;
    HqserverProcess &operator=(const HqserverProcess &) = delete;

    static QString binary() { return qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqserver"); }
    QString logFile() const { return m_folder + QStringLiteral("/hqserver-test.log"); }
    int port() const { return m_port; }
    bool running() const { return m_process && m_process->state() != QProcess::NotRunning; }
    qint64 pid() const { return running() ? m_process->processId() : 0; }

    // Starts the server on `port` (0: a free one) and waits until it listens.
    bool start(int port = 0, const QStringList &extra = {})
    {
        stop();
        QFile::remove(logFile());
        m_process = std::make_unique<QProcess>();
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process->start(binary(), QStringList{"-S", m_folder, "--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--log",
                                               logFile()}
                                       + extra);
        if (!m_process->waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QFile log(logFile());
            if (log.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch m = listening.match(QString::fromUtf8(log.readAll()));
                if (m.hasMatch()) {
                    m_port = m.captured(1).toInt();
                    return true;
                }
            }
            if (m_process->state() == QProcess::NotRunning)
                return false;
            QTest::qWait(10);
        }
        return false;
    }

    // SIGTERM, and the wait for the server to end.
    void stop()
    {
        if (!running())
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(30000)) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }

    // SIGKILL: the server ends at once, whatever it was doing.
    void kill()
    {
        if (!running())
            return;
        m_process->kill();
        m_process->waitForFinished();
    }

private:
    QString m_folder;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};
