// The server's logins: kept as slow hashes in a file only its owner reads,
// made, changed and dropped in T-SQL, with SQL Server's refusals, and never
// written anywhere in the clear.

#include "serverfixture.h"

#include "platform/core/exception.h"
#include "platform/server/logins.h"

#include <QFile>

// Creates, alters and drops logins with T-SQL through the session of a ServerFixture, then checks
// the outcome from outside the session: Server::Logins::verify and names take just the server
// folder, and the stored file is read as bytes. Refused statements are compared by the text of
// their EDatabaseError. The last test looks at the two places where a statement is repeated, the
// exception and the trace file.
class TstLogins : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerFixture> f;

    // Gives the message of the error the SQL raises, or an empty string when it raises none, so a
    // statement that wrongly succeeds fails the comparison with the expected text.
    QString failure(const QString &sql)
    {
        try {
            f->session->execute(sql);
        } catch (const EDatabaseError &e) {
            return e.Message();
        }
        return {};
    }

private Q_SLOTS:
    // A new server folder for each test and data row, so a login 'hq' made in one case does not
    // make the next "create login hq" fail.
    void init() { f = std::make_unique<ServerFixture>(); }
    void cleanup() { f.reset(); }

    void createAndVerify()
    {
        f->session->execute(QStringLiteral("create login Clerk with password = N'密码-1', default_database = znsys, check_policy = off"));
        // The login was made as 'Clerk' and is asked for as 'clerk': names match without regard to
        // case, and the result carries the name as it was created.
        const auto ok = Server::Logins::verify(f->dir.path(), QStringLiteral("clerk"), QStringLiteral("密码-1"));
        // Ends the test if there is no result, which keeps the lines below from dereferencing an
        // empty one.
        QVERIFY(ok);
        QCOMPARE(ok->name, QStringLiteral("Clerk"));
        QCOMPARE(ok->defaultDatabase, QStringLiteral("znsys"));
        // A wrong password and an unknown name both give an empty result, not an exception.
        QVERIFY(!Server::Logins::verify(f->dir.path(), QStringLiteral("clerk"), QStringLiteral("密码-2")));
        QVERIFY(!Server::Logins::verify(f->dir.path(), QStringLiteral("other"), QStringLiteral("密码-1")));
    }

    // The file holds a salted hash, not the password, and only its owner
    // may read it.
    void storedAsHash()
    {
        f->session->execute(QStringLiteral("create login a with password = 'Same-pw-1'\ncreate login b with password = 'Same-pw-1'"));
        const QString file = Server::Logins::file(f->dir.path());
        // Only the bits of group and others are compared, since the owner's may differ from system
        // to system.
        QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFileDevice::Permissions());
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        QVERIFY(!bytes.contains("Same-pw-1"));
        // Each stored hash starts with this marker, so two logins give two. The check also ensures
        // that the list below has the two entries that are compared.
        QCOMPARE(bytes.count("$argon2id$"), 2);
        // Salted: the two hashes of one password differ.
        const QList<QByteArray> hashes = [&] {
            QList<QByteArray> found;
            // Steps from marker to marker, starting one byte on so that the same one is not found
            // again. In the standard encoding the parameters and the salt follow the marker; mid
            // takes less than 90 bytes if the file ends sooner.
            for (qsizetype at = bytes.indexOf("$argon2id$"); at >= 0; at = bytes.indexOf("$argon2id$", at + 1))
                found << bytes.mid(at, 90);
            return found;
        }();
        QVERIFY(hashes.at(0) != hashes.at(1));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // 'HQ' collides with 'hq', and the message gives the name as the second statement writes
        // it, not as it is stored.
        QTest::newRow("exists") << "create login hq with password = 'x'\ncreate login HQ with password = 'y'"
                                << "The server principal 'HQ' already exists.";
        QTest::newRow("drop missing") << "drop login nobody"
                                      << "Cannot drop the login 'nobody', because it does not exist or you do not have permission.";
        QTest::newRow("alter missing") << "alter login nobody with password = 'x'"
                                       << "Cannot alter the login 'nobody', because it does not exist or you do not have permission.";
        // The first statement succeeds, so the message can only come from the alter with the wrong
        // old password.
        QTest::newRow("old password wrong") << "create login hq with password = 'x'\nalter login hq with password = 'y' old_password = 'z'"
                                            << "Cannot alter the login 'hq', because the old password is not correct.";
        QTest::newRow("no password") << "create login hq with default_database = zndata"
                                     << "A SQL Server login needs a password (WITH PASSWORD = '...').";
        QTest::newRow("unknown database") << "create login hq with password = 'x', default_database = nodb"
                                          << "Database 'nodb' does not exist. Make sure that the name is entered correctly.";
        // Only ON is refused; createAndVerify passes check_policy = off and succeeds.
        QTest::newRow("policy asked for") << "create login hq with password = 'x', check_policy = on"
                                          << "This server does not support CHECK_POLICY = ON (no password policy is checked).";
        QTest::newRow("windows login") << "create login [dom\\u] from windows"
                                       << "This server does not support Windows logins and logins from certificates.";
    }

    void refusals()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        QCOMPARE(failure(sql), message);
    }

    void alterAndDrop()
    {
        f->session->execute(QStringLiteral("create login hq with password = 'First-1'"));
        // The new password comes as a parameter for the '?', while the old one stands in the text:
        // both ways have to work in one statement.
        f->session->execute(QStringLiteral("alter login hq with password = ? old_password = 'First-1'"), {QStringLiteral("Second-2")});
        QVERIFY(!Server::Logins::verify(f->dir.path(), QStringLiteral("hq"), QStringLiteral("First-1")));
        QVERIFY(Server::Logins::verify(f->dir.path(), QStringLiteral("hq"), QStringLiteral("Second-2")));
        // Changes the database alone; the verify below still succeeds with 'Second-2', so the
        // password is kept.
        f->session->execute(QStringLiteral("alter login hq with default_database = znsys"));
        QCOMPARE(Server::Logins::verify(f->dir.path(), QStringLiteral("hq"), QStringLiteral("Second-2"))->defaultDatabase,
                 QStringLiteral("znsys"));
        f->session->execute(QStringLiteral("drop login hq"));
        QVERIFY(Server::Logins::names(f->dir.path()).isEmpty());
    }

    // A statement that fails names itself without its password, and the
    // statement trace holds none.
    void passwordsNotRepeated()
    {
        const QString trace = f->dir.filePath(QStringLiteral("trace.sql"));
        // Set after init has opened the session, so the trace has to start with a setting made
        // while the server is already in use.
        qputenv("HQCOPY_SQL_TRACE", trace.toUtf8());
        f->session->execute(QStringLiteral("create login hq with password = 'Traced-pw-1'"));
        try {
            // Fails because the login exists already, which gives an exception that carries a
            // statement with a password in it.
            f->session->execute(QStringLiteral("create login hq with password = 'Traced-pw-2'"));
            QFAIL("created twice");
        } catch (const EDatabaseError &e) {
            QVERIFY2(!e.Sql().contains(QStringLiteral("Traced-pw")), qPrintable(e.Sql()));
            // The password is replaced by a mask of fixed length, so its own length does not show
            // either.
            QVERIFY(e.Sql().contains(QStringLiteral("'******'")));
        }
        qunsetenv("HQCOPY_SQL_TRACE");
        QFile in(trace);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray traced = in.readAll();
        // The rest of the statement is traced unchanged. 'Traced-pw' begins both passwords, so the
        // check below covers the statement that succeeded and the one that failed.
        QVERIFY(traced.contains("create login hq with password = '******'"));
        QVERIFY(!traced.contains("Traced-pw"));
    }
};

QTEST_GUILESS_MAIN(TstLogins)
#include "tst_logins.moc"
