/*
 * Builds a throwaway server folder, runs the server binary on it as a child process and drives
 * command-line clients against it. The constructor fills the folder in-process, before a server
 * exists. start() must then succeed before a client method is used, because it reads the port from
 * the server's log into the field those methods use. Client runs return merged output and an exit
 * code, while rows() opens the same folder directly, past the network. stop(), also called by the
 * destructor, ends the process while the folder still exists.
 */
#pragma once

#include "platform/server/logins.h"
#include "platform/server/session.h"

#include "../server/serverfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/prctl.h>

// A fresh server folder (zndata and znsys, a small table, the login "hq"
// with the password "Secret1!") served by a real hqserver on a free
// loopback port, and the clients that reach it: FreeTDS's tsql and
// unixODBC's isql with FreeTDS's driver.
class HqserverFixture
{
public:
    static inline const QString kLogin = QStringLiteral("hq");
    // Also searched for in the server's log by tests that check no password is written there, so
    // it must stay a text that cannot turn up there by chance.
    static inline const QString kPassword = QStringLiteral("Secret1!");

    // The session is local, so it is closed before start() can be called. Tests count on exactly
    // these two rows: one with Chinese text and a price of 1.5, one with a quote, brackets and a
    // null price.
    HqserverFixture()
    {
        Server::Session::createServer(dir.path(), {QStringLiteral("zndata"), QStringLiteral("znsys")});
        Server::Session s(dir.path(), QStringLiteral("zndata"));
        s.execute(QStringLiteral("create table spzlk (self_code varchar(20) not null primary key, sp_name varchar(40) null, "
                                 "price money null, made datetime null)\n"
                                 "insert into spzlk (self_code, sp_name, price) values ('100001', '矿泉水550ml', 1.5)\n"
                                 "insert into spzlk (self_code, sp_name, price) values ('100002', 'O''Brien [x]', null)"));
        Server::Logins::create(dir.path(), kLogin, kPassword);
    }

    ~HqserverFixture() { stop(); }

    // The path is taken relative to HQCOPY_LIB_DIR, so the variable must be set for the binaries
    // to be found.
    static QString binary(const QString &name) { return qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/") + name; }
    QString logFile() const { return dir.filePath(QStringLiteral("server.log")); }
    // Reads the whole file anew on each call. A log that does not exist yet gives an empty string,
    // so callers can poll before the server has created it.
    QString log() const
    {
        QFile f(logFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Starts hqserver and waits for the port it listens on.
    bool start(const QStringList &extra = {})
    {
        server = std::make_unique<QProcess>();
        // Its output goes to the log; a server that outlives a failed test
        // is ended with it.
        server->setStandardOutputFile(QProcess::nullDevice());
        server->setStandardErrorFile(QProcess::nullDevice());
        // Runs in the child between fork and exec, and the setting survives the exec. The kernel
        // then sends SIGTERM when the parent goes, even if no destructor ran.
        server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // Port 0 lets the kernel pick a free port, so parallel runs do not collide; the number is
        // known only from the log.
        server->start(binary(QStringLiteral("hqserver")),
                      QStringList{"-S", dir.path(), "--listen", "127.0.0.1:0", "--log", logFile()} + extra);
        if (!server->waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            const QRegularExpressionMatch m = listening.match(log());
            if (m.hasMatch()) {
                port = m.captured(1).toInt();
                return true;
            }
            // A server that ended early, for example over a bad option, fails the start at once
            // instead of after 20 seconds.
            if (server->state() == QProcess::NotRunning)
                return false;
            // Runs the event loop, through which QProcess also learns that the child has ended.
            QTest::qWait(20);
        }
        return false;
    }

    // SIGTERM; the exit code, -1 when it did not stop.
    int stop()
    {
        // The destructor's call after a test has already stopped the server lands here and gets
        // the recorded exit code.
        if (!server || server->state() == QProcess::NotRunning)
            return server ? server->exitCode() : -1;
        server->terminate();
        if (!server->waitForFinished(30000)) {
            server->kill();
            server->waitForFinished();
            return -1;
        }
        // After a crash the exit code has no meaning, so it counts as -1 too.
        return server->exitStatus() == QProcess::NormalExit ? server->exitCode() : -1;
    }

    // Keeps -1 and an empty text when the program could not be started.
    struct Run
    {
        int exitCode = -1;
        QString out;
    };

    static Run runClient(const QString &program, const QStringList &args, const QByteArray &input, int timeoutMs = 60000)
    {
        QProcess p;
        // Errors and rows end up in one text, so tests search a single string.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        Run r;
        if (!p.waitForStarted(10000))
            return r;
        p.write(input);
        // Closes once the input is written; the end of input lets a client that reads to the end
        // finish.
        p.closeWriteChannel();
        if (!p.waitForFinished(timeoutMs))
            p.kill();
        // kill() only sends the signal; this wait collects the ended process. After a normal
        // finish it returns at once.
        p.waitForFinished();
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAll());
        return r;
    }

    // A certificate of its own for 127.0.0.1, made by hqserver.
    QStringList certificate() const
    {
        const QString cert = dir.filePath(QStringLiteral("hq.crt"));
        const QString key = dir.filePath(QStringLiteral("hq.key"));
        // An existing certificate is reused. The returned options are meant for start()'s `extra`.
        if (!QFile::exists(cert))
            runClient(binary(QStringLiteral("hqserver")), {"--make-certificate", cert, key, "127.0.0.1"}, {});
        return {"--tls-cert", cert, "--tls-key", key};
    }

    // tsql (or another FreeTDS tool, `program`) through a FreeTDS
    // configuration with `encryption` (off, request, require).
    Run tsqlEncrypted(const QByteArray &input, const QString &encryption, const QString &program = QStringLiteral("tsql")) const
    {
        const QString conf = dir.filePath(QStringLiteral("freetds-%1.conf").arg(encryption));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // The section name is what "-S hq" below selects. The port is written as it is now, so the
        // server must already be running.
        f.write(QStringLiteral("[hq]\n\thost = 127.0.0.1\n\tport = %1\n\ttds version = 7.4\n\tencryption = %2\n")
                    .arg(port)
                    .arg(encryption)
                    .toUtf8());
        // Flushes the file before the client reads it.
        f.close();
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points FreeTDS at this file instead of the machine's own configuration.
        env.insert(QStringLiteral("FREETDSCONF"), conf);
        p.setProcessEnvironment(env);
        p.start(program, {"-S", "hq", "-U", kLogin, "-P", kPassword, "-D", "zndata"});
        Run r;
        if (!p.waitForStarted(10000))
            return r;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            p.kill();
        p.waitForFinished();
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAll());
        return r;
    }

    Run tsql(const QByteArray &input, const QString &login = kLogin, const QString &password = kPassword,
             const QString &database = QStringLiteral("zndata")) const
    {
        QStringList args{"-H", "127.0.0.1", "-p", QString::number(port), "-U", login, "-P", password};
        // Without -D the server puts the session in the login's default database.
        if (!database.isEmpty())
            args << "-D" << database;
        return runClient(QStringLiteral("tsql"), args, input);
    }

    static QString odbcDriver()
    {
        // The first existing path wins; an empty result means no driver, which haveOdbc() checks.
        for (const char *path : {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
                                 "/usr/lib/odbc/libtdsodbc.so"}) {
            if (QFile::exists(QLatin1String(path)))
                return QLatin1String(path);
        }
        return {};
    }

    // Login and password go in unbraced, so they must not contain a ';'.
    QString odbcConnection(const QString &login = kLogin, const QString &password = kPassword) const
    {
        return QStringLiteral("Driver=%1;Server=127.0.0.1;Port=%2;UID=%3;PWD=%4;Database=zndata;ClientCharset=UTF-8")
            .arg(odbcDriver())
            .arg(port)
            .arg(login, password);
    }

    // isql -b: one statement per line, batch mode.
    Run isql(const QByteArray &input) const
    {
        // -k takes a whole connection string, so no data source has to be configured.
        return runClient(QStringLiteral("isql"), {"-v", "-b", "-k", odbcConnection()}, input);
    }

    static bool haveClients() { return !QStandardPaths::findExecutable(QStringLiteral("tsql")).isEmpty(); }
    static bool haveOdbc() { return !QStandardPaths::findExecutable(QStringLiteral("isql")).isEmpty() && !odbcDriver().isEmpty(); }

    QStringList rows(const QString &sql) const
    {
        Server::Session s(dir.path(), QStringLiteral("zndata"));
        return ServerFixture::rowsOf(s, sql);
    }

    // Declared before the process so that it is destroyed after it.
    QTemporaryDir dir;
    std::unique_ptr<QProcess> server;
    int port = 0;
};
