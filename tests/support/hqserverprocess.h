#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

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
