/*
 * Runs the built hqcopy-admin program as a child process against databases that a fixture makes
 * afresh for each test, and compares what the program reports with what the databases and files
 * then hold. A test usually seeds or edits a catalogue file, starts the program through one helper
 * that adds the connection arguments, then reads the catalogue back in its own process. The
 * program and the test share state only through the fixture's folder. The connection strings must
 * therefore name that same folder.
 */
#include "tests/replication/hostfixture.h"
#include "tests/support/filefaults.h"

#include "host/core/hostservices.h"
#include "replication/core/catalogueexport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// hqcopy-admin as a shell runs it: its exit codes, its output and what the
// catalogue and the files are after it.
class HqcopyAdminTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void exportImportVerify();
    void exportThatCannotBeWrittenFails_data();
    void exportThatCannotBeWrittenFails();
    void importOfAFileThatWouldEmptyTheCatalogue_data();
    void importOfAFileThatWouldEmptyTheCatalogue();
    void dryRunRefusesWhatTheImportRefuses_data();
    void dryRunRefusesWhatTheImportRefuses();
    void siteLinesAreNotCounted();
    void passwordsAreNotShown();

private:
    // Reads through the test process's own connection, not through the program, so it can serve as
    // the expected value for a file the program wrote and as a before-and-after check of the
    // database.
    QString exported() const { return CatalogueFile::format(CatalogueFile::read(GConnect_data)); }
    // Returns the full path in the fixture's folder, or a null string when the file cannot be
    // opened or takes fewer bytes than given. Empty bytes succeed and leave a file of 0 bytes.
    QString writeFile(const QString &name, const QByteArray &bytes) const;
    int admin(const QStringList &arguments, QString *out = nullptr, QString *err = nullptr,
              bool readOnlyIsReadOnly = false) const;

    // Made in init() and dropped in cleanup(), so no catalogue change carries over from one test
    // or data row to the next.
    std::unique_ptr<HostFixture> m_host;
};

namespace {

QString program()
{
    // The program is found relative to the library folder in HQCOPY_LIB_DIR. Without that variable
    // the path is relative to the current folder.
    return QDir(qEnvironmentVariable("HQCOPY_LIB_DIR")).filePath(QStringLiteral("../bin/hqcopy-admin"));
}

} // namespace

void HqcopyAdminTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    m_host->exec(QStringLiteral("insert into shop (bm_code, bm_name) values ('S01', N'一店'); "
                                "insert into shop (bm_code, bm_name) values ('S02', N'二店')"));
    // The empty settings file that admin() names in its arguments; it needs the fixture's folder,
    // so the host comes first.
    writeFile(QStringLiteral("none.ini"), {});
}

void HqcopyAdminTest::cleanup()
{
    m_host.reset();
}

QString HqcopyAdminTest::writeFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = QDir(m_host->folder()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Appends the connections and the settings file after the caller's arguments, so callers pass only
// the command, its options and its file. The output pointers may be null when a test does not look
// at that stream.
int HqcopyAdminTest::admin(const QStringList &arguments, QString *out, QString *err, bool readOnlyIsReadOnly) const
{
    QProcess process;
    // The modifier runs in the child between fork and exec, so what it drops is dropped for
    // hqcopy-admin alone and the test process keeps it.
    if (readOnlyIsReadOnly)
        process.setChildProcessModifier([] { FileFaults::dropFileOverrideForGood(); });
    const QString folder = m_host->folder();
    process.start(program(), arguments + QStringList{
        QStringLiteral("--data"), HostFixture::dataConnectionString(folder), QStringLiteral("--sys"),
        QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=znsys").arg(folder),
        QStringLiteral("--settings"), QDir(folder).filePath(QStringLiteral("none.ini"))});
    process.waitForFinished(60000);
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
}

// A round trip: export, empty the catalogue, try the import dry, import, export again. The last
// verify passes where the first failed, so the import must also have put the missing trigger of
// t_stock in place.
void HqcopyAdminTest::exportImportVerify()
{
    for (const char *table : {"spzlk", "supplier", "goods_class", "price_change", "sale_order", "sale_detail",
                              "bmstock", "stock_detail"})
        m_host->exec(QStringLiteral("IF OBJECT_ID('dbo.tr_%1') IS NOT NULL BEGIN DROP TRIGGER dbo.tr_%1 END")
                         .arg(QLatin1String(table)));
    QString out;
    QString err;
    QCOMPARE(admin({QStringLiteral("verify")}, &out, &err), 1);  // t_stock has no trigger yet
    QVERIFY2(out.contains(QStringLiteral("表名[t_stock]缺少触发器（组号G02）")), qPrintable(out + err));

    const QString file = QDir(m_host->folder()).filePath(QStringLiteral("catalogue.txt"));
    QCOMPARE(admin({QStringLiteral("export"), file}, &out, &err), 0);
    QFile exportedFile(file);
    QVERIFY(exportedFile.open(QIODevice::ReadOnly));
    // Kept as bytes because the catalogue is deleted next; the second export is compared with
    // these.
    const QByteArray first = exportedFile.readAll();
    exportedFile.close();
    QCOMPARE(QString::fromUtf8(first), exported());

    // With the tables empty, every group, table and subscription row in the file counts as a
    // change, which gives the 7 that both the dry run and the import must report.
    m_host->exec(QStringLiteral("delete from sub_bm; delete from pub_table; delete from pub_group"));
    QCOMPARE(admin({QStringLiteral("import"), QStringLiteral("--dry-run"), file}, &out, &err), 0);
    QVERIFY(out.contains(QStringLiteral("+ group\tG01\t门店销售\t1\t0")));
    QVERIFY(out.endsWith(QStringLiteral("导入将改变 7 行（未执行）\n")));
    // The dry run announced 7 changes, yet the group table must still be empty.
    QCOMPARE(m_host->count(QStringLiteral("select count(*) from pub_group")), 0);

    QCOMPARE(admin({QStringLiteral("import"), file}, &out, &err), 0);
    QVERIFY(out.endsWith(QStringLiteral("已导入，改变 7 行\n")));
    QCOMPARE(exported().toUtf8(), first);
    QCOMPARE(admin({QStringLiteral("verify")}, &out, &err), 0);
    QCOMPARE(out, QStringLiteral("触发器与发布配置一致\n"));
}

void HqcopyAdminTest::exportThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a full device") << QStringLiteral("device") << QStringLiteral("No space left on device");
    QTest::newRow("a read-only folder") << QStringLiteral("read-only") << QStringLiteral("Permission denied");
}

void HqcopyAdminTest::exportThatCannotBeWrittenFails()
{
    QFETCH(QString, where);
    QFETCH(QString, reason);
    QTemporaryDir target;
    const QString oldFile = target.filePath(QStringLiteral("catalogue.txt"));
    QFile old(oldFile);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(exported().toUtf8());
    old.close();
    // The device row exports to a device node in the temporary folder, the other row over the good
    // file itself.
    const QString file = where == u"device" ? FileFaults::fullDevice(target.path()) : oldFile;
    // Taking write permission from the folder stops files being created, renamed or removed in it;
    // it does not stop writing into a file already there.
    if (where == u"read-only")
        QVERIFY(QFile::setPermissions(target.path(), QFile::ReadOwner | QFile::ExeOwner));
    // Makes the catalogue differ from the good file: an export that did overwrite it would put 改过
    // where 门店销售 stood, and the check at the end would notice.
    m_host->exec(QStringLiteral("update pub_group set group_name=N'改过' where group_no='G01'"));
    QString out;
    QString err;
    const int exitCode = admin({QStringLiteral("export"), file}, &out, &err, true);
    // Restored before the first check, because a failing QCOMPARE returns at once and the
    // temporary folder could then not be emptied.
    QFile::setPermissions(target.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(exitCode, 1);
    QCOMPARE(out, QString());
    QVERIFY2(err.startsWith(QStringLiteral("hqcopy-admin: 无法写入文件[%1]：").arg(file)), qPrintable(err));
    QVERIFY2(err.contains(reason), qPrintable(err));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().contains("门店销售"));   // the good file as it was
    // An export that replaced its target by renaming would leave a regular file where the device
    // node was.
    if (where == u"device")
        QVERIFY(FileFaults::isCharacterDevice(file));
}

void HqcopyAdminTest::importOfAFileThatWouldEmptyTheCatalogue_data()
{
    QTest::addColumn<QString>("content");   // "export": the catalogue as exported
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("groupsAfter");
    QTest::addColumn<QString>("message");
    QTest::newRow("0 bytes") << QString() << QStringList() << 1 << 2 << "文件是空的，不是发布配置的导出文件";
    // If only LF ended a line, this file would be one long line and look like an export without
    // groups; both groups must survive instead.
    QTest::newRow("the export with CR line ends") << QStringLiteral("export, CR") << QStringList() << 0 << 2 << QString();
    QTest::newRow("only the first line") << QStringLiteral("first line") << QStringList() << 1 << 2
                                         << "文件中没有发布组：导入将删除全部 2 个发布组及其触发器和订阅。确要如此，请加 --allow-empty";
    QTest::newRow("only the first line, --allow-empty")
        << QStringLiteral("first line") << QStringList{"--allow-empty"} << 0 << 0 << QString();
    QTest::newRow("something else") << QStringLiteral("a,b\r\n") << QStringList() << 1 << 2
                                    << "第1行不是“# hqcopy catalogue:”：不是发布配置的导出文件";
}

void HqcopyAdminTest::importOfAFileThatWouldEmptyTheCatalogue()
{
    QFETCH(QString, content);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(int, groupsAfter);
    QFETCH(QString, message);
    // Two of the contents are keywords that are turned into text here, since the export exists
    // only once the fixture runs; other values are written as they stand.
    QString text = content;
    if (content == u"export, CR")
        text = exported().replace(u'\n', u'\r');
    else if (content == u"first line")
        text = exported().section(u'\n', 0, 0) + u'\n';
    const QString file = writeFile(QStringLiteral("catalogue.txt"), text.toUtf8());
    QString out;
    QString err;
    QCOMPARE(admin(QStringList{QStringLiteral("import")} + options + QStringList{file}, &out, &err), exitCode);
    QCOMPARE(m_host->count(QStringLiteral("select count(*) from pub_group")), groupsAfter);
    // Triggers follow the groups: a refused import leaves the one on t_sale, and an allowed empty
    // import takes it away with its group.
    QCOMPARE(m_host->triggerExists(QStringLiteral("t_sale")), groupsAfter > 0);
    if (!message.isEmpty())
        QVERIFY2(err.contains(message), qPrintable(err));
}

void HqcopyAdminTest::dryRunRefusesWhatTheImportRefuses_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("a table that the database does not hold")
        << "table\tG01\tno_such_table\t1\t1\tid\t\\N\t\\N" << "表名[no_such_table]在数据库中不存在";
    // This condition has one ')' and one '(', so comparing totals would accept it. The order is
    // what fails: the ')' comes before any '(' is open, and inside an added pair of parentheses it
    // would close that pair early.
    QTest::newRow("a row condition that the delivery agent refuses")
        << "table\tG01\tt_goods\t1\t1\tgoods_code\t\\N\t1=1) or (1=1"
        << "表名[t_goods]的条件不能用于分发：条件中的')'没有对应的'('";
    QTest::newRow("a key that the table does not have")
        << "table\tG01\tt_goods\t1\t1\tzzz\t\\N\t\\N" << "（组号G01）：表名[t_goods]的主键列[zzz]不是该表的列";
}

void HqcopyAdminTest::dryRunRefusesWhatTheImportRefuses()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    const QString before = exported();
    // The bad line is added straight after the valid export, which must end with a line end; the
    // new line is then the only thing to refuse.
    const QString file = writeFile(QStringLiteral("catalogue.txt"), (before + line + u'\n').toUtf8());
    QString dryOut;
    QString dryErr;
    QCOMPARE(admin({QStringLiteral("import"), QStringLiteral("--dry-run"), file}, &dryOut, &dryErr), 1);
    QVERIFY2(dryErr.contains(message), qPrintable(dryErr));
    QVERIFY2(!dryOut.contains(QStringLiteral("未执行")), qPrintable(dryOut));
    QString err;
    QCOMPARE(admin({QStringLiteral("import"), file}, nullptr, &err), 1);
    // The same words on standard error from both runs show that the dry run stops for the import's
    // own reason, not for one of its own.
    QCOMPARE(err, dryErr);
    QCOMPARE(exported(), before);
}

void HqcopyAdminTest::siteLinesAreNotCounted()
{
    QString text = exported();
    // The shop's name in init() must match this text. If it did not, nothing would be replaced and
    // the expected notice about site lines would not appear.
    text.replace(QStringLiteral("site\tS01\t一店"), QStringLiteral("site\tS01\t改名的店"));
    const QString file = writeFile(QStringLiteral("catalogue.txt"), text.toUtf8());
    QString out;
    QCOMPARE(admin({QStringLiteral("import"), file}, &out), 0);
    QCOMPARE(out, QStringLiteral("站点行与数据库不同：站点不导入\n已导入，改变 0 行\n"));
    QVERIFY(exported().contains(QStringLiteral("site\tS01\t一店")));
}

void HqcopyAdminTest::passwordsAreNotShown()
{
    // Started without admin(), which would add a second --data and --sys. The driver does not
    // exist, so the connection fails and the error text is what gets searched. The two passwords
    // cover the plain form and the braced form, where a ';' belongs to the value.
    QProcess process;
    process.start(program(), {QStringLiteral("verify"), QStringLiteral("--data"),
                              QStringLiteral("Provider=ODBC;Driver={No Such Driver};Server=x;UID=sa;PWD=s3cret;"),
                              QStringLiteral("--sys"), QStringLiteral("Provider=ODBC;Driver={No Such Driver};PWD={s3cret;x}")});
    process.waitForFinished(60000);
    QCOMPARE(process.exitCode(), 1);
    const QString all = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // Without this, a program that printed nothing would pass the search for the password.
    QVERIFY(!all.isEmpty());
    QVERIFY2(!all.contains(QStringLiteral("s3cret")), qPrintable(all));
}

QTEST_MAIN(HqcopyAdminTest)
#include "tst_hqcopyadmin.moc"
