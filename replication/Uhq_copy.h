#pragma once

#include "replication_export.h"
#include "framework/uM4Base.h"
#include "replication/core/savestatements.h"
#include "capture/triggerdrift.h"
#include "capture/triggerstatements.h"
#include "replication/core/driftcheck.h"

#include <QPointer>
#include <QSet>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;
class SavePreviewWindow;
class TADOQuery;
class TBooleanField;
class TDataSet;
class TDataSource;
class TField;
class TIntegerField;
class TStringField;
class TZNAdoQuery;
class TcxGridBandedTableView;
class TcxGridDBBandedColumn;
class TcxGridDBBandedTableView;
class TdxBarButton;

namespace Ui { class TFrmhq_copy; }


enum EditState : unsigned char { esNew = 0, esEdit = 1, esBrowse = 2 };

// "总部复制管理": the publication groups with their tables, keys and
// triggers, and the subscriptions of the sites.
class REPLICATION_EXPORT TFrmhq_copy : public TFrmM4Base
{
    Q_OBJECT

public:
    explicit TFrmhq_copy(QObject *owner = nullptr);
    ~TFrmhq_copy() override;

    void InitForm() override;

    EditState editState() const { return m_editState; }
    QString dictionaryDbName() const { return DictionaryDbName; }

    void SetEditState(EditState state);
    void ApplyShortcuts();

    void CreateTableTrigger(const QString &tableName, const QString &keys);
    // The statement CreateTableTrigger runs, with W built from the key
    // columns that the server's column query returns.
    QString createTriggerStatement(const QString &tableName, const QString &keys);
    void DropTableTrigger(const QString &tableName);

    // Toolbar commands.
    void btnnewClick(QObject *sender);
    void btnEditClick(QObject *sender);
    void btnSaveClick(QObject *sender);
    void btnfreClick(QObject *sender);
    void btnCancelClick(QObject *sender);
    void btnDeleteClick(QObject *sender);
    // 预览: the statements 保存 would run now, shown without running any.
    void btnPreviewClick(QObject *sender);
    // 修复触发器: creates the missing triggers and drops the orphaned ones
    // of the drift list shown, after a question.
    void btnRepairClick(QObject *sender);

    // The drift of the triggers against the catalogue, as the last check
    // (opening, 刷新, a repair) found it.
    const QList<TriggerDrift> &triggerDrift() const { return m_drift; }
    SavePreviewWindow *previewWindow() const;

    // Data set and grid events.
    void FormShow(QObject *sender);
    void FormClose(QObject *sender, TCloseAction &action);
    // Closing a window that holds typed or pending work asks first
    // ("是否保存修改？"): 是 saves as 保存 does and closes only when the save
    // went through, 否 drops the work, 取消 keeps the window.
    void FormCloseQuery(QObject *sender, bool &canClose);
    // Whether the window holds work a close would drop: pending or edited
    // rows of the group and table lists, a changed subscription row, text
    // typed into a cell or a field and not taken yet.
    bool hasPendingChanges() const;
    void zny_pub_groupAfterScroll(TDataSet *dataSet);
    void zny_pub_groupNewRecord(TDataSet *dataSet);
    void zny_pub_tableNewRecord(TDataSet *dataSet);
    void zny_pub_tableBeforePost(TDataSet *dataSet);
    void zny_sub_bm1AfterScroll(TDataSet *dataSet);
    void zny_sub_bm2AfterScroll(TDataSet *dataSet);
    void zny_pub_table1NewRecord(TDataSet *dataSet);
    void strngfld_pub_groupgroup_noSetText(TField *sender, const QString &text);
    void strngfld_pub_tabletablenameSetText(TField *sender, const QString &text);
    void DS_pub_groupStateChange(QObject *sender);
    void cxGrid1Exit(QObject *sender);
    void cxGrid2Exit(QObject *sender);
    void cxGrid6Exit(QObject *sender);
    void gtv_pub_tabletablenamePropertiesButtonClick(QObject *sender, int buttonIndex);
    void gtv_pub_tableColumn1PropertiesButtonClick(QObject *sender, int buttonIndex);

private:
    void createDataSets();
    void createFields();
    void createToolbarButtons();
    void createViews();
    void createGroupViews();
    void createTableView();
    void createSubscriptionViews();
    TdxBarButton *addButton(const char *name, const QString &caption, int imageIndex,
                            void (TFrmhq_copy::*handler)(QObject *));
    void attachAfterScrollHandlers();
    void runAfterScrollHandlers();
    void reopen(TADOQuery *query, const QString &sql);
    void applyGridVisibility();
    void setViewEditable(TcxGridBandedTableView *view, bool editable);
    bool tableExists(const QString &tableName);
    // An untouched new table row is no row: dropped as leaving it drops it.
    void dropUntouchedTableRow();
    // The refusal naming every listed table without keys; none when each
    // row has its keys.
    std::optional<QString> keylessTablesRefusal() const;
    // The save's writes in one transaction: a refusal's message when the
    // save was refused (rolled back), none when it committed.
    std::optional<QString> storeInTransaction();
    void reloadAfterStoredSave();
    void notify(const QString &text);
    void showDeferredNotices();
    void endSaveQuietly();
    static QString failureReason(const std::exception &error);
    // The window's own words for a server failure the user can mend (a
    // table that is gone, a lock another user holds); empty for any other.
    static QString nameOfFailure(const QString &serverText, int number);
    void endSave();
    void showPreview(const QList<SaveStatement> &statements, const std::optional<QString> &refusal);
    void createDriftPage();
    // The check when the window opens: in the background, shown when known.
    void startDriftCheck();
    // The check at once, for a refresh and after a repair; a background
    // check still running is dropped.
    void checkDrift();
    void showDriftResult(const QList<TriggerDrift> &drift, const QString &error);
    // Drops the drift entries of tables whose triggers were just settled.
    void forgetDriftOf(const QStringList &tables);
    QStringList listedTables() const;
    void showDrift();
    bool groupHasSubscriptions(const QString &groupNo);
    void dropStoredTriggers(const QString &groupNo);
    void deleteGroupRows();
    bool listsHoldChanges() const;
    bool saveBeforeClose();
    void postIfEditing(TDataSet *dataSet);
    void commitActiveEditor();
    void cancelIfEditing(TDataSet *dataSet);
    void loadTablesOfFocusedGroup();
    // The current group's number as stored, before pending and typed
    // changes; none for a group that is not stored yet.
    std::optional<QString> storedGroupNo() const;

    std::unique_ptr<Ui::TFrmhq_copy> ui;
    EditState m_editState = esBrowse;
    QString DictionaryDbName;
    // While the table picker appends its rows, the key check lets them pass.
    bool m_pickerAppending = false;
    // The rows a multiple pick added (bookmarks): they get their keys one by
    // one, so leaving one of them is no refusal; the save checks their keys.
    QSet<QByteArray> m_pickedRows;
    // While the save's transaction is open, notices wait for its end.
    bool m_deferNotices = false;
    // The refresh runs the drift check, except where the caller settles it.
    bool m_driftOnRefresh = true;
    QStringList m_savedTables;
    QStringList m_deferredNotices;

    TZNAdoQuery *zny_temp = nullptr;
    TZNAdoQuery *zny_pub_group = nullptr;
    TADOQuery *zny_pub_table = nullptr;
    TZNAdoQuery *zny_sub_bm1 = nullptr;
    TZNAdoQuery *zny_sub_bm2 = nullptr;
    TZNAdoQuery *zny_pub_table2 = nullptr;
    TZNAdoQuery *zny_pub_table1 = nullptr;
    TZNAdoQuery *zny_field = nullptr;

    TStringField *strngfld_pub_groupgroup_no = nullptr;
    TStringField *strngfld_pub_groupgroup_name = nullptr;
    TBooleanField *blnfld_pub_groupstatus = nullptr;
    TIntegerField *intgrfld_pub_grouptype = nullptr;
    TBooleanField *blnfld_pub_tableenabled = nullptr;
    TStringField *strngfld_pub_tabletablename = nullptr;
    TStringField *strngfld_pub_tabledescription = nullptr;
    TBooleanField *blnfld_pub_tableallfield = nullptr;
    TStringField *strngfld_pub_tablegroup_no = nullptr;
    TStringField *strngfld_pub_tablewheres = nullptr;
    TStringField *strngfld_pub_tableisnullable = nullptr;

    TDataSource *DS_pub_group = nullptr;
    TDataSource *DS_pub_table = nullptr;
    TDataSource *DS_sub_bm1 = nullptr;
    TDataSource *DS_pub_table2 = nullptr;
    TDataSource *DS_sub_bm2 = nullptr;
    TDataSource *DS_pub_table1 = nullptr;

    TdxBarButton *btnnew = nullptr;
    TdxBarButton *btnEdit = nullptr;
    TdxBarButton *btnSave = nullptr;
    TdxBarButton *btnfre = nullptr;
    TdxBarButton *btnCancel = nullptr;
    TdxBarButton *btnDelete = nullptr;
    TdxBarButton *btnPreview = nullptr;
    QPushButton *btnRepair = nullptr;
    QLabel *m_driftStatus = nullptr;
    QTableWidget *m_driftList = nullptr;
    QList<TriggerDrift> m_drift;
    std::unique_ptr<BackgroundDriftCheck> m_driftCheck;
    int m_driftGeneration = 0; // which check the shown drift comes from
    QPointer<SavePreviewWindow> m_preview;

    TcxGridDBBandedTableView *gtv_pub_group = nullptr;
    TcxGridDBBandedTableView *gtv_pub_table = nullptr;
    TcxGridDBBandedTableView *grd_sub_bm1 = nullptr;
    TcxGridDBBandedTableView *grd_sub_bm = nullptr;
    TcxGridDBBandedTableView *grd_sub_bm2 = nullptr;
    TcxGridDBBandedTableView *grd_pub_table1 = nullptr;
    TcxGridDBBandedColumn *gtv_pub_tabletablename = nullptr;
    TcxGridDBBandedColumn *gtv_pub_tableColumn1 = nullptr;
};
