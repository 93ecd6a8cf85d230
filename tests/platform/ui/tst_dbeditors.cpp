// Data-aware editors on a real embedded server.
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tdatasource.h"
#include "platform/data/tfield.h"
#include "platform/server/session.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxcustominnermemo.h"
#include "platform/ui/tcxdbcheckbox.h"
#include "platform/ui/tcxdbimagecombobox.h"
#include "platform/ui/tcxdbmemo.h"
#include "platform/ui/tcxdbtextedit.h"
#include "platform/ui/tcxtextedit.h"
#include "platform/ui/tdxbarbutton.h"
#include "platform/ui/tform.h"

#include <QAccessible>
#include <QComboBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace {

// A group list on a fresh server, and a window with editors on it.
class Fixture
{
public:
    // Binds the editor before the query opens, so the editor gets its first value from the open
    // itself. The sort order puts G1 first, and the tests count on the cursor starting there.
    Fixture()
    {
        Server::Session::createServer(dir.path(), {QStringLiteral("zndata")});
        // Uses the same directory and catalog name as the server just created. The directory is
        // temporary and belongs to this fixture, so a test starts from the two rows below whatever
        // an earlier test wrote.
        connection.SetConnectionString(
            QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=zndata").arg(dir.path()));
        connection.Open();
        connection.Execute("create table pub_group (group_no varchar(30) not null primary key, "
                           "group_name varchar(80), status bit, type int, remark varchar(200))");
        connection.Execute("insert into pub_group values ('G1', '一组', 1, 0, 'a')");
        connection.Execute("insert into pub_group values ('G2', '二组', 0, 2, 'b')");
        query.SetConnection(&connection);
        // With batch locking, Post keeps a change in the data set and UpdateBatch sends it to the
        // server. A test that checks stored data has to call both.
        query.SetLockType(TLockType::ltBatchOptimistic);
        query.SQL().Add("select * from pub_group order by group_no");
        source.SetDataSet(&query);

        auto layout = new QVBoxLayout(&form);
        edit = new TcxDBTextEdit(&form);
        other = new TcxTextEdit(&form);
        layout->addWidget(edit);
        layout->addWidget(other);
        edit->SetDataSource(&source);
        edit->SetDataField("group_no");
        query.Open();
    }

    // Keyboard focus works in an active window, so a test that types or moves the focus calls this
    // first and checks the result.
    bool showActive()
    {
        form.Show();
        return QTest::qWaitForWindowActive(&form);
    }

    // Selects the old content first so that the typed text replaces it: over "G1", typing "g9x"
    // gives "g9x" and not "G1g9x".
    void typeInto(QWidget *w, const QString &text)
    {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
    }

    // Members are destroyed in reverse order, so the form and its editors go first, then source,
    // query and connection, and the directory last. Keep this order, because the later members
    // hold pointers to the earlier ones.
    QTemporaryDir dir;
    TADOConnection connection;
    TADOQuery query;
    TDataSource source;
    TForm form;
    // Both editors are children of the form, which deletes them.
    TcxDBTextEdit *edit;
    // An editor without data that gives the focus somewhere to go. It is created after the bound
    // editor, so Tab leads here.
    TcxTextEdit *other;
};

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data supplies rows, and the slot of
// the same name without the ending runs once for each row.
class TestDbEditors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void showsAndFollowsCursor();
    void writesThroughSetText_data();
    void writesThroughSetText();
    void escapeDropsTypedText();
    void commandSeesTypedText();
    void readOnlyWithoutData();
    void checkBoxWritesAtOnce();
    void imageComboWritesValue();
    void valuesSetFromOutsideReachTheField_data();
    void valuesSetFromOutsideReachTheField();
    void memoWritesWhenLeft();

private:
    QStringList m_messages;
};

// QtTest calls this before a test function, and again for each data row, so messages from one row
// do not leak into the next.
void TestDbEditors::init()
{
    m_messages.clear();
    // Error texts are collected here instead of being shown, which lets a test compare them and
    // keeps a message box from blocking the run.
    Application->SetMessageHandler([this](const QString &text) { m_messages << text; });
}

void TestDbEditors::showsAndFollowsCursor()
{
    Fixture f;
    QCOMPARE(f.edit->text(), QString("G1"));
    // No event loop runs between the move and the check, so the editor has to follow the cursor
    // within the call.
    f.query.Next();
    QCOMPARE(f.edit->text(), QString("G2"));
    f.query.Close();
    QCOMPARE(f.edit->text(), QString());
    QVERIFY(f.edit->isReadOnly());
}

// The handler column picks what OnSetText does and leaveBy picks the key that ends the typing. The
// fieldValue column is what both field and editor must show afterwards.
void TestDbEditors::writesThroughSetText_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("leaveBy");
    QTest::addColumn<QString>("fieldValue");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("handler sets the field, Tab") << "upper" << "tab" << "G9X" << QStringList();
    QTest::newRow("handler sets the field, Enter") << "upper" << "enter" << "G9X" << QStringList();
    QTest::newRow("no handler") << "" << "tab" << "g9x" << QStringList();
    // A handler is installed but none of its branches match, so nothing calls SetAsString. The
    // field keeps G1, which shows that an installed handler replaces the default write.
    QTest::newRow("handler ignores the text") << "ignore" << "tab" << "G1" << QStringList();
    // Abort cancels without a message while an ordinary exception reports its text. In both cases
    // the typed "g9x" is dropped and the editor goes back to G1.
    QTest::newRow("silent cancellation") << "abort" << "tab" << "G1" << QStringList();
    QTest::newRow("error") << "error" << "tab" << "G1" << QStringList{"组号已存在"};
}

void TestDbEditors::writesThroughSetText()
{
    QFETCH(QString, handler);
    QFETCH(QString, leaveBy);
    QFETCH(QString, fieldValue);
    QFETCH(QStringList, messages);

    Fixture f;
    TField *field = f.query.FieldByName("group_no");
    QStringList seen;
    if (!handler.isEmpty()) {
        // Once this is set, the typed text reaches the field through the handler's own SetAsString
        // call. With "upper", "g9x" comes in and "G9X" is stored.
        field->OnSetText = [&](TField *sender, const QString &text) {
            seen << text;
            if (handler == "upper")
                sender->SetAsString(text.toUpper());
            if (handler == "abort")
                Abort();
            if (handler == "error")
                throw Exception("组号已存在");
        };
    }
    QVERIFY(f.showActive());
    f.typeInto(f.edit, "g9x");
    QCOMPARE(f.query.State(), TDataSetState::dsEdit);   // typing started the edit
    QCOMPARE(field->AsString(), QString("G1"));         // nothing written yet
    if (leaveBy == "tab")
        QTest::keyClick(f.edit, Qt::Key_Tab);
    else
        QTest::keyClick(f.edit, Qt::Key_Return);

    // Exactly one entry is expected. A second one would mean that leaving the editor wrote twice,
    // or that SetAsString inside the handler had called the handler again.
    if (!handler.isEmpty())
        QCOMPARE(seen, QStringList{"g9x"});
    QCOMPARE(field->AsString(), fieldValue);
    QCOMPARE(f.edit->text(), fieldValue);   // the editor shows what the field holds
    QCOMPARE(m_messages, messages);
}

void TestDbEditors::escapeDropsTypedText()
{
    Fixture f;
    QVERIFY(f.showActive());
    f.typeInto(f.edit, "zz");
    QTest::keyClick(f.edit, Qt::Key_Escape);
    QCOMPARE(f.edit->text(), QString("G1"));
    // Leaving after Escape must not bring "zz" back. The editor has to forget the pending text,
    // not just repaint the old value.
    QTest::keyClick(f.edit, Qt::Key_Tab);
    QCOMPARE(f.query.FieldByName("group_no")->AsString(), QString("G1"));
}

void TestDbEditors::commandSeesTypedText()
{
    // A toolbar command does not take the focus; it must still see the text.
    Fixture f;
    TdxBarButton save(&f.form);
    QString seen;
    // Reads the field and not the editor, so "G7" can arrive here only if the pending text was
    // written before OnClick ran.
    save.OnClick = [&](QObject *) { seen = f.query.FieldByName("group_no")->AsString(); };
    QVERIFY(f.showActive());
    f.typeInto(f.edit, "G7");
    // The focus stays in the editor during this call, so no focus change can do the writing. Click
    // has to bring it about.
    save.Click();
    QCOMPARE(seen, QString("G7"));
}

void TestDbEditors::readOnlyWithoutData()
{
    Fixture f;
    QVERIFY(!f.edit->isReadOnly());
    // The flag is set on the field object of the current open. After closing and reopening, the
    // editor is writable again, so the flag does not outlive the default fields.
    f.query.FieldByName("group_no")->SetReadOnly(true);
    f.query.Close();
    f.query.Open();
    QVERIFY(!f.edit->isReadOnly());   // a reopened data set with default fields
    // An unknown field name raises no error here. The editor is left without a field and acts as
    // it does on a closed data set: empty and read-only.
    f.edit->SetDataField("no_such_field");
    QVERIFY(f.edit->isReadOnly());
    QCOMPARE(f.edit->text(), QString());
}

// Unlike typed text, a click needs no leaving of the editor: the data set enters the edit state
// and the field changes within the click.
void TestDbEditors::checkBoxWritesAtOnce()
{
    Fixture f;
    TcxDBCheckBox box(&f.form);
    box.SetDataSource(&f.source);
    box.SetDataField("status");
    QVERIFY(box.isChecked());
    box.click();
    QVERIFY(!box.isChecked());
    QCOMPARE(f.query.State(), TDataSetState::dsEdit);
    QCOMPARE(f.query.FieldByName("status")->AsBoolean(), false);

    // Cancel restores the status of G1, which is 1, and the box has to follow it back to checked.
    f.query.Cancel();
    QVERIFY(box.isChecked());
    // A refused edit leaves field and box as they were.
    f.query.BeforeEdit = [](TDataSet *) { Abort(); };
    // A click flips the box before the data set has agreed to the edit. When BeforeEdit aborts,
    // the box must be set back to the field's value, or it would show a change that was not
    // stored.
    box.click();
    QVERIFY(box.isChecked());
    QCOMPARE(f.query.State(), TDataSetState::dsBrowse);
    QVERIFY(m_messages.isEmpty());
}

enum class Outside { TextEdit, Memo, CheckBox, ImageCombo };
// Lets QtTest carry the enum in a data column. The macro has to stand at global scope, outside any
// function.
Q_DECLARE_METATYPE(Outside)

void TestDbEditors::valuesSetFromOutsideReachTheField_data()
{
    QTest::addColumn<Outside>("editor");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("stored");
    // Quote, bracket and semicolon have a meaning in SQL, so this row checks that Post and
    // UpdateBatch store them unchanged.
    QTest::newRow("text edit, accessible text") << Outside::TextEdit << "group_name" << "组'名]; x" << "组'名]; x";
    QTest::newRow("memo, accessible text") << Outside::Memo << "remark" << "说明\n第二行" << "说明\n第二行";
    // G1 starts with status 1, so a single toggle gives false, which the field returns as the text
    // "False".
    QTest::newRow("check box, accessible toggle") << Outside::CheckBox << "status" << "False" << "False";
    QTest::newRow("image combo, index set") << Outside::ImageCombo << "type" << "2" << "2";
}

// A screen reader or voice input changes an editor without keys or clicks
// and without the focus; the field follows, so a save stores what is shown.
void TestDbEditors::valuesSetFromOutsideReachTheField()
{
    QFETCH(Outside, editor);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QFETCH(QString, stored);
    Fixture f;
    QVERIFY(f.showActive());
    // Parks the focus on another editor, so the write under test cannot come from the tested
    // editor losing the focus.
    f.other->setFocus();
    QWidget *widget = nullptr;
    switch (editor) {
    case Outside::TextEdit: {
        auto *edit = new TcxDBTextEdit(&f.form);
        edit->SetDataSource(&f.source);
        edit->SetDataField(field);
        widget = edit;
        break;
    }
    case Outside::Memo: {
        auto *memo = new TcxDBMemo(&f.form);
        memo->SetDataSource(&f.source);
        memo->SetDataField(field);
        // The accessible text belongs to the inner text control, so the memo is driven through
        // that and not through its outer widget.
        widget = memo->InnerControl();
        break;
    }
    case Outside::CheckBox: {
        auto *box = new TcxDBCheckBox(&f.form);
        box->SetDataSource(&f.source);
        box->SetDataField(field);
        widget = box;
        break;
    }
    case Outside::ImageCombo: {
        auto *combo = new TcxDBImageComboBox(&f.form);
        // Caption, value and index are the same number, so choosing index 2 must store 2. G1 holds
        // 0, which makes it a real change.
        for (int i = 0; i < 4; ++i)
            combo->AddItem(QString::number(i), i);
        combo->SetDataSource(&f.source);
        combo->SetDataField(field);
        widget = combo;
        break;
    }
    }
    widget->show();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    switch (editor) {
    case Outside::TextEdit:
    case Outside::Memo:
        accessible->setText(QAccessible::Value, expected);
        break;
    case Outside::CheckBox:
        QVERIFY(accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        break;
    case Outside::ImageCombo:
        // Setting the index from code does not emit activated, the signal of a user's choice. The
        // editor has to notice the index change by itself.
        static_cast<QComboBox *>(widget)->setCurrentIndex(2);
        break;
    }
    QCOMPARE(f.query.State(), TDataSetState::dsEdit);
    QCOMPARE(f.query.FieldByName(field)->AsString(), expected);
    f.query.Post();
    f.query.UpdateBatch(TAffectRecords::arAll);
    // A second query reads the row back from the server, so the check does not merely see the
    // first query's own buffer.
    TADOQuery check;
    check.SetConnection(&f.connection);
    check.SQL().Add("select " + field + " from pub_group where group_no='G1'");
    check.Open();
    QCOMPARE(check.Fields(0)->AsString(), stored);
}

void TestDbEditors::imageComboWritesValue()
{
    Fixture f;
    TcxDBImageComboBox combo(&f.form);
    const QStringList captions{"总部到分店", "分店到总部", "分店与总部双向", "所有站点之间"};
    for (int i = 0; i < captions.size(); ++i)
        combo.AddItem(captions.at(i), i);
    combo.SetDataSource(&f.source);
    combo.SetDataField("type");
    QCOMPARE(combo.currentText(), captions.at(0));
    f.query.Next();
    QCOMPARE(combo.currentText(), captions.at(2));

    // Emitting the signal does not move the combo, which still stands at 2. The index 3 checked
    // below therefore comes back from the field after the write.
    Q_EMIT combo.activated(3);   // a user's choice
    QCOMPARE(f.query.FieldByName("type")->AsInteger(), 3);
    QCOMPARE(combo.currentIndex(), 3);

    // Cancel drops the 3 just written, and Edit starts a new edit, which a field needs before it
    // can be set from code.
    f.query.Cancel();
    f.query.Edit();
    f.query.FieldByName("type")->SetAsInteger(9);   // no entry has it
    // A value without an entry clears the selection. Keeping the old one would show a caption that
    // the field does not hold.
    QCOMPARE(combo.currentIndex(), -1);
}

void TestDbEditors::memoWritesWhenLeft()
{
    Fixture f;
    auto memo = new TcxDBMemo(&f.form);
    f.form.layout()->addWidget(memo);
    memo->SetDataSource(&f.source);
    memo->SetDataField("remark");
    QCOMPARE(memo->Text(), QString("a"));
    QVERIFY(f.showActive());
    memo->InnerControl()->setFocus();
    // Puts the cursor behind "a", so that Return and "b" make "a\nb".
    QTest::keyClick(memo->InnerControl(), Qt::Key_End);
    QTest::keyClick(memo->InnerControl(), Qt::Key_Return);   // a line break, not a move
    QTest::keyClicks(memo->InnerControl(), "b");
    QCOMPARE(QApplication::focusWidget(), memo->InnerControl());
    QCOMPARE(f.query.FieldByName("remark")->AsString(), QString("a"));
    // Moving the focus delivers the leave event within the call, so the field can be checked on
    // the next line.
    f.other->setFocus();
    QCOMPARE(f.query.FieldByName("remark")->AsString(), QString("a\nb"));
}

// The generated moc file is included below because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_MAIN(TestDbEditors)
#include "tst_dbeditors.moc"
