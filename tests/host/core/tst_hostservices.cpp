/*
 * Exercises the host's global services against a fresh embedded database: messages, SQL helpers,
 * the current user, module loading, toolbar images, plugin calls and the panel. One fixture and
 * one running host are shared by the whole class, so a test that restarts the host or changes rows
 * must leave the admin session and the two scratch rows behind for the next one. Messages are
 * observed in two ways: a recorder that answers instead of a box, or a timer that operates the
 * real modal box. cleanup() removes recorders, handlers and plugin entries after every test
 * function and data row.
 */
#include "hostfixture.h"

#include "host/core/hostplugins.h"
#include "host/core/hostservices.h"
#include "host/core/tuser.h"
#include "host/core/tznadoquery.h"
#include "host/core/tznpanel.h"
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/timagelist.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// One message as a test saw it. The recorders fill all three fields, while the box helpers fill
// only text and caption.
struct Message
{
    QString text;
    QString caption;
    // Starts at -1 because 0 is a real kind, the plain notice, so an unset field can't pass for
    // one.
    int kind = -1;
};

// Answers the next modal message box with the button captioned `button`,
// noting what the box showed.
void answerNextBox(const QString &button, Message *seen)
{
    // The caller arms this before the call that opens the box, since that call blocks until the
    // box closes. The timer then fires inside the box's own event loop.
    QTimer::singleShot(0, [button, seen] {
        auto box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // No box is up yet, so try again on the next turn of the event loop. The retry has no
        // limit and ends only once a box appears.
        if (!box) {
            answerNextBox(button, seen);
            return;
        }
        // Read before clicking, because the click closes the box and lets the blocked caller go
        // on.
        seen->text = box->text();
        seen->caption = box->windowTitle();
        for (QAbstractButton *candidate : box->buttons()) {
            // The caption must match in full, mnemonic included: "是(&Y)" matches, "是" does not.
            // With no match nothing is clicked and the box stays open.
            if (candidate->text() == button)
                candidate->click();
        }
    });
}

// Presses key in the next modal message box, as a user does, noting what
// the box showed and which buttons it had.
void pressInNextBox(Qt::Key key, Message *seen, QStringList *buttons)
{
    QTimer::singleShot(0, [key, seen, buttons] {
        auto box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A key press needs a box that is really shown, so unlike answerNextBox this also waits
        // for visibility.
        if (!box || !box->isVisible()) {
            pressInNextBox(key, seen, buttons);
            return;
        }
        seen->text = box->text();
        seen->caption = box->windowTitle();
        // The captions are collected before the key is sent, while the box is still open.
        for (QAbstractButton *button : box->buttons())
            buttons->append(button->text());
        // The key goes to the box itself, not to a button, so the box's own handling of default,
        // shortcut and escape keys decides the answer.
        QTest::keyClick(box, key);
    });
}

} // namespace

// The order of the slots matters little as long as each one restores the shared host, because Qt
// Test runs them in declaration order against the same fixture and the same globals.
class TestHostServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void recorderAnswersWordForWord_data();
    void recorderAnswersWordForWord();
    void messageBoxAnswers_data();
    void messageBoxAnswers();
    void questionWithCancelByKey_data();
    void questionWithCancelByKey();
    void applicationErrorsGoThroughMessageService();

    void execSqlsJoinsOpenTransaction();
    void execSqlsFailureRaises();
    void getFieldValue_data();
    void getFieldValue();

    void currentUserLoaded();
    void unknownUserRefused();

    void moduleService_data();
    void moduleService();
    void moduleLoadedOnce();

    void imageListsHoldTheToolbarImages();
    void pluginRequests();
    void panelDrawsBitmap_data();
    void panelDrawsBitmap();
    void panelRefusesUnreadableBitmap();

private:
    // Held by pointer so that the temporary folder lives exactly from initTestCase() to
    // cleanupTestCase().
    std::unique_ptr<HostFixture> m_fixture;
    // Filled by the recorders the tests install, and emptied by cleanup() so that each data row
    // counts from zero.
    QList<Message> m_messages;
};

void TestHostServices::initTestCase()
{
    // The databases must exist before startHost() connects to them.
    m_fixture = std::make_unique<HostFixture>();
    m_fixture->startHost();
}

void TestHostServices::cleanupTestCase()
{
    // The host lets go of its connections first; destroying the fixture then removes the folder
    // that holds the database files.
    shutdownHostServices();
    m_fixture.reset();
}

void TestHostServices::cleanup()
{
    // The installed lambdas refer to the test object or to locals of a finished test function, so
    // they must be gone before anything else sends a message.
    setMessageRecorder({});
    setMainMessageHandler({});
    clearPluginEntries();
    m_messages.clear();
    // A test that fails between BeginTrans and RollbackTrans returns early; rolling back here
    // keeps its rows out of later tests. The pointer is null when the host failed to start.
    if (GConnect_data && GConnect_data->InTransaction())
        GConnect_data->RollbackTrans();
}

void TestHostServices::recorderAnswersWordForWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("answer");
    QTest::newRow("notice") << QStringLiteral("保存成功") << QStringLiteral("提示") << 0 << 1;
    // This row and the next send the same text and differ only in the recorder's answer, which
    // shows that the result comes from the recorder and not from the kind.
    QTest::newRow("question refused") << QStringLiteral("确定删除吗？") << QStringLiteral("询问") << 1 << 0;
    QTest::newRow("question confirmed") << QStringLiteral("确定删除吗？") << QStringLiteral("询问") << 1 << 1;
    QTest::newRow("error, empty caption") << QStringLiteral("表[x]不存在") << QString() << 4 << 1;
}

void TestHostServices::recorderAnswersWordForWord()
{
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(int, kind);
    QFETCH(int, answer);
    // With a recorder in place ZNMsginfo opens no box, so this test needs no timer to answer it.
    setMessageRecorder([this, answer](const QString &t, const QString &c, int k) {
        m_messages.append({t, c, k});
        return answer;
    });
    QCOMPARE(ZNMsginfo(text, caption, kind), answer);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, text);
    QCOMPARE(m_messages.first().caption, caption);
    QCOMPARE(m_messages.first().kind, kind);
}

void TestHostServices::messageBoxAnswers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("notice") << 0 << QStringLiteral("确定") << 1;
    QTest::newRow("question yes") << 1 << QStringLiteral("是(&Y)") << 1;
    QTest::newRow("question no") << 1 << QStringLiteral("否(&N)") << 0;
    QTest::newRow("error") << 4 << QStringLiteral("确定") << 1;
}

void TestHostServices::messageBoxAnswers()
{
    QFETCH(int, kind);
    QFETCH(QString, button);
    QFETCH(int, result);
    Message seen;
    // cleanup() has removed any recorder, so a real box opens. It must be armed here, as nothing
    // after ZNMsginfo runs until the box is closed.
    answerNextBox(button, &seen);
    QCOMPARE(ZNMsginfo(QStringLiteral("组号[01]已存在"), QStringLiteral("询问"), kind), result);
    QCOMPARE(seen.text, QStringLiteral("组号[01]已存在"));
    QCOMPARE(seen.caption, QStringLiteral("询问"));
}

void TestHostServices::questionWithCancelByKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::newRow("Enter takes 是") << int(Qt::Key_Return) << int(ZNAnswerYes);
    // Y and N are pressed without Alt and must still choose their buttons.
    QTest::newRow("Y") << int(Qt::Key_Y) << int(ZNAnswerYes);
    QTest::newRow("N") << int(Qt::Key_N) << int(ZNAnswerNo);
    QTest::newRow("Esc is 取消") << int(Qt::Key_Escape) << int(ZNAnswerCancel);
}

void TestHostServices::questionWithCancelByKey()
{
    QFETCH(int, key);
    QFETCH(int, answer);
    Message seen;
    QStringList buttons;
    pressInNextBox(Qt::Key(key), &seen, &buttons);
    QCOMPARE(ZNMsginfo(QStringLiteral("是否保存修改？"), QStringLiteral("询问"), ZNMsgYesNoCancel), answer);
    QCOMPARE(seen.text, QStringLiteral("是否保存修改？"));
    QCOMPARE(seen.caption, QStringLiteral("询问"));
    QStringList expected{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"), QStringLiteral("取消")};
    // The order in which a message box lists its buttons follows the platform's layout, so both
    // lists are sorted and only the set of captions is compared.
    expected.sort();
    buttons.sort();
    QCOMPARE(buttons, expected);
}

void TestHostServices::applicationErrorsGoThroughMessageService()
{
    setMessageRecorder([this](const QString &t, const QString &c, int k) {
        m_messages.append({t, c, k});
        return 1;
    });
    QVERIFY(Application);
    // Guard turns an escaping exception into a message of kind 4 without a caption. Abort() is the
    // silent exception: it must end the action and add no message, hence the count of one below.
    Application->Guard([] { throw EDatabaseError(QStringLiteral("连接已断开")); });
    Application->Guard([] { Abort(); });
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, QStringLiteral("连接已断开"));
    QCOMPARE(m_messages.first().caption, QString());
    QCOMPARE(m_messages.first().kind, 4);
}

void TestHostServices::execSqlsJoinsOpenTransaction()
{
    GConnect_data->BeginTrans();
    // The fixture leaves two rows, so the count is 3 inside the transaction and 2 again after the
    // rollback. That holds only if ExecSQLs works on GConnect_data itself and does not commit on
    // its own.
    ExecSQLs(QStringLiteral("insert into scratch (id, name) values (3, '三')"), 1);
    QCOMPARE(GetFieldValue(QStringLiteral("select count(*) from scratch"), 0, 1).toInt(), 3);
    GConnect_data->RollbackTrans();
    QCOMPARE(GetFieldValue(QStringLiteral("select count(*) from scratch"), 0, 1).toInt(), 2);
}

void TestHostServices::execSqlsFailureRaises()
{
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, ExecSQLs(QStringLiteral("insert into no_such_table values (1)"), 1));
    // A duplicate key is the server's refusal, not a silent success.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, ExecSQLs(QStringLiteral("insert into scratch values (1, 'x')"), 1));
}

void TestHostServices::getFieldValue_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("value") << QStringLiteral("select name from scratch where id = 1") << QStringLiteral("一");
    // A NULL and a missing row both give the caller's default, so a caller can't tell them apart.
    QTest::newRow("null value") << QStringLiteral("select name from scratch where id = 2") << QStringLiteral("errorerror");
    QTest::newRow("no row") << QStringLiteral("select name from scratch where id = 99") << QStringLiteral("errorerror");
    // Ids 2 and 1 come back in that order; the result is the 2 from the first row, not its name.
    QTest::newRow("first row, first column") << QStringLiteral("select id, name from scratch order by id desc") << QStringLiteral("2");
    // The query runs on the data connection and reaches the other database by its qualified name.
    QTest::newRow("reaches the system database") << QStringLiteral("select username from znsys.dbo.users where usercode = 'admin'") << QStringLiteral("管理员");
}

void TestHostServices::getFieldValue()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(GetFieldValue(sql, QStringLiteral("errorerror"), 1).toString(), expected);
}

void TestHostServices::currentUserLoaded()
{
    QVERIFY(curruser);
    QCOMPARE(curruser->UserCode, QStringLiteral("admin"));
    QCOMPARE(curruser->UserName, QStringLiteral("管理员"));
    QCOMPARE(curruser->UserGroup, QStringLiteral("admin"));
    const QDateTime server = curruser->GetServerDate();
    QVERIFY(server.isValid());
    // The two minutes leave room for a slow run while still catching a wrong date or a time zone
    // shift.
    QVERIFY(qAbs(server.secsTo(QDateTime::currentDateTime())) < 120);
    // Each shared query must belong to its own connection, or SQL meant for one database would run
    // in the other.
    QVERIFY(GQry_temp_data && GQry_temp_data->Connection() == GConnect_data);
    QVERIFY(GQry_temp_sys && GQry_temp_sys->Connection() == GConnect_SYS);

    // A code with a quote is a value, never SQL.
    m_fixture->startHost(QStringLiteral("o'brien"));
    QCOMPARE(curruser->UserName, QStringLiteral("欧布莱恩"));
    // Back to admin, the user the later tests expect.
    m_fixture->startHost();
}

void TestHostServices::unknownUserRefused()
{
    try {
        // Pasted into SQL unescaped, this code would match every user. It must be looked up as one
        // value and appear unchanged in the error text.
        m_fixture->startHost(QStringLiteral("nobody' or '1'='1"));
        QFAIL("an unknown user was accepted");
    } catch (const Exception &error) {
        QCOMPARE(error.Message(), QStringLiteral("用户[nobody' or '1'='1]不存在"));
    }
    // A refused start leaves nothing of the earlier session: every global is null, and ExecSQLs
    // raises instead of using a null connection.
    QVERIFY(!hostServicesReady());
    QVERIFY(!GConnect_data && !GConnect_SYS && !curruser && !GQry_temp_data && !GQry_temp_sys);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, ExecSQLs(QStringLiteral("select 1"), 1));
    // The tests that follow need a running host again.
    m_fixture->startHost();
    QVERIFY(hostServicesReady());
}

void TestHostServices::moduleService_data()
{
    QTest::addColumn<QString>("dll");
    QTest::addColumn<QString>("proc");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("error");
    QTest::newRow("found") << "HqTestModule.dll" << "hqTestAnswer" << true << QString();
    QTest::newRow("letter case of the suffix") << "HqTestModule.DLL" << "hqTestAnswer" << true << QString();
    QTest::newRow("missing export") << "HqTestModule.dll" << "NoSuchProc" << false
                                    << QStringLiteral("动态库[HqTestModule.dll]中找不到函数[NoSuchProc]");
    QTest::newRow("missing file") << "NoSuchLib.dll" << "SetControlStyle" << false
                                  << QStringLiteral("找不到动态库[NoSuchLib.dll]（%1），无法调用函数[SetControlStyle]")
                                         .arg(hostLibraryFile(QStringLiteral("NoSuchLib.dll")));
    // A name with a path is not resolved against the library folder, even though it may lead back
    // into it; the message shows the name as given.
    QTest::newRow("path outside the library folder") << "../lib/HqTestModule.dll" << "hqTestAnswer" << false
                                  << QStringLiteral("找不到动态库[../lib/HqTestModule.dll]（../lib/HqTestModule.dll），无法调用函数[hqTestAnswer]");
}

void TestHostServices::moduleService()
{
    QFETCH(QString, dll);
    QFETCH(QString, proc);
    QFETCH(bool, found);
    QFETCH(QString, error);
    void *module = nullptr;
    // Filled beforehand to prove that a successful call clears the text rather than leaving it
    // alone.
    QString errorText = QStringLiteral("stale");
    void *address = GetDLLModule(module, dll, proc, errorText);
    QCOMPARE(address != nullptr, found);
    QCOMPARE(errorText, error);
    if (found) {
        QVERIFY(module);
        // The cast must match the exported function's signature, an int without parameters, which
        // returns 42 in the test module.
        auto answer = reinterpret_cast<int (*)()>(address);
        QCOMPARE(answer(), 42);
    }
}

void TestHostServices::moduleLoadedOnce()
{
    void *first = nullptr;
    void *second = nullptr;
    QString errorText;
    // Both calls start with a null handle and spell the name in different case. Equal addresses
    // mean that the second call found the module already loaded.
    void *a = GetDLLModule(first, QStringLiteral("HqTestModule.dll"), QStringLiteral("hqTestAnswer"), errorText);
    void *b = GetDLLModule(second, QStringLiteral("hqtestmodule.dll"), QStringLiteral("hqTestAnswer"), errorText);
    QVERIFY(a);
    QCOMPARE(b, a);
    QVERIFY(hostLibraryFile(QStringLiteral("StyleLib.dll")).endsWith(QStringLiteral("/libStyleLib.so")));
}

void TestHostServices::imageListsHoldTheToolbarImages()
{
    const QList<int> used = {4, 5, 11, 21, 131, 136, 186, 191};
    for (TImageList *list : {GetImageList(), GetImageListLarge()}) {
        QVERIFY(list);
        // The highest index used below is 191, so the list needs at least 192 images.
        QVERIFY(list->Count() >= 192);
        // Declared inside the loop, so pictures are compared within one list and never between the
        // small and the large one.
        QList<QImage> seen;
        for (int index : used) {
            const QImage image = list->Icon(index).pixmap(list->Width()).toImage();
            QVERIFY2(!image.isNull(), qPrintable(QString::number(index)));
            QCOMPARE(image.width(), list->Width());
            QVERIFY2(!seen.contains(image), "two commands share one picture");
            seen.append(image);
        }
    }
    QCOMPARE(GetImageList()->Width(), 16);
    QCOMPARE(GetImageListLarge()->Width(), 32);
    // The same list object must come back on every call, as it is shared and not rebuilt.
    QCOMPARE(GetImageList(), GetImageList());
    // A picture asked for larger than its list is the list's size, as a
    // toolbar with larger buttons shows it; a disabled one is greyed.
    const QIcon save = GetImageList()->Icon(5);
    QCOMPARE(save.actualSize(QSize(24, 24)), QSize(16, 16));
    QCOMPARE(save.pixmap(QSize(24, 24)).size(), QSize(16, 16));
    QVERIFY(save.pixmap(16, QIcon::Disabled).toImage() != save.pixmap(16, QIcon::Normal).toImage());
}

void TestHostServices::pluginRequests()
{
    QStringList status;
    setMainMessageHandler([&status](const QString &text) { status.append(text); });

    // With no entry registered the call returns false and reports one status text, which has to
    // name every part of the request.
    QVERIFY(!ShowPopupMenu(QStringLiteral("znstock.dll"), QStringLiteral("ShowStock"),
                           QStringLiteral("spcode"), QStringLiteral("A001"), 12, QStringLiteral("M1")));
    QCOMPARE(status.size(), 1);
    for (const char *part : {"znstock.dll", "ShowStock", "spcode", "A001", "12", "M1"})
        QVERIFY2(status.last().contains(QLatin1String(part)), part);

    QList<PluginRequest> requests;
    // Registered in a different letter case from the call below, so the match must ignore case for
    // both module and procedure.
    registerPluginEntry(QStringLiteral("ZNSTOCK.dll"), QStringLiteral("showstock"),
                        [&requests](const PluginRequest &r) { requests.append(r); });
    registerPluginEntry(QString(), QStringLiteral("BASEITEM"),
                        [&requests](const PluginRequest &r) { requests.append(r); });
    QVERIFY(ShowPopupMenu(QStringLiteral("znstock.dll"), QStringLiteral("ShowStock"),
                          QStringLiteral("spcode"), QStringLiteral("A001"), 12, QStringLiteral("M1")));
    QVERIFY(CallEditBase(QStringLiteral("M2"), QStringLiteral("B9")));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).kind, PluginRequest::Kind::PopupMenu);
    QCOMPARE(requests.at(0).value, QStringLiteral("A001"));
    QCOMPARE(requests.at(0).id, 12);
    QCOMPARE(requests.at(1).kind, PluginRequest::Kind::EditBase);
    QCOMPARE(requests.at(1).modelno, QStringLiteral("M2"));
    // Still one: a request that finds its entry reports nothing to the status handler.
    QCOMPARE(status.size(), 1);

    // Removal ignores letter case too, since the entry was registered as ZNSTOCK.dll. The next
    // call therefore fails and adds the second status text.
    unregisterPluginEntries(QStringLiteral("znstock.dll"));
    QVERIFY(!ShowPopupMenu_Ex_View(QStringLiteral("znstock.dll"), QStringLiteral("ShowStock"), nullptr,
                                   QStringLiteral("DATASET"), QStringLiteral("G1"), QStringLiteral("K1")));
    QCOMPARE(status.size(), 2);
    QVERIFY(status.last().contains(QStringLiteral("DATASET")));
}

void TestHostServices::panelDrawsBitmap_data()
{
    QTest::addColumn<bool>("stretch");
    QTest::newRow("tiled") << false;
    QTest::newRow("stretched") << true;
}

void TestHostServices::panelDrawsBitmap()
{
    QFETCH(bool, stretch);
    QPixmap bitmap(4, 4);
    bitmap.fill(Qt::red);
    {
        // The painter is scoped so that it has finished with the pixmap before the panel takes it.
        QPainter painter(&bitmap);
        painter.fillRect(0, 0, 2, 4, Qt::blue);   // left half blue
    }
    TZNPanel panel;
    panel.resize(40, 40);
    panel.setBitmapMode(stretch ? TZNPanel::BitmapMode::Stretch : TZNPanel::BitmapMode::Tile);
    panel.SetBitmap(bitmap);
    QCOMPARE(panel.Bitmap().size(), QSize(4, 4));
    const QImage shot = panel.grab().toImage();
    // Stretched: the right half of the panel is red; tiled: it repeats every 4 px.
    QCOMPARE(QColor(shot.pixel(29, 20)), stretch ? QColor(Qt::red) : QColor(Qt::blue));
    // At x = 5 both modes give blue: tiled, 5 mod 4 is column 1; stretched tenfold, 5 / 10 is
    // column 0. At x = 29 they differ: 29 mod 4 is column 1, blue, but 29 / 10 is column 2, red.
    // Both points lie well away from the colour edge at 20, where scaling could blend.
    QCOMPARE(QColor(shot.pixel(5, 20)), QColor(Qt::blue));
}

void TestHostServices::panelRefusesUnreadableBitmap()
{
    QTemporaryFile notABitmap(QDir::tempPath() + QStringLiteral("/panelXXXXXX.bmp"));
    // Opening is what creates the file and gives it a name. Closing it below flushes the text but
    // keeps the file until the object is destroyed.
    QVERIFY(notABitmap.open());
    notABitmap.write("not a bitmap");
    notABitmap.close();
    TZNPanel panel;
    QVERIFY_THROWS_EXCEPTION(Exception, panel.LoadBitmapFromFile(notABitmap.fileName()));
    // The failed load must not leave a half-read picture in the panel.
    QVERIFY(panel.Bitmap().isNull());
}

// Supplies a main() with a QApplication, which the boxes, icons and panel need.
QTEST_MAIN(TestHostServices)
#include "tst_hostservices.moc"
