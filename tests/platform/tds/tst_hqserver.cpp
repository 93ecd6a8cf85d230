// hqserver with the clients of Debian: FreeTDS's tsql and unixODBC's isql
// with FreeTDS's driver, on a loopback port of the test's own. Logins,
// batches with their results and messages, errors with SQL Server's
// numbers, and the server's stop.

#include "hqserverfixture.h"

// Runs the real client programs as child processes and judges them by their printed text, the
// server's log and, where it matters, the stored rows. Each test function and data row has a fresh
// server, so rows and logins made in one are unknown to the next.
class TstHqserver : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HqserverFixture> f;

private Q_SLOTS:
    void init()
    {
        // A skip in init() skips the test that was about to run, and `f` stays empty.
        if (!HqserverFixture::haveClients())
            QSKIP("FreeTDS's tsql is not installed (Debian package freetds-bin): the network tests are skipped");
        f = std::make_unique<HqserverFixture>();
        QVERIFY(f->start());
    }

    // Destroys the fixture, which stops the server before its folder is removed. After a skip
    // there is nothing to reset, which is fine.
    void cleanup() { f.reset(); }

    // Rows with Chinese text, quotes and brackets come back as stored:
    // the server sends varchar in GBK under Chinese_PRC_CI_AS and FreeTDS
    // turns it into the terminal's UTF-8.
    void selectThroughTsql()
    {
        // "go" on its own line sends the batch and "exit" ends tsql.
        const auto r = f->tsql("select self_code, sp_name, price from spzlk order by self_code\ngo\nexit\n");
        // Columns are separated by tabs. The price inserted as 1.5 is printed with two decimals,
        // and the null one below as NULL.
        QVERIFY2(r.out.contains(QStringLiteral("100001\t矿泉水550ml\t1.50")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("100002\tO'Brien [x]\tNULL")), qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("(2 rows affected)")));
    }

    // FreeTDS's bsqldb: a script from standard input, results as text.
    void bsqldb()
    {
        // Checked separately, since init() looks for tsql alone.
        if (QStandardPaths::findExecutable(QStringLiteral("bsqldb")).isEmpty())
            QSKIP("FreeTDS's bsqldb is not installed (Debian package freetds-bin)");
        // bsqldb takes the same -S, -U, -P and -D options, so the helper that writes a FreeTDS
        // configuration serves it too.
        const auto r = f->tsqlEncrypted("select self_code, sp_name from spzlk order by self_code\ngo\n", QStringLiteral("off"),
                                        QStringLiteral("bsqldb"));
        QVERIFY2(r.out.contains(QStringLiteral("100001")) && r.out.contains(QStringLiteral("矿泉水550ml")), qPrintable(r.out));
        QCOMPARE(r.exitCode, 0);
    }

    // The duplicate key is that of the fixture's first row, and the commit has no transaction
    // open. Where the expected text breaks off after the severity, the state is left open.
    void errorsWithTheirNumbers_data()
    {
        QTest::addColumn<QByteArray>("batch");
        QTest::addColumn<QString>("expected");
        QTest::newRow("invalid object") << QByteArray("select * from nothing") << "Msg 208 (severity 16, state 1)";
        QTest::newRow("duplicate key") << QByteArray("insert into spzlk (self_code) values ('100001')") << "Msg 2627 (severity 14";
        QTest::newRow("no begin") << QByteArray("commit") << "Msg 3902 (severity 16";
        QTest::newRow("unsupported") << QByteArray("declare @x int") << "This server does not support variables (DECLARE).";
    }

    void errorsWithTheirNumbers()
    {
        QFETCH(QByteArray, batch);
        QFETCH(QString, expected);
        // Two batches on one connection: the second must still be answered after the first has
        // failed.
        const auto r = f->tsql(batch + "\ngo\nselect 'still here'\ngo\nexit\n");
        QVERIFY2(r.out.contains(expected), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("still here")), qPrintable(r.out)); // the connection goes on
    }

    void isqlReadsAndWrites()
    {
        if (!HqserverFixture::haveOdbc())
            QSKIP("unixODBC's isql or FreeTDS's ODBC driver (tdsodbc) is missing");
        // Each line is a statement of its own, both on the same connection.
        const auto r = f->isql("insert into spzlk (self_code, sp_name) values ('100003', '绿茶')\n"
                               "select sp_name from spzlk where self_code = '100003'\n");
        QVERIFY2(r.out.contains(QStringLiteral("SQLRowCount returns 1")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("绿茶")), qPrintable(r.out));
        // Read from the folder without a client. Two wrong conversions, one on the way in and one
        // on the way out, could cancel each other in isql's output but not here.
        QCOMPARE(f->rows(QStringLiteral("select sp_name from spzlk where self_code = '100003'")), QStringList{"绿茶"});
        // The state S0002 and the bracketed prefixes come with the ODBC error; the text after them
        // is the message that goes with number 208.
        const auto e = f->isql("select * from nothing\n");
        QVERIFY2(e.out.contains(QStringLiteral("[S0002][FreeTDS][SQL Server]Invalid object name 'nothing'.")), qPrintable(e.out));
    }

    // SET NOCOUNT ON takes the count off each statement's end, as on SQL
    // Server: SQLRowCount says -1 under it, the rows changed after SET
    // NOCOUNT OFF, and a new connection counts again.
    void noCountThroughOdbc()
    {
        if (!HqserverFixture::haveOdbc())
            QSKIP("unixODBC's isql or FreeTDS's ODBC driver (tdsodbc) is missing");
        // The first update changes both rows with counting off and must report -1; the second
        // changes one row with counting on and must report 1.
        const auto r = f->isql("set nocount on\nupdate spzlk set price = 2\nset nocount off\nupdate spzlk set price = 3 "
                               "where self_code = '100001'\n");
        QVERIFY2(r.out.contains(QStringLiteral("SQLRowCount returns -1")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("SQLRowCount returns 1")), qPrintable(r.out));
        // A 2 could only be the count of the first update, which had to be withheld.
        QVERIFY2(!r.out.contains(QStringLiteral("SQLRowCount returns 2")), qPrintable(r.out));
        // Both rows change, so 2 is the full count; the setting must not outlive the connection
        // that made it.
        QVERIFY2(f->isql("update spzlk set price = 5\n").out.contains(QStringLiteral("SQLRowCount returns 2")), "a new connection counts");
    }

    // A result of many packets arrives whole: the server sends its first
    // packets while it still writes the rest.
    void longResult()
    {
        {
            // The inner block closes this session before tsql reads the table.
            Server::Session s(f->dir.path(), QStringLiteral("zndata"));
            s.execute(QStringLiteral("create table many (n int not null primary key, t varchar(60) null)"));
            // One transaction for all 20,000 inserts; otherwise each would be committed by itself,
            // which is far slower.
            s.beginTransaction();
            for (int i = 0; i < 20000; ++i)
                s.execute(QStringLiteral("insert into many (n, t) values (?, ?)"), {i, QStringLiteral("第%1行的文字").arg(i)});
            s.commit();
        }
        const auto r = f->tsql("select n, t from many order by n\ngo\nexit\n");
        // Only the end of the output is printed on failure, as the whole would be 20,000 lines.
        QVERIFY2(r.out.contains(QStringLiteral("(20000 rows affected)")), qPrintable(r.out.right(2000)));
        // Counting the text finds rows lost or repeated in the middle, which the server's own row
        // count would not show.
        QCOMPARE(r.out.count(QStringLiteral("行的文字")), 20000);
        // The numbers start at 0, so 19999 is the last row.
        QVERIFY(r.out.contains(QStringLiteral("19999\t第19999行的文字")));
    }

    // A wrong password or name answers 18456 and is logged without the
    // password; a database that is not there answers 4060.
    void loginRefused_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        QTest::newRow("wrong password") << "hq" << "Wrong-pw-42" << "zndata" << "Login failed for user 'hq'."
                                        << "login failed for 'hq' from 127.0.0.1: wrong name or password";
        QTest::newRow("unknown login") << "nobody" << "Wrong-pw-42" << "zndata" << "Login failed for user 'nobody'."
                                       << "login failed for 'nobody' from 127.0.0.1: wrong name or password";
        // Name and password are right here and only the database is missing. The expected log text
        // stops before the reason.
        QTest::newRow("unknown database") << "hq" << HqserverFixture::kPassword << "nodb"
                                          << "Cannot open database \"nodb\" requested by the login. The login failed."
                                          << "login failed for 'hq' from 127.0.0.1";
    }

    void loginRefused()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        const auto r = f->tsql("select 1\ngo\nexit\n", login, password, database);
        QVERIFY2(r.out.contains(message), qPrintable(r.out));
        // Holds for all three rows: with the unknown database, 18456 comes along with the message
        // about the database.
        QVERIFY2(r.out.contains(QStringLiteral("Msg 18456")), qPrintable(r.out));
        const QString log = f->log();
        QVERIFY2(log.contains(logged), qPrintable(log));
        // The wrong password must not be logged either. In the row that uses the right one this
        // line passes by its second half, and the next line makes the check.
        QVERIFY(!log.contains(password) || password == HqserverFixture::kPassword);
        QVERIFY(!log.contains(HqserverFixture::kPassword));
    }

    // Logins made, changed and dropped in T-SQL over the network.
    void loginsInTsql()
    {
        // tsql prints server errors as "Msg" and a number, so a text without it means the batch
        // succeeded.
        auto r = f->tsql("create login clerk with password = 'Clerk-pw-1', default_database = znsys\ngo\nexit\n");
        QVERIFY2(!r.out.contains(QStringLiteral("Msg ")), qPrintable(r.out));
        // The empty database leaves out -D, so the session must land in the login's default
        // database; the log line below confirms znsys.
        r = f->tsql("select 'here' as x\ngo\nexit\n", QStringLiteral("clerk"), QStringLiteral("Clerk-pw-1"), {});
        QVERIFY2(r.out.contains(QStringLiteral("here")), qPrintable(r.out));
        QVERIFY2(f->log().contains(QStringLiteral("login 'clerk' from 127.0.0.1 (TSQL) to znsys")), qPrintable(f->log()));
        // The first batch fails because the name is taken, with its error checked below. The
        // second must run all the same and change the password.
        r = f->tsql("create login clerk with password = 'x'\ngo\nalter login clerk with password = 'Clerk-pw-2'\ngo\nexit\n");
        QVERIFY2(r.out.contains(QStringLiteral("Msg 15025")) && r.out.contains(QStringLiteral("The server principal 'clerk' already exists.")),
                 qPrintable(r.out));
        // The old password must stop working as well as the new one start; accepting both would
        // mean the change only added one.
        QVERIFY(f->tsql("select 'old'\ngo\nexit\n", QStringLiteral("clerk"), QStringLiteral("Clerk-pw-1")).out.contains(QStringLiteral("Msg 18456")));
        QVERIFY(f->tsql("select 'new'\ngo\nexit\n", QStringLiteral("clerk"), QStringLiteral("Clerk-pw-2")).out.contains(QStringLiteral("new")));
        // The first drop succeeds, so the error checked below belongs to the second.
        r = f->tsql("drop login clerk\ngo\ndrop login clerk\ngo\nexit\n");
        QVERIFY2(r.out.contains(QStringLiteral("Cannot drop the login 'clerk', because it does not exist or you do not have permission.")),
                 qPrintable(r.out));
        QVERIFY(f->tsql("select 1\ngo\nexit\n", QStringLiteral("clerk"), QStringLiteral("Clerk-pw-2")).out.contains(QStringLiteral("Msg 18456")));
        // The prefix covers both of the clerk's passwords, whether sent in a statement or at
        // login.
        QVERIFY(!f->log().contains(QStringLiteral("Clerk-pw")));
    }

    // A client that leaves inside a transaction: its work is rolled back
    // and its lock released for the others.
    void clientGoneInsideTransaction()
    {
        // tsql exits with the transaction open: there is neither a commit nor a rollback in the
        // script.
        const auto r = f->tsql("begin tran\ninsert into spzlk (self_code) values ('left')\ngo\nexit\n");
        QVERIFY2(!r.out.contains(QStringLiteral("Msg ")), qPrintable(r.out));
        QElapsedTimer clock;
        clock.start();
        // tsql may be gone before the server has noticed the lost connection, so the log is polled
        // for up to 10 seconds.
        while (!f->log().contains(QStringLiteral("rolled back")) && clock.elapsed() < 10000)
            QTest::qWait(20);
        QVERIFY2(f->log().contains(QStringLiteral("login hq from 127.0.0.1 left inside a transaction: rolled back")), qPrintable(f->log()));
        QCOMPARE(f->rows(QStringLiteral("select count(*) from spzlk where self_code = 'left'")), QStringList{"0"});
        // A write from another connection would fail or hang if the lost client's lock were still
        // held.
        const auto w = f->tsql("insert into spzlk (self_code) values ('after')\ngo\nexit\n");
        QVERIFY2(!w.out.contains(QStringLiteral("Msg ")), qPrintable(w.out));
    }

    // hqsql -S host,port -U login, sqlcmd's spelling, through ODBC: the
    // password from -P or SQLCMDPASSWORD, braced when it holds ';' or '}'.
    void hqsqlOverTheNetwork_data()
    {
        // The exit codes tell the cases apart: 0 for success, 1 when the server refuses the login,
        // 2 when hqsql gives up before connecting.
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("fromEnvironment");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("-P") << HqserverFixture::kPassword << false << 0 << "矿泉水550ml";
        QTest::newRow("SQLCMDPASSWORD") << HqserverFixture::kPassword << true << 0 << "矿泉水550ml";
        QTest::newRow("wrong password") << "Wrong-1" << false << 1 << "Login failed for user 'hq'.";
        // An empty password means that neither -P nor the variable is set.
        QTest::newRow("no password, no terminal") << QString() << false << 2 << "hqsql: no password for hq";
    }

    void hqsqlOverTheNetwork()
    {
        if (!HqserverFixture::haveOdbc())
            QSKIP("FreeTDS's ODBC driver (tdsodbc) or unixODBC is not installed");
        QFETCH(QString, password);
        QFETCH(bool, fromEnvironment);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QStringList args{"-S", QStringLiteral("127.0.0.1,%1").arg(f->port), "-U", "hq", "-d", "zndata", "-Q",
                         "select sp_name from spzlk where self_code = '100001'"};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Names the driver file directly, so the test does not depend on a driver registered on
        // the machine.
        env.insert(QStringLiteral("HQSQL_ODBC_DRIVER"), HqserverFixture::odbcDriver());
        // A password set in the tester's own environment would otherwise make the row without a
        // password connect.
        env.remove(QStringLiteral("SQLCMDPASSWORD"));
        if (fromEnvironment)
            env.insert(QStringLiteral("SQLCMDPASSWORD"), password);
        else if (!password.isEmpty())
            args << "-P" << password;
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // With no terminal on standard input hqsql cannot ask for the password, and the test
        // cannot hang on a prompt.
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(HqserverFixture::binary(QStringLiteral("hqsql")), args);
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAll());
        QVERIFY2(out.contains(output), qPrintable(out));
        QCOMPARE(p.exitCode(), exitCode);
        // Checked for each row, including those where the right password was sent.
        QVERIFY(!f->log().contains(HqserverFixture::kPassword));
    }

    void hqsqlPasswordBraced()
    {
        if (!HqserverFixture::haveOdbc())
            QSKIP("FreeTDS's ODBC driver (tdsodbc) or unixODBC is not installed");
        // Added while the server is running, so the login must be usable without a restart. The
        // ';' would end the value in an ODBC connection string if it were not braced.
        Server::Logins::create(f->dir.path(), QStringLiteral("odd"), QStringLiteral("a;b{c d"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HQSQL_ODBC_DRIVER"), HqserverFixture::odbcDriver());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(HqserverFixture::binary(QStringLiteral("hqsql")),
                {"-S", QStringLiteral("127.0.0.1,%1").arg(f->port), "-U", "odd", "-P", "a;b{c d", "-d", "zndata", "-Q", "select 'in' as x"});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAll());
        QVERIFY2(p.exitCode() == 0 && out.contains(QStringLiteral("in")), qPrintable(out));
        // A '}' would reach the server otherwise than typed: refused before connecting.
        p.start(HqserverFixture::binary(QStringLiteral("hqsql")),
                {"-S", QStringLiteral("127.0.0.1,%1").arg(f->port), "-U", "odd", "-P", "a}b", "-Q", "select 1"});
        QVERIFY(p.waitForFinished(60000));
        // The same code as for a missing password: hqsql stops by itself, without an answer from
        // the server.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString::fromUtf8(p.readAll()).contains(QStringLiteral("cannot pass through the ODBC driver manager")));
    }

    // SIGTERM: the server stops accepting, rolls back and exits 0.
    void stopsOnSigterm()
    {
        // stop() gives -1 when it has to kill the server or the server crashes, so 0 means it
        // ended by itself within the time allowed.
        QCOMPARE(f->stop(), 0);
        QVERIFY(f->log().contains(QStringLiteral("stopped")));
        // SQLite's write-ahead log is folded into the database and removed when the last
        // connection closes properly. Content left in it would mean that the database was not
        // closed in order.
        QVERIFY(!QFile::exists(f->dir.filePath(QStringLiteral("zndata.db-wal")))
                || QFileInfo(f->dir.filePath(QStringLiteral("zndata.db-wal"))).size() == 0);
    }
};

// TLS inside PRELOGIN with the server's certificate: the whole session or
// the login alone, as the client asks; --encryption required refuses a
// client that will not encrypt.
class TstHqserverTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips all tests of the class.
        if (!HqserverFixture::haveClients())
            QSKIP("FreeTDS's tsql is not installed (Debian package freetds-bin): the TLS tests are skipped");
    }

    void encryption_data()
    {
        QTest::addColumn<QString>("mode");     // --encryption
        QTest::addColumn<QString>("client");   // FreeTDS's encryption setting
        QTest::addColumn<QString>("expected"); // in the login's log line; empty: refused
        // The leading comma matters: ", login encrypted, TLSv1.2" also ends in "encrypted,
        // TLSv1.2", but it does not contain ", encrypted".
        QTest::newRow("required by the client") << "request" << "require" << ", encrypted, TLSv1.2";
        QTest::newRow("the login alone") << "request" << "request" << ", login encrypted, TLSv1.2";
        QTest::newRow("client without encryption") << "request" << "off" << ", not encrypted";
        // The client asks for the same as in "the login alone", yet the whole session is encrypted
        // because the server insists.
        QTest::newRow("required by the server") << "required" << "request" << ", encrypted, TLSv1.2";
        QTest::newRow("required, client without") << "required" << "off" << "";
        // The client only requests encryption, so it accepts a server that offers none and goes on
        // in the clear.
        QTest::newRow("server off") << "off" << "request" << ", not encrypted";
    }

    void encryption()
    {
        QFETCH(QString, mode);
        QFETCH(QString, client);
        QFETCH(QString, expected);
        // The mode is a command-line option, so each row starts a server of its own.
        HqserverFixture f;
        // The certificate is made first, since its files are named in the server's options. It is
        // passed in every row, even where encryption is off.
        QVERIFY(f.start(f.certificate() + QStringList{"--encryption", mode}));
        const auto r = f.tsqlEncrypted("select 'over tls', sp_name from spzlk where self_code = '100001'\ngo\nexit\n", client);
        if (expected.isEmpty()) {
            // The tab appears only in a printed row, so the statement's own text in the output
            // would not be mistaken for a result.
            QVERIFY2(!r.out.contains(QStringLiteral("over tls\t")), qPrintable(r.out));
            QVERIFY2(f.log().contains(QStringLiteral("refused: The server requires encryption and the client does not support it.")),
                     qPrintable(f.log()));
            return;
        }
        // The log is added to the failure text, since the client's output alone seldom says why a
        // handshake failed.
        QVERIFY2(r.out.contains(QStringLiteral("over tls\t矿泉水550ml")), qPrintable(r.out + f.log()));
        QVERIFY2(f.log().contains(expected), qPrintable(f.log()));
    }
};

// --add-login reads the password from standard input; without one nothing
// is made.
class TstHqserverAddLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addLogin_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("made");
        // The newline ends the password and is not part of it: the check below uses the text
        // without it.
        QTest::newRow("password") << QByteArray("Pw-from-stdin1\n") << 0 << true;
        QTest::newRow("empty") << QByteArray("\n") << 1 << false;
        // Input that ends without a line is treated like an empty line.
        QTest::newRow("nothing") << QByteArray() << 1 << false;
    }

    void addLogin()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(bool, made);
        // No server runs here; the program only writes the login to the folder and exits.
        QTemporaryDir dir;
        Server::Session::createServer(dir.path(), {QStringLiteral("zndata")});
        const auto r = HqserverFixture::runClient(HqserverFixture::binary(QStringLiteral("hqserver")),
                                                  {"-S", dir.path(), "--add-login", "admin"}, input);
        QCOMPARE(r.exitCode, exitCode);
        // Looks in the folder itself, so the exit code and what was really stored must agree.
        QCOMPARE(Server::Logins::verify(dir.path(), QStringLiteral("admin"), QStringLiteral("Pw-from-stdin1")).has_value(), made);
    }
};

// hqdemo makes what hqserver needs: a login with a password it prints once,
// and a certificate that clients connect with.
class TstHqdemoServes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Starts no server: it checks that the folder holds what one would need, the login and the key
    // file.
    void demoIsServed()
    {
        QTemporaryDir dir;
        const auto made = HqserverFixture::runClient(HqserverFixture::binary(QStringLiteral("hqdemo")), {dir.path()}, {});
        QCOMPARE(made.exitCode, 0);
        // The password is the run of non-space characters between "password " and the next space.
        static const QRegularExpression printed(QStringLiteral("hqserver login: hq, password (\\S+) "));
        const QRegularExpressionMatch m = printed.match(made.out);
        QVERIFY2(m.hasMatch(), qPrintable(made.out));
        // The printed password is tried against the stored login, so a misprint would show here.
        QVERIFY(Server::Logins::verify(dir.path(), QStringLiteral("hq"), m.captured(1)));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("hqserver.key"))));
        // The two bits are masked out and must both be clear: neither the group nor others may
        // read the private key.
        QCOMPARE(QFile::permissions(dir.filePath(QStringLiteral("hqserver.key"))) & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
    }
};

// Each class runs in a block of its own, so one is destroyed before the next starts. The results
// are combined with OR: a failure in one class stays in the exit code even when the later ones
// pass.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TstHqserver t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TstHqserverAddLogin t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TstHqserverTls t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TstHqdemoServes t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_hqserver.moc"
