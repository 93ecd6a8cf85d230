#include "hostfixture.h"
#include "windowdriver.h"

#include "db/demoserver.h"
#include "framework/uMBase.h"
#include "host/core/hostservices.h"
#include "platform/data/tadoconnection.h"
#include "platform/server/session.h"
#include "replication/Uhq_copy.h"

#include <QApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>

// A save killed at any moment leaves every database intact and the
// catalogue as it was before that save or as it is after it. The child
// process (this executable with HQCOPY_SAVE_LOOP set to a server folder)
// saves group G01 over and over, each round renaming it "round N" and
// flipping t_goods between enabled and disabled; the parent kills it.

namespace {

const char *const loopVariable = "HQCOPY_SAVE_LOOP";

[[noreturn]] void saveForever(const QString &folder)
{
    initHostServices(HostFixture::dataConnectionString(folder),
                     "Provider=Embedded;Data Source=" + folder + ";Initial Catalog=znsys", QStringLiteral("admin"));
    setMessageRecorder([](const QString &, const QString &, int) { return 1; });
    std::unique_ptr<TFrmhq_copy> window(TFrmMBase::Create<TFrmhq_copy>(nullptr));
    window->Show();
    WindowDriver driver(window.get());
    for (int round = 1;; ++round) {
        driver.click("btnEdit");
        driver.type(driver.groups(), "group_name", QStringLiteral("round %1").arg(round));
        if (!driver.tables()->Locate("tablename", QStringLiteral("t_goods")))
            qFatal("no t_goods row in the list");
        driver.tables()->Edit();
        driver.tables()->FieldByName("enabled")->SetAsBoolean(round % 2 == 1);
        driver.click("btnSave");
        if (round == 1)
            std::fprintf(stdout, "saving\n"), std::fflush(stdout);
    }
}

// SQLite's own check of a database, through a server session (which knows
// the collations the tables use).
QString integrityCheck(const QString &folder, const QString &database)
{
    Server::Session session(folder, database);
    const BatchResult result = session.executeNative(QStringLiteral("pragma main.integrity_check"));
    QStringList lines;
    for (const ResultSet &set : result.resultSets) {
        for (int row = 0; row < set.rowCount(); ++row)
            lines << set.value(row, 0).toString();
    }
    return lines.join(u'\n');
}

} // namespace

class KilledSaveTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedSaveLeavesBeforeOrAfter();
};

void KilledSaveTest::killedSaveLeavesBeforeOrAfter()
{
    HostFixture host;
    host.seedCatalogue();
    host.exec("insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable)"
              " values ('t_goods', '', 0, 1, 'G01', '', 'goods_code')");
    host.exec("update pub_group set group_name='round 0' where group_no='G01'");
    QRandomGenerator random(20261224);
    for (int kill = 0; kill < 12; ++kill) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(loopVariable), host.folder());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(20000));
        QTest::qWait(int(random.bounded(20, 400)));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());

        // A fresh connection, as the next host to open the folder.
        TADOConnection connection;
        connection.SetConnectionString(HostFixture::dataConnectionString(host.folder()));
        connection.Open();
        const auto scalar = [&](const QString &sql) {
            TADOQuery query;
            query.SetConnection(&connection);
            query.SQL().Add(sql);
            query.Open();
            return query.Fields(0)->AsString();
        };
        QCOMPARE(scalar("select 'ok'"), QStringLiteral("ok"));
        const QString name = scalar("select group_name from pub_group where group_no='G01'");
        QVERIFY2(name.startsWith(QStringLiteral("round ")), qPrintable(name));
        const int round = name.mid(6).toInt();
        const bool enabled = scalar("select enabled from pub_table where tablename='t_goods'") == QLatin1String("True");
        // The group's name and the table's flag were saved together, and
        // the trigger follows the flag.
        QCOMPARE(enabled, round % 2 == 1);
        QCOMPARE(!scalar("select OBJECT_ID('dbo.tr_t_goods')").isEmpty(), enabled);
        QCOMPARE(scalar("select count(*) from pub_table where group_no='G01'"), QStringLiteral("2"));
    }
    // Every database file passes SQLite's own check.
    for (const char *database : {"zndata", "znsys"})
        QCOMPARE(integrityCheck(host.folder(), QString::fromLatin1(database)), QStringLiteral("ok"));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(loopVariable)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        saveForever(qEnvironmentVariable(loopVariable));
    }
    QApplication app(argc, argv);
    KilledSaveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killedsave.moc"
