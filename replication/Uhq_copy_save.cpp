// Saving a group with its table list, the entry checks, the trigger
// statements and the deletion of a group.
#include "Uhq_copy.h"
#include "replication/core/groupsave.h"
#include "replication/core/savestatements.h"
#include "ui_Uhq_copy.h"

#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadotransaction.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxdbtextedit.h"
#include "platform/ui/tdxbarbutton.h"
#include "capture/capturetrigger.h"

#include <QApplication>
#include <QScopedValueRollback>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <utility>

namespace {

const QString notice = QStringLiteral("提示");

// Closes GQry_temp_data, gives it one statement with its parameters and opens it.
TZNAdoQuery *lookUp(const QString &sql, std::initializer_list<std::pair<const char *, QString>> params)
{
    GQry_temp_data->Close();
    GQry_temp_data->SQL().Clear();
    GQry_temp_data->SQL().Add(sql);
    for (const auto &[name, value] : params)
        GQry_temp_data->Parameters().ParamByName(QString::fromLatin1(name))->SetValue(value);
    GQry_temp_data->Open();
    return GQry_temp_data;
}

} // namespace

// ---------------------------------------------------------------- triggers

void TFrmhq_copy::CreateTableTrigger(const QString &tableName, const QString &keys)
{
    ExecSQLs(createTriggerStatement(tableName, keys), 1);
}

QString TFrmhq_copy::createTriggerStatement(const QString &tableName, const QString &keys)
{
    return TriggerSql::createTriggerStatement(GConnect_data, tableName, keys);
}

void TFrmhq_copy::DropTableTrigger(const QString &tableName)
{
    ExecSQLs(TriggerSql::dropStatement(tableName), 1);
}

// ---------------------------------------------------------------- entry checks

void TFrmhq_copy::strngfld_pub_groupgroup_noSetText(TField *sender, const QString &text)
{
    if (m_editState == esBrowse)
        return;
    zny_temp->Close();
    zny_temp->SQL().Clear();
    zny_temp->SQL().Add(QStringLiteral("select * from pub_group where group_no=:group_no"));
    // The group being edited may keep its own stored number.
    const std::optional<QString> ownNumber = storedGroupNo();
    const bool ownNumberAllowed = m_editState == esEdit && ownNumber.has_value();
    if (ownNumberAllowed)
        zny_temp->SQL().Add(QStringLiteral(" and group_no<>:own_group_no"));
    zny_temp->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(text);
    if (ownNumberAllowed)
        zny_temp->Parameters().ParamByName(QStringLiteral("own_group_no"))->SetValue(*ownNumber);
    zny_temp->Open();
    const bool taken = !zny_temp->IsEmpty();
    zny_temp->Close();
    if (taken)
        ZNMsginfo(QStringLiteral("组号已存在"), notice, ZNMsgInfo);
    zny_pub_group->Edit();
    sender->SetAsString(taken ? QString() : text);
}

void TFrmhq_copy::strngfld_pub_tabletablenameSetText(TField *sender, const QString &text)
{
    if (m_editState == esBrowse || sender->FieldName().compare(u"tablename", Qt::CaseInsensitive) != 0)
        return;
    if (const std::optional<QString> refusal = triggerNameRefusal(GConnect_data, text)) {
        ZNMsginfo(*refusal, notice, ZNMsgInfo);
        Abort();
    }
    if (!tableExists(text))
        ZNMsginfo("表名[" + text + "]在数据库中不存在", notice, ZNMsgInfo);
    TZNAdoQuery *query = lookUp(QStringLiteral("select * from pub_table where tablename=:tablename"),
                                {{"tablename", text}});
    if (!query->IsEmpty()) {
        const QString group = query->FieldByName(QStringLiteral("group_no"))->AsString();
        query->Close();
        ZNMsginfo("表名[" + text + "]在组号" + group + "中已存在", notice, ZNMsgInfo);
        Abort();
    }
    query->Close();
    sender->SetAsString(text);
}

void TFrmhq_copy::zny_pub_tableBeforePost(TDataSet *)
{
    if (m_pickerAppending || m_pickedRows.contains(zny_pub_table->Bookmark()))
        return;
    if (strngfld_pub_tableisnullable->AsString().isEmpty()) {
        notify(QStringLiteral("主键不能为空"));
        Abort();
    }
}

bool TFrmhq_copy::tableExists(const QString &tableName)
{
    TZNAdoQuery *query = lookUp(QStringLiteral("select name from sysobjects where type='U' and name=:name"),
                                {{"name", tableName}});
    const bool exists = !query->IsEmpty();
    query->Close();
    return exists;
}

// ---------------------------------------------------------------- saving

void TFrmhq_copy::commitActiveEditor()
{
    // A toolbar click takes no focus: the text typed into the focused editor
    // has to reach its field before the rows are posted.
    QWidget *focused = QApplication::focusWidget();
    if (auto *edit = qobject_cast<TcxDBTextEdit *>(focused))
        edit->PostEditValue();
    for (TcxGridBandedTableView *view : {static_cast<TcxGridBandedTableView *>(gtv_pub_group),
                                         static_cast<TcxGridBandedTableView *>(gtv_pub_table),
                                         static_cast<TcxGridBandedTableView *>(grd_pub_table1)}) {
        if (view->isEditing())
            view->commitEditor();
    }
}

void TFrmhq_copy::dropUntouchedTableRow()
{
    if (zny_pub_table->State() == TDataSetState::dsInsert && !zny_pub_table->Modified())
        zny_pub_table->Cancel();
}

std::optional<QString> TFrmhq_copy::keylessTablesRefusal() const
{
    // Read from the rows as they stand, without moving the cursor.
    QStringList refusals;
    const int table = strngfld_pub_tabletablename->Index();
    const int keys = strngfld_pub_tableisnullable->Index();
    for (int row = 0; row < zny_pub_table->RecordCount(); ++row) {
        if (zny_pub_table->valueAt(row, keys).toString().isEmpty())
            refusals << "表名[" + zny_pub_table->valueAt(row, table).toString() + "]主键不能为空";
    }
    if (refusals.isEmpty())
        return std::nullopt;
    return refusals.join(u'\n');
}

void TFrmhq_copy::btnSaveClick(QObject *)
{
    commitActiveEditor();
    dropUntouchedTableRow();
    if (zny_pub_table->IsEmpty()) {
        ZNMsginfo(QStringLiteral("发布表明细不能为空！"), notice, ZNMsgInfo);
        return;
    }
    if (strngfld_pub_groupgroup_no->AsString().trimmed().isEmpty()) {
        ZNMsginfo(QStringLiteral("组号不能为空"), notice, ZNMsgInfo);
        return;
    }
    if (const std::optional<QString> refusal = GroupSave(GConnect_data, zny_pub_group, zny_pub_table).tableListRefusal()) {
        ZNMsginfo(*refusal, notice, ZNMsgInfo);
        return;
    }
    if (const std::optional<QString> refusal = keylessTablesRefusal()) {
        ZNMsginfo(*refusal, notice, ZNMsgInfo);
        return;
    }
    zny_pub_table->DisableControls();
    std::optional<QString> refusal;
    try {
        // Posting or moving the group row must not reload the table list.
        const TAfterScrollSuspension suspended{zny_pub_group};
        refusal = storeInTransaction();
    } catch (const std::exception &error) {
        // The transaction is rolled back: the table list is reloaded from
        // what is stored, then the user hears why.
        endSaveQuietly();
        showDeferredNotices();
        ZNMsginfo(QStringLiteral("保存失败") + failureReason(error), notice, ZNMsgError);
        return;
    }
    if (refusal) {
        endSaveQuietly();
        ZNMsginfo(*refusal, notice, ZNMsgInfo);
        return;
    }
    reloadAfterStoredSave();
}

std::optional<QString> TFrmhq_copy::storeInTransaction()
{
    // Messages of the key check wait for the rollback: nobody reads a box
    // while the transaction holds its locks.
    const QScopedValueRollback<bool> deferring(m_deferNotices, true);
    m_deferredNotices.clear();
    m_savedTables = listedTables();
    TADOTransaction transaction(GConnect_data);
    SaveRunner server(GConnect_data);
    GroupSave save(GConnect_data, zny_pub_group, zny_pub_table);
    if (std::optional<QString> refusal = save.store(server))
        return refusal;
    transaction.Commit();
    m_deferredNotices += save.warnings(); // told after "保存成功"
    return std::nullopt;
}

QStringList TFrmhq_copy::listedTables() const
{
    // The rows as they stand and the names this edit took away: the tables
    // whose triggers a save creates or drops.
    QStringList tables;
    const int column = strngfld_pub_tabletablename->Index();
    for (int row = 0; row < zny_pub_table->RecordCount(); ++row)
        tables << zny_pub_table->valueAt(row, column).toString();
    for (const QVariant &removed : zny_pub_table->pendingReplacedValues(strngfld_pub_tabletablename))
        tables << removed.toString();
    return tables;
}

void TFrmhq_copy::reloadAfterStoredSave()
{
    try {
        // The save settled the triggers of its own tables; the rest of the
        // drift stands as last checked.
        const QScopedValueRollback<bool> noCheck(m_driftOnRefresh, false);
        btnfreClick(btnfre);
        forgetDriftOf(m_savedTables);
    } catch (const std::exception &) {
        // Stored: only reloading the lists failed, and that error goes on to
        // the host's error display.
        endSaveQuietly();
        ZNMsginfo(QStringLiteral("保存成功"), notice, ZNMsgInfo);
        showDeferredNotices();
        SetEditState(esBrowse);
        throw;
    }
    ZNMsginfo(QStringLiteral("保存成功"), notice, ZNMsgInfo);
    showDeferredNotices();
    SetEditState(esBrowse);
    endSave();
}

QString TFrmhq_copy::failureReason(const std::exception &error)
{
    // A refusal inside the save (the key check) has told its reason already.
    if (dynamic_cast<const EAbort *>(&error))
        return {};
    const auto *known = dynamic_cast<const Exception *>(&error);
    const QString text = known ? known->Message() : QString::fromUtf8(error.what());
    if (text.isEmpty())
        return {};
    const auto *failed = dynamic_cast<const EDatabaseError *>(&error);
    const QString named = nameOfFailure(text, failed ? failed->Number() : 0);
    return QStringLiteral("\n") + (named.isEmpty() ? text : named);
}

QString TFrmhq_copy::nameOfFailure(const QString &serverText, int number)
{
    // The failures a user can mend, told as the window tells its own
    // refusals. They are known by SQL Server's message number: 208 (invalid
    // object name), 1222 (lock request time out, which the embedded server
    // gives when its busy timeout runs out) and 1205 (deadlock victim), in
    // whatever language the server writes its texts. The English texts are
    // the fall-back for a failure without one of those numbers: the trigger
    // procedure's own message for a missing table (50000), or a driver that
    // gives no number.
    static const QRegularExpression quoted(QStringLiteral("'([^']+)'"));
    static const QRegularExpression vanished(
        QStringLiteral(R"(Invalid object name '([^']+)'|Table '([^']+)' does not exist in database)"));
    static const QRegularExpression locked(QStringLiteral(
        R"(The database is busy|Lock request time out period exceeded|was deadlocked on lock resources)"));
    const auto tableGone = [](QString table) -> QString {
        table = table.mid(table.lastIndexOf(u'.') + 1);
        return "表[" + table + "]在数据库中不存在，可能已被删除；请刷新后再保存";
    };
    const QString lockedText = QStringLiteral("数据库正被其他用户锁定（他的保存或修改尚未结束），请稍后再保存");
    if (number == 208)
        return tableGone(quoted.match(serverText).captured(1));
    if (number == 1222 || number == 1205)
        return lockedText;
    if (const QRegularExpressionMatch match = vanished.match(serverText); match.hasMatch())
        return tableGone(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1));
    if (locked.match(serverText).hasMatch())
        return lockedText;
    return {};
}

void TFrmhq_copy::showDeferredNotices()
{
    const QStringList notices = std::exchange(m_deferredNotices, {});
    for (const QString &text : notices)
        ZNMsginfo(text, notice, ZNMsgInfo);
}

void TFrmhq_copy::notify(const QString &text)
{
    if (m_deferNotices)
        m_deferredNotices.append(text);
    else
        ZNMsginfo(text, notice, ZNMsgInfo);
}

void TFrmhq_copy::endSaveQuietly()
{
    try {
        endSave();
    } catch (const std::exception &) {
        // The list stays closed; the save's own outcome is what is reported.
    }
}

void TFrmhq_copy::endSave()
{
    zny_pub_table->EnableControls();
    zny_pub_groupAfterScroll(zny_pub_group);
}

// ---------------------------------------------------------------- deletion

void TFrmhq_copy::btnDeleteClick(QObject *)
{
    if (!zny_pub_group->Active() || zny_pub_group->IsEmpty())
        return;
    const QString groupNo = strngfld_pub_groupgroup_no->AsString();
    const QString subscribed = QStringLiteral("该发布组有订阅不能删除!");
    if (groupHasSubscriptions(groupNo)) {
        ZNMsginfo(subscribed, QStringLiteral("提问"), ZNMsgInfo);
        return;
    }
    if (ZNMsginfo(QStringLiteral("确定要删除本单吗！"), QStringLiteral("询问"), ZNMsgQuestion) != 1)
        Abort();
    bool subscribedMeanwhile = false;
    try {
        const TAfterScrollSuspension suspended{zny_pub_group};
        // Opened after the question: no transaction waits for the user. A
        // failure anywhere leaves the group, its tables and their triggers
        // as they were.
        TADOTransaction transaction(GConnect_data);
        // A site may have subscribed while the question was open.
        subscribedMeanwhile = groupHasSubscriptions(groupNo);
        if (!subscribedMeanwhile) {
            dropStoredTriggers(groupNo);
            deleteGroupRows();
            transaction.Commit();
        }
    } catch (...) {
        // The lists show what is stored again; the error then goes on to the
        // host's error display.
        Application->Guard([this] { btnfreClick(btnfre); });
        throw;
    }
    if (subscribedMeanwhile) {
        ZNMsginfo(subscribed, QStringLiteral("提问"), ZNMsgInfo);
        return;
    }
    btnfreClick(btnfre);
    SetEditState(esBrowse);
}

bool TFrmhq_copy::groupHasSubscriptions(const QString &groupNo)
{
    TZNAdoQuery *query = lookUp(QStringLiteral("select * from sub_bm where group_no=:group_no"),
                                {{"group_no", groupNo}});
    const bool subscribed = !query->IsEmpty();
    query->Close();
    return subscribed;
}

void TFrmhq_copy::dropStoredTriggers(const QString &groupNo)
{
    TZNAdoQuery *query = lookUp(QStringLiteral("select tablename from pub_table(nolock) where group_no=:group_no"),
                                {{"group_no", groupNo}});
    QStringList tables;
    for (query->First(); !query->Eof(); query->Next())
        tables.append(query->FieldByName(QStringLiteral("tablename"))->AsString());
    query->Close();
    for (const QString &table : tables)
        DropTableTrigger(table);
}

void TFrmhq_copy::deleteGroupRows()
{
    while (!zny_pub_table->IsEmpty())
        zny_pub_table->Delete();
    zny_pub_table->UpdateBatch(TAffectRecords::arAll);
    zny_pub_group->Delete();
    zny_pub_group->UpdateBatch(TAffectRecords::arAll);
}

// ---------------------------------------------------------------- subscriptions

void TFrmhq_copy::zny_sub_bm1AfterScroll(TDataSet *)
{
    zny_pub_table2->Close();
    zny_pub_table2->SQL().Clear();
    zny_pub_table2->SQL().Add(QStringLiteral(
        "select a.group_no,a.group_name from pub_group a inner join sub_bm b on a.group_no=b.group_no "
        "where b.bm_code=:bm_code"));
    TField *site = zny_sub_bm1->FindField(QStringLiteral("bm_code"));
    zny_pub_table2->Parameters().ParamByName(QStringLiteral("bm_code"))->SetValue(site ? site->Value() : QVariant());
    zny_pub_table2->Open();
}

void TFrmhq_copy::zny_sub_bm2AfterScroll(TDataSet *)
{
    zny_pub_table1->Close();
    zny_pub_table1->SQL().Clear();
    zny_pub_table1->SQL().Add(QStringLiteral("select * from sub_bm where group_no=:group_no"));
    TField *group = zny_sub_bm2->FindField(QStringLiteral("group_no"));
    zny_pub_table1->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(group ? group->Value() : QVariant());
    zny_pub_table1->Open();
}

void TFrmhq_copy::zny_pub_table1NewRecord(TDataSet *)
{
    TField *group = zny_sub_bm2->FindField(QStringLiteral("group_no"));
    zny_pub_table1->FieldByName(QStringLiteral("group_no"))->SetAsString(group ? group->AsString() : QString());
}

void TFrmhq_copy::cxGrid6Exit(QObject *)
{
    if (zny_pub_table1->IsEditing())
        zny_pub_table1->Post();
}
