/*
 * Loads the plugin library at run time, resolves its two exported functions and calls them as a
 * host application would, with a test MDI frame registered for its windows. Process-wide set-up
 * happens once in initTestCase. After that init gives each test a fresh demo server, and cleanup
 * closes the windows before the host services go down. The SQL trace file ties the two sides
 * together: statements caused by the library land in it, and initCount reads them back to tell how
 * often a window was built.
 */
#include "db/demoserver.h"
#include "host/core/hostservices.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tdataset.h"
#include "platform/data/tfield.h"
#include "platform/ui/mdihost.h"
#include "platform/ui/tcxpagecontrol.h"
#include "platform/ui/tdxbarbutton.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tform.h"
#include "platform/ui/tscreen.h"
#include "tests/support/testframe.h"

#include <QApplication>
#include <QFile>
#include <QLibrary>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

using GetDLLFuncListProc = void (*)(QByteArray &list);
using DLLFormShowProc = quintptr (*)();

struct Message
{
    QString text;
    QString caption;
    int kind;
};


// CR "DLLFormShow" TAB "显示DLL窗体" in GBK.
const QByteArray kFunctionList = QByteArray("\rDLLFormShow\t")
                                 + QByteArray::fromHex("cfd4cabe444c4cb4b0cce5");

} // namespace

class TestPlugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void functionList_data();
    void functionList();
    void secondCallFrontsTheSameWindow();
    void minimisedWindowIsRestored();
    void restoringKeepsEditState();
    void closedWindowIsBuiltAfresh();
    void databaseErrorLeavesNoWindow();

private:
    void openServer();
    quintptr show();
    QList<TForm *> mainWindows() const;
    int initCount() const;
    void flushDeletes();

    void keepTrace();

    // Holds the trace file and one folder per server, and is removed together with the test
    // object.
    QTemporaryDir m_dir;
    QString m_trace;
    QString m_outerTrace; // the trace that the test run asked for, if any
    QLibrary m_library;
    DLLFormShowProc m_formShow = nullptr;
    GetDLLFuncListProc m_funcList = nullptr;
    QList<Message> m_messages;
    std::unique_ptr<TestFrame> m_frame;
};

void TestPlugin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The server's statement trace tells how often the window read its data.
    m_trace = m_dir.filePath(QStringLiteral("trace.sql"));
    // Read before the next line overwrites the variable, because keepTrace needs the run's own
    // path later.
    m_outerTrace = qEnvironmentVariable("HQCOPY_SQL_TRACE");
    qputenv("HQCOPY_SQL_TRACE", m_trace.toLocal8Bit());

    m_library.setFileName(qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/libhqcopy.so"));
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    m_funcList = reinterpret_cast<GetDLLFuncListProc>(m_library.resolve("GetDLLFuncList"));
    m_formShow = reinterpret_cast<DLLFormShowProc>(m_library.resolve("DLLFormShow"));
    // QLibrary::resolve gives null for a symbol that is not exported, and the tests call both
    // pointers without a further check.
    QVERIFY(m_funcList && m_formShow);

    // Answering 1 at once keeps a message from blocking the run. The lambda captures this, so
    // cleanupTestCase replaces it while the test object still exists.
    setMessageRecorder([this](const QString &text, const QString &caption, int kind) {
        m_messages.append({text, caption, kind});
        return 1;
    });
    Application->SetMessageHandler(showHostError);
    m_frame = std::make_unique<TestFrame>();
    // Only a raw pointer is handed over. The frame has to live until cleanupTestCase sets the host
    // back to null.
    Application->SetMdiHost(m_frame.get());
    m_frame->area.resize(900, 650);
    m_frame->area.show();
}

void TestPlugin::openServer()
{
    static int count = 0;
    // The counter grows with each call, giving server1, server2 and so on. A test that calls init
    // a second time therefore gets an undamaged database and not the folder it has just altered.
    const QString folder = m_dir.filePath(QStringLiteral("server%1").arg(++count));
    DemoServer::create(folder);
    const QString base = QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=").arg(folder);
    initHostServices(base + QStringLiteral("zndata"), base + QStringLiteral("znsys"), QStringLiteral("admin"));
}

void TestPlugin::init()
{
    m_messages.clear();
    openServer();
    // Runs after openServer so that statements from creating the server and starting the services
    // are moved out of the trace before the test counts anything.
    keepTrace();
}

void TestPlugin::cleanup()
{
    // mainWindows returns its own list, so forms that close during the loop do not disturb the
    // iteration.
    for (TForm *form : mainWindows())
        form->Close();
    // The windows are destroyed through deferred deletes, so these must run before the check below
    // can find the list empty.
    flushDeletes();
    QVERIFY(mainWindows().isEmpty());
    shutdownHostServices();
}

// Hands the statements of the last test on to the run's own trace, then
// starts this test's trace afresh.
void TestPlugin::keepTrace()
{
    QFile trace(m_trace);
    // Without an outer trace nothing is copied and the file is simply removed. Append mode lets
    // the statements of successive tests add up in one file.
    if (!m_outerTrace.isEmpty() && trace.open(QIODevice::ReadOnly)) {
        QFile outer(m_outerTrace);
        if (outer.open(QIODevice::WriteOnly | QIODevice::Append))
            outer.write(trace.readAll());
        trace.close();
    }
    QFile::remove(m_trace);
}

void TestPlugin::cleanupTestCase()
{
    // The last test has no following init to pass its statements on, and m_dir takes the trace
    // file with it.
    keepTrace();
    Application->SetMdiHost(nullptr);
    m_frame.reset();
    setMessageRecorder({});
}

void TestPlugin::flushDeletes()
{
    // processEvents alone does not carry out deleteLater requests, so the deferred deletes are
    // sent explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Every call leaves the default cursor, whatever the host had set.
quintptr TestPlugin::show()
{
    // Starting from the hourglass makes a call that never touches the cursor fail the check below.
    Screen->SetCursor(crHourGlass);
    const quintptr handle = m_formShow();
    // QVERIFY returns without a value and cannot be used in a function that returns a handle,
    // hence qFatal, which ends the whole run.
    if (Screen->Cursor() != crDefault || QApplication::overrideCursor())
        qFatal("DLLFormShow left a cursor other than the default");
    return handle;
}

QList<TForm *> TestPlugin::mainWindows() const
{
    QList<TForm *> windows;
    for (TForm *form : Application->Forms()) {
        if (form && form->Name() == QLatin1String("Frmhq_copy"))
            windows.append(form);
    }
    return windows;
}

// InitForm reads the dictionary database name from sys_config, once per window.
int TestPlugin::initCount() const
{
    QFile trace(m_trace);
    if (!trace.open(QIODevice::ReadOnly))
        return 0;
    // Counts occurrences of the text, not lines. Two windows built within one test give 2.
    return int(QString::fromUtf8(trace.readAll()).count(QStringLiteral("syscode='zndata'")));
}

void TestPlugin::functionList_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("some text the host left");
    // Catches an implementation that appends: the result would be 48 bytes long instead of 24.
    QTest::newRow("a list already") << kFunctionList;
    QTest::newRow("long") << QByteArray(4096, 'x');
}

void TestPlugin::functionList()
{
    QFETCH(QByteArray, before);
    QByteArray list = before;
    m_funcList(list);
    // One CR, 11 letters of the function name, one TAB and 11 GBK bytes of the title make 24.
    QCOMPARE(list.size(), 24);
    QCOMPARE(list, kFunctionList);
}

void TestPlugin::secondCallFrontsTheSameWindow()
{
    const quintptr first = show();
    QVERIFY(first != 0);
    QCOMPARE(mainWindows().size(), 1);
    TForm *window = mainWindows().first();
    QCOMPARE(window->Handle(), first);
    QCOMPARE(window->Caption(), QStringLiteral("总部复制管理"));
    QCOMPARE(window->FormStyle(), TFormStyle::fsMDIChild);
    QVERIFY(window->isVisible());
    QCOMPARE(initCount(), 1);

    QCOMPARE(show(), first);
    QCOMPARE(mainWindows().size(), 1);
    // Still 1 after the second call, so the existing window was brought forward without reading
    // its set-up data again.
    QCOMPARE(initCount(), 1);
    QCOMPARE(m_frame->area.subWindowList().size(), 1);
    QVERIFY(m_messages.isEmpty());
}

void TestPlugin::minimisedWindowIsRestored()
{
    const quintptr handle = show();
    QVERIFY(handle != 0);
    QVERIFY(ShowWindow(handle, SW_MINIMIZE));
    QVERIFY(IsIconic(handle));
    QCOMPARE(show(), handle);
    QVERIFY(!IsIconic(handle));
    QCOMPARE(initCount(), 1);
}

void TestPlugin::restoringKeepsEditState()
{
    const quintptr handle = show();
    TForm *window = FindWindowByHandle(handle);
    QVERIFY(window);
    auto *edit = window->findChild<TdxBarButton *>(QStringLiteral("btnEdit"));
    auto *save = window->findChild<TdxBarButton *>(QStringLiteral("btnSave"));
    auto *groups = window->findChild<TDataSet *>(QStringLiteral("zny_pub_group"));
    auto *pages = window->findChild<TcxPageControl *>(QStringLiteral("cxPageControl1"));
    QVERIFY(edit && save && groups && pages);
    // Puts the window into a state that a rebuild or reload would lose: edit mode, an unsaved
    // group name and the second page.
    edit->Click();
    groups->FieldByName(QStringLiteral("group_name"))->SetText(QStringLiteral("改过的组名"));
    pages->SetActivePageIndex(1);

    // The first entry restores the window through the MDI area, the second through another call of
    // the plugin. A QCOMPARE failing inside the lambda leaves only the lambda, but the test is
    // still marked as failed.
    const std::function<void()> restores[] = {
        [&] { window->MdiSubWindow()->showNormal(); },
        [&] { QCOMPARE(show(), handle); },
    };
    for (const auto &restore : restores) {
        window->MdiSubWindow()->showMinimized();
        QVERIFY(IsIconic(handle));
        restore();
        flushDeletes();
        QVERIFY(!IsIconic(handle));
        QVERIFY(save->Enabled());
        QVERIFY(!edit->Enabled());
        QCOMPARE(groups->State(), TDataSetState::dsEdit);
        QCOMPARE(groups->FieldByName(QStringLiteral("group_name"))->AsString(), QStringLiteral("改过的组名"));
        QCOMPARE(pages->ActivePageIndex(), 1);
    }
}

void TestPlugin::closedWindowIsBuiltAfresh()
{
    const quintptr first = show();
    // QPointer turns null once the form is really destroyed, which tells a deleted window from a
    // merely hidden one.
    QPointer<TForm> window = FindWindowByHandle(first);
    QVERIFY(window);
    window->Close();
    flushDeletes();
    QVERIFY(window.isNull());

    const quintptr second = show();
    QVERIFY(second != 0);
    QVERIFY(second != first);
    QCOMPARE(mainWindows().size(), 1);
    // The trace covers the whole test, so the closed window and the new one each add one read.
    QCOMPARE(initCount(), 2);
}

void TestPlugin::databaseErrorLeavesNoWindow()
{
    // With these tables gone the window cannot load its data. The call must then return 0, leave
    // no half-built form behind and report the error exactly once.
    GConnect_data->Execute(QStringLiteral("drop table sys_config"));
    GConnect_data->Execute(QStringLiteral("drop table pub_group"));
    QCOMPARE(show(), quintptr(0));
    flushDeletes();
    QVERIFY(mainWindows().isEmpty());
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(!m_messages.first().text.isEmpty());
    QCOMPARE(m_messages.first().caption, QString());
    QCOMPARE(m_messages.first().kind, 4);

    // Once the data is back, the next call opens the window.
    cleanup();
    init();
    QVERIFY(show() != 0);
    QCOMPARE(mainWindows().size(), 1);
}

QTEST_MAIN(TestPlugin)
#include "tst_plugin.moc"
