// Toolbars, buttons, shortcuts and popup menus.
#include "platform/core/exception.h"
#include "platform/ui/shortcut.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxtextedit.h"
#include "platform/ui/tdxbar.h"
#include "platform/ui/tdxbarbutton.h"
#include "platform/ui/tdxbarlargebutton.h"
#include "platform/ui/tdxbarmanager.h"
#include "platform/ui/tform.h"
#include "platform/ui/timagelist.h"
#include "platform/ui/tmenuitem.h"
#include "platform/ui/tpopupmenu.h"

#include <QMenu>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Makes a separate icon on each call, so its cache key identifies it when a test asks which image
// a button received.
QIcon colourIcon(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// A dialog toolbar as the base form lays it out: buttons on the left, Exit
// on the right.
struct ToolbarForm
{
    // The buttons get image indexes here, but the manager has no image list yet, so they start
    // without icons. imagesAssignedLater relies on that.
    ToolbarForm()
    {
        form.resize(500, 200);
        auto layout = new QVBoxLayout(&form);
        manager = new TdxBarManager(&form);
        bar = new TdxBar(&form);
        // The bar takes its images from this manager, so a list set there later has to reach the
        // buttons already on the bar.
        bar->SetBarManager(manager);
        layout->addWidget(bar);
        edit = new TcxTextEdit(&form);
        layout->addWidget(edit);
        save = button("btnSave", "保存", 1);
        exit = button("BtnExit", "退出", 0);
        exit->SetAlign(TdxBarItemAlign::iaRight);
        bar->AddItem(save);
        bar->AddItem(exit);
        refresh = button("btnfre", "刷新", 2);
        bar->AddItem(refresh);   // added after Exit, still left of it
    }

    // The form is the parent and frees the button. Caption and hint get the same text, which
    // buttonProperties expects to find as accessible name and tool tip.
    TdxBarButton *button(const char *name, const QString &caption, int image)
    {
        auto b = new TdxBarButton(&form);
        b->setObjectName(name);
        b->SetCaption(caption);
        b->SetHint(caption);
        b->SetImageIndex(image);
        b->SetPaintStyle(TdxBarPaintStyle::psCaptionGlyph);
        return b;
    }

    // A button is an action, and the bar makes a tool button for it. The result is null when the
    // action is not on the bar.
    QToolButton *widget(TdxBarButton *b) const { return qobject_cast<QToolButton *>(bar->widgetForAction(b)); }

    TForm form;
    TdxBarManager *manager;
    TdxBar *bar;
    TcxTextEdit *edit;
    TdxBarButton *save;
    TdxBarButton *exit;
    TdxBarButton *refresh;
};

} // namespace

// QtTest runs the slots in the order declared here, and textToShortCut once per row of its _data
// slot.
class TestToolbar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buttonProperties();
    void imagesAssignedLater();
    void rightAlignment();
    void clickOnlyWhenEnabled();
    void exactClass();
    void textToShortCut_data();
    void textToShortCut();
    void shortcutWithinForm();
    void menuItems();
    void menuErrorsAreGuarded();
};

void TestToolbar::buttonProperties()
{
    ToolbarForm f;
    // Fetched once and used to the end, so later changes to the button have to reach this same
    // widget.
    QToolButton *w = f.widget(f.save);
    QVERIFY(w);
    QCOMPARE(f.save->Caption(), QString("保存"));
    QCOMPARE(w->accessibleName(), QString("保存"));
    QCOMPARE(w->toolTip(), QString("保存"));
    QCOMPARE(w->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    f.save->SetEnabled(false);
    QVERIFY(!w->isEnabled());
    f.save->SetVisible(false);
    QVERIFY(!f.save->Visible());
    // A caption with '&' is shown as written.
    f.save->SetCaption("A&B");
    QCOMPARE(f.save->Caption(), QString("A&B"));
    QCOMPARE(w->accessibleName(), QString("A&B"));
}

// The list has two images. Save asks for index 1 and gets green, Exit asks for 0 and gets red, and
// Refresh asks for 2 and stays empty without an error.
void TestToolbar::imagesAssignedLater()
{
    ToolbarForm f;
    QVERIFY(f.save->icon().isNull());
    TImageList images;
    images.Add(colourIcon(Qt::red));
    images.Add(colourIcon(Qt::green));
    f.manager->SetImages(&images);
    // Copies of an icon share its cache key, so equal keys mean that the button shows this very
    // image from the list.
    QCOMPARE(f.save->icon().cacheKey(), images.Icon(1).cacheKey());
    QCOMPARE(f.exit->icon().cacheKey(), images.Icon(0).cacheKey());
    QVERIFY(f.refresh->icon().isNull());   // index 2 is beyond the list

    TImageList large;
    large.Add(colourIcon(Qt::blue));
    // A large button falls back on the small list as long as it has no large index. Index 1 gives
    // the small green icon, and setting large index 0 switches to the blue one.
    auto big = new TdxBarLargeButton(&f.form);
    big->SetImageIndex(1);
    f.bar->AddItem(big);
    f.manager->SetLargeImages(&large);
    QCOMPARE(big->icon().cacheKey(), images.Icon(1).cacheKey());   // no large index: the small one
    big->SetLargeImageIndex(0);
    QCOMPARE(big->icon().cacheKey(), large.Icon(0).cacheKey());
}

void TestToolbar::rightAlignment()
{
    ToolbarForm f;
    f.form.show();
    // Positions are settled by the layout once the window is on screen, so the geometry is read
    // after this.
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    const QRect save = f.widget(f.save)->geometry();
    const QRect refresh = f.widget(f.refresh)->geometry();
    const QRect exit = f.widget(f.exit)->geometry();
    QVERIFY(save.right() < refresh.left());
    // Refresh was added after Exit and still stands to its left. Right-aligned items keep to the
    // far end whatever the order of adding.
    QVERIFY(refresh.right() < exit.left());
    // Leaves up to 11 pixels for the margin that the style puts at the end of the bar.
    QVERIFY(f.bar->width() - exit.right() < 12);

    f.exit->SetAlign(TdxBarItemAlign::iaLeft);
    // The change of alignment is laid out through posted events, so these have to run before the
    // position is read again.
    QCoreApplication::processEvents();
    QVERIFY(f.widget(f.exit)->geometry().right() < f.bar->width() / 2);
}

void TestToolbar::clickOnlyWhenEnabled()
{
    ToolbarForm f;
    int clicks = 0;
    f.save->OnClick = [&](QObject *sender) {
        QCOMPARE(sender, f.save);
        ++clicks;
    };
    f.save->Click();
    f.save->SetEnabled(false);
    // Click goes through the same enabled check as the user's mouse, so this second call adds
    // nothing and the count stays at 1.
    f.save->Click();
    QCOMPARE(clicks, 1);
}

void TestToolbar::exactClass()
{
    TdxBarButton plain;
    TdxBarLargeButton large;
    // Comparing metaobjects tells a class from its descendants, while inherits accepts both. The
    // large button therefore needs a metaobject of its own.
    QVERIFY(plain.metaObject() == &TdxBarButton::staticMetaObject);
    QVERIFY(large.metaObject() != &TdxBarButton::staticMetaObject);
    QVERIFY(large.inherits("TdxBarButton"));
}

void TestToolbar::textToShortCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("expected");

    QTest::newRow("ctrl letter") << "Ctrl+S" << QKeySequence(Qt::CTRL | Qt::Key_S);
    // Neither case nor the order of the modifiers matters.
    QTest::newRow("lower case, two modifiers") << "shift+ctrl+f5" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5);
    QTest::newRow("function key alone") << "F2" << QKeySequence(Qt::Key_F2);
    QTest::newRow("family key name") << "Del" << QKeySequence(Qt::Key_Delete);
    // Enter stands for the main Return key here, not for Qt's separate keypad Enter.
    QTest::newRow("alt enter") << "Alt+Enter" << QKeySequence(Qt::ALT | Qt::Key_Return);
    QTest::newRow("page key") << "Ctrl+PgDn" << QKeySequence(Qt::CTRL | Qt::Key_PageDown);
    // The plus sign is both separator and key. The last one has to be read as the key, which a
    // plain split at '+' would lose.
    QTest::newRow("plus key") << "Ctrl++" << QKeySequence(Qt::CTRL | Qt::Key_Plus);
    QTest::newRow("blanks around") << " Ctrl+N " << QKeySequence(Qt::CTRL | Qt::Key_N);
    QTest::newRow("empty") << "" << QKeySequence();
    // From here on nothing valid can be made of the text, and the result is an empty sequence
    // instead of an error. Callers can assign it directly, which clears the shortcut.
    QTest::newRow("modifier alone") << "Ctrl" << QKeySequence();
    QTest::newRow("modifiers only") << "Ctrl+Shift" << QKeySequence();
    QTest::newRow("unknown key") << "Ctrl+Foo" << QKeySequence();
    QTest::newRow("unknown modifier") << "Hyper+S" << QKeySequence();
    QTest::newRow("no such function key") << "F99" << QKeySequence();
    QTest::newRow("words") << "保存" << QKeySequence();
}

void TestToolbar::textToShortCut()
{
    QFETCH(QString, text);
    QFETCH(QKeySequence, expected);
    QCOMPARE(TextToShortCut(text), expected);
}

void TestToolbar::shortcutWithinForm()
{
    ToolbarForm f;
    int clicks = 0;
    f.save->OnClick = [&](QObject *) { ++clicks; };
    f.save->SetShortCut(TextToShortCut("Ctrl+S"));
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    // The focus is in the editor and not on the toolbar. The shortcut has to work from anywhere in
    // the form.
    f.edit->setFocus();
    QTest::keyClick(f.edit, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(clicks, 1);

    // An unreadable text removes the shortcut.
    f.save->SetShortCut(TextToShortCut("not a key"));
    QVERIFY(f.save->ShortCut().isEmpty());
    QTest::keyClick(f.edit, Qt::Key_S, Qt::ControlModifier);
    // The count is still 1, so removing the shortcut also took it out of use and did not just
    // clear the property.
    QCOMPARE(clicks, 1);
}

void TestToolbar::menuItems()
{
    TForm form;
    TPopupMenu popup(&form);
    auto top = new TMenuItem(&form);
    top->SetCaption("行选(√)/非行选切换");
    top->SetTag(7);
    top->SetHint("hint");
    top->SetShortCut(TextToShortCut("Ctrl+R"));
    popup.Items()->Add(top);
    auto group = new TMenuItem;
    group->SetCaption("导出");
    popup.Items()->Add(group);
    // Adding a child turns the group into a submenu, which is why it has a QMenu below.
    auto child = new TMenuItem;
    child->SetCaption("Excel");
    group->Add(child);

    QCOMPARE(popup.Items()->Count(), 2);
    QCOMPARE(popup.Items()->Items(0), top);
    QCOMPARE(top->Parent(), popup.Items());
    QCOMPARE(child->Parent(), group);
    QCOMPARE(group->Count(), 1);
    QCOMPARE(top->Tag(), 7);
    QCOMPARE(top->Caption(), QString("行选(√)/非行选切换"));
    QVERIFY(group->menu<QMenu *>());
    // Items and Qt actions are the same objects, so the native menu must list them in the order
    // they were added.
    QCOMPARE(popup.menu()->actions(), (QList<QAction *>{top, group}));
    QCOMPARE(group->menu<QMenu *>()->actions(), (QList<QAction *>{child}));

    int clicks = 0;
    top->OnClick = [&](QObject *sender) {
        QCOMPARE(sender, top);
        ++clicks;
    };
    top->SetChecked(true);
    // A checkable Qt action normally flips when triggered. Here the checked state belongs to the
    // program, so it must still be set after the click, in the property and in the action alike.
    top->trigger();   // a user click does not toggle Checked
    QCOMPARE(clicks, 1);
    QVERIFY(top->Checked());
    QVERIFY(top->isChecked());
    top->SetVisible(false);
    QVERIFY(!top->Visible());

    int popups = 0;
    popup.OnPopup = [&](QObject *) { ++popups; };
    // Emitted by hand to stand for the menu opening, so no menu appears on screen and waits for
    // input.
    Q_EMIT popup.menu()->aboutToShow();
    QCOMPARE(popups, 1);

    // Removes the child from the item list and from the native submenu. The two have to stay in
    // step.
    group->Delete(0);
    QCOMPARE(group->Count(), 0);
    QVERIFY(group->menu<QMenu *>()->actions().isEmpty());
}

void TestToolbar::menuErrorsAreGuarded()
{
    QStringList messages;
    Application->SetMessageHandler([&](const QString &text) { messages << text; });
    TPopupMenu popup;
    auto item = new TMenuItem;
    popup.Items()->Add(item);
    item->OnClick = [](QObject *) { throw Exception("没有权限"); };
    // The exception must be caught between the action and the handler. It ends as one message and
    // does not pass through Qt's signal code.
    item->trigger();
    QCOMPARE(messages, QStringList{"没有权限"});
}

QTEST_MAIN(TestToolbar)
#include "tst_toolbar.moc"
