// Node's tedious (from npm, pinned by tests/platform/tds/tedious/package-lock.json)
// against hqserver. Skipped, with a line that says why, where Node.js is not
// installed or the package could not be installed.

#include "hqserverfixture.h"

#include <QDir>
#include <QFileInfo>

// Runs the tedious.js script as a child process against a server started for the test, and judges
// it by its exit code, its printed lines and the server's log.
class TstTedious : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tedious_data()
    {
        // The flag picks the server's start arguments and the HQ_ENCRYPT value given to the
        // script, so both ends agree on TLS.
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("TLS") << true;
    }

    void tedious()
    {
        QFETCH(bool, encrypted);
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("tedious test skipped: node is not installed");
        const QString dir = qEnvironmentVariable("HQCOPY_SOURCE_DIR") + QStringLiteral("/tests/platform/tds/tedious");
        // The installed package stays in the source tree, so npm is run just when its folder is
        // absent.
        if (!QFileInfo::exists(dir + QStringLiteral("/node_modules/tedious"))) {
            const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
            if (npm.isEmpty())
                QSKIP("tedious test skipped: node is installed but npm is not");
            QProcess install;
            install.setWorkingDirectory(dir);
            install.start(npm, {"ci", "--no-audit", "--no-fund", "--loglevel=error"});
            // A failed start, four minutes without an end or a non-zero exit code ends in a skip,
            // not a failure.
            if (!install.waitForFinished(240000) || install.exitCode() != 0)
                QSKIP(qPrintable(QStringLiteral("tedious test skipped: npm ci failed: ") + QString::fromUtf8(install.readAllStandardError())));
        }
        HqserverFixture f;
        QVERIFY(f.start(encrypted ? f.certificate() : QStringList()));
        QProcess p;
        // Merging stderr into stdout lets readAll() put the script's error output into the failure
        // message as well.
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HQ_PORT"), QString::number(f.port));
        env.insert(QStringLiteral("HQ_USER"), HqserverFixture::kLogin);
        env.insert(QStringLiteral("HQ_PASSWORD"), HqserverFixture::kPassword);
        env.insert(QStringLiteral("HQ_ENCRYPT"), encrypted ? QStringLiteral("1") : QStringLiteral("0"));
        p.setProcessEnvironment(env);
        p.start(node, {dir + QStringLiteral("/tedious.js")});
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAll());
        QVERIFY2(p.exitCode() == 0, qPrintable(out + f.log()));
        // A zero exit code does not show that a step ran, so its own line has to be in the output.
        for (const char *line : {"ok connect", "ok parameters", "ok text and datetime parameters", "ok transaction rolled back", "ok cancel"})
            QVERIFY2(out.contains(QLatin1String(line)), qPrintable(out));
        // The server's log confirms which kind of connection it saw, whatever the script asked
        // for.
        QVERIFY2(f.log().contains(encrypted ? QStringLiteral(", encrypted, TLSv1.2") : QStringLiteral(", not encrypted")), qPrintable(f.log()));
    }
};

// The test opens no window, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TstTedious)
#include "tst_tedious.moc"
