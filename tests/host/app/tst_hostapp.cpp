/*
 * Checks the host program from its parts to the whole: parsing a plug-in's function list, turning
 * command line and settings file into connection strings, refusing bad settings, and what the
 * running program prints and opens. The option tests call readHostOptions in this process with a
 * settings path of their own. Three tests start the host executable and judge it by exit code and
 * output, and the last one builds a main frame here on a fresh demo server. Secrets planted in the
 * input must be absent from error messages, program output and the settings file.
 */
#include "host/app/functionlist.h"
#include "host/app/hostmainwindow.h"
#include "host/app/hostplugin.h"
#include "host/app/pluginscan.h"
#include "host/options/hostoptions.h"
#include "host/options/sqlserverlogin.h"

#include "db/demoserver.h"
#include "host/core/hostplugins.h"
#include "host/core/hostservices.h"
#include "platform/core/connectionstring.h"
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

// Makes the list a type that QVariant can hold, which is how QTest stores the values of a data
// column until QFETCH takes them out.
Q_DECLARE_METATYPE(QList<PluginFunction>)

namespace {

// The program is looked up relative to the library folder in HQCOPY_LIB_DIR, so the tests that
// start a process need that variable. Unset, it yields an empty string and the path begins at the
// root of the file system.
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
    void sqlServerConnections_data();
    void sqlServerConnections();
    void refusedSettings_data();
    void refusedSettings();
    void passwordOnlyWhereNeeded_data();
    void passwordOnlyWhereNeeded();
    void failedSignOnNamesServerAndReason();

    void unknownUserIsRefused();
    void secretsStayOutOfTheLog();

    void frameOpensPluginFunctions();

private:
    // One folder for the whole run, removed with its content when the test object goes. Tests
    // share it, so a new one needs a file or folder name that no other test relies on.
    QTemporaryDir m_dir;
};

// Runs before any data function, so the expected paths are computed in test mode too. The switch
// moves the QStandardPaths locations for this process only; the programs that the tests start do
// not inherit it.
void TestHostApp::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

// An entry is a carriage return, the name, a tab and the caption. The rows pin down what the
// parser does when one of these parts is missing.
void TestHostApp::functionList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<PluginFunction>>("expected");
    // Eleven bytes for seven characters: four two-byte pairs around three ASCII letters. They are
    // not valid UTF-8, so a parser that reads the list as UTF-8 fails the first row.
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
    // Three entries, one survivor: "One" has no tab and gets an empty caption, the entry between
    // the two carriage returns is dropped, and so is the last, which has a caption but no name.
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

    // Built from defaultDemoFolder instead of a fixed path, so the expectation holds wherever that
    // folder lies on the machine.
    const QString demoData = embeddedConnectionString(defaultDemoFolder(), QStringLiteral("zndata"));
    const QString fileData = QStringLiteral("Provider=Embedded;Data Source=/srv/x;Initial Catalog=zndata");
    // The connection strings stand in quotes because they hold semicolons, which can begin a
    // comment in an INI file.
    const QString fileSettings = QStringLiteral("[connections]\ndata=\"%1\"\nsystem=\"%2\"\n[session]\nuser=clerk\n")
                                     .arg(fileData, QStringLiteral("Provider=Embedded;Data Source=/srv/x;Initial Catalog=znsys"));
    QTest::newRow("defaults: the demo server, admin") << QStringList() << QString() << demoData << "admin" << true;
    QTest::newRow("settings file") << QStringList() << fileSettings << fileData << "clerk" << false;
    // The file gives both connections and a user as well, so this row passes only if the command
    // line takes precedence over each value compared.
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

    // The data tag becomes the file name, so a tag must not hold a slash. Each row gets its own
    // file, and --settings is passed even for the defaults row, where the file is empty.
    const QString file = m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentDataTag()));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(settings.toUtf8());
    // Closing writes out the buffered text; without it readHostOptions could find an empty file.
    out.close();

    const HostOptions options = readHostOptions(QStringList{"hqhost", "--settings", file} + arguments);
    QCOMPARE(options.dataConnection, data);
    QCOMPARE(options.userCode, user);
    QCOMPARE(options.usesDemoServer(), demo);
}

// The data and system connections come as a pair. No test creates none.ini, so the file cannot
// supply the half that the arguments leave out.
void TestHostApp::oneConnectionStringIsRefused()
{
    QVERIFY_THROWS_EXCEPTION(Exception, readHostOptions({"hqhost", "--data", "Provider=ODBC;DSN=a",
                                                         "--settings", m_dir.filePath("none.ini")}));
}

namespace {

// Opening for writing truncates, so nothing remains of a file that another test wrote under the
// same tag. The text reaches the disk when the local QFile is destroyed on return. In a test
// without data rows the tag is null and the file is called ".ini".
QString writeSettings(const QTemporaryDir &dir, const QString &text)
{
    const QString file = dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentDataTag()));
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(text.toUtf8());
    return file;
}

} // namespace

void TestHostApp::sqlServerConnections_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("sys");
    QTest::addColumn<bool>("needsPassword");
    const QString base = QStringLiteral("Provider=ODBC;Driver=FreeTDS;Server=");
    // The part after the comma becomes a Port entry of its own: "hq-db,1433" gives
    // Server=hq-db;Port=1433. Without database settings the names are zndata and znsys.
    QTest::newRow("settings file, host,port")
        << QStringList() << "[sqlserver]\nserver=hq-db,1433\nlogin=hq_admin\n"
        << base + "hq-db;Port=1433;Database=zndata;UID=hq_admin" << base + "hq-db;Port=1433;Database=znsys;UID=hq_admin"
        << true;
    // A colon separates the port as well as a comma does. The login in the file must not survive
    // beside --integrated: the result has Trusted_Connection and no UID, and so needs no password.
    QTest::newRow("command line wins, integrated")
        << QStringList{"--server", "hq-db:1500", "--integrated", "--database", "hqdata", "--sys-database", "hqsys"}
        << "[sqlserver]\nserver=other\nlogin=hq_admin\n"
        << base + "hq-db;Port=1500;Database=hqdata;Trusted_Connection=Yes"
        << base + "hq-db;Port=1500;Database=hqsys;Trusted_Connection=Yes" << false;
    // A named instance stays part of Server and gets no Port. The driver name is put in braces
    // because of its blanks, while FreeTDS in the other rows stays plain.
    QTest::newRow("named instance, protocol, driver with blanks")
        << QStringList{"--server", "hq-db\\SHOP", "--login", "DOM\\clerk", "--tds-version", "7.3", "--odbc-driver",
                       "ODBC Driver 18 for SQL Server"}
        << ""
        << "Provider=ODBC;Driver={ODBC Driver 18 for SQL Server};Server=hq-db\\SHOP;Database=zndata;TDS_Version=7.3;"
           "UID=DOM\\clerk"
        << "Provider=ODBC;Driver={ODBC Driver 18 for SQL Server};Server=hq-db\\SHOP;Database=znsys;TDS_Version=7.3;"
           "UID=DOM\\clerk"
        << true;
    // Unbraced, the text after the semicolon would read as an entry of its own and turn on
    // integrated sign-on. That a password is still needed shows that it stayed inside UID.
    QTest::newRow("a login with a semicolon stays one value")
        << QStringList{"--server", "hq-db", "--login", "a;Trusted_Connection=Yes"} << ""
        << base + "hq-db;Database=zndata;UID={a;Trusted_Connection=Yes}"
        << base + "hq-db;Database=znsys;UID={a;Trusted_Connection=Yes}" << true;
    // Connection strings on the command line set aside the [sqlserver] section of the file. The
    // password flag covers both strings: only the data connection has a UID here, and that is
    // enough to raise it.
    QTest::newRow("connection strings without password")
        << QStringList{"--data", "Provider=ODBC;DSN=hq;UID=sa", "--sys", "Provider=ODBC;DSN=hq;Trusted_Connection=yes"}
        << "[sqlserver]\nserver=hq-db\nlogin=x\n"
        << "Provider=ODBC;DSN=hq;UID=sa" << "Provider=ODBC;DSN=hq;Trusted_Connection=yes" << true;
}

void TestHostApp::sqlServerConnections()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, settings);
    QFETCH(QString, data);
    QFETCH(QString, sys);
    QFETCH(bool, needsPassword);
    const HostOptions options =
        readHostOptions(QStringList{"hqhost", "--settings", writeSettings(m_dir, settings)} + arguments);
    QCOMPARE(options.dataConnection, data);
    QCOMPARE(options.sysConnection, sys);
    QCOMPARE(options.needsPassword, needsPassword);
    QVERIFY(!options.usesDemoServer());
}

void TestHostApp::refusedSettings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("message");
    // Completes the pair in the rows that give --data, so that a missing system connection cannot
    // be the reason for the refusal.
    const QStringList sys{"--sys", "Provider=ODBC;DSN=b"};
    QTest::newRow("password on the command line")
        << QStringList{"--data", "Provider=ODBC;DSN=a;UID=sa;PWD=s3cr3t"} + sys << ""
        << "the data connection string holds a password";
    // Covers the long spelling of the key, and a value whose braces hide a semicolon.
    QTest::newRow("password in a stored connection string")
        << QStringList() << "[connections]\ndata=\"Provider=ODBC;DSN=a\"\nsystem=\"Provider=ODBC;DSN=b;Password={s3;cr3t}\"\n"
        << "the system connection string holds a password";
    QTest::newRow("password in the server settings")
        << QStringList() << "[sqlserver]\nserver=hq-db\nlogin=sa\npassword=s3cr3t\n"
        << "the settings file holds a password";
    QTest::newRow("server and connection strings")
        << QStringList{"--server", "hq-db", "--login", "sa", "--data", "Provider=ODBC;DSN=a"} + sys << ""
        << "give --server or the connection strings";
    QTest::newRow("both kinds in the settings file")
        << QStringList() << "[sqlserver]\nserver=hq-db\nlogin=sa\n[connections]\ndata=\"Provider=ODBC;DSN=a\"\n"
        << "gives both [sqlserver] and [connections]";
    QTest::newRow("no way to sign on") << QStringList{"--server", "hq-db"} << "" << "give a login";
    QTest::newRow("login and integrated")
        << QStringList{"--server", "hq-db", "--login", "sa", "--integrated"} << "" << "not both";
}

void TestHostApp::refusedSettings()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, settings);
    QFETCH(QString, message);
    try {
        readHostOptions(QStringList{"hqhost", "--settings", writeSettings(m_dir, settings)} + arguments);
        QFAIL("accepted");
    } catch (const Exception &error) {
        QVERIFY2(error.Message().contains(message), qPrintable(error.Message()));
        // Looks for the first two characters only: the braced password is "s3;cr3t", and a message
        // that cut the string at its semicolons would still show "s3".
        QVERIFY2(!error.Message().contains(QStringLiteral("s3")), qPrintable(error.Message()));
    }
}

// Where a password is needed, signedOn is the string with PWD appended. "p;}w" has a semicolon, so
// it is braced and its closing brace doubled: {p;}}w}.
void TestHostApp::passwordOnlyWhereNeeded_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("needed");
    QTest::addColumn<QString>("signedOn");
    // Plain unless it must be braced: FreeTDS 1.3 reads a doubled brace
    // inside braces as two.
    QTest::newRow("login") << "Provider=ODBC;Server=h;UID=sa" << "p;}w" << true
                           << "Provider=ODBC;Server=h;UID=sa;PWD={p;}}w}";
    // Braces in the middle or at the end do not call for bracing, so nothing is doubled here.
    QTest::newRow("login, a password with braces only")
        << "Provider=ODBC;Server=h;UID=sa" << "p}w{" << true << "Provider=ODBC;Server=h;UID=sa;PWD=p}w{";
    // A leading brace would be taken for the start of a braced value. Only closing braces are
    // doubled, hence {{pw}.
    QTest::newRow("login, a password that begins with a brace")
        << "Provider=ODBC;Server=h;UID=sa" << "{pw" << true << "Provider=ODBC;Server=h;UID=sa;PWD={{pw}";
    QTest::newRow("login, a password that ends with a blank")
        << "Provider=ODBC;Server=h;UID=sa" << "pw " << true << "Provider=ODBC;Server=h;UID=sa;PWD={pw }";
    QTest::newRow("integrated") << "Provider=ODBC;Server=h;Trusted_Connection=Yes" << "p;}w" << false
                                << "Provider=ODBC;Server=h;Trusted_Connection=Yes";
    QTest::newRow("no user") << "Provider=ODBC;DSN=h" << "p;}w" << false << "Provider=ODBC;DSN=h";
    // The provider decides before the user does: an embedded server takes no password even when
    // the string has a UID.
    QTest::newRow("embedded") << "Provider=Embedded;Data Source=/x;Initial Catalog=zndata;UID=sa" << "p;}w" << false
                              << "Provider=Embedded;Data Source=/x;Initial Catalog=zndata;UID=sa";
}

void TestHostApp::passwordOnlyWhereNeeded()
{
    QFETCH(QString, connection);
    QFETCH(QString, password);
    QFETCH(bool, needed);
    QFETCH(QString, signedOn);
    QCOMPARE(needsPassword(connection), needed);
    QCOMPARE(needed ? withPassword(connection, password) : connection, signedOn);
    // Every reader of the project finds the password as it was given.
    if (needed)
        QCOMPARE(ConnectionString::value(signedOn, QLatin1StringView("PWD")), password);
}

// FreeTDS against a port where no server listens: the message names the
// server, the database and the login and gives the driver's reason; the
// password from the environment appears nowhere.
void TestHostApp::failedSignOnNamesServerAndReason()
{
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set in the child's environment only; the test process and later children do not see it.
    environment.insert(QLatin1String(kPasswordVariable), QStringLiteral("s3cr3t!"));
    host.setProcessEnvironment(environment);
    host.start(hostExecutable(), {"--settings", writeSettings(m_dir, QString()), "--server", "127.0.0.1,1", "--login",
                                  "hq_admin"});
    QVERIFY(host.waitForFinished(60000));
    QVERIFY(host.exitCode() != 0);
    const QString output = QString::fromLocal8Bit(host.readAllStandardError() + host.readAllStandardOutput());
    // The trailing bracket is where the driver's own text begins, since ODBC diagnostics start
    // with a component name in brackets. A message without the driver's reason would fail here.
    QVERIFY2(output.contains(QStringLiteral("Cannot connect to server 127.0.0.1,1 (database zndata) as hq_admin: [")),
             qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("s3cr3t")), qPrintable(output));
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
    // The user is looked up in the new server, so the refusal comes after its creation and the
    // folder stays behind, filled.
    QVERIFY(QDir(folder).exists());
    QVERIFY(!QDir(folder).isEmpty());
}

void TestHostApp::secretsStayOutOfTheLog()
{
    const QString settings = m_dir.filePath(QStringLiteral("secret.ini"));
    // Creates an empty file: the temporary QFile closes it at the end of the statement.
    QFile(settings).open(QIODevice::WriteOnly);
    QProcess host;
    // Each string uses another spelling of the password key, so both must be recognised.
    host.start(hostExecutable(), {"--settings", settings, "--data", "Provider=ODBC;DSN=hqnowhere;UID=sa;PWD=s3cr3t!",
                                  "--sys", "Provider=ODBC;DSN=hqnowhere;UID=sa;Password=s3cr3t!"});
    QVERIFY(host.waitForFinished(60000));
    QVERIFY(host.exitCode() != 0);
    const QByteArray output = host.readAllStandardError() + host.readAllStandardOutput();
    // The search for the secret below proves something only if the host printed anything at all.
    QVERIFY2(!output.isEmpty(), "the failure was not reported");
    QVERIFY2(!output.contains("s3cr3t"), output.constData());
    // The host was given this file as its settings, so it is read back to see that the refused
    // strings were not stored there.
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
    // Takes the place of the message boxes, which would otherwise wait for a user; 1 is the answer
    // handed back to the caller. It refers to a local list and is therefore removed before the
    // function ends.
    setMessageRecorder([&errors](const QString &text, const QString &, int) {
        errors.append(text);
        return 1;
    });
    {
        // The inner block ends the frame's life before the services are shut down.
        HostMainWindow frame;
        Application->SetMdiHost(&frame);
        setMainMessageHandler([&frame](const QString &text) { frame.showStatus(text); });

        QStringList loadErrors;
        frame.addPlugins(loadPlugins({}, hostLibraryDir(), &loadErrors));
        QVERIFY(loadErrors.isEmpty());
        QVERIFY(frame.findPlugin(QStringLiteral("hqcopy")));
        QVERIFY2(!frame.findPlugin(QStringLiteral("StyleLib")), "a sibling library was taken for a plug-in");
        QVERIFY(hasPluginEntry(QStringLiteral("hqcopy.dll"), QStringLiteral("DLLFormShow")));

        // Actions are found by object name, made of the plug-in's name, a colon and the entry;
        // openFunction takes the same key.
        QAction *open = frame.functionMenu()->findChild<QAction *>(QStringLiteral("hqcopy:DLLFormShow"));
        QVERIFY(open);
        QCOMPARE(open->text(), QStringLiteral("显示DLL窗体"));
        frame.show();

        open->trigger();
        QCOMPARE(frame.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(frame.mdiArea()->subWindowList().first()->windowTitle(), QStringLiteral("总部复制管理"));
        // Opening the function again succeeds but brings back the window that is there, so the
        // count stays at one.
        QVERIFY(frame.openFunction(QStringLiteral("hqcopy:DLLFormShow")));
        QCOMPARE(frame.mdiArea()->subWindowList().size(), 1);

        QVERIFY(!frame.openFunction(QStringLiteral("hqcopy:NoSuchEntry")));
        QVERIFY(frame.statusBar()->currentMessage().contains(QStringLiteral("hqcopy:NoSuchEntry")));
        SendMessageToMain(QStringLiteral("已复制 3 行"));
        QCOMPARE(frame.statusBar()->currentMessage(), QStringLiteral("已复制 3 行"));
        QVERIFY(errors.isEmpty());

        // The forms go while the frame that hosts them still exists. The handler refers to the
        // frame and the application points to it, so both are reset before the block ends.
        Application->freeOwnedForms();
        setMainMessageHandler({});
        Application->SetMdiHost(nullptr);
    }
    setMessageRecorder({});
    shutdownHostServices();
}

QTEST_MAIN(TestHostApp)
#include "tst_hostapp.moc"
