/*
 * Runs the catalogue's text format and its import against a database that a fixture seeds afresh
 * for each test. The path is the same throughout: read() takes the stored rows, format() writes
 * them as text, parse() turns text back into rows, and import() receives the rows read before, the
 * rows wanted and the options. Most tests edit the seeded text, send it along that path and
 * compare a new export with the expected text, so the export is the yardstick for what the
 * database holds. Refusals are compared by their full message, line numbers included, so the order
 * of the lines in the seeded text matters.
 */
#include "hostfixture.h"

#include "host/core/hostservices.h"
#include "platform/core/exception.h"
#include "replication/core/catalogueexport.h"
#include "replication/core/catalogueimport.h"

#include <QTest>

#include <memory>

// The catalogue as a text file: export, reading it back, and the import
// with the checks that come before it writes anything.
class CatalogueImportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void exportRoundTripsThroughEmptyCatalogue();
    void valuesSurviveTheFile_data();
    void valuesSurviveTheFile();
    void anyLineEndReadsTheSame_data();
    void anyLineEndReadsTheSame();
    void textThatIsNoExportIsRefused_data();
    void textThatIsNoExportIsRefused();
    void linesTheWindowWouldRefuse_data();
    void linesTheWindowWouldRefuse();
    void rowsTheSaveWouldRefuseChangeNothing_data();
    void rowsTheSaveWouldRefuseChangeNothing();
    void rowsThatStayAreNotCheckedAgain();
    void tableMovesBetweenGroups_data();
    void tableMovesBetweenGroups();
    void removingEveryGroupNeedsConsent();
    void siteLinesAreNoChanges();
    void dryRunListsChangesAndWritesNothing();
    void importRefusesWhatAnotherUserChanged();

private:
    // Reads the database anew at each call, so comparing two results compares what was stored at
    // two moments. The text includes the site lines, which the seeded text lacks.
    QString exported() const { return CatalogueFile::format(CatalogueFile::read(GConnect_data)); }
    void emptyCatalogue() const;
    // The import of the text with the agent's row condition check; its
    // refusal's message, empty when it went through.
    QString importText(const QString &text, bool dryRun = false) const;

    // Belongs to one test function or one data row: init() builds it and cleanup() drops it, so no
    // row sees what an earlier one imported.
    std::unique_ptr<HostFixture> m_host;
};

namespace {

// The seeded catalogue as an export writes it, without the site lines.
const QString seeded = QStringLiteral(
    "# hqcopy catalogue: group, table, subscription, site; tab-separated, \\N is NULL\n"  // line 1
    "group\tG01\t门店销售\t1\t0\n"                                                      // 2
    "group\tG02\t库存\t1\t1\n"                                                          // 3
    "table\tG01\tt_sale\t1\t1\tbill_no,shop_code\t销售单\t\n"                           // 4
    "table\tG02\tt_stock\t1\t1\tgoods_code\t库存表\t\n"                                 // 5
    "subscription\tG01\tS01\n"                                                          // 6
    "subscription\tG01\tS02\n"                                                          // 7
    "subscription\tG02\tS01\n");                                                        // 8

// The split leaves an empty string after the last line feed, and the join turns it back into that
// line end. A group line followed by "site\tS01\t一店\n" splits into three parts, loses the middle
// one and comes out as the group line with its line feed.
QString withoutSiteLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    lines.removeIf([](const QString &line) { return line.startsWith(u"site\t"); });
    return lines.join(u'\n');
}

} // namespace

void CatalogueImportTest::init()
{
    // The fixture has to stand before anything reads GConnect_data, which the tests use as their
    // connection.
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    // The sites that the seeded catalogue's subscriptions name.
    m_host->exec(QStringLiteral("insert into shop (bm_code, bm_name) values ('S01', N'一店'); "
                                "insert into shop (bm_code, bm_name) values ('S02', N'二店')"));
    // A guard for the whole class: the tests below count on the line numbers and texts of the
    // seeded catalogue. If the fixture's seed and this text drift apart, the check fails here and
    // QTest skips the test function.
    QCOMPARE(withoutSiteLines(exported()), seeded);
}

void CatalogueImportTest::cleanup()
{
    // Frees the fixture before the next init(). Without this, make_unique there would build the
    // new fixture while the old one still exists, and only then destroy the old one.
    m_host.reset();
}

void CatalogueImportTest::emptyCatalogue() const
{
    // Subscriptions and tables name a group, so they go before the groups. The shop rows stay,
    // which lets a later export show the same site lines as before.
    m_host->exec(QStringLiteral("delete from sub_bm; delete from pub_table; delete from pub_group"));
}

// Reading, parsing and importing share one try block, so a refusal by parse() comes back the same
// way as one by import(). Anything that is not an Exception passes through and fails the test. The
// empty string stands for success, so tests compare with QString().
QString CatalogueImportTest::importText(const QString &text, bool dryRun) const
{
    CatalogueFile::ImportOptions options;
    options.dryRun = dryRun;
    try {
        CatalogueFile::import(GConnect_data, CatalogueFile::read(GConnect_data), CatalogueFile::parse(text), options);
    } catch (const Exception &error) {
        return error.Message();
    }
    return {};
}

void CatalogueImportTest::exportRoundTripsThroughEmptyCatalogue()
{
    // One row carries the hard cases together: a null, a real tab, a real line feed and a single
    // backslash at the end. The compiler resolves the escapes, so the database receives the
    // characters themselves.
    m_host->exec(QStringLiteral("update pub_table set wheres=null, description=N'含\t制表符\n与换行\\' "
                                "where tablename='t_stock'"));
    const QString first = exported();
    // In the file the tab and the line feed have become two visible characters each, and the
    // backslash is doubled. Written raw, they would split the line into more fields or more lines.
    QVERIFY(first.contains(QStringLiteral("含\\t制表符\\n与换行\\\\")));
    emptyCatalogue();
    // Removed by hand so that finding it at the end proves that the import made it again, and not
    // that it was left over from the seed.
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
    // A null QString stands for NULL here, while the next row is empty but not null. The file has
    // to keep the two apart: \N for the one, an empty field for the other.
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QStringLiteral("");
    // The value is four characters: a, backslash, n, b. Unless the writer doubles the backslash,
    // the reader would take the pair for a line feed; the next row is the same trap for the null
    // mark.
    QTest::newRow("backslash n, not a line break") << QStringLiteral("a\\nb");
    QTest::newRow("looks like null") << QStringLiteral("\\N");
    QTest::newRow("carriage return and tab") << QStringLiteral("x\r\ny\tz");
    // parse() accepts a lone carriage return as a line end, so one inside a value must be escaped
    // too, or the row would break in two.
    QTest::newRow("a lone carriage return") << QStringLiteral("x\ry");
    QTest::newRow("quote") << QStringLiteral("shop_code='S01'");
}

// Goes through format() and parse() alone; the changed value is not written to the database.
void CatalogueImportTest::valuesSurviveTheFile()
{
    QFETCH(QString, wheres);
    CatalogueFile::Catalogue catalogue = CatalogueFile::read(GConnect_data);
    // Index 6 is the seventh value of a table row, counted from the group number: the last field
    // of its line. NULL needs a QVariant() of its own, because a QVariant that holds a null
    // QString does not report itself as null.
    catalogue.tables[0][6] = wheres.isNull() ? QVariant() : QVariant(wheres);
    const CatalogueFile::Catalogue back = CatalogueFile::parse(CatalogueFile::format(catalogue));
    // Checked apart from the text, because QString compares a null string equal to an empty one
    // and the next line would not notice the difference.
    QCOMPARE(back.tables[0][6].isNull(), wheres.isNull());
    QCOMPARE(back.tables[0][6].toString(), wheres);
    QCOMPARE(back, catalogue);
}

void CatalogueImportTest::anyLineEndReadsTheSame_data()
{
    QTest::addColumn<QString>("text");
    QString crlf = seeded;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    QString cr = seeded;
    cr.replace(u'\n', u'\r');
    QTest::newRow("LF") << seeded;
    QTest::newRow("CR LF") << crlf;
    QTest::newRow("CR alone") << cr;
    // The mark stands before the "#" of the first line, so parse() has to pass over it before it
    // looks for the header.
    QTest::newRow("a byte order mark, as the host's exports write") << QChar(0xFEFF) + crlf;
}

void CatalogueImportTest::anyLineEndReadsTheSame()
{
    QFETCH(QString, text);
    const CatalogueFile::Catalogue catalogue = CatalogueFile::parse(text);
    QCOMPARE(catalogue, CatalogueFile::parse(seeded));
    QCOMPARE(catalogue.groups.size(), 2);
    QCOMPARE(catalogue.tableLine(QStringLiteral("t_stock")), 5);
    // Read as the file it is, the import changes nothing.
    QCOMPARE(CatalogueFile::changes(CatalogueFile::read(GConnect_data), catalogue), QStringList());
    QCOMPARE(importText(text), QString());
    QCOMPARE(withoutSiteLines(exported()), seeded);
}

void CatalogueImportTest::textThatIsNoExportIsRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString empty = QStringLiteral("文件是空的，不是发布配置的导出文件");
    const QString noHeader = QStringLiteral("第1行不是“# hqcopy catalogue:”：不是发布配置的导出文件");
    QTest::newRow("0 bytes") << QString() << empty;
    // The middle line holds a blank, so lines of white space count as empty as well. The message
    // is that of the empty file, not that of the missing header.
    QTest::newRow("blank lines") << QStringLiteral("\r\n \r\n") << empty;
    QTest::newRow("the rows without the first line") << seeded.mid(seeded.indexOf(u'\n') + 1) << noHeader;
    // The byte order mark by itself is accepted, so what is refused here is the first line after
    // it.
    QTest::newRow("the grid's CSV") << QStringLiteral("\xFEFF表名,主键\r\nt_sale,bill_no\r\n") << noHeader;
    QTest::newRow("another comment first") << QStringLiteral("# notes\n") + seeded << noHeader;
    // A file cut short: its last line lost its end, and what followed it.
    const QString cut = QStringLiteral("第8行：没有行尾，文件可能在这一行被截断");
    // Chopping two characters takes the line feed and the 1 of S01, leaving "S0", which still
    // looks like a site code. Only the missing line end tells that it is not whole. In the next
    // row the code is complete, and the line is refused all the same.
    QTest::newRow("cut in the last line") << seeded.chopped(2) << cut;
    QTest::newRow("cut before the last line end") << seeded.chopped(1) << cut;
}

void CatalogueImportTest::textThatIsNoExportIsRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    // Needed beside the try block below: if nothing were thrown there, the comparison in its
    // handler would not run and the test would pass.
    QVERIFY_THROWS_EXCEPTION(Exception, CatalogueFile::parse(text));
    try {
        CatalogueFile::parse(text);
    } catch (const Exception &error) {
        QCOMPARE(error.Message(), message);
    }
}

void CatalogueImportTest::linesTheWindowWouldRefuse_data()
{
    QTest::addColumn<QString>("replaced");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("message");
    const QString end = QStringLiteral("subscription\tG02\tS01\n");  // line 8: what follows is line 9
    QTest::newRow("a second line of a group")
        << end << end + "group\tG01\t其他\t0\t0\n" << "第9行：与第2行重复：group\tG01\t其他\t0\t0";
    // Group numbers are compared without regard to letter case or trailing blanks, so "g01 " is
    // G01 again. The message quotes the line as it was written.
    QTest::newRow("a group number twice, in another letter case and with a blank")
        << end << end + "group\tg01 \t其他\t0\t0\n" << "第9行：与第2行重复：group\tg01 \t其他\t0\t0";
    QTest::newRow("a table in two groups")
        << end << end + "table\tG02\tt_sale\t1\t1\tbill_no\t\\N\t\\N\n"
        << "第9行：与第4行重复：table\tG02\tt_sale\t1\t1\tbill_no\t\\N\t\\N";
    QTest::newRow("a subscription twice") << end << end + "subscription\tG01\tS01\n"
                                          << "第9行：与第6行重复：subscription\tG01\tS01";
    QTest::newRow("a table of a group without a line")
        << end << end + "table\tG09\tt_goods\t1\t1\tgoods_code\t\\N\t\\N\n" << "第9行：表名[t_goods]的组号G09没有group行";
    QTest::newRow("a subscription of a group without a line")
        << end << end + "subscription\tG09\tS01\n" << "第9行：站点S01订阅的组号G09没有group行";
    QTest::newRow("an empty group number")
        << end << end + "group\t \t空\t1\t0\ntable\t \tt_goods\t1\t1\tgoods_code\t\\N\t\\N\n" << "第9行：组号不能为空";
    QTest::newRow("a null group number, beside a group numbered N")
        << end << end + "group\tN\t组N\t1\t0\ntable\tN\tt_goods\t1\t1\tgoods_code\t\\N\t\\N\ngroup\t\\N\t空\t1\t0\n"
        << "第11行：组号不能为空";
    QTest::newRow("an empty site code") << end << end + "subscription\tG01\t\n" << "第9行：站点编码不能为空";
    QTest::newRow("a group without tables") << end << end + "group\tG03\t空组\t1\t0\n"
                                            << "第9行：组号G03：发布表明细不能为空！";
    QTest::newRow("type 99") << "库存\t1\t1\n" << "库存\t1\t99\n" << "第3行：[type]不是发布组的类型（0到3）：99";
    QTest::newRow("type -1") << "库存\t1\t1\n" << "库存\t1\t-1\n" << "第3行：[type]不是发布组的类型（0到3）：-1";
    QTest::newRow("a type that is no number") << "库存\t1\t1\n" << "库存\t1\tx\n" << "第3行：[type]不是整数：x";
    QTest::newRow("a flag of 2") << "门店销售\t1\t0" << "门店销售\t2\t0" << "第2行：[status]应为0或1：2";
    QTest::newRow("a flag that is null") << "门店销售\t1\t0" << "门店销售\t\\N\t0" << "第2行：[status]不能为空";
    QTest::newRow("a key list naming a column twice")
        << "bill_no,shop_code" << "bill_no,shop_code,BILL_NO" << "第4行：表名[t_sale]的主键列[BILL_NO]重复";
    QTest::newRow("an empty name in a key list")
        << "bill_no,shop_code" << "bill_no,,shop_code" << "第4行：表名[t_sale]的主键列表中有空的列名";
    QTest::newRow("a line of no kind") << end << end + "tabel\tG01\tx\n" << "第9行：不是发布配置的记录：tabel\tG01\tx";
    QTest::newRow("a short line") << end << end + "table\tG01\n" << "第9行：不是发布配置的记录：table\tG01";
    QTest::newRow("every refusal, in line order")
        << end << "subscription\tG09\tS01\n" + end + "group\tG01\t其他\t0\t0\n"
        << "第8行：站点S01订阅的组号G09没有group行\n第10行：与第2行重复：group\tG01\t其他\t0\t0";
    QTest::newRow("a refused group line refuses nothing that refers to it")
        << "库存\t1\t1\n" << "库存\t1\t99\n" << "第3行：[type]不是发布组的类型（0到3）：99";
}

void CatalogueImportTest::linesTheWindowWouldRefuse()
{
    QFETCH(QString, replaced);
    QFETCH(QString, replacement);
    QFETCH(QString, message);
    QString text = seeded;
    // Without this check, a pattern that no longer occurs in the seeded text would leave it
    // unchanged, and the failure would seem to be that of parse().
    QVERIFY(text.contains(replaced));
    text.replace(replaced, replacement);
    try {
        CatalogueFile::parse(text);
        QFAIL("read as a catalogue");
    } catch (const Exception &error) {
        QCOMPARE(error.Message(), message);
    }
}

void CatalogueImportTest::rowsTheSaveWouldRefuseChangeNothing_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("message");
    QTest::newRow("a table that the database does not hold")
        << QString() << "table\tG01\tno_such_table\t1\t1\tid\t\\N\t\\N\n" << "第9行：表名[no_such_table]在数据库中不存在";
    QTest::newRow("a table of the replication itself")
        << QString() << "table\tG01\tsys_change\t1\t1\tid\t\\N\t\\N\n" << "第9行：表名[sys_change]是复制系统表，不能发布";
    QTest::newRow("a trigger name that another object has")
        << "create view tr_t_goods as select 1 as x" << "table\tG01\tt_goods\t1\t1\tgoods_code\t\\N\t\\N\n"
        << "第9行：表名[t_goods]的触发器名[tr_t_goods]已被数据库中的其他对象使用，不能发布";
    QTest::newRow("a captured table without keys")
        << QString() << "table\tG01\tt_goods\t1\t1\t\t\\N\t\\N\n" << "第9行：表名[t_goods]主键不能为空";
    QTest::newRow("a row condition that the delivery agent refuses")
        << QString() << "table\tG01\tt_goods\t1\t1\tgoods_code\t\\N\tgoods_code='1'; delete from t_goods\n"
        << "第9行：表名[t_goods]的条件不能用于分发：条件中不能有';'";
    QTest::newRow("a subscription to a site that does not exist")
        << QString() << "subscription\tG02\t999\n" << "第9行：站点999不存在（门店表shop中没有）";
    QTest::newRow("a key that the table does not have, found by the save")
        << QString() << "table\tG01\tt_goods\t1\t1\tzzz\t\\N\t\\N\n"
        << "第2行（组号G01）：表名[t_goods]的主键列[zzz]不是该表的列";
}

// Refused before anything is written, or by the save in the transaction
// that is then rolled back; a dry run refuses the same.
void CatalogueImportTest::rowsTheSaveWouldRefuseChangeNothing()
{
    QFETCH(QString, setUp);
    QFETCH(QString, lines);
    QFETCH(QString, message);
    if (!setUp.isEmpty())
        m_host->exec(setUp);
    // t_sale switched off at the same time: its trigger must stay.
    QString text = seeded + lines;
    // Gives the import something valid to do beside the refused line. Were it to apply the good
    // part and refuse the rest, the trigger of t_sale would be gone.
    text.replace(QStringLiteral("table\tG01\tt_sale\t1"), QStringLiteral("table\tG01\tt_sale\t0"));
    const QString before = exported();
    // The dry run comes first, so the real import after it also shows that the dry run left
    // nothing behind that changes the outcome. The comparison of the exports covers both.
    QCOMPARE(importText(text, true), message);
    QCOMPARE(importText(text), message);
    QCOMPARE(exported(), before);
    QVERIFY(m_host->triggerExists(QStringLiteral("t_sale")));
}

void CatalogueImportTest::rowsThatStayAreNotCheckedAgain()
{
    // Stored before the checks existed: a subscription of a site that the
    // chain has closed. An import that leaves it as it is goes through.
    m_host->exec(QStringLiteral("insert into sub_bm (bm_code, group_no) values ('888', 'G02')"));
    QString text = exported();
    // Renaming G02 makes the import save the very group that holds the subscription to 888. With
    // an unchanged group the test would not show that the old row is let through.
    text.replace(QStringLiteral("group\tG02\t库存\t1\t1"), QStringLiteral("group\tG02\t仓库\t1\t1"));
    QCOMPARE(importText(text), QString());
    QCOMPARE(exported(), text);
}

void CatalogueImportTest::tableMovesBetweenGroups_data()
{
    QTest::addColumn<QStringList>("replaced");
    QTest::addColumn<QStringList>("replacements");
    const QString sale = QStringLiteral("table\tG01\tt_sale\t");
    const QString stock = QStringLiteral("table\tG02\tt_stock\t");
    const QString goods = QStringLiteral("table\t%1\tt_goods\t1\t1\tgoods_code\t商品\t\n");
    // Moving t_sale would leave G01 without a table, which is refused, so t_goods takes its place.
    // It is put in front of the first subscription line, where the table lines end.
    QTest::newRow("into a group saved later") << QStringList{sale, "subscription\tG01\tS01"}
                                              << QStringList{"table\tG02\tt_sale\t", goods.arg("G01") + "subscription\tG01\tS01"};
    QTest::newRow("into a group saved earlier") << QStringList{stock, "subscription\tG01\tS01"}
                                                << QStringList{"table\tG01\tt_stock\t", goods.arg("G02") + "subscription\tG01\tS01"};
    // Each group still has one table after the swap, so no filler is needed. The patterns contain
    // the table name, so the second replacement cannot hit the line that the first one changed.
    QTest::newRow("two tables trading places") << QStringList{sale, stock}
                                               << QStringList{"table\tG02\tt_sale\t", "table\tG01\tt_stock\t"};
}

void CatalogueImportTest::tableMovesBetweenGroups()
{
    QFETCH(QStringList, replaced);
    QFETCH(QStringList, replacements);
    QString text = seeded;
    for (qsizetype i = 0; i < replaced.size(); ++i)
        text.replace(replaced.at(i), replacements.at(i));
    const CatalogueFile::Catalogue wanted = CatalogueFile::parse(text);
    QCOMPARE(importText(text), QString());
    // Compares with the formatted catalogue instead of the edited text, because the replacements
    // can leave table lines in another order than an export writes them.
    QCOMPARE(withoutSiteLines(exported()), withoutSiteLines(CatalogueFile::format(wanted)));
    // A moved table leaves one group and enters another. Its trigger has to exist at the end,
    // whichever of the two groups is saved last.
    for (const char *table : {"t_sale", "t_stock"})
        QVERIFY2(m_host->triggerExists(QString::fromLatin1(table)), table);
}

void CatalogueImportTest::removingEveryGroupNeedsConsent()
{
    // The + 1 keeps the line feed; without it the text would be refused as cut short. With it the
    // text parses, so the refusal below is that of the import.
    const QString onlyTheFirstLine = seeded.left(seeded.indexOf(u'\n') + 1);
    const CatalogueFile::Catalogue nothing = CatalogueFile::parse(onlyTheFirstLine);
    const QString before = exported();
    QCOMPARE(importText(onlyTheFirstLine),
             QStringLiteral("文件中没有发布组：导入将删除全部 2 个发布组及其触发器和订阅。确要如此，请加 --allow-empty"));
    QCOMPARE(exported(), before);

    CatalogueFile::ImportOptions options;
    options.allowEmpty = true;
    CatalogueFile::import(GConnect_data, CatalogueFile::read(GConnect_data), nothing, options);
    QCOMPARE(m_host->count(QStringLiteral("select count(*) from pub_group")), 0);
    QCOMPARE(m_host->count(QStringLiteral("select count(*) from sub_bm")), 0);
    QVERIFY(!m_host->triggerExists(QStringLiteral("t_sale")));
}

void CatalogueImportTest::siteLinesAreNoChanges()
{
    QString text = exported();
    QVERIFY(text.contains(QStringLiteral("site\tS01\t一店")));
    // One site gets another name and the other loses its line; neither may appear among the
    // changes, since a catalogue file does not alter the shops.
    text.replace(QStringLiteral("site\tS01\t一店"), QStringLiteral("site\tS01\t改名的店"));
    text.replace(QStringLiteral("site\tS02\t二店\n"), QString());
    QCOMPARE(CatalogueFile::changes(CatalogueFile::read(GConnect_data), CatalogueFile::parse(text)), QStringList());
}

void CatalogueImportTest::dryRunListsChangesAndWritesNothing()
{
    const QString before = exported();
    QString changed = before;
    changed.replace(QStringLiteral("group\tG01\t门店销售\t1\t0"), QStringLiteral("group\tG01\t门店销售\t0\t0"));
    changed.replace(QStringLiteral("subscription\tG01\tS02\n"), QString());
    const QStringList changes
        = CatalogueFile::changes(CatalogueFile::read(GConnect_data), CatalogueFile::parse(changed));
    // A changed row appears as its old line with a minus and its new line with a plus, and the
    // removals come before the additions. The extra parentheses keep the commas in the braces from
    // splitting the macro's arguments.
    QCOMPARE(changes, (QStringList{QStringLiteral("- group\tG01\t门店销售\t1\t0"),
                                   QStringLiteral("- subscription\tG01\tS02"),
                                   QStringLiteral("+ group\tG01\t门店销售\t0\t0")}));
    QCOMPARE(importText(changed, true), QString());
    QCOMPARE(exported(), before);
    QVERIFY(m_host->triggerExists(QStringLiteral("t_sale")));

    QCOMPARE(importText(changed), QString());
    // Compared as lists of lines, so that a failure names the first line that differs.
    QCOMPARE(exported().split(u'\n'), changed.split(u'\n'));
    // The table's own line is unchanged; switching off its group is enough to remove the trigger.
    QVERIFY(!m_host->triggerExists(QStringLiteral("t_sale")));
}

void CatalogueImportTest::importRefusesWhatAnotherUserChanged()
{
    // Must be read before the other user's update. It tells the import what the rows looked like
    // when the user began, and the stale row in it is what makes the import fail.
    const CatalogueFile::Catalogue readEarlier = CatalogueFile::read(GConnect_data);
    QString wanted = exported();
    wanted.replace(QStringLiteral("门店销售"), QStringLiteral("门店"));
    m_host->exec(QStringLiteral("update pub_table set isnullable='bill_no' where tablename='t_sale'"));
    const QString afterOther = exported();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             CatalogueFile::import(GConnect_data, readEarlier, CatalogueFile::parse(wanted)));
    // Neither the new group name nor any other part of the import was kept, and the other user's
    // value is still there.
    QCOMPARE(exported(), afterOther);
}

QTEST_MAIN(CatalogueImportTest)
#include "tst_catalogueimport.moc"
