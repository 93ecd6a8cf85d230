/*
 * Lists the helpchm rows of one window in a grid, lets the user type page names and writes the
 * changes back as one batch. ShowHelpContextEditor creates the form, OpenFor fills
 * qry_helpcontext, and the grid reads and edits that query through ds_helpcontext. Edits, added
 * rows and deletions gather in the query until btnSaveClick sends them inside a transaction. The
 * frmsethelpcontext pointer is what keeps a second editor from opening while the first is up.
 */
#include "uhelpcontext.h"
#include "ui_uhelpcontext.h"

#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/core/text.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadotransaction.h"
#include "platform/data/tdatasource.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "platform/ui/grid/tcxgridoptionsview.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tdxbar.h"
#include "platform/ui/tdxbarlargebutton.h"
#include "platform/ui/tdxbarmanager.h"

#include <QScopeGuard>

QPointer<Tfrmsethelpcontext> frmsethelpcontext;

namespace {

// The window's name is a value of the query, never part of its text.
const QString kRowsSql = QStringLiteral("select * from helpchm where formname=:formname");

} // namespace

Tfrmsethelpcontext::Tfrmsethelpcontext(QObject *owner)
    : TFrmMBase(owner)
    , ui(std::make_unique<Ui::Tfrmsethelpcontext>())
{
    // Batch-optimistic locking holds posted rows in the query until UpdateBatch, so Post and
    // Delete alone do not reach the table. The saving code depends on this mode.
    qry_helpcontext = new TZNAdoQuery(this);
    qry_helpcontext->setObjectName(QStringLiteral("qry_helpcontext"));
    qry_helpcontext->SetCursorType(TCursorType::ctStatic);
    qry_helpcontext->SetLockType(TLockType::ltBatchOptimistic);
    qry_helpcontext->SQL().SetText(QStringLiteral("select * from helpchm"));
    ds_helpcontext = new TDataSource(this);
    ds_helpcontext->setObjectName(QStringLiteral("ds_helpcontext"));
    ds_helpcontext->SetDataSet(qry_helpcontext);

    // The ui pointers are copied only after this call. createButtons then needs BarManagerBar1,
    // and createView needs cxGrid1 and the data source made above, so this order has to stay.
    SetUpClient(*ui);
    BarManagerBar1 = ui->BarManagerBar1;
    cxGrid1 = ui->cxGrid1;
    createButtons();
    createView();
    SetPosition(TPosition::poScreenCenter);
}

Tfrmsethelpcontext::~Tfrmsethelpcontext() = default;

void Tfrmsethelpcontext::createButtons()
{
    BarManagerBar1->SetCaption(QStringLiteral("toolbar"));
    BarManagerBar1->SetDockingStyle(TdxBarDockingStyle::dsTop);
    BarManagerBar1->SetBarManager(BarManager);
    // A fixed bar: no menu to close, customise or reset it.
    BarManagerBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    AlignTop(BarManagerBar1);

    // The same index serves both image lists, so a picture must sit at the same place in the small
    // and the large list.
    const auto button = [this](const char *name, const QString &caption, int image) {
        auto *b = new TdxBarLargeButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->SetBarManager(BarManager);
        b->SetCaption(caption);
        b->SetHint(caption);
        b->SetImageIndex(image);
        b->SetLargeImageIndex(image);
        b->SetPaintStyle(TdxBarPaintStyle::psCaptionGlyph);
        b->SetGlyphLayout(TdxBarButtonGlyphLayout::glLeft);
        return b;
    };
    btnSave = button("btnSave", QStringLiteral("保存"), 5);
    btnSave->OnClick = [this](QObject *sender) { btnSaveClick(sender); };
    btnClose = button("btnClose", QStringLiteral("退出"), 4);
    btnClose->SetAlign(TdxBarItemAlign::iaRight);
    btnClose->OnClick = [this](QObject *sender) { btnCloseClick(sender); };
    BarManagerBar1->AddItem(btnSave);
    BarManagerBar1->AddItem(btnClose);
}

void Tfrmsethelpcontext::createView()
{
    tv1 = new TcxGridDBBandedTableView(cxGrid1);
    tv1->setObjectName(QStringLiteral("tv1"));
    tv1->SetCaption(QStringLiteral("帮助上下文"));
    tv1->DataController()->SetDataSource(ds_helpcontext);
    tv1->OptionsView()->SetBandHeaders(false);
    tv1->OptionsData()->SetDeletingConfirmation(false);
    // Only the page name is opened for editing. The window and control names tell which control a
    // row belongs to, so they stay read-only.
    const auto column = [this](const char *name, const QString &caption, const char *field, int width,
                               bool editable) {
        TcxGridDBBandedColumn *c = tv1->CreateColumn(QString::fromLatin1(name));
        c->SetCaption(caption);
        c->SetFieldName(QString::fromLatin1(field));
        c->SetWidth(width);
        c->SetOptionsEditing(editable);
        return c;
    };
    tv1formname = column("tv1formname", QStringLiteral("窗体名"), "formname", 124, false);
    tv1controlname = column("tv1controlname", QStringLiteral("控件名"), "controlname", 167, false);
    tv1filename = column("tv1filename", QStringLiteral("html名"), "filename", 275, true);
}

// Runs after the base method in both FormCreate and InitForm, handing the form's current image
// lists to the bar manager each time.
void Tfrmsethelpcontext::takeImages()
{
    BarManager->SetImages(SmallImages);
    BarManager->SetLargeImages(LargeImages);
}

void Tfrmsethelpcontext::FormCreate(QObject *sender)
{
    TFrmMBase::FormCreate(sender);
    takeImages();
}

void Tfrmsethelpcontext::InitForm()
{
    TFrmMBase::InitForm();
    takeImages();
}

void Tfrmsethelpcontext::OpenFor(TFrmMBase *form)
{
    // The query is closed before its connection and text change, and the parameter is set once the
    // text that names it is in place.
    qry_helpcontext->Close();
    qry_helpcontext->SetConnection(GConnect_data);
    qry_helpcontext->SQL().SetText(kRowsSql);
    qry_helpcontext->Parameters().ParamByName(QStringLiteral("formname"))->SetValue(form->Name());
    qry_helpcontext->Open();
    // The window is called after Open so that it can see which controls already have a row. First
    // then brings the cursor back to the top, wherever that call left it.
    form->RegisterHelpControls(qry_helpcontext);
    qry_helpcontext->First();
}

void Tfrmsethelpcontext::removeBlankFileNames()
{
    qry_helpcontext->DisableControls();
    // The guard turns the controls on again even when a Delete throws; otherwise the grid would
    // stay cut off from the query.
    const auto enable = qScopeGuard([this] { qry_helpcontext->EnableControls(); });
    // A deletion moves the cursor to the row after, which is then looked at
    // in its turn: no row is skipped.
    qry_helpcontext->First();
    // A name of blanks only counts as empty. With the names "", "a.htm", "" the first row is
    // deleted, the cursor lands on "a.htm" and Next passes it, then the last row is deleted as
    // record 2 of 2 and the loop stops.
    while (!qry_helpcontext->Eof()) {
        if (!Text::trim(qry_helpcontext->FieldByName(QStringLiteral("filename"))->AsString()).isEmpty()) {
            qry_helpcontext->Next();
            continue;
        }
        // This has to be worked out before Delete, which changes both numbers. After the last row
        // goes there is no following row to look at, so the loop ends here instead of relying on
        // Eof.
        const bool last = qry_helpcontext->RecNo() == qry_helpcontext->RecordCount();
        qry_helpcontext->Delete();
        if (last)
            break;
    }
}

void Tfrmsethelpcontext::btnSaveClick(QObject *)
{
    // A toolbar click takes no focus: the text typed into the cell has to
    // reach its field first. A refused text keeps everything as it was.
    if (!tv1->commitEditor())
        return;
    // A row still in edit state is posted first, so that the blank-name check below sees its new
    // text and the batch includes it.
    if (qry_helpcontext->State() == TDataSetState::dsEdit)
        qry_helpcontext->Post();
    removeBlankFileNames();
    // On an error the transaction is rolled back before the message is
    // shown, and the editor keeps its pending changes.
    TADOTransaction transaction(GConnect_data, TTransactionLock::Write);
    qry_helpcontext->UpdateBatch();
    // Reached only when UpdateBatch did not throw; an exception leaves the scope with the
    // transaction uncommitted.
    transaction.Commit();
}

void Tfrmsethelpcontext::btnCloseClick(QObject *)
{
    // Nothing is posted or applied on this path; only btnSaveClick calls UpdateBatch.
    Close();
}

void ShowHelpContextEditor(TFrmMBase *form)
{
    if (frmsethelpcontext) {
        // Opening it again would read the rows afresh and drop the edits.
        frmsethelpcontext->raise();
        frmsethelpcontext->activateWindow();
        return;
    }
    std::unique_ptr<Tfrmsethelpcontext> editor(TFrmMBase::Create<Tfrmsethelpcontext>(Application));
    // Set before the modal loop starts, so that a call made during the loop finds this editor. The
    // pointer turns null by itself when the unique_ptr deletes the form, also when OpenFor throws.
    frmsethelpcontext = editor.get();
    editor->OpenFor(form);
    editor->ShowModal();
}
