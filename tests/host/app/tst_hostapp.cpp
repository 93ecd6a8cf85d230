#include "host/app/functionlist.h"
#include "host/app/hostmainwindow.h"
#include "host/app/hostoptions.h"
#include "host/app/hostplugin.h"
#include "host/app/pluginscan.h"

#include "db/demoserver.h"
#include "host/core/hostplugins.h"
#include "host/core/hostservices.h"
#include "platform/core/exception.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tform.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(QList<PluginFunction>)

namespace {

QString hostExecutable()
{
    return qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqhost");
}

} // namespace

class TestHostApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void functionList_data();
    void functionList();

    void options_data();
    void options();
    void oneConnectionStringIsRefused();

    void unknownUserIsRefused();
    void secretsStayOutOfTheLog();

    void frameOpensPluginFunctions();

private:
    QTemporaryDir m_dir;
};

void TestHostApp::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void TestHostApp::functionList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<PluginFunction>>("expected");
    const QByteArray caption = QByteArray::fromHex("cfd4cabe444c4cb4b0cce5");   // 显示DLL窗体
    QTest::newRow("the library's list")
        << (QByteArray("\rDLLFormShow\t") + caption)
        << QList<PluginFunction>{{QStringLiteral("DLLFormShow"), QStringLiteral("显示DLL窗体")}};
    QTest::newRow("two entries")
        << QByteArray("\rOne\tFirst\rTwo\tSecond")
        << QList<PluginFunction>{{QStringLiteral("One"), QStringLiteral("First")},
                                 {QStringLiteral("Two"), QStringLiteral("Second")}};
    QTest::newRow("text before the first entry")
        << QByteArray("junk\rOne\tFirst")
        << QList<PluginFunction>{{QStringLiteral("One"), QStringLiteral("First")}};
    QTest::newRow("entry without caption, empty entry")
        << QByteArray("\rOne\r\r\tNoName")
        << QList<PluginFunction>{{QStringLiteral("One"), QString()}};
    QTest::newRow("empty") << QByteArray() << QList<PluginFunction>{};
}

void TestHostApp::functionList()
{
    QFETCH(QByteArray, list);
    QFETCH(QList<PluginFunction>, expected);
    QCOMPARE(parseFunctionList(list), expected);
}

void TestHostApp::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("demo");

    const QString demoData = embeddedConnectionString(defaultDemoFolder(), QStringLiteral("zndata"));
    const QString fileData = QStringLiteral("Provider=Embedded;Data Source=/srv/x;Initial Catalog=zndata");
    const QString fileSettings = QStringLiteral("[connections]\ndata=\"%1\"\nsystem=\"%2\"\n[session]\nuser=clerk\n")
                                     .arg(fileData, QStringLiteral("Provider=Embedded;Data Source=/srv/x;Initial Catalog=znsys"));
    QTest::newRow("defaults: the demo server, admin") << QStringList() << QString() << demoData << "admin" << true;
    QTest::newRow("settings file") << QStringList() << fileSettings << fileData << "clerk" << false;
    QTest::newRow("options win")
        << QStringList{"--data", "Provider=ODBC;DSN=a", "--sys", "Provider=ODBC;DSN=b", "--user", "boss"}
        << fileSettings << "Provider=ODBC;DSN=a" << "boss" << false;
}

void TestHostApp::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, settings);
    QFETCH(QString, data);
    QFETCH(QString, user);
    QFETCH(bool, demo);

    const QString file = m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentDataTag()));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(settings.toUtf8());
    out.close();

    const HostOptions options = readHostOptions(QStringList{"hqhost", "--settings", file} + arguments);
    QCOMPARE(options.dataConnection, data);
    QCOMPARE(options.userCode, user);
    QCOMPARE(options.usesDemoServer(), demo);
}

void TestHostApp::oneConnectionStringIsRefused()
{
    QVERIFY_THROWS_EXCEPTION(Exception, readHostOptions({"hqhost", "--data", "Provider=ODBC;DSN=a",
                                                         "--settings", m_dir.filePath("none.ini")}));
}

void TestHostApp::unknownUserIsRefused()
{
    // The first run creates the demo server in the given folder.
    const QString folder = m_dir.filePath(QStringLiteral("demo-user"));
    QProcess host;
    host.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    host.start(hostExecutable(), {"--demo", folder, "--user", "nobody"});
    QVERIFY(host.waitForFinished(60000));
    QVERIFY(host.exitCode() != 0);
    QVERIFY2(QString::fromLocal8Bit(host.readAllStandardError()).contains(QStringLiteral("用户[nobody]不存在")),
             "no clear message for the unknown user");
    QVERIFY(QDir(folder).exists());
    QVERIFY(!QDir(folder).isEmpty());
}

void TestHostApp::secretsStayOutOfTheLog()
{
    const QString settings = m_dir.filePath(QStringLiteral("secret.ini"));
    QFile(settings).open(QIODevice::WriteOnly);
    QProcess host;
    host.start(hostExecutable(), {"--settings", settings, "--data", "Provider=ODBC;DSN=hqnowhere;UID=sa;PWD=s3cr3t!",
                                  "--sys", "Provider=ODBC;DSN=hqnowhere;UID=sa;Password=s3cr3t!"});
    QVERIFY(host.waitForFinished(60000));
    QVERIFY(host.exitCode() != 0);
    const QByteArray output = host.readAllStandardError() + host.readAllStandardOutput();
    QVERIFY2(!output.isEmpty(), "the failure was not reported");
    QVERIFY2(!output.contains("s3cr3t"), output.constData());
    QFile file(settings);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("s3cr3t"));
}

void TestHostApp::frameOpensPluginFunctions()
{
    const QString folder = m_dir.filePath(QStringLiteral("demo-frame"));
    DemoServer::create(folder);
    initHostServices(embeddedConnectionString(folder, QStringLiteral("zndata")),
                     embeddedConnectionString(folder, QStringLiteral("znsys")), QStringLiteral("admin"));
    QList<QString> errors;
    setMessageRecorder([&errors](const QString &text, const QString &, int) {
        errors.append(text);
        return 1;
    });
    {
        HostMainWindow frame;
        Application->SetMdiHost(&frame);
        setMainMessageHandler([&frame](const QString &text) { frame.showStatus(text); });

        QStringList loadErrors;
        frame.addPlugins(loadPlugins({}, hostLibraryDir(), &loadErrors));
        QVERIFY(loadErrors.isEmpty());
        QVERIFY(frame.findPlugin(QStringLiteral("hqcopy")));
        QVERIFY2(!frame.findPlugin(QStringLiteral("StyleLib")), "a sibling library was taken for a plug-in");
        QVERIFY(hasPluginEntry(QStringLiteral("hqcopy.dll"), QStringLiteral("DLLFormShow")));

        QAction *open = frame.functionMenu()->findChild<QAction *>(QStringLiteral("hqcopy:DLLFormShow"));
        QVERIFY(open);
        QCOMPARE(open->text(), QStringLiteral("显示DLL窗体"));
        frame.show();

        open->trigger();
        QCOMPARE(frame.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(frame.mdiArea()->subWindowList().first()->windowTitle(), QStringLiteral("总部复制管理"));
        QVERIFY(frame.openFunction(QStringLiteral("hqcopy:DLLFormShow")));
        QCOMPARE(frame.mdiArea()->subWindowList().size(), 1);

        QVERIFY(!frame.openFunction(QStringLiteral("hqcopy:NoSuchEntry")));
        QVERIFY(frame.statusBar()->currentMessage().contains(QStringLiteral("hqcopy:NoSuchEntry")));
        SendMessageToMain(QStringLiteral("已复制 3 行"));
        QCOMPARE(frame.statusBar()->currentMessage(), QStringLiteral("已复制 3 行"));
        QVERIFY(errors.isEmpty());

        Application->freeOwnedForms();
        setMainMessageHandler({});
        Application->SetMdiHost(nullptr);
    }
    setMessageRecorder({});
    shutdownHostServices();
}

QTEST_MAIN(TestHostApp)
#include "tst_hostapp.moc"
