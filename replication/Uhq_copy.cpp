/*
 * Builds and runs the window that maintains publication groups, their tables and the sites
 * subscribed to them. The constructor wires datasets, fields, toolbar buttons and grids together
 * without touching the database; InitForm then connects the queries and opens the lists. Moving to
 * another group reloads the table list through the group's AfterScroll handler, so the two lists
 * stay in step. Group and table edits collect in memory until a save, while a subscription is
 * stored when its row is posted. The edit state, set by SetEditState, decides which buttons and
 * grids accept input, and closing asks about unsaved work first.
 */
#include "Uhq_copy.h"
#include "ui_Uhq_copy.h"

#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/core/exception.h"
#include "platform/data/tdatasource.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxeditproperties.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "platform/ui/grid/tcxgridoptionsview.h"
#include "platform/ui/grid/tcxlookandfeel.h"
#include "platform/ui/shortcut.h"
#include "platform/ui/tdxbar.h"
#include "platform/ui/tdxbarbutton.h"
#include "platform/ui/tcxdbtextedit.h"
#include "platform/ui/tdxbarmanager.h"
#include "platform/ui/timagelist.h"

#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <exception>

namespace {

// Describes one grid column for createView. The last two members have defaults, so a spec that
// gives just name, caption, field and width becomes a visible text column.
struct ColumnSpec
{
    // The name and field are read as Latin-1 and must stay plain ASCII; the caption is read as
    // UTF-8 and may be Chinese.
    const char *name;
    const char *caption;
    const char *field;
    // Zero leaves the column at the grid's own default width.
    int width;
    TcxEditKind kind = TcxEditKind::Text;
    bool visible = true;
};

// The position in this array is the number stored in the group's type field: 0 is 总部到分店 and 3 is
// 各站点互传. Reordering the entries would relabel groups already stored.
const char *const typeCaptions[] = {"总部到分店", "分店到总部", "分店总部互传", "各站点互传"};

} // namespace

// The order matters: fields attach to datasets, and the views need both the data sources and the
// designed grids in ui. No query is opened here, because the connections are not assigned until
// InitForm.
TFrmhq_copy::TFrmhq_copy(QObject *owner)
    : TFrmM4Base(owner)
    , ui(std::make_unique<Ui::TFrmhq_copy>())
{
    createDataSets();
    createFields();
    createToolbarButtons();

    SetUpClient(*ui);
    // The left panels keep their designed width; the right ones take the rest.
    for (TcxSplitter *splitter : {ui->cxSplitter4, ui->cxSplitter2, ui->cxSplitter3}) {
        splitter->setStretchFactor(0, 0);
        splitter->setStretchFactor(1, 1);
    }
    // Each pair adds up to the same client width, 405 + 631 = 185 + 851 = 313 + 723 = 1036, so a
    // change to one side should be balanced on the other.
    ui->cxSplitter4->setSizes({405, 631});
    ui->cxSplitter2->setSizes({185, 851});
    ui->cxSplitter3->setSizes({313, 723});

    createViews();
    createDriftPage();
    SetWindowState(TWindowState::wsMaximized);
    SetFormStyle(TFormStyle::fsMDIChild);
    OnShow = [this](QObject *sender) { FormShow(sender); };
    OnCloseQuery = [this](QObject *sender, bool &canClose) { FormCloseQuery(sender, canClose); };
}

TFrmhq_copy::~TFrmhq_copy() = default;

// Creates the queries and data sources as children of the form, which therefore frees them. The
// lock type decides when a posted row reaches the database: with ltBatchOptimistic it waits in
// memory for a batch update, with ltOptimistic it is written by the Post itself.
void TFrmhq_copy::createDataSets()
{
    const auto query = [this](const char *name, TLockType lock) {
        auto *q = new TZNAdoQuery(this);
        q->setObjectName(QString::fromLatin1(name));
        q->SetLockType(lock);
        return q;
    };
    zny_temp = query("zny_temp", TLockType::ltBatchOptimistic);
    zny_pub_group = query("zny_pub_group", TLockType::ltBatchOptimistic);
    zny_pub_table = new TADOQuery(this);
    zny_pub_table->setObjectName(QStringLiteral("zny_pub_table"));
    zny_pub_table->SetLockType(TLockType::ltBatchOptimistic);
    zny_sub_bm1 = query("zny_sub_bm1", TLockType::ltOptimistic);
    zny_sub_bm2 = query("zny_sub_bm2", TLockType::ltOptimistic);
    zny_pub_table2 = query("zny_pub_table2", TLockType::ltOptimistic);
    // Optimistic locking is what makes a subscription permanent as soon as its row is posted,
    // unlike the group and table rows.
    zny_pub_table1 = query("zny_pub_table1", TLockType::ltOptimistic);
    zny_field = query("zny_field", TLockType::ltBatchOptimistic);

    zny_pub_group->OnNewRecord = [this](TDataSet *d) { zny_pub_groupNewRecord(d); };
    zny_pub_table->OnNewRecord = [this](TDataSet *d) { zny_pub_tableNewRecord(d); };
    zny_pub_table->BeforePost = [this](TDataSet *d) { zny_pub_tableBeforePost(d); };
    // The picked rows refer to the result set being closed. Each reload closes the query first, so
    // a selection is not carried over to another group's tables.
    zny_pub_table->AfterClose = [this](TDataSet *) { m_pickedRows.clear(); };
    zny_pub_table1->OnNewRecord = [this](TDataSet *d) { zny_pub_table1NewRecord(d); };
    attachAfterScrollHandlers();

    // The data sources can be made here because the datasets they point to exist by now; the grids
    // and edit controls bind to them later.
    const auto source = [this](const char *name, TDataSet *dataSet) {
        auto *s = new TDataSource(this);
        s->setObjectName(QString::fromLatin1(name));
        s->SetDataSet(dataSet);
        return s;
    };
    DS_pub_group = source("DS_pub_group", zny_pub_group);
    DS_pub_table = source("DS_pub_table", zny_pub_table);
    DS_sub_bm1 = source("DS_sub_bm1", zny_sub_bm1);
    DS_pub_table2 = source("DS_pub_table2", zny_pub_table2);
    DS_sub_bm2 = source("DS_sub_bm2", zny_sub_bm2);
    DS_pub_table1 = source("DS_pub_table1", zny_pub_table1);
    DS_pub_group->OnStateChange = [this](QObject *sender) { DS_pub_groupStateChange(sender); };
}

// Creates typed fields for the group and table queries, so the handlers can use members instead of
// looking fields up by name. The field names must match the columns of the select * statements
// that fill these queries.
void TFrmhq_copy::createFields()
{
    // Configures a field of whichever type is passed in and returns it with that type. A size is
    // given for strings; booleans and integers keep 0.
    const auto field = [this](auto *f, const char *name, const char *fieldName, TDataSet *dataSet,
                              int size = 0) {
        f->setObjectName(QString::fromLatin1(name));
        f->SetFieldName(QString::fromLatin1(fieldName));
        f->SetSize(size);
        // The dataset comes last, so it receives a field whose name and size are already set.
        f->SetDataSet(dataSet);
        return f;
    };
    strngfld_pub_groupgroup_no = field(new TStringField(this), "strngfld_pub_groupgroup_no", "group_no", zny_pub_group, 30);
    strngfld_pub_groupgroup_name = field(new TStringField(this), "strngfld_pub_groupgroup_name", "group_name", zny_pub_group, 80);
    blnfld_pub_groupstatus = field(new TBooleanField(this), "blnfld_pub_groupstatus", "status", zny_pub_group);
    intgrfld_pub_grouptype = field(new TIntegerField(this), "intgrfld_pub_grouptype", "type", zny_pub_group);

    blnfld_pub_tableenabled = field(new TBooleanField(this), "blnfld_pub_tableenabled", "enabled", zny_pub_table);
    strngfld_pub_tabletablename = field(new TStringField(this), "strngfld_pub_tabletablename", "tablename", zny_pub_table, 30);
    strngfld_pub_tabledescription = field(new TStringField(this), "strngfld_pub_tabledescription", "description", zny_pub_table, 50);
    blnfld_pub_tableallfield = field(new TBooleanField(this), "blnfld_pub_tableallfield", "allfield", zny_pub_table);
    strngfld_pub_tablegroup_no = field(new TStringField(this), "strngfld_pub_tablegroup_no", "group_no", zny_pub_table, 30);
    strngfld_pub_tablewheres = field(new TStringField(this), "strngfld_pub_tablewheres", "wheres", zny_pub_table, 2000);
    strngfld_pub_tableisnullable = field(new TStringField(this), "strngfld_pub_tableisnullable", "isnullable", zny_pub_table, 1000);

    // Messages about a value name the column the user sees.
    const std::pair<TField *, const char *> labels[] = {
        {strngfld_pub_groupgroup_no, "组号"}, {strngfld_pub_groupgroup_name, "组名"},
        {strngfld_pub_tabletablename, "表名"}, {strngfld_pub_tabledescription, "表名描述"},
        {strngfld_pub_tablewheres, "条件"}, {strngfld_pub_tableisnullable, "主键"}};
    for (const auto &[labelled, label] : labels)
        labelled->SetDisplayLabel(QString::fromUtf8(label));

    // Text entered for a group number or a table name goes through the form's own handlers instead
    // of straight into the field.
    strngfld_pub_groupgroup_no->OnSetText = [this](TField *f, const QString &t) { strngfld_pub_groupgroup_noSetText(f, t); };
    strngfld_pub_tabletablename->OnSetText = [this](TField *f, const QString &t) { strngfld_pub_tabletablenameSetText(f, t); };
}

// Makes a button owned by the form and appends it to the bar, so the call order is the order on
// screen. The object name is more than a label: ApplyShortcuts looks buttons up by it, and
// renaming one detaches its stored hot key.
TdxBarButton *TFrmhq_copy::addButton(const char *name, const QString &caption, int imageIndex,
                                     void (TFrmhq_copy::*handler)(QObject *))
{
    auto *button = new TdxBarButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->SetBarManager(BarManager);
    button->SetCaption(caption);
    button->SetHint(caption);
    button->SetImageIndex(imageIndex);
    button->SetPaintStyle(TdxBarPaintStyle::psCaptionGlyph);
    // The handler is a pointer to a member function, so the lambda supplies this form as the
    // object to call it on.
    button->OnClick = [this, handler](QObject *sender) { (this->*handler)(sender); };
    BarManagerBar1->AddItem(button);
    return button;
}

void TFrmhq_copy::createToolbarButtons()
{
    // The inherited Exit button stays last on the bar.
    BarManagerBar1->RemoveItem(BtnExit);
    btnnew = addButton("btnnew", QStringLiteral("新增"), 191, &TFrmhq_copy::btnnewClick);
    btnEdit = addButton("btnEdit", QStringLiteral("修改"), 136, &TFrmhq_copy::btnEditClick);
    btnSave = addButton("btnSave", QStringLiteral("保存"), 5, &TFrmhq_copy::btnSaveClick);
    btnfre = addButton("btnfre", QStringLiteral("刷新"), 11, &TFrmhq_copy::btnfreClick);
    btnCancel = addButton("btnCancel", QStringLiteral("取消"), 21, &TFrmhq_copy::btnCancelClick);
    btnDelete = addButton("btnDelete", QStringLiteral("删除"), 186, &TFrmhq_copy::btnDeleteClick);
    btnPreview = addButton("btnPreview", QStringLiteral("预览"), 14, &TFrmhq_copy::btnPreviewClick);
    BarManagerBar1->AddItem(BtnExit);
}

// Builds a view on the grid from a list of column specs. Columns are created in list order, and
// callers later fetch some of them by position with Columns(n), so inserting a spec shifts those
// indexes.
static TcxGridDBBandedTableView *createView(TcxGrid *grid, const char *name, TDataSource *source,
                                            std::initializer_list<ColumnSpec> columns)
{
    auto *view = new TcxGridDBBandedTableView(grid);
    view->setObjectName(QString::fromLatin1(name));
    view->DataController()->SetDataSource(source);
    view->OptionsView()->SetGroupByBox(false);
    view->OptionsView()->SetBandHeaders(false);
    for (const ColumnSpec &spec : columns) {
        TcxGridDBBandedColumn *column = view->CreateColumn(QString::fromLatin1(spec.name));
        column->SetCaption(QString::fromUtf8(spec.caption));
        column->SetFieldName(QString::fromLatin1(spec.field));
        if (spec.width > 0)
            column->SetWidth(spec.width);
        column->SetVisible(spec.visible);
        column->SetPropertiesKind(spec.kind);
        column->SetHeaderAlignmentHorz(Qt::AlignHCenter);
    }
    grid->LookAndFeel().SetKind(TcxLookAndFeelKind::lfOffice11);
    return view;
}

// Fixes a view as read-only for good. It is used for the views that SetEditState does not switch.
static void setReadOnly(TcxGridBandedTableView *view)
{
    view->OptionsData()->SetAppending(false);
    view->OptionsData()->SetInserting(false);
    view->OptionsData()->SetDeleting(false);
    view->OptionsData()->SetEditing(false);
}

void TFrmhq_copy::createViews()
{
    createGroupViews();
    createTableView();
    createSubscriptionViews();
    // What screen readers call each grid (no band header shows them).
    const std::pair<TcxGridBandedTableView *, const char *> captions[] = {
        {gtv_pub_group, "发布组"}, {gtv_pub_table, "发布表"}, {grd_sub_bm1, "订阅站点"},
        {grd_sub_bm, "站点订阅的发布组"}, {grd_sub_bm2, "发布组列表"}, {grd_pub_table1, "订阅本组的站点"}};
    for (const auto &[view, caption] : captions)
        view->SetCaption(QString::fromUtf8(caption));
    ui->cxPageControl1->LookAndFeel().SetKind(TcxLookAndFeelKind::lfOffice11);
    ui->cxPageControl2->LookAndFeel().SetKind(TcxLookAndFeelKind::lfOffice11);
}

void TFrmhq_copy::createGroupViews()
{
    gtv_pub_group = createView(ui->cxGrid1, "gtv_pub_group", DS_pub_group,
                               {{"gtv_pub_groupstatus", "启用", "status", 44, TcxEditKind::CheckBox},
                                {"gtv_pub_groupgroup_no", "组号", "group_no", 92},
                                {"gtv_pub_groupgroup_name", "组名", "group_name", 152},
                                {"gtv_pub_grouptype", "类型", "type", 73, TcxEditKind::ImageComboBox}});
    // Index 3 is the type column in the spec list above. The grid column and the combo box get the
    // same captions and values, so a stored 1 reads 分店到总部 in both.
    TcxEditProperties *typeProperties = gtv_pub_group->Columns(3)->Properties();
    for (int value = 0; value < 4; ++value) {
        typeProperties->AddItem(QString::fromUtf8(typeCaptions[value]), value);
        ui->cbbtype->AddItem(QString::fromUtf8(typeCaptions[value]), value);
    }
    ui->cxGrid1->OnExit = [this](QObject *sender) { cxGrid1Exit(sender); };

    // These controls edit the same current group row as the grid. They stand in for the grid while
    // editing, when applyGridVisibility hides it.
    ui->cxDBCheckBox1->SetDataSource(DS_pub_group);
    ui->cxDBCheckBox1->SetDataField(QStringLiteral("status"));
    ui->cxDBTextEdit1->SetDataSource(DS_pub_group);
    ui->cxDBTextEdit1->SetDataField(QStringLiteral("group_no"));
    ui->cxDBTextEdit2->SetDataSource(DS_pub_group);
    ui->cxDBTextEdit2->SetDataField(QStringLiteral("group_name"));
    ui->cbbtype->SetDataSource(DS_pub_group);
    ui->cbbtype->SetDataField(QStringLiteral("type"));
}

void TFrmhq_copy::createTableView()
{
    gtv_pub_table = createView(ui->cxGrid2, "gtv_pub_table", DS_pub_table,
                               {{"gtv_pub_tableenabled", "启用", "enabled", 43, TcxEditKind::CheckBox},
                                {"gtv_pub_tabletablename", "表名", "tablename", 65, TcxEditKind::ButtonEdit},
                                {"gtv_pub_tabledescription", "表名描述", "description", 88},
                                {"gtv_pub_tablewheres", "条件", "wheres", 101, TcxEditKind::Memo},
                                {"gtv_pub_tableColumn1", "主键", "isnullable", 98, TcxEditKind::ButtonEdit},
                                {"gtv_pub_tablegroup_no", "组号", "group_no", 0, TcxEditKind::Text, false},
                                {"gtv_pub_tableallfield", "全部字段", "allfield", 0, TcxEditKind::CheckBox, false}});
    gtv_pub_table->OptionsData()->SetDeletingConfirmation(false);
    // Positions 1 and 4 are the tablename and isnullable specs above, the two columns whose cells
    // carry a button; both numbers must follow any change in the list.
    gtv_pub_tabletablename = gtv_pub_table->Columns(1);
    gtv_pub_tableColumn1 = gtv_pub_table->Columns(4);
    gtv_pub_tabletablename->Properties()->OnButtonClick = [this](QObject *sender, int index) {
        gtv_pub_tabletablenamePropertiesButtonClick(sender, index);
    };
    gtv_pub_tableColumn1->Properties()->OnButtonClick = [this](QObject *sender, int index) {
        gtv_pub_tableColumn1PropertiesButtonClick(sender, index);
    };
    ui->cxGrid2->OnExit = [this](QObject *sender) { cxGrid2Exit(sender); };
}

void TFrmhq_copy::createSubscriptionViews()
{
    grd_sub_bm1 = createView(ui->cxGrid3, "grd_sub_bm1", DS_sub_bm1, {{"grd_sub_bm1bm_code", "订阅站点", "bm_code", 0}});
    grd_sub_bm = createView(ui->cxGrid4, "grd_sub_bm", DS_pub_table2,
                            {{"grd_sub_bmgroup_no", "发布组号", "group_no", 0},
                             {"grd_sub_bmgroup_name", "组名", "group_name", 150}});
    grd_sub_bm2 = createView(ui->cxGrid5, "grd_sub_bm2", DS_sub_bm2,
                             {{"grd_sub_bm2group_no", "发布组号", "group_no", 150},
                              {"grd_sub_bm2group_name", "组名", "group_name", 150}});
    grd_pub_table1 = createView(ui->cxGrid6, "grd_pub_table1", DS_pub_table1,
                                {{"grd_pub_table1bm_code", "订阅站点", "bm_code", 0},
                                 {"grd_pub_table1group_no", "组号", "group_no", 0, TcxEditKind::Text, false}});
    // The casts give the list a single element type, as the loop needs. The view grd_pub_table1 is
    // left out because its editing rights change with the edit state.
    for (TcxGridBandedTableView *view : {static_cast<TcxGridBandedTableView *>(grd_sub_bm1),
                                         static_cast<TcxGridBandedTableView *>(grd_sub_bm),
                                         static_cast<TcxGridBandedTableView *>(grd_sub_bm2)})
        setReadOnly(view);
    ui->cxGrid6->OnExit = [this](QObject *sender) { cxGrid6Exit(sender); };
}

// Runs the base initialisation, then connects the queries and loads the data. The connections must
// be set before the first reopen.
void TFrmhq_copy::InitForm()
{
    TFrmM4Base::InitForm();
    for (TADOQuery *query : {static_cast<TADOQuery *>(zny_temp), static_cast<TADOQuery *>(zny_pub_group),
                             zny_pub_table, static_cast<TADOQuery *>(zny_sub_bm1),
                             static_cast<TADOQuery *>(zny_sub_bm2), static_cast<TADOQuery *>(zny_pub_table2),
                             static_cast<TADOQuery *>(zny_pub_table1), static_cast<TADOQuery *>(zny_field)})
        query->SetConnection(GConnect_data);

    // A failed open is kept here and thrown again further down, so the detail lists are brought in
    // line with whatever did open before the error leaves.
    std::exception_ptr failure;
    {
        // Holds back the scroll handlers while the lists open. Otherwise opening a list could load
        // its details at once, and runAfterScrollHandlers would load them a second time.
        const TAfterScrollSuspension suspended{zny_pub_group, zny_sub_bm1, zny_sub_bm2};
        try {
            reopen(zny_pub_group, QStringLiteral("select * from pub_group(nolock) where 1=1"));
            // One line per site from the first load on, as after a refresh.
            reopen(zny_sub_bm1, QStringLiteral("select distinct bm_code from sub_bm(nolock)  "));
            reopen(zny_sub_bm2, QStringLiteral("select * from pub_group(nolock)   "));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Whether the lists opened or not, the details follow the focused rows.
    runAfterScrollHandlers();
    if (failure)
        std::rethrow_exception(failure);

    // The shared query is borrowed for one value and closed again. Without a matching row the
    // dictionary database name becomes empty.
    reopen(GQry_temp_data, QStringLiteral("select strvalue from sys_config(nolock)  where syscode='zndata'"));
    DictionaryDbName = GQry_temp_data->IsEmpty() ? QString()
                                                 : GQry_temp_data->FieldByName(QStringLiteral("strvalue"))->AsString();
    GQry_temp_data->Close();

    ApplyShortcuts();
    // The window opens on the lists at once; the drift check, which reads
    // the whole catalogue and every trigger, runs beside it.
    startDriftCheck();
}

// Replaces the whole statement of a query and opens it. Closing first also drops posted rows still
// waiting for a batch update, which is how a refresh discards unsaved group and table changes. An
// error from Open passes to the caller.
void TFrmhq_copy::reopen(TADOQuery *query, const QString &sql)
{
    query->Close();
    query->SQL().Clear();
    query->SQL().Add(sql);
    query->Open();
}

void TFrmhq_copy::attachAfterScrollHandlers()
{
    zny_pub_group->AfterScroll = [this](TDataSet *d) { zny_pub_groupAfterScroll(d); };
    zny_sub_bm1->AfterScroll = [this](TDataSet *d) { zny_sub_bm1AfterScroll(d); };
    zny_sub_bm2->AfterScroll = [this](TDataSet *d) { zny_sub_bm2AfterScroll(d); };
}

// Used while another error is already on its way to the user, so a second failure here is
// swallowed and does not replace it.
void TFrmhq_copy::loadTablesOfFocusedGroup()
{
    // After a failed refresh the table list must not keep another group's
    // rows under the focused group: a save would store them there.
    try {
        if (zny_pub_group->Active()) {
            zny_pub_groupAfterScroll(zny_pub_group);
            return;
        }
    } catch (...) {
    }
    // Reached when the group list is closed or when loading its tables failed; in both cases no
    // table rows remain.
    zny_pub_table->Close();
}

// Calls the handlers directly, so the details load even if opening the lists fired no scroll
// event.
void TFrmhq_copy::runAfterScrollHandlers()
{
    zny_pub_groupAfterScroll(zny_pub_group);
    zny_sub_bm1AfterScroll(zny_sub_bm1);
    zny_sub_bm2AfterScroll(zny_sub_bm2);
}

// Gives each toolbar button the hot key stored under its object name. A row with funcid btnSave,
// for example, sets the key of the save button. When a row fails, the buttons handled before it
// keep their new keys.
void TFrmhq_copy::ApplyShortcuts()
{
    GQry_temp_sys->Close();
    GQry_temp_sys->SQL().Clear();
    GQry_temp_sys->SQL().Add(QStringLiteral("select * from shortcut "));
    try {
        GQry_temp_sys->Open();
        for (GQry_temp_sys->First(); !GQry_temp_sys->Eof(); GQry_temp_sys->Next()) {
            const QString name = GQry_temp_sys->FieldByName(QStringLiteral("funcid"))->AsString();
            QObject *component = FindComponent(name);
            // Names that match nothing are skipped, and so are components of another class. The
            // comparison wants exactly TdxBarButton, not a subclass, which makes the static_cast
            // below valid.
            if (!component || component->metaObject() != &TdxBarButton::staticMetaObject)
                continue;
            const QString hotkey = GQry_temp_sys->FieldByName(QStringLiteral("hotkey"))->AsString();
            static_cast<TdxBarButton *>(component)->SetShortCut(TextToShortCut(hotkey));
        }
    } catch (const Exception &) {
        // Hot keys are a convenience: a broken table leaves the rest unapplied.
    }
    GQry_temp_sys->Close();
}

void TFrmhq_copy::setViewEditable(TcxGridBandedTableView *view, bool editable)
{
    view->OptionsData()->SetAppending(editable);
    view->OptionsData()->SetInserting(editable);
    view->OptionsData()->SetDeleting(editable);
    view->OptionsData()->SetEditing(editable);
}

// The single place that turns an edit state into enabled buttons and editable grids. Browsing
// offers new, edit and delete; creating and editing share the opposite set: save, cancel and
// preview.
void TFrmhq_copy::SetEditState(EditState state)
{
    m_editState = state;
    const bool editing = state != esBrowse;
    ui->cxGrid1->setEnabled(true);
    btnnew->SetEnabled(!editing);
    btnEdit->SetEnabled(!editing);
    btnDelete->SetEnabled(!editing);
    btnSave->SetEnabled(editing);
    btnCancel->SetEnabled(editing);
    btnPreview->SetEnabled(editing);
    setViewEditable(gtv_pub_group, editing);
    setViewEditable(gtv_pub_table, editing);
    setViewEditable(grd_pub_table1, editing);
    // Has to follow the button changes, because it reads the save button to choose between grid
    // and field panel.
    applyGridVisibility();
}

// Shows either the group grid or the panel with the group's fields. An enabled save button serves
// as the sign that editing is in progress.
void TFrmhq_copy::applyGridVisibility()
{
    const bool showGrid = !btnSave->Enabled();
    ui->cxGrid1->setVisible(showGrid);
    ui->pnlgrpfields->setVisible(!showGrid);
}

void TFrmhq_copy::DS_pub_groupStateChange(QObject *)
{
    // The data source is wired before the toolbar is built, so a state change may arrive while
    // there is no save button to ask.
    if (btnSave)
        applyGridVisibility();
}

void TFrmhq_copy::FormShow(QObject *)
{
    SetEditState(esBrowse);
    ui->cxPageControl1->SetActivePageIndex(0);
}

// Chooses to free the window before calling the base handler, which receives the action by
// reference and may still change it.
void TFrmhq_copy::FormClose(QObject *sender, TCloseAction &action)
{
    action = TCloseAction::caFree;
    TFrmM4Base::FormClose(sender, action);
}

// Leaves canClose as it came when there is nothing to save or the user answers no. Yes closes if
// the save succeeds; cancel, or another answer, keeps the window open.
void TFrmhq_copy::FormCloseQuery(QObject *, bool &canClose)
{
    if (!hasPendingChanges())
        return;
    switch (ZNMsginfo(QStringLiteral("是否保存修改？"), QStringLiteral("询问"), ZNMsgYesNoCancel)) {
    case ZNAnswerYes:
        canClose = saveBeforeClose();
        break;
    case ZNAnswerNo:
        break;   // the work goes with the window, unchecked
    default:
        canClose = false;
        break;
    }
}

// Reports unsaved work in the group and table lists. A closed list counts as unchanged.
bool TFrmhq_copy::listsHoldChanges() const
{
    for (TADOQuery *list : {static_cast<TADOQuery *>(zny_pub_group), zny_pub_table}) {
        // Two kinds of change count: rows already posted but waiting for the batch update, and a
        // row still being edited. A row merely put into edit mode without a change does not.
        if (list->Active() && (list->HasPendingChanges() || (list->IsEditing() && list->Modified())))
            return true;
    }
    return false;
}

// Looks first at text still sitting in a grid cell or edit box, which the datasets do not know
// about yet, and then at the datasets themselves.
bool TFrmhq_copy::hasPendingChanges() const
{
    for (const TcxGridBandedTableView *view : {static_cast<TcxGridBandedTableView *>(gtv_pub_group),
                                               static_cast<TcxGridBandedTableView *>(gtv_pub_table),
                                               static_cast<TcxGridBandedTableView *>(grd_pub_table1)}) {
        if (view->editorChanged())
            return true;
    }
    for (const TcxDBTextEdit *edit : {ui->cxDBTextEdit1, ui->cxDBTextEdit2}) {
        if (edit->Modified())
            return true;
    }
    // For subscriptions an unposted row is enough to check, since a posted one is already stored.
    return listsHoldChanges() || (zny_pub_table1->IsEditing() && zny_pub_table1->Modified());
}

// Returns whether the window may close. The active editor is committed first, because otherwise
// the text being typed would be missing from the checks and from the save.
bool TFrmhq_copy::saveBeforeClose()
{
    commitActiveEditor();
    // A subscription is stored by posting its row, as leaving the row does.
    if (zny_pub_table1->IsEditing() && zny_pub_table1->Modified())
        zny_pub_table1->Post();
    if (!listsHoldChanges())
        return true;
    btnSaveClick(btnSave);
    // The click handler returns nothing, so being back in browse state is taken as the sign that
    // the save went through.
    return m_editState == esBrowse;
}

void TFrmhq_copy::btnnewClick(QObject *)
{
    // A new group starts with an appended row, which gets its defaults from
    // zny_pub_groupNewRecord.
    SetEditState(esNew);
    zny_pub_group->Append();
    // The condition 1=2 matches no row, so the table list opens empty but with its columns, ready
    // for the new group's tables. It comes after Append, so it also replaces whatever the move to
    // the new row loaded.
    reopen(zny_pub_table, QStringLiteral("select * from  pub_table where 1=2"));
    ui->cxPageControl1->SetActivePageIndex(0);
}

void TFrmhq_copy::btnEditClick(QObject *)
{
    SetEditState(esEdit);
    zny_pub_table->Edit();
    zny_pub_group->Edit();
}

// Discards group and table edits by settling the open rows and then reloading from the database.
void TFrmhq_copy::btnCancelClick(QObject *)
{
    commitActiveEditor();
    // Settling a changed group or table row puts it in the pending batch, which the reload below
    // throws away. A changed subscription row is different: posting it stores it, so cancel does
    // not undo it.
    zny_pub_group->CheckBrowseMode();
    zny_pub_table->CheckBrowseMode();
    zny_pub_table1->CheckBrowseMode();
    {
        // Nothing was stored but subscriptions: the triggers are as checked.
        const QScopedValueRollback<bool> noCheck(m_driftOnRefresh, false);
        btnfreClick(btnfre);
    }
    SetEditState(esBrowse);
}

// Reloads the lists and returns to browse state. Unsaved group and table changes are lost, which
// is why cancel can use it too.
void TFrmhq_copy::btnfreClick(QObject *)
{
    cancelIfEditing(zny_pub_group);
    cancelIfEditing(zny_pub_table);
    cancelIfEditing(zny_sub_bm1);
    std::exception_ptr failure;
    {
        const TAfterScrollSuspension suspended{zny_pub_group, zny_sub_bm1, zny_sub_bm2};
        try {
            reopen(zny_pub_group, QStringLiteral("select * from pub_group where 1=1"));
            reopen(zny_sub_bm1, QStringLiteral("select distinct bm_code from sub_bm "));
            reopen(zny_sub_bm2, QStringLiteral("select group_no,group_name from pub_group  "));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // On failure the tables are matched to the focused group, or closed, before the error goes on.
    // The edit state is not reset, because the lines below are skipped.
    if (failure) {
        loadTablesOfFocusedGroup();
        std::rethrow_exception(failure);
    }
    runAfterScrollHandlers();
    SetEditState(esBrowse);
    if (m_driftOnRefresh)
        checkDrift();
}

// Example: a group stored as A1 and retyped as B2 still loads the tables of A1. A group not yet
// stored has no old value, so its current text is used.
void TFrmhq_copy::zny_pub_groupAfterScroll(TDataSet *)
{
    // A stored group whose number is being changed keeps its tables under
    // the stored number until the save stores the new one.
    const QString groupNo = storedGroupNo().value_or(strngfld_pub_groupgroup_no->AsString());
    zny_pub_table->Close();
    zny_pub_table->SQL().Clear();
    zny_pub_table->SQL().Add(QStringLiteral("select * from pub_table where group_no=:group_no"));
    // Set after the SQL, since the parameter comes from the :group_no in the statement. Passing
    // the number as a parameter also means a quote in it cannot break the query.
    zny_pub_table->Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(groupNo);
    zny_pub_table->Open();
}

// Returns the group number as last read from the database, or nothing for a row that has none
// there, such as a new group.
std::optional<QString> TFrmhq_copy::storedGroupNo() const
{
    const QVariant stored = strngfld_pub_groupgroup_no->OldValue();
    if (stored.isNull())
        return std::nullopt;
    return stored.toString();
}

// A new group starts enabled and with type 0, 总部到分店.
void TFrmhq_copy::zny_pub_groupNewRecord(TDataSet *)
{
    blnfld_pub_groupstatus->SetAsBoolean(true);
    intgrfld_pub_grouptype->SetAsInteger(0);
}

void TFrmhq_copy::zny_pub_tableNewRecord(TDataSet *)
{
    blnfld_pub_tableenabled->SetAsBoolean(true);
    blnfld_pub_tableallfield->SetAsBoolean(true);
    // Ties the new table row to the focused group. This is the number as it stands in the group
    // row now, including a change not yet saved.
    strngfld_pub_tablegroup_no->SetAsString(strngfld_pub_groupgroup_no->AsString());
}

// Leaving the grid posts the open row, so a half-finished edit does not stay behind. The row goes
// to the pending batch and still needs a save.
void TFrmhq_copy::cxGrid1Exit(QObject *)
{
    postIfEditing(zny_pub_group);
}

void TFrmhq_copy::cxGrid2Exit(QObject *)
{
    postIfEditing(zny_pub_table);
}

// Does nothing unless a row is being edited, so the exit handlers can call it each time focus
// leaves a grid.
void TFrmhq_copy::postIfEditing(TDataSet *dataSet)
{
    if (dataSet->IsEditing())
        dataSet->Post();
}

// Drops the row being edited. Rows posted earlier are not touched here; btnfreClick loses those by
// reopening the query.
void TFrmhq_copy::cancelIfEditing(TDataSet *dataSet)
{
    if (dataSet->IsEditing())
        dataSet->Cancel();
}
