#include "hostfixture.h"

#include "host/core/hostservices.h"
#include "platform/core/exception.h"
#include "replication/catalogueexport.h"
#include "tests/support/filefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The catalogue as a text file: export, import (dry run and for real) and
// the command line that runs them.
class CatalogueImportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void exportRoundTripsThroughEmptyCatalogue();
    void valuesSurviveTheFile_data();
    void valuesSurviveTheFile();
    void dryRunListsChangesAndWritesNothing();
    void importRefusesWhatAnotherUserChanged();
    void importRefusedByTheSaveChangesNothing();
    void badLineIsNamed();
    void commandLine();
    void exportThatCannotBeWrittenFails_data();
    void exportThatCannotBeWrittenFails();
    void commandLineHidesPassword();

private:
    QString exported() const { return CatalogueFile::format(CatalogueFile::read(GConnect_data)); }
    void emptyCatalogue() const;
    int admin(const QStringList &arguments, QString *out = nullptr, QString *err = nullptr,
              bool readOnlyIsReadOnly = false) const;

    std::unique_ptr<HostFixture> m_host;
};

void CatalogueImportTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
}

void CatalogueImportTest::cleanup()
{
    m_host.reset();
}

void CatalogueImportTest::emptyCatalogue() const
{
    m_host->exec(QStringLiteral("delete from sub_bm; delete from pub_table; delete from pub_group"));
}

void CatalogueImportTest::exportRoundTripsThroughEmptyCatalogue()
{
    m_host->exec(QStringLiteral("update pub_table set wheres=null, description=N'含\t制表符\n与换行\\' "
                                "where tablename='t_stock'"));
    const QString first = exported();
    QVERIFY(first.contains(QStringLiteral("含\\t制表符\\n与换行\\\\")));
    emptyCatalogue();
    m_host->exec(QStringLiteral("drop trigger dbo.tr_t_sale"));
    CatalogueFile::import(GConnect_data, CatalogueFile::read(GConnect_data), CatalogueFile::parse(first));
    QCOMPARE(exported(), first);
    // Imported through the save: every enabled table has its trigger again.
    QVERIFY(m_host->triggerExists(QStringLiteral("t_sale")));
    QVERIFY(m_host->triggerExists(QStringLiteral("t_stock")));
}

void CatalogueImportTest::valuesSurviveTheFile_data()
{
    QTest::addColumn<QString>("wheres");
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QStringLiteral("");
    QTest::newRow("backslash n, not a line break") << QStringLiteral("a\\nb");
    QTest::newRow("looks like null") << QStringLiteral("\\N");
    QTest::newRow("carriage return and tab") << QStringLiteral("x\r\ny\tz");
    QTest::newRow("quote") << QStringLiteral("shop_code='S01'");
}

void CatalogueImportTest::valuesSurviveTheFile()
{
    QFETCH(QString, wheres);
    CatalogueFile::Catalogue catalogue = CatalogueFile::read(GConnect_data);
    catalogue.tables[0][6] = wheres.isNull() ? QVariant() : QVariant(wheres);
    const CatalogueFile::Catalogue back = CatalogueFile::parse(CatalogueFile::format(catalogue));
    QCOMPARE(back.tables[0][6].isNull(), wheres.isNull());
    QCOMPARE(back.tables[0][6].toString(), wheres);
    QCOMPARE(back, catalogue);
}

void CatalogueImportTest::dryRunListsChangesAndWritesNothing()
{
    const QString before = exported();
    QString changed = before;
    changed.replace(QStringLiteral("group\tG02\t库存\t1\t1"), QStringLiteral("group\tG02\t库存\t0\t1"));
    changed.replace(QStringLiteral("subscription\tG01\tS02\n"), QString());
    const QStringList changes
        = CatalogueFile::changes(CatalogueFile::read(GConnect_data), CatalogueFile::parse(changed));
    QCOMPARE(changes, (QStringList{QStringLiteral("- group\tG02\t库存\t1\t1"),
                                   QStringLiteral("- subscription\tG01\tS02"),
                                   QStringLiteral("+ group\tG02\t库存\t0\t1")}));
    QCOMPARE(exported(), before);

    CatalogueFile::import(GConnect_data, CatalogueFile::read(GConnect_data), CatalogueFile::parse(changed));
    QCOMPARE(exported().split(u'\n'), changed.split(u'\n'));
    QVERIFY(!m_host->triggerExists(QStringLiteral("t_stock")));
}

void CatalogueImportTest::importRefusesWhatAnotherUserChanged()
{
    const CatalogueFile::Catalogue readEarlier = CatalogueFile::read(GConnect_data);
    QString wanted = exported();
    wanted.replace(QStringLiteral("门店销售"), QStringLiteral("门店"));
    m_host->exec(QStringLiteral("update pub_table set isnullable='bill_no' where tablename='t_sale'"));
    const QString afterOther = exported();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             CatalogueFile::import(GConnect_data, readEarlier, CatalogueFile::parse(wanted)));
    QCOMPARE(exported(), afterOther);
}

void CatalogueImportTest::importRefusedByTheSaveChangesNothing()
{
    const QString before = exported();
    QString wanted = before;
    wanted.replace(QStringLiteral("group\tG02\t库存\t1\t1\n"),
                   QStringLiteral("group\tG02\t库存\t1\t1\ngroup\tG03\t新组\t1\t0\n"));
    wanted.replace(QStringLiteral("\nsubscription\tG01\tS01"),
                   QStringLiteral("\ntable\tG03\tno_such_table\t1\t1\tid\t\\N\t\\N\nsubscription\tG01\tS01"));
    try {
        CatalogueFile::import(GConnect_data, CatalogueFile::read(GConnect_data), CatalogueFile::parse(wanted));
        QFAIL("imported a table that does not exist");
    } catch (const Exception &error) {
        QCOMPARE(error.Message(), QStringLiteral("组号G03：表名[no_such_table]在数据库中不存在"));
    }
    QCOMPARE(exported(), before);
}

void CatalogueImportTest::badLineIsNamed()
{
    try {
        CatalogueFile::parse(QStringLiteral("# comment\ngroup\tG01\tx\t1\t0\ntable\tG01\n"));
        QFAIL("parsed a short line");
    } catch (const Exception &error) {
        QCOMPARE(error.Message(), QStringLiteral("第3行不是发布配置的记录：table\tG01"));
    }
}

int CatalogueImportTest::admin(const QStringList &arguments, QString *out, QString *err, bool readOnlyIsReadOnly) const
{
    const QString program = QDir(qEnvironmentVariable("HQCOPY_LIB_DIR")).filePath(QStringLiteral("../bin/hqcopy-admin"));
    QProcess process;
    if (readOnlyIsReadOnly)
        process.setChildProcessModifier([] { FileFaults::dropFileOverrideForGood(); });
    const QString folder = m_host->folder();
    process.start(program, arguments + QStringList{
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

void CatalogueImportTest::commandLine()
{
    QFile(QDir(m_host->folder()).filePath(QStringLiteral("none.ini"))).open(QIODevice::WriteOnly);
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
    const QByteArray first = exportedFile.readAll();
    exportedFile.close();
    QCOMPARE(QString::fromUtf8(first), exported());

    emptyCatalogue();
    QCOMPARE(admin({QStringLiteral("import"), QStringLiteral("--dry-run"), file}, &out, &err), 0);
    QVERIFY(out.contains(QStringLiteral("+ group\tG01\t门店销售\t1\t0")));
    QCOMPARE(m_host->count(QStringLiteral("select count(*) from pub_group")), 0);

    QCOMPARE(admin({QStringLiteral("import"), file}, &out, &err), 0);
    QCOMPARE(exported().toUtf8(), first);
    QCOMPARE(admin({QStringLiteral("verify")}, &out, &err), 0);
    QCOMPARE(out, QStringLiteral("触发器与发布配置一致\n"));
    QCOMPARE(admin({QStringLiteral("frobnicate")}, &out, &err), 2);
}

void CatalogueImportTest::exportThatCannotBeWrittenFails_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a full device") << QStringLiteral("device") << QStringLiteral("No space left on device");
    QTest::newRow("a read-only folder") << QStringLiteral("read-only") << QStringLiteral("Permission denied");
}

void CatalogueImportTest::exportThatCannotBeWrittenFails()
{
    QFETCH(QString, where);
    QFETCH(QString, reason);
    QFile(QDir(m_host->folder()).filePath(QStringLiteral("none.ini"))).open(QIODevice::WriteOnly);
    QTemporaryDir target;
    const QString oldFile = target.filePath(QStringLiteral("catalogue.txt"));
    QFile old(oldFile);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(exported().toUtf8());
    old.close();
    const QString file = where == u"device" ? FileFaults::fullDevice(target.path()) : oldFile;
    if (where == u"read-only")
        QVERIFY(QFile::setPermissions(target.path(), QFile::ReadOwner | QFile::ExeOwner));
    m_host->exec(QStringLiteral("update pub_group set group_name=N'改过' where group_no='G01'"));
    QString out;
    QString err;
    const int exitCode = admin({QStringLiteral("export"), file}, &out, &err, true);
    QFile::setPermissions(target.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(exitCode, 1);
    QCOMPARE(out, QString());
    QVERIFY2(err.startsWith(QStringLiteral("hqcopy-admin: 无法写入文件[%1]：").arg(file)), qPrintable(err));
    QVERIFY2(err.contains(reason), qPrintable(err));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().contains("门店销售"));   // the good file as it was
    if (where == u"device")
        QVERIFY(FileFaults::isCharacterDevice(file));
}

void CatalogueImportTest::commandLineHidesPassword()
{
    QProcess process;
    process.start(QDir(qEnvironmentVariable("HQCOPY_LIB_DIR")).filePath(QStringLiteral("../bin/hqcopy-admin")),
                  {QStringLiteral("verify"), QStringLiteral("--data"),
                   QStringLiteral("Provider=ODBC;Driver={No Such Driver};Server=x;UID=sa;PWD=s3cret;"),
                   QStringLiteral("--sys"), QStringLiteral("Provider=ODBC;Driver={No Such Driver};PWD={s3cret;x}")});
    process.waitForFinished(60000);
    QCOMPARE(process.exitCode(), 1);
    const QString all = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    QVERIFY(!all.isEmpty());
    QVERIFY2(!all.contains(QStringLiteral("s3cret")), qPrintable(all));
}

QTEST_MAIN(CatalogueImportTest)
#include "tst_catalogueimport.moc"
