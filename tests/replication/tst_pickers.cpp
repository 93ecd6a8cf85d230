/*
 * Drives the two modal pickers of the copy window and checks what they write into the list of
 * tables. A picker blocks the call that opens it, so whenShown first sets up a timer that finds
 * the dialog from inside its event loop, works its controls and closes it; then the handler is
 * called, and the seen flag proves that the dialog came up. Further tests follow the picked rows
 * through keyboard moves and the save, where missing keys are refused. The last one tries the item
 * moves of the key picker on bare list boxes, without a window.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgridtablecontroller.h"
#include "platform/ui/tcxlistbox.h"
#include "platform/ui/tdxbarbutton.h"
#include "replication/Uhq_copy.h"
#include "replication/Uhq_copy_edit.h"
#include "replication/uprimaryset.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using Messages = QList<ShownMessage>;

namespace {

// Runs answer on the dialog of type T once it is shown modally.
template<class T>
void whenShown(QObject *owner, std::function<void(T *)> answer, bool *seen)
{
    // A child of the owner, so a timer whose dialog never shows goes away with the window.
    auto *timer = new QTimer(owner);
    timer->setInterval(10);
    // The answer is copied into the slot, while seen points into the calling test. That works
    // because the test stays inside the blocking handler until the dialog is closed.
    QObject::connect(timer, &QTimer::timeout, owner, [owner, timer, answer, seen] {
        for (T *dialog : owner->findChildren<T *>()) {
            // A dialog that exists but is not yet running modally is passed over; the next tick,
            // 10 ms later, looks again.
            if (dialog->IsModal()) {
                // Stopped before the answer runs, since the answer may let events through and a
                // second tick would then work the same dialog twice. deleteLater is needed because
                // the timer is inside its own signal.
                timer->stop();
                timer->deleteLater();
                *seen = true;
                answer(dialog);
                // The answer usually closes the dialog, so the list of children is not walked any
                // further.
                return;
            }
        }
    });
    timer->start();
}

} // namespace

// The table picker and the key-column picker.
class PickersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void tablePickerOffersUnpublishedTables();
    void tablePickerChoices_data();
    void tablePickerChoices();
    void pickedRowsNeedKeysBeforeSaving();
    void typedRowWithoutKeysIsRefusedOnLeaving();
    void keyPickerWritesKeysInListOrder();
    void keyPickerOffersTableWithoutNullableColumns();
    void keyPickerWithoutCandidatesOpensNothing_data();
    void keyPickerWithoutCandidatesOpensNothing();
    void movesItems_data();
    void movesItems();

private:
    void pickTables(const QStringList &tables, bool ok);
    std::unique_ptr<HostFixture> m_host;
    QPointer<TFrmhq_copy> m_window;
    std::unique_ptr<WindowDriver> m_driver;
};

void PickersTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
}

void PickersTest::cleanup()
{
    // The driver refers to the window and the window uses the host's database, which gives this
    // order.
    m_driver.reset();
    delete m_window;
    m_host.reset();
}

void PickersTest::pickTables(const QStringList &tables, bool ok)
{
    bool seen = false;
    whenShown<TFrmhq_copy_edit>(m_window, [tables, ok](TFrmhq_copy_edit *dialog) {
        TcxGridTableController *controller = dialog->grd_xzzd->Controller();
        // Starts from no selection, so that the dialog's own first choice does not count as a
        // picked table.
        controller->ClearSelection();
        for (const QString &table : tables) {
            QVERIFY(dialog->zny_xzzd->Locate("tablename", table));
            // RecNo counts from 1 and the record index from 0: the third record has index 2.
            controller->SetFocusedRecordIndex(dialog->zny_xzzd->RecNo() - 1);
            // Select without a clearing flag adds this row to those chosen before; moving the
            // focus alone could not build up a multiple choice.
            dialog->grd_xzzd->selectionModel()->select(dialog->grd_xzzd->currentIndex(),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Both buttons end the dialog, which lets the blocked call below return.
        if (ok)
            dialog->bbtnok->Click();
        else
            dialog->BtnExit->Click();
    }, &seen);
    // Does not return until the dialog has closed, so the answer must be set up before this line.
    m_window->gtv_pub_tabletablenamePropertiesButtonClick(nullptr, 0);
    // Without this check a dialog that failed to open would pass for one that changed nothing.
    QVERIFY(seen);
}

void PickersTest::tablePickerOffersUnpublishedTables()
{
    QStringList offered;
    bool seen = false;
    whenShown<TFrmhq_copy_edit>(m_window, [&offered](TFrmhq_copy_edit *dialog) {
        QCOMPARE(dialog->Caption(), QStringLiteral("选择表"));
        for (dialog->zny_xzzd->First(); !dialog->zny_xzzd->Eof(); dialog->zny_xzzd->Next())
            offered.append(dialog->zny_xzzd->FieldByName("tablename")->AsString());
        dialog->BtnExit->Click();
    }, &seen);
    m_driver->click("btnEdit");
    m_driver->addTable("t_goods", "goods_code"); // in the unsaved list only: still offered
    m_window->gtv_pub_tabletablenamePropertiesButtonClick(nullptr, 0);
    QVERIFY(seen);
    QVERIFY(offered.contains("t_goods"));
    QVERIFY(offered.contains("t_price"));
    // t_sale is published by the group being edited and t_stock by another; both are left out, as
    // what counts is the stored catalogue.
    QVERIFY(!offered.contains("t_sale"));
    QVERIFY(!offered.contains("t_stock"));
}

void PickersTest::tablePickerChoices_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("listAfter");
    QTest::newRow("one renames the current row") << QStringList{"t_goods"} << true << QStringList{"t_goods"};
    // t_price is picked first and yet comes second: the new rows do not follow the order of
    // picking.
    QTest::newRow("several replace the current row")
        << QStringList{"t_price", "t_goods"} << true << QStringList{"t_goods", "t_price"};
    // Confirming with no row chosen must leave t_sale in place, not replace it by an empty list.
    QTest::newRow("none changes nothing") << QStringList{} << true << QStringList{"t_sale"};
    QTest::newRow("exit changes nothing") << QStringList{"t_goods"} << false << QStringList{"t_sale"};
}

void PickersTest::tablePickerChoices()
{
    QFETCH(QStringList, chosen);
    QFETCH(bool, ok);
    QFETCH(QStringList, listAfter);
    m_driver->click("btnEdit");
    pickTables(chosen, ok);
    QCOMPARE(m_driver->column(m_driver->tables(), "tablename"), listAfter);
    // After a real choice the current row must have been filled in with a description and switched
    // on, not just given its name.
    if (ok && !chosen.isEmpty()) {
        QCOMPARE(m_driver->tables()->FieldByName("description")->AsString().isEmpty(), false);
        QVERIFY(m_driver->tables()->FieldByName("enabled")->AsBoolean());
    }
    QVERIFY(m_host->messages.isEmpty());
}

void PickersTest::pickedRowsNeedKeysBeforeSaving()
{
    // t_unit has a real primary key and a dictionary entry. Its key column code therefore raises
    // no warning at the final save, in contrast to goods_code for t_price.
    m_host->exec("create table t_unit (code varchar(10) not null primary key, name varchar(20) null); \n"
                 "insert into znsys.dbo.table_head (tablename, ctablename, description) values ('t_unit', N'单位', N'单位表')");
    m_driver->click("btnnew");
    m_driver->type(m_driver->groups(), "group_no", "G09");
    pickTables({"t_goods", "t_price", "t_unit"}, true);
    QCOMPARE(m_driver->column(m_driver->tables(), "tablename"), QStringList({"t_goods", "t_price", "t_unit"}));
    QVERIFY(m_host->messages.isEmpty());

    // The user moves between the new rows with the keys, none refused.
    auto *view = m_window->findChild<TcxGridDBBandedTableView *>(QStringLiteral("gtv_pub_table"));
    // Key events go to the view as to a real user's window, so it needs an active window and the
    // focus.
    QApplication::setActiveWindow(m_window);
    view->setFocus();
    // The cursor starts on the last picked row, index 2. Each pair holds a key and the row
    // expected after it: up to 1, up to 0, down to 1, down to 2, and up to 1 again. Each step
    // leaves a row without keys.
    for (const auto &[key, row] : {std::pair{Qt::Key_Up, 1}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2},
                                   {Qt::Key_Up, 1}}) {
        QTest::keyClick(view, key);
        QCOMPARE(m_driver->tables()->currentRow(), row);
        // The dataset and the grid keep a position of their own, and the two must move together.
        QCOMPARE(view->currentIndex().row(), row);
    }
    QVERIFY(m_host->messages.isEmpty());
    QCOMPARE(m_driver->tables()->RecordCount(), 3);

    // Keys for the first row only: the save names each row still without.
    m_driver->tables()->First();
    m_driver->type(m_driver->tables(), "isnullable", "goods_code");
    m_driver->click("btnSave");
    // One message gathers the rows without keys, one line for each, and t_goods is missing from it
    // because it has just been given its key.
    QCOMPARE(m_host->messages,
             Messages({{QStringLiteral("表名[t_price]主键不能为空\n表名[t_unit]主键不能为空"), QStringLiteral("提示"), 0}}));
    // The refusal comes before anything is written, so the new group is not stored and the window
    // still treats it as new.
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G09'"), 0);
    QCOMPARE(m_driver->tables()->RecordCount(), 3);
    QCOMPARE(m_window->editState(), esNew);

    m_host->messages.clear();
    QVERIFY(m_driver->tables()->Locate("tablename", "t_price"));
    m_driver->type(m_driver->tables(), "isnullable", "goods_code");
    // Both remaining rows are filled before saving again, since one row without keys would be
    // enough for another refusal.
    QVERIFY(m_driver->tables()->Locate("tablename", "t_unit"));
    m_driver->type(m_driver->tables(), "isnullable", "code");
    m_driver->click("btnSave");
    // Saved, and told that goods_code is no unique key of t_price.
    QCOMPARE(m_host->messages,
             Messages({{QStringLiteral("保存成功"), QStringLiteral("提示"), 0},
                       {QStringLiteral("表名[t_price]的主键列[goods_code]不是表的主键[id]或唯一索引，分发可能因此失败"),
                        QStringLiteral("提示"), 0}}));
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G09'"), 3);
    QVERIFY(m_host->triggerExists("t_unit"));
}

// A row the user adds himself is still refused when he leaves it without
// keys: only the rows of a multiple pick wait for the save.
void PickersTest::typedRowWithoutKeysIsRefusedOnLeaving()
{
    m_driver->click("btnEdit");
    pickTables({"t_goods", "t_price"}, true);
    auto *view = m_window->findChild<TcxGridDBBandedTableView *>(QStringLiteral("gtv_pub_table"));
    QApplication::setActiveWindow(m_window);
    view->setFocus();
    // The two picked rows have index 0 and 1 and the cursor is on the second, so the list grows to
    // three records.
    QTest::keyClick(view, Qt::Key_Down);   // past the last row: a new row
    QCOMPARE(m_driver->tables()->RecordCount(), 3);
    // The field is set directly and isnullable stays empty, which is what the move upwards must
    // trip over.
    m_driver->tables()->FieldByName("tablename")->SetAsString("t_unit");
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(m_host->messages, Messages({{QStringLiteral("主键不能为空"), QStringLiteral("提示"), 0}}));
    // The cursor has to stay on the refused row, index 2, with the insert still open, so that the
    // entry is neither lost nor stored half done.
    QCOMPARE(m_driver->tables()->currentRow(), 2);
    QCOMPARE(m_driver->tables()->State(), TDataSetState::dsInsert);
}

void PickersTest::keyPickerWritesKeysInListOrder()
{
    m_driver->click("btnEdit");
    QStringList candidates;
    bool seen = false;
    whenShown<TFrmprimaryset>(m_window, [&candidates](TFrmprimaryset *dialog) {
        QCOMPARE(dialog->Caption(), QStringLiteral("添加主键"));
        for (int i = 0; i < dialog->candidates()->Count(); ++i)
            candidates.append(dialog->candidates()->item(i)->text());
        // The row already has keys, but the dialog does not take them over as chosen: the new
        // choice replaces the old one.
        QCOMPARE(dialog->chosen()->Count(), 0);
        // An item reads as column, bar, caption. This one has a blank before the bar, yet the
        // stored key below is "shop_code,bill_no", so the blank must be cut off.
        dialog->candidates()->SetItemIndex(int(candidates.indexOf("shop_code |门店")));
        dialog->cxButton1Click(nullptr);
        // Two candidates were offered and one has moved across, so index 0 is now bill_no.
        dialog->candidates()->SetItemIndex(0);
        dialog->cxButton1Click(nullptr);
        dialog->btn_ok->Click();
    }, &seen);
    m_window->gtv_pub_tableColumn1PropertiesButtonClick(nullptr, 0);
    QVERIFY(seen);
    // Dictionary columns that t_sale really has; no_such_column is not offered.
    QCOMPARE(candidates.size(), 2);
    QVERIFY(candidates.contains("bill_no|单号"));
    // The keys stood as "bill_no,shop_code" before. The reversed order shows that they follow the
    // chosen list and were really written.
    QCOMPARE(m_driver->tables()->FieldByName("isnullable")->AsString(), QStringLiteral("shop_code,bill_no"));
    // The picker changes the row but does not post it; that is left to the user's next move or
    // save.
    QCOMPARE(m_driver->tables()->State(), TDataSetState::dsEdit);
}

void PickersTest::keyPickerOffersTableWithoutNullableColumns()
{
    // Every column of t_code is not nullable: the candidates still are the
    // dictionary's not-nullable columns that the table has.
    m_host->exec("create table t_code (code varchar(10) not null primary key, name varchar(20) not null); \n"
                 "insert into znsys.dbo.table_detail (tablename, fieldname, cfieldname, cannull)"
                 " values ('t_code', 'code', N'编码', 0); \n"
                 "insert into znsys.dbo.table_detail (tablename, fieldname, cfieldname, cannull)"
                 " values ('t_code', 'name', N'名称', 1)");
    m_driver->click("btnEdit");
    // The row still carries the name t_sale; overwriting the field is enough, as the picker goes
    // by the current name even before it is posted.
    m_driver->tables()->FieldByName("tablename")->SetAsString("t_code");
    QStringList candidates;
    bool seen = false;
    whenShown<TFrmprimaryset>(m_window, [&candidates](TFrmprimaryset *dialog) {
        for (int i = 0; i < dialog->candidates()->Count(); ++i)
            candidates.append(dialog->candidates()->item(i)->text());
        dialog->BtnExit->Click();
    }, &seen);
    m_window->gtv_pub_tableColumn1PropertiesButtonClick(nullptr, 0);
    QVERIFY(seen);
    // The table forbids null in both columns, but the dictionary has cannull 0 for code and 1 for
    // name. The dictionary decides, so name is not offered.
    QCOMPARE(candidates, QStringList({"code|编码"}));
}

void PickersTest::keyPickerWithoutCandidatesOpensNothing_data()
{
    QTest::addColumn<QString>("table");
    // t_price exists as a table but has no column entries in the dictionary, while the other two
    // names match no table at all.
    QTest::newRow("no dictionary rows") << "t_price";
    QTest::newRow("not a table") << "nope";
    QTest::newRow("empty name") << "";
}

void PickersTest::keyPickerWithoutCandidatesOpensNothing()
{
    QFETCH(QString, table);
    m_driver->click("btnEdit");
    m_driver->tables()->FieldByName("tablename")->SetAsString(table);
    // No answer is set up here, because the call has to return by itself; a dialog that opened
    // would block the test.
    m_window->gtv_pub_tableColumn1PropertiesButtonClick(nullptr, 0);
    QVERIFY(m_window->findChildren<TFrmprimaryset *>().isEmpty());
    // The old keys stay in the field although the table name above them has changed.
    QCOMPARE(m_driver->tables()->FieldByName("isnullable")->AsString(), QStringLiteral("bill_no,shop_code"));
}

void PickersTest::movesItems_data()
{
    QTest::addColumn<QStringList>("source");
    QTest::addColumn<QStringList>("destination");
    QTest::addColumn<int>("selected");   // -1: none, 99: move all
    QTest::addColumn<QStringList>("sourceAfter");
    QTest::addColumn<QStringList>("destinationAfter");
    // The selected index of the source afterwards: -1 means no selection, and -2 that the index is
    // not compared.
    QTest::addColumn<int>("indexAfter");
    // b at index 1 leaves and the selection goes to 0, not to c, which moved up into its place.
    QTest::newRow("selected middle") << QStringList{"a", "b", "c"} << QStringList{} << 1
                                     << QStringList{"a", "c"} << QStringList{"b"} << 0;
    QTest::newRow("selected first") << QStringList{"a", "b"} << QStringList{"x"} << 0
                                    << QStringList{"b"} << QStringList{"x", "a"} << 0;
    // Nothing is moved, yet the first item ends up selected, so a second click would move a.
    QTest::newRow("nothing selected") << QStringList{"a", "b"} << QStringList{} << -1
                                      << QStringList{"a", "b"} << QStringList{} << 0;
    QTest::newRow("all into empty") << QStringList{"a", "b"} << QStringList{} << 99
                                    << QStringList{} << QStringList{"a", "b"} << -1;
    // Moving all works into an empty destination only; here both lists must come out as they went
    // in.
    QTest::newRow("all into non-empty does nothing") << QStringList{"a", "b"} << QStringList{"x"} << 99
                                                     << QStringList{"a", "b"} << QStringList{"x"} << -2;
}

void PickersTest::movesItems()
{
    QFETCH(QStringList, source);
    QFETCH(QStringList, destination);
    QFETCH(int, selected);
    QFETCH(QStringList, sourceAfter);
    QFETCH(QStringList, destinationAfter);
    QFETCH(int, indexAfter);
    TcxListBox from;
    TcxListBox to;
    from.addItems(source);
    to.addItems(destination);
    // For -1 the box is left as it is after filling, which stands for a user who has clicked
    // nothing.
    if (selected >= 0 && selected < 99)
        from.SetItemIndex(selected);
    if (selected == 99)
        TFrmprimaryset::MoveAllItems(&from, &to);
    else
        TFrmprimaryset::MoveSelectedItems(&from, &to);
    const auto texts = [](const TcxListBox &box) {
        QStringList list;
        for (int i = 0; i < box.count(); ++i)
            list.append(box.item(i)->text());
        return list;
    };
    QCOMPARE(texts(from), sourceAfter);
    QCOMPARE(texts(to), destinationAfter);
    // Skips the comparison for the -2 of the last row.
    if (indexAfter >= -1)
        QCOMPARE(from.ItemIndex(), indexAfter);
}

QTEST_MAIN(PickersTest)
#include "tst_pickers.moc"
