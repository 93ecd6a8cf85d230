/*
 * Makes a change in the main window, collects the statements its preview lists, then saves and
 * expects the write batches of the save to be the same texts in the same order. Those batches come
 * from a trace file that tracedWrites switches on around one action, splits and filters. The
 * remaining tests look at a preview whose save would be refused and at when the preview button is
 * enabled. Each test function and data row works on its own fixture, window and driver.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "host/core/hostservices.h"
#include "replication/Uhq_copy.h"
#include "replication/savepreview.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// 预览 lists exactly the writes that the 保存 after it sends to the server,
// and runs none of them itself.
class PreviewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void previewIsWhatSaveRuns_data();
    void previewIsWhatSaveRuns();
    void previewOfRefusedSaveNamesRefusal();
    void previewButtonOnlyWhileEditing();

private:
    QStringList tracedWrites(const std::function<void()> &action) const;

    std::unique_ptr<HostFixture> m_host;
    // Turns null by itself if the window is destroyed elsewhere, so the delete in cleanup then
    // does nothing.
    QPointer<TFrmhq_copy> m_window;
    std::unique_ptr<WindowDriver> m_driver;
};

void PreviewTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
}

void PreviewTest::cleanup()
{
    // Taken down in the reverse order of init: the driver was built on the window, and the window
    // was opened by the fixture.
    m_driver.reset();
    delete m_window;
    m_host.reset();
}

// The statement batches that the action sends to the server and that write:
// trigger procedures and drops, inserts, updates, deletes.
QStringList PreviewTest::tracedWrites(const std::function<void()> &action) const
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.sql"));
    // Set only around the action, so that statements of the fixture and of earlier steps stay out
    // of the trace.
    qputenv("HQCOPY_SQL_TRACE", path.toLocal8Bit());
    action();
    qunsetenv("HQCOPY_SQL_TRACE");
    QFile file(path);
    // A trace that cannot be opened counts as no writes; callers that expect writes therefore have
    // to check that the list is not empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList batches;
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // A line that is just GO ends a batch: the lines a, b, GO give one batch of two lines.
        // Lines after the last GO are dropped.
        if (line != u"GO") {
            lines.append(line);
            continue;
        }
        batches.append(lines.join(u'\n'));
        lines.clear();
    }
    QStringList writes;
    for (const QString &batch : std::as_const(batches)) {
        const QString head = batch.trimmed().toLower();
        // Tested before the verbs, because the prefix "exec " matches this call too and would
        // count a read as a write.
        if (head.startsWith(QLatin1String("exec sp_help"))) // reads the server's own catalogue
            continue;
        for (const char *verb : {"exec ", "if object_id", "insert ", "update ", "delete "}) {
            if (head.startsWith(QLatin1String(verb))) {
                // The batch is kept as traced, not in the trimmed lower-case form used for
                // matching, because it is later compared with the preview's text exactly.
                writes.append(batch);
                break;
            }
        }
    }
    return writes;
}

void PreviewTest::previewIsWhatSaveRuns_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("new keys of a stored table") << "keys" << "保存成功";
    QTest::newRow("new group with two tables") << "new group" << "保存成功";
    QTest::newRow("disabled group drops its trigger") << "disable" << "保存成功";
    QTest::newRow("table removed, another added") << "swap" << "保存成功";
    // The preview gives every row the new number on its way, as the save
    // does; it must leave the rows as they were, or the save that follows
    // would find its own rows under another group.
    QTest::newRow("renamed group keeps its sites") << "rename" << "保存成功";
}

void PreviewTest::previewIsWhatSaveRuns()
{
    QFETCH(QString, change);
    QFETCH(QString, outcome);
    const WindowDriver &d = *m_driver;
    if (change == u"new group") {
        d.click("btnnew");
        d.type(d.groups(), "group_no", QStringLiteral("G09"));
        d.type(d.groups(), "group_name", QStringLiteral("商品"));
        d.addTable(QStringLiteral("t_goods"), QStringLiteral("goods_code"));
        d.addTable(QStringLiteral("t_price"), QStringLiteral("goods_code"));
    } else {
        d.click("btnEdit");
        if (change == u"keys") {
            d.type(d.tables(), "isnullable", QStringLiteral("shop_code,bill_no"));
        } else if (change == u"disable") {
            d.groups()->FieldByName(QStringLiteral("status"))->SetAsBoolean(false);
        } else if (change == u"swap") {
            // A pending edit of the row is given up first, so that Delete acts on the stored row.
            d.tables()->Cancel();
            d.tables()->Delete();
            // Added switched off, so this change pairs a removed table with a new row that is not
            // enabled.
            d.addTable(QStringLiteral("t_goods"), QStringLiteral("goods_code"), false);
        } else if (change == u"rename") {
            d.type(d.groups(), "group_no", QStringLiteral("G07"));
        }
    }
    const int changesBefore = m_host->count(QStringLiteral("select count(*) from pub_table"));
    QStringList preview;
    const QStringList duringPreview = tracedWrites([&] {
        // Clicked twice: if the first preview left anything changed, the list taken from the
        // second would differ from what the save sends.
        d.click("btnPreview");
        d.click("btnPreview");
    });
    QVERIFY(m_window->previewWindow());
    for (const SaveStatement &statement : m_window->previewWindow()->statements())
        preview.append(statement.sql);
    QVERIFY2(duringPreview.isEmpty(), qPrintable(duringPreview.join(u'\n')));
    QCOMPARE(m_host->count(QStringLiteral("select count(*) from pub_table")), changesBefore);
    // Without this check a preview and a save that both list nothing would compare as equal.
    QVERIFY(!preview.isEmpty());

    const QStringList saved = tracedWrites([&] { d.click("btnSave"); });
    // (t_price's key list is no unique key: a warning follows the outcome.)
    QVERIFY(m_host->messages.contains(ShownMessage{outcome, QStringLiteral("提示"), 0}));
    QCOMPARE(preview, saved);
}

void PreviewTest::previewOfRefusedSaveNamesRefusal()
{
    // G02 publishes t_stock, so dropping the table makes a save of that group impossible before
    // anything is edited.
    m_host->exec(QStringLiteral("drop table t_stock"));
    m_driver->groups()->Locate(QStringLiteral("group_no"), QStringLiteral("G02"));
    m_driver->click("btnEdit");
    m_driver->click("btnPreview");
    SavePreviewWindow *preview = m_window->previewWindow();
    QVERIFY(preview);
    QVERIFY(preview->statements().isEmpty());
    const auto *summary = preview->findChild<QLabel *>(QStringLiteral("previewSummary"));
    QVERIFY(summary->text().endsWith(QStringLiteral("随后保存将被拒绝：表名[t_stock]在数据库中不存在")));
}

void PreviewTest::previewButtonOnlyWhileEditing()
{
    QVERIFY(!m_driver->button("btnPreview")->Enabled());
    m_driver->click("btnEdit");
    QVERIFY(m_driver->button("btnPreview")->Enabled());
    m_driver->click("btnCancel");
    QVERIFY(!m_driver->button("btnPreview")->Enabled());
}

QTEST_MAIN(PreviewTest)
#include "tst_preview.moc"
