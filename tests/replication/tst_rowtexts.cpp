/*
 * Feeds one key list and row condition through three ways into the catalogue, the window's
 * preview, its save and the import of a catalogue text, and expects the same verdict from all.
 * saveInWindow compares preview and save with each other and returns the refusal, or an empty
 * string when the row was taken; importRow returns its result in the same form. The test then
 * compares both with the expected message and checks the stored row. Between the two ways it
 * removes what the window stored, so that both start from the same catalogue.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "host/core/hostservices.h"
#include "platform/core/exception.h"
#include "replication/Uhq_copy.h"
#include "replication/core/catalogueexport.h"
#include "replication/core/catalogueimport.h"
#include "replication/savepreview.h"

#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using Messages = QList<ShownMessage>;

// A table row's key list and row condition, which the delivery agent reads:
// the window's 保存 and 预览 and the catalogue import refuse the same rows,
// with the same message naming the table, and take the same rows.
class RowTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void windowAndImportAgree_data();
    void windowAndImportAgree();

private:
    QString saveInWindow(const QString &keys, const QString &condition, bool enabled);
    QString previewInWindow();
    QString importRow(const QString &keys, const QString &condition, bool enabled) const;

    // init creates the fixture, then the window, then the driver; cleanup has to go the other way
    // round.
    std::unique_ptr<HostFixture> m_host;
    QPointer<TFrmhq_copy> m_window;
    std::unique_ptr<WindowDriver> m_driver;
};

void RowTextsTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    m_host->exec(QStringLiteral("insert into shop (bm_code, bm_name) values ('S01', N'一店'); "
                                "insert into shop (bm_code, bm_name) values ('S02', N'二店')"));
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
}

void RowTextsTest::cleanup()
{
    m_driver.reset();
    delete m_window;
    m_host.reset();
}

// A new group G09 with t_goods, saved: the save's message, empty when it
// went through.
QString RowTextsTest::saveInWindow(const QString &keys, const QString &condition, bool enabled)
{
    m_driver->click("btnnew");
    m_driver->type(m_driver->groups(), "group_no", QStringLiteral("G09"));
    m_driver->type(m_driver->groups(), "group_name", QStringLiteral("新组"));
    m_driver->addTable(QStringLiteral("t_goods"), keys, enabled);
    m_driver->type(m_driver->tables(), "wheres", condition);
    // The preview is asked before the save, because a save that goes through ends the edit that
    // the preview belongs to.
    const QString preview = previewInWindow();
    // Messages from typing and from the preview are dropped, so that what remains comes from the
    // save alone.
    m_host->messages.clear();
    m_driver->click("btnSave");
    const Messages shown = m_host->messages;
    // Success means exactly this one message. If the preview named a refusal all the same, the
    // returned text matches no expected message and the test fails showing it.
    if (shown == Messages{{QStringLiteral("保存成功"), QStringLiteral("提示"), 0}})
        return preview.isEmpty() ? QString() : u"preview refused: " + preview;
    if (shown.size() != 1 || shown.first().caption != u"提示")
        return QStringLiteral("unexpected messages");
    // Both must refuse in the same words, so the caller needs to compare only one text.
    if (shown.first().text != preview)
        return u"preview refused otherwise: " + preview;
    return shown.first().text;
}

// The refusal that 预览 names, empty when it names none.
QString RowTextsTest::previewInWindow()
{
    m_driver->click("btnPreview");
    SavePreviewWindow *preview = m_window->previewWindow();
    if (!preview)
        return QStringLiteral("no preview");
    const QString summary = preview->findChild<QLabel *>(QStringLiteral("previewSummary"))->text();
    const QString refused = QStringLiteral("随后保存将被拒绝：");
    const qsizetype at = summary.indexOf(refused);
    // Keeps what follows the marker: a summary ending in the marker and "X" gives "X", and one
    // without the marker gives an empty string.
    return at < 0 ? QString() : summary.mid(at + refused.size());
}

// The seeded catalogue with t_goods added to G01 on line 9, imported: the
// import's refusal without its line number, empty when it went through.
QString RowTextsTest::importRow(const QString &keys, const QString &condition, bool enabled) const
{
    // The current catalogue is written out as text and gets one more line, so the added row is the
    // only difference the import finds.
    QString text = CatalogueFile::format(CatalogueFile::read(GConnect_data));
    // The first arg fills %1 with 1 or 0. The second fills %2 and %3 in one pass, so a percent
    // sign inside the key list is not taken for a place mark.
    text += QStringLiteral("table\tG01\tt_goods\t%1\t1\t%2\t\\N\t%3\n").arg(enabled ? 1 : 0).arg(keys, condition);
    try {
        CatalogueFile::import(GConnect_data, CatalogueFile::read(GConnect_data), CatalogueFile::parse(text));
    } catch (const Exception &error) {
        QString message = error.Message();
        // The import puts the line number in front, as in "第9行：", which the window has no use for.
        // It is cut off so that both messages can be compared.
        const QRegularExpression line(QStringLiteral("^第\\d+行："));
        return message.remove(line);
    }
    return {};
}

void RowTextsTest::windowAndImportAgree_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("message");
    const QString condition = QStringLiteral("表名[t_goods]的条件不能用于分发：");
    // The message names the second spelling, GOODS_CODE: names are compared without regard to case
    // but shown as typed.
    QTest::newRow("a key column twice, in other letters")
        << "goods_code,GOODS_CODE" << "" << true << "表名[t_goods]的主键列[GOODS_CODE]重复";
    // The quoted goods_code in the middle is accepted as a name, and the trailing blank does not
    // hide that goods_name comes twice.
    QTest::newRow("a key column twice, with a blank after it")
        << "goods_name,\"goods_code\",goods_name " << "" << true << "表名[t_goods]的主键列[goods_name]重复";
    // The trailing comma leaves an empty second name, which is refused and not skipped.
    QTest::newRow("an empty name in the key list") << "goods_code," << "" << true
                                                   << "表名[t_goods]的主键列表中有空的列名";
    QTest::newRow("a key column twice in a row that is off")
        << "goods_code,goods_code" << "" << false << "表名[t_goods]的主键列[goods_code]重复";
    QTest::newRow("a second statement after the condition")
        << "goods_code" << "goods_code='1'; delete from t_goods" << true << condition + "条件中不能有';'";
    QTest::newRow("a comment") << "goods_code" << "goods_code='1' --" << true << condition + "条件中不能有注释";
    QTest::newRow("a query") << "goods_code" << "goods_code in (select goods_code from t_price)" << true
                             << condition + "条件中不能有语句关键字'select'";
    // There are as many ')' as '(' here, so counting them would not do: the first ')' comes before
    // any '(' is open.
    QTest::newRow("an unbalanced parenthesis") << "goods_code" << "1=1) or (1=1" << true
                                               << condition + "条件中的')'没有对应的'('";
    QTest::newRow("a refused condition in a row that is off")
        << "goods_code" << "@x=1" << false << condition + "条件中不能有变量'@'";
    // The counterpart to the refused rows: a ';' inside a string literal is text, and balanced
    // parentheses are allowed.
    QTest::newRow("taken: one expression, a ';' in a literal")
        << "goods_code" << "goods_code<>';' and (goods_name like N'A%')" << true << "";
    QTest::newRow("taken: no condition") << "goods_code" << "" << true << "";
}

void RowTextsTest::windowAndImportAgree()
{
    QFETCH(QString, keys);
    QFETCH(QString, condition);
    QFETCH(bool, enabled);
    QFETCH(QString, message);
    const int tablesBefore = m_host->count(QStringLiteral("select count(*) from pub_table"));
    QCOMPARE(saveInWindow(keys, condition, enabled), message);
    QCOMPARE(m_host->count(QStringLiteral("select count(*) from pub_table where tablename='t_goods'")),
             message.isEmpty() ? 1 : 0);
    // A trigger belongs only to a row that was saved and is enabled.
    QCOMPARE(m_host->triggerExists(QStringLiteral("t_goods")), message.isEmpty() && enabled);
    if (message.isEmpty()) {
        // Taken away again: the import starts from the same catalogue.
        m_host->exec(QStringLiteral("drop trigger dbo.tr_t_goods; delete from pub_table where tablename='t_goods'; "
                                    "delete from pub_group where group_no='G09'"));
    }
    // Holds for refused rows as well: there nothing was stored, so nothing had to be removed.
    QCOMPARE(m_host->count(QStringLiteral("select count(*) from pub_table")), tablesBefore);
    QCOMPARE(importRow(keys, condition, enabled), message);
    // The same count as after the save, now for the row that the import put into G01.
    QCOMPARE(m_host->count(QStringLiteral("select count(*) from pub_table where tablename='t_goods'")),
             message.isEmpty() ? 1 : 0);
}

QTEST_MAIN(RowTextsTest)
#include "tst_rowtexts.moc"
