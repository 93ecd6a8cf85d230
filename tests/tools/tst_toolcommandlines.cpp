/*
 * Starts the built tools as child processes and checks their exit code, their two output streams
 * and what they leave on disk. Qt Test calls init before each data row, so a row begins with an
 * empty temporary folder that serves the tool as home, data, config and working directory. The
 * tests go through run, which collects one finished process into a Run, and most then call entries
 * to show that the tool created nothing. The folder layout that run sets up through the
 * environment is also what lets hqcopy-admin find a demo without being told where it is.
 */
#include "platform/core/buildversion.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

// The tools' command lines as a newcomer tries them, on a machine without a
// display: --help and --version answer on stdout, a wrong option is named,
// and only the commands that make a server create one.
class ToolCommandLinesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void helpVersionAndWrongOptions_data();
    void helpVersionAndWrongOptions();
    void aFolderWithoutServerIsNoServer_data();
    void aFolderWithoutServerIsNoServer();
    void hqcopyAdminFindsTheHostsDemo();
    void hqhostWithoutDisplaySaysSo();

private:
    struct Run
    {
        // Stays -1 when the tool does not start, hangs or crashes, so a comparison with 0, 1 or 2
        // fails instead of passing by accident.
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run run(const QString &tool, const QStringList &arguments) const;
    QStringList entries() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void ToolCommandLinesTest::init()
{
    // Assigning the new folder destroys the previous QTemporaryDir, which removes its files from
    // disk; no row sees what an earlier one made.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

ToolCommandLinesTest::Run ToolCommandLinesTest::run(const QString &tool, const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as offscreen, common on build machines, would let a
    // GUI program start without a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    // The user's folders are the test's: nothing a tool makes lands elsewhere.
    environment.insert(QStringLiteral("HOME"), m_dir->path());
    // The XDG variables take precedence over HOME, so replacing HOME alone would still let an
    // inherited value lead to the real user folders.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    process.setProcessEnvironment(environment);
    // Relative arguments such as "mistyped" or "a" resolve here, where entries sees anything a
    // tool makes of them.
    process.setWorkingDirectory(m_dir->path());
    process.start(QDir(qEnvironmentVariable("HQCOPY_LIB_DIR")).filePath(QStringLiteral("../bin/") + tool), arguments);
    Run result;
    // waitForFinished also returns false for a program that never started. After a timeout of 60
    // seconds the QProcess destructor kills the child.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QStringList ToolCommandLinesTest::entries() const
{
    // Hidden entries count as well, so a dot folder made in the home directory is noticed.
    return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void ToolCommandLinesTest::helpVersionAndWrongOptions_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");   // a text that stdout holds
    QTest::addColumn<QString>("err");   // a text that stderr holds; empty: stderr is empty
    // Taken from the build instead of written out, so a new version number needs no change here.
    const QString version = BuildVersion::text();
    // Each tool with a text that its usage shows.
    const QList<std::pair<const char *, QString>> tools{{"hqsql", "-S <server folder>"},
                                                        {"hqsync", "--once"},
                                                        {"hqcopy-admin", "import <file>"},
                                                        {"hqdemo", "folder"},
                                                        {"hqhost", "--demo <folder>"}};
    for (const auto &[name, usage] : tools) {
        const QString tool = QString::fromLatin1(name);
        QTest::addRow("%s --help", name) << tool << QStringList{"--help"} << 0 << usage << QString();
        QTest::addRow("%s --version", name) << tool << QStringList{"--version"} << 0 << tool + u' ' + version + u'\n'
                                            << QString();
        // 2 stands for a wrong command line, as opposed to 1 for a command that was understood but
        // failed. The empty out column matches whatever stdout holds.
        QTest::addRow("%s --no-such-option", name) << tool << QStringList{"--no-such-option"} << 2 << QString()
                                                   << "no-such-option";
    }
    // Both folders are refused before either is made; the check of entries would find "a" or "b".
    QTest::newRow("hqdemo with two folders") << "hqdemo" << QStringList{"a", "b"} << 2 << QString() << "usage: hqdemo";
}

void ToolCommandLinesTest::helpVersionAndWrongOptions()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run result = run(tool, arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.out.contains(out), qPrintable(result.out));
    // Unlike out, an empty err is a strict demand: a stray warning on stderr fails the row.
    if (err.isEmpty())
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
    else
        QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QCOMPARE(entries(), QStringList());   // no folder named --help, no demo
}

void ToolCommandLinesTest::aFolderWithoutServerIsNoServer_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("verify on a mistyped folder") << QStringList{"--demo", "mistyped", "verify"};
    QTest::newRow("export on a mistyped folder") << QStringList{"--demo", "mistyped", "export", "out.txt"};
    // in.txt does not exist either, so this row also shows that the server is looked for before
    // the catalogue file is read.
    QTest::newRow("import on a mistyped folder") << QStringList{"--demo", "mistyped", "import", "--dry-run", "in.txt"};
    // Without --demo the tool falls back to the host's demo folder, which is under XDG_DATA_HOME
    // and not there yet.
    QTest::newRow("verify on the host's demo before the host made it") << QStringList{"verify"};
}

void ToolCommandLinesTest::aFolderWithoutServerIsNoServer()
{
    QFETCH(QStringList, arguments);
    const Run result = run(QStringLiteral("hqcopy-admin"), arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.startsWith(QStringLiteral("hqcopy-admin: no server in ")), qPrintable(result.err));
    QCOMPARE(result.out, QString());
    QCOMPARE(entries(), QStringList());
}

void ToolCommandLinesTest::hqcopyAdminFindsTheHostsDemo()
{
    // Must stay the folder that the host options yield for XDG_DATA_HOME set to "data"; verify
    // below gets no folder and has to arrive at the same one.
    const QString demo = m_dir->filePath(QStringLiteral("data/hqcopy/hqhost/demo"));
    QCOMPARE(run(QStringLiteral("hqdemo"), {demo}).exitCode, 0);
    // A demo that only this one is: a fresh one elsewhere would be in order.
    QCOMPARE(run(QStringLiteral("hqsql"), {"-S", demo, "-d", "zndata", "-Q", "drop trigger dbo.tr_spzlk"}).exitCode, 0);
    const Run result = run(QStringLiteral("hqcopy-admin"), {QStringLiteral("verify")});
    // Exit code 1 also means a failure, but failures go to stderr; only the text on stdout below
    // proves that the drift was found.
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.out.startsWith(QStringLiteral("表名[spzlk]缺少触发器")), qPrintable(result.out + result.err));
}

void ToolCommandLinesTest::hqhostWithoutDisplaySaysSo()
{
    const Run result = run(QStringLiteral("hqhost"), {});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.startsWith(QStringLiteral("hqhost: no display to show the host on")), qPrintable(result.err));
    QCOMPARE(entries(), QStringList());   // and no demo made for it
}

// The guiless main creates a QCoreApplication, so the test itself runs without a display too.
QTEST_GUILESS_MAIN(ToolCommandLinesTest)
#include "tst_toolcommandlines.moc"
