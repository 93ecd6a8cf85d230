// Plain controls: label buddies, list box, combo box key events, button
// edit, page control, screen cursor.
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxbuttonedit.h"
#include "platform/ui/tcxcombobox.h"
#include "platform/ui/tcxcustominnermemo.h"
#include "platform/ui/tcxlabel.h"
#include "platform/ui/tcxlistbox.h"
#include "platform/ui/tcxmemo.h"
#include "platform/ui/tcxpagecontrol.h"
#include "platform/ui/tcxtabsheet.h"
#include "platform/ui/tcxtextedit.h"
#include "platform/ui/tform.h"
#include "platform/ui/tscreen.h"
#include "platform/ui/vk.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

// The tests share no fixture: each builds the controls it needs and lets them go at its end. Only
// the global Screen outlasts a test, and screenCursor() sets it back to the default.
class TestControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labelNamesItsEditor_data();
    void labelNamesItsEditor();
    void labelBuddyFromLayout();
    void listBoxSelection();
    void comboKeyDownBeforeFormCharacter();
    void comboItemsKeepTypedText();
    void buttonEditCtrlEnter();
    void pageControl();
    void screenCursor();
};

// Pairs a caption with the accessible name expected from it. A single ampersand marks the mnemonic
// and is dropped, while a doubled one stands for a real ampersand, so 'A&&B' is read as 'A&B'.
void TestControls::labelNamesItsEditor_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "组号：" << "组号：";
    QTest::newRow("mnemonic") << "&Name" << "Name";
    QTest::newRow("literal ampersand") << "A&&B" << "A&B";
}

void TestControls::labelNamesItsEditor()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    // Declared before its children so that it is destroyed after them; a parent that went first
    // would try to delete objects living on the stack.
    QWidget window;
    TcxLabel label(&window);
    TcxTextEdit edit(&window);
    label.SetCaption(caption);
    label.SetFocusControl(&edit);
    QCOMPARE(edit.accessibleName(), name);
    QCOMPARE(label.buddy(), &edit);

    // A memo is focused through its inner editor, which must carry the name.
    TcxMemo memo(&window);
    // Moving the label to another control has two effects to check: the new one gains the name and
    // the old one loses it.
    label.SetFocusControl(&memo);
    QCOMPARE(memo.InnerControl()->accessibleName(), name);
    QVERIFY(edit.accessibleName().isEmpty());   // no longer named by the label
}

void TestControls::labelBuddyFromLayout()
{
    // A .ui file sets the buddy with QLabel::setBuddy after construction.
    QWidget window;
    auto label = new TcxLabel(&window);
    label->setText("组名：");
    auto edit = new QLineEdit(&window);
    label->setBuddy(edit);
    // QLabel::setBuddy() is not virtual, so a call through QLabel can't be intercepted by the
    // label. Pending events are run first, to let the name be passed on afterwards.
    QCoreApplication::processEvents();
    QCOMPARE(edit->accessibleName(), QString("组名："));
}

void TestControls::listBoxSelection()
{
    TcxListBox list;
    list.setObjectName("cxListBox2");
    QCOMPARE(list.accessibleName(), QString("cxListBox2"));
    QVERIFY(!list.MultiSelect());
    list.Items()->AddStrings({"bill_no|单号", "shop_code|店号", "qty|数量"});
    QCOMPARE(list.Count(), 3);
    // Filling the list selects nothing, and -1 stands for no selection.
    QCOMPARE(list.ItemIndex(), -1);
    list.SetSelected(1, true);
    list.SetSelected(2, true);   // single selection: the first one goes
    QVERIFY(!list.Selected(1));
    QVERIFY(list.Selected(2));
    QCOMPARE(list.ItemIndex(), 2);
    QCOMPARE(list.SelCount(), 1);
    // Removes the selected item itself; the other two keep their order.
    list.Items()->Delete(2);
    QCOMPARE(list.Items()->toStringList(), (QStringList{"bill_no|单号", "shop_code|店号"}));
    list.SetItemHeight(12);
    // The item height is a lower bound: a font taller than 12 pixels wins, so text is not cut off.
    QCOMPARE(list.rowHeight(0), qMax(12, list.fontMetrics().height()));

    list.SetMultiSelect(true);
    list.SetSelected(0, true);
    list.SetSelected(1, true);
    QCOMPARE(list.SelCount(), 2);
    // Both remaining items are selected, so removing the first must not make the second be missed
    // as the indexes shift.
    list.DeleteSelected();
    QCOMPARE(list.Count(), 0);
}

void TestControls::comboKeyDownBeforeFormCharacter()
{
    // A form that turns Enter into Tab still lets the combo box's own
    // key-down see Enter first.
    TForm form;
    auto layout = new QVBoxLayout(&form);
    auto combo = new TcxComboBox(&form);
    auto next = new TcxTextEdit(&form);
    layout->addWidget(combo);
    layout->addWidget(next);
    // Key preview lets the form's OnKeyPress act on a key meant for the focused control.
    form.SetKeyPreview(true);
    QStringList log;
    form.OnKeyPress = [&](QObject *, QChar &key) {
        if (key == QChar(13)) {
            log << "form-enter";
            form.PostKeyDown(VK_TAB);
            // Clearing the character swallows Enter. The posted Tab then moves the focus on, which
            // happens later; the test therefore waits for the focus change at the end.
            key = QChar();
        }
    };
    combo->OnKeyDown = [&](QObject *sender, int &key, Qt::KeyboardModifiers) {
        QCOMPARE(sender, combo);
        if (key == VK_RETURN)
            log << "combo-enter:" + combo->Text();
    };
    form.Show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    combo->setFocus();
    // Keys go to whichever widget has the focus, which may be an editor inside the combo box and
    // not the combo box itself.
    QTest::keyClicks(QApplication::focusWidget(), "t1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The order is the point: the combo box's key-down comes first and can already read the
    // complete text 't1'.
    QCOMPARE(log, (QStringList{"combo-enter:t1", "form-enter"}));
    QTRY_COMPARE(QApplication::focusWidget(), next);
    // An editable Qt combo box adds its text to the list on Enter by default, so an empty list
    // shows that the key was stopped.
    QCOMPARE(combo->count(), 0);   // Enter did not reach the combo box
}

// The typed text is in neither list, yet filling and clearing the items must leave it alone.
void TestControls::comboItemsKeepTypedText()
{
    TcxComboBox combo;
    combo.SetText("新主题");
    combo.Items()->Assign({"主题一", "主题二"});
    QCOMPARE(combo.Text(), QString("新主题"));
    QCOMPARE(combo.Items()->Count(), 2);
    combo.Items()->Clear();
    QCOMPARE(combo.Text(), QString("新主题"));
}

// Plain Enter must not press the button, while Ctrl+Enter and a click on the ellipsis both report
// index 0.
void TestControls::buttonEditCtrlEnter()
{
    TcxButtonEdit edit;
    QList<int> clicks;
    edit.OnButtonClick = [&](QObject *sender, int index) {
        QCOMPARE(sender, &edit);
        clicks << index;
    };
    QTest::keyClick(&edit, Qt::Key_Return);
    QVERIFY(clicks.isEmpty());
    QTest::keyClick(&edit, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(clicks, QList<int>{0});
    QTest::mouseClick(edit.ellipsisButton(), Qt::LeftButton);
    QCOMPARE(clicks, (QList<int>{0, 0}));
    QVERIFY(!edit.ellipsisButton()->accessibleName().isEmpty());
}

void TestControls::pageControl()
{
    TcxPageControl pages;
    TcxTabSheet *first = pages.AddPage("发布管理");
    TcxTabSheet *second = pages.AddPage("查看订阅");
    QCOMPARE(pages.PageCount(), 2);
    // Pages are numbered from 0 in the order they were added, the numbering SetActivePageIndex()
    // uses too.
    QCOMPARE(second->PageIndex(), 1);
    QCOMPARE(first->Caption(), QString("发布管理"));
    pages.SetActivePageIndex(1);
    QCOMPARE(pages.ActivePage(), second);
    // A caption changed after the page was added has to reach the tab as well.
    second->SetCaption("订阅");
    QCOMPARE(pages.tabText(1), QString("订阅"));
    pages.LookAndFeel().SetKind(TcxLookAndFeelKind::lfOffice11);
    // Pins the number behind the enum name, so reordering the kinds would be noticed.
    QCOMPARE(int(pages.LookAndFeel().Kind()), 3);
}

// QGuiApplication keeps override cursors on a stack. Setting a second cursor must replace the
// first and not pile up on it, otherwise the hourglass would return when the default is set.
void TestControls::screenCursor()
{
    QVERIFY(Screen);
    QCOMPARE(Screen->Cursor(), crDefault);
    Screen->SetCursor(crHourGlass);
    Screen->SetCursor(crAppStart);
    QCOMPARE(Screen->Cursor(), crAppStart);
    QVERIFY(QGuiApplication::overrideCursor());
    // Checks the mapping to Qt: crAppStart appears as the busy cursor.
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // One restore is enough, however many cursors were set on the way.
    Screen->SetCursor(crDefault);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(Screen->Cursor(), crDefault);
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
