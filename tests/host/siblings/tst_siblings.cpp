/*
 * Tests the style library and the help viewer through their exported functions, which are looked
 * up at run time by GetDLLModule as the host does. initTestCase starts the host, adds help rows to
 * the database, writes matching pages into a temporary folder and then fetches the two function
 * pointers the tests call. Help windows are top-level widgets of this same process, so the tests
 * find them by object name and read their browser and topic list directly. cleanup closes them
 * after a test, since the tests count the windows that are open.
 */
#include "tests/host/core/hostfixture.h"

#include "host/core/hostservices.h"
#include "host/core/hostsiblings.h"
#include "platform/core/gbk.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>

#include <memory>

namespace {

// Proc must be the pointer type that fits the export, because the cast is unchecked. A failed
// lookup prints the reason and gives null, which the caller has to test.
template<typename Proc>
Proc sibling(const char *dll, const char *proc)
{
    void *module = nullptr;
    QString errorText;
    void *address = GetDLLModule(module, QLatin1String(dll), QLatin1String(proc), errorText);
    if (!address)
        qWarning("%s", qPrintable(errorText));
    return reinterpret_cast<Proc>(address);
}

// A failed QVERIFY returns from this helper alone; the failure is recorded, but the caller runs
// on. The file is flushed and closed when the object goes out of scope.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Hidden windows are left out, so a help window that was closed but not yet deleted does not
// count.
QList<QWidget *> helpWindows()
{
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("GuideViewHelpWindow") && widget->isVisible())
            found.append(widget);
    }
    return found;
}

} // namespace

class TestSiblings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void styleLibStylesEveryControlOnce();
    void styleLibIgnoresWhatIsNoWindow();
    void styleLibLeavesTabPagesToTheirStyle();

    void guideViewShowsHelp_data();
    void guideViewShowsHelp();
    void guideViewReusesTheFormsWindow();
    void guideViewPrefersTheFocusedControl_data();
    void guideViewPrefersTheFocusedControl();

private:
    std::unique_ptr<HostFixture> m_fixture;
    // Holds the help folder and, beside it, a page that the viewer must not show.
    QTemporaryDir m_help;
    SetControlStyleProc m_setControlStyle = nullptr;
    GuideViewFormShowProc m_formShow = nullptr;
};

void TestSiblings::initTestCase()
{
    m_fixture = std::make_unique<HostFixture>();
    m_fixture->startHost();
    // The columns are form, control and page file. A control equal to the form's name stands for
    // the form's own page. FrmEscape tries to leave the help folder both by a relative and by an
    // absolute path; quotes in the absolute one are doubled because it is pasted into the
    // statement.
    ExecSQLs(QStringLiteral(
        "insert into helpchm values ('FrmHelped', 'FrmHelped', 'helped.html')\n"
        "insert into helpchm values ('FrmHelped', 'btnSave', 'helped_save.html')\n"
        "insert into helpchm values ('FrmBlank', 'btnSave', '  ')\n"
        "insert into helpchm values ('FrmMissing', 'btnSave', 'nowhere.html')\n"
        "insert into helpchm values ('FrmEscape', 'btnSave', '../secret.html')\n"
        "insert into helpchm values ('FrmEscape', 'btnExit', '%1/secret.html')")
                 .arg(QString(m_help.path()).replace(QLatin1Char('\''), QStringLiteral("''"))));
    // A subfolder, so that secret.html one level up exists and can be read but lies outside the
    // help folder.
    QDir(m_help.path()).mkdir(QStringLiteral("help"));
    const QString helpDir = m_help.filePath(QStringLiteral("help"));
    writeFile(helpDir + QStringLiteral("/helped.html"), "<html><body><h1>总部复制管理帮助</h1></body></html>");
    writeFile(helpDir + QStringLiteral("/helped_save.html"), "<html><body>保存按钮</body></html>");
    writeFile(m_help.filePath(QStringLiteral("secret.html")), "<html><body>秘密</body></html>");
    // Points the viewer at the test pages, and is set before a help window is first asked for.
    qputenv("HQCOPY_HELP_DIR", helpDir.toLocal8Bit());

    m_setControlStyle = sibling<SetControlStyleProc>("StyleLib.dll", "SetControlStyle");
    m_formShow = sibling<GuideViewFormShowProc>("GuideView.dll", "DLLFormShow");
    QVERIFY(m_setControlStyle);
    QVERIFY(m_formShow);
}

void TestSiblings::cleanupTestCase()
{
    shutdownHostServices();
    m_fixture.reset();
}

void TestSiblings::cleanup()
{
    for (QWidget *window : helpWindows())
        window->close();
    // Deletions that closing a window has posted wait for an event loop, and none runs between
    // tests. Carrying them out here keeps old windows from reaching the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestSiblings::styleLibStylesEveryControlOnce()
{
    QWidget window;
    auto toolBar = new QToolBar(&window);
    auto table = new QTableWidget(3, 2, &window);
    auto tabs = new QTabWidget(&window);
    // Placed inside the tab widget, not directly in the window, so the styling has to reach nested
    // children.
    auto edit = new QLineEdit(tabs);
    tabs->addTab(edit, QStringLiteral("发布管理"));

    // The return value is the number of controls styled; the later passes are measured against it.
    const int count = m_setControlStyle(&window);
    QVERIFY(count > 0);
    QCOMPARE(window.font().pointSize(), 9);
    QCOMPARE(edit->font().family(), window.font().family());
    QVERIFY(!toolBar->styleSheet().isEmpty());
    const QColor headerColor = table->horizontalHeader()->palette().color(QPalette::Button);
    // The header must have a button colour of its own and not the one it would take from the
    // window.
    QVERIFY(headerColor != window.palette().color(QPalette::Button));

    // A second pass (the dialog base styles twice) restyles, never stacks.
    const QString sheet = toolBar->styleSheet();
    // Equal count, sheet and colour show that the second pass sets the look again instead of
    // adding to it.
    QCOMPARE(m_setControlStyle(&window), count);
    QCOMPARE(toolBar->styleSheet(), sheet);
    QCOMPARE(table->horizontalHeader()->palette().color(QPalette::Button), headerColor);

    // One more toolbar is one more styled control.
    new QToolBar(&window);
    QCOMPARE(m_setControlStyle(&window), count + 1);
}

// The tabs get their look, the grids on the pages keep the plain style:
// a style sheet over them would cost every cell a rule lookup when painted.
void TestSiblings::styleLibLeavesTabPagesToTheirStyle()
{
    QWidget window;
    auto tabs = new QTabWidget(&window);
    auto table = new QTableWidget(3, 2);
    tabs->addTab(table, QStringLiteral("发布管理"));
    m_setControlStyle(&window);
    // Searches direct children alone, which gives the tab widget's own bar and not one nested in a
    // page.
    const auto *bar = tabs->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(bar);
    QVERIFY(bar->styleSheet().contains(QLatin1String("QTabBar::tab:selected")));
    // Qt gives a widget under a style sheet a wrapping style of another class. Equal class names
    // therefore show that no sheet covers the table.
    QCOMPARE(table->style()->metaObject()->className(), window.style()->metaObject()->className());
}

void TestSiblings::styleLibIgnoresWhatIsNoWindow()
{
    QObject notAWidget;
    // Null and an object that is no widget both give 0, so callers may pass either without
    // checking first.
    QCOMPARE(m_setControlStyle(nullptr), 0);
    QCOMPARE(m_setControlStyle(&notAWidget), 0);
}

void TestSiblings::guideViewShowsHelp_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("topics");
    // Topics is the number of entries expected in the window's list, here the form's own page and
    // the one for btnSave.
    QTest::newRow("form with pages") << "FrmHelped" << QStringLiteral("总部复制管理")
                                     << QStringLiteral("总部复制管理帮助") << 2;
    // initTestCase writes no page for this form into the test help folder, so the viewer has to
    // find its pages elsewhere.
    QTest::newRow("demo window, pages of the installation") << "Frmhq_copy" << QStringLiteral("总部复制管理")
                                                            << QStringLiteral("发布组") << 3;
    QTest::newRow("form without rows") << "FrmNothing" << QStringLiteral("键值设置")
                                       << QStringLiteral("没有帮助页面") << 0;
    // A file name made of blanks counts as no page at all, so the list stays empty.
    QTest::newRow("blank file name") << "FrmBlank" << QString() << QStringLiteral("没有帮助页面") << 0;
    // The row still counts as a topic; the browser names the missing file instead of showing a
    // page.
    QTest::newRow("page file missing") << "FrmMissing" << QString()
                                       << QStringLiteral("找不到帮助页面：nowhere.html") << 1;
    // The expected text stops at the colon, because the two rows name different paths. Both are
    // reported as not found although the file exists.
    QTest::newRow("pages outside the help folder") << "FrmEscape" << QString()
                                                   << QStringLiteral("找不到帮助页面：") << 2;
}

void TestSiblings::guideViewShowsHelp()
{
    QFETCH(QString, form);
    QFETCH(QString, caption);
    QFETCH(QString, expectedText);
    QFETCH(int, topics);
    // The export takes GBK bytes. The encoded temporaries live until the call has returned, so
    // their pointers stay valid for its duration.
    QCOMPARE(m_formShow(Gbk::encode(form).constData(), Gbk::encode(caption).constData()), 1);
    const QList<QWidget *> windows = helpWindows();
    QCOMPARE(windows.size(), 1);
    QWidget *window = windows.first();
    if (!caption.isEmpty())
        QCOMPARE(window->windowTitle(), QStringLiteral("帮助 - %1").arg(caption));
    auto browser = window->findChild<QTextBrowser *>(QStringLiteral("helpBrowser"));
    QVERIFY(browser);
    QVERIFY2(browser->toPlainText().trimmed().startsWith(expectedText), qPrintable(browser->toPlainText()));
    auto list = window->findChild<QListWidget *>(QStringLiteral("helpControls"));
    QCOMPARE(list->count(), topics);
    if (topics > 1) {
        const QString shown = browser->toPlainText();
        // Moves to another topic: from row 0 to row 1, or from any other row to row 0.
        list->setCurrentRow(list->currentRow() == 0 ? 1 : 0);
        QVERIFY(browser->toPlainText() != shown);
        // Back to the first page, after whatever the other one showed.
        list->setCurrentRow(list->currentRow() == 0 ? 1 : 0);
        QCOMPARE(browser->toPlainText(), shown);
    }
    // The text of secret.html must not appear, whichever of the form's pages was shown last.
    QVERIFY(!browser->toPlainText().contains(QStringLiteral("秘密")));
}

void TestSiblings::guideViewReusesTheFormsWindow()
{
    m_formShow("FrmHelped", "");
    // Same form in other letter case, so its window is reused and the count stays 1. A different
    // form gets a window of its own, which makes 2.
    m_formShow("frmhelped", "");
    QCOMPARE(helpWindows().size(), 1);
    m_formShow("FrmNothing", "");
    QCOMPARE(helpWindows().size(), 2);
}

void TestSiblings::guideViewPrefersTheFocusedControl_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expectedText");
    QTest::newRow("the focused control's page") << "FrmHelped" << "btnSave" << QStringLiteral("保存按钮");
    QTest::newRow("a control without a row: the form's page") << "FrmHelped" << "btnOther"
                                                                << QStringLiteral("总部复制管理帮助");
    // Not another page of the form instead: the user hears which one is missing.
    QTest::newRow("the control's page is missing") << "FrmMissing" << "btnSave"
                                                   << QStringLiteral("找不到帮助页面：nowhere.html");
}

void TestSiblings::guideViewPrefersTheFocusedControl()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QString, expectedText);
    QWidget window;
    window.setObjectName(form);
    auto panel = new QWidget(&window);
    panel->setObjectName(control);
    // The edit has no object name. The focus is here while the name in the help rows is the
    // panel's, so the viewer has to look at the parents of the focused widget too.
    auto edit = new QLineEdit(panel);
    new QHBoxLayout(panel);
    panel->layout()->addWidget(edit);
    window.show();
    window.activateWindow();
    // Focus takes effect in an active window; without the wait focusWidget could still be null
    // below.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit);

    // The form is passed by name and the focused control is not passed at all: the viewer has to
    // find it for itself.
    m_formShow(form.toLatin1().constData(), "");
    auto browser = helpWindows().value(0)->findChild<QTextBrowser *>(QStringLiteral("helpBrowser"));
    QCOMPARE(browser->toPlainText().trimmed(), expectedText);
}

QTEST_MAIN(TestSiblings)
#include "tst_siblings.moc"
