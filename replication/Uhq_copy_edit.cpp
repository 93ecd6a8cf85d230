/*
 * Sets up a modal dialog that lists tables in a read-only grid and lets the user confirm one or
 * more of them. The constructor chains query, data source and grid view, and InitForm gives the
 * query its connection. The SQL comes from the caller, which fills in and opens the query before
 * it shows the dialog. Confirming only sets the modal result, so the caller reads the selection
 * from the dialog while that object still exists.
 */
#include "Uhq_copy_edit.h"
#include "ui_Uhq_copy_edit.h"

#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/data/tdatasource.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "platform/ui/grid/tcxgridoptionsselection.h"
#include "platform/ui/grid/tcxgridoptionsview.h"
#include "platform/ui/grid/tcxlookandfeel.h"
#include "platform/ui/tdxbar.h"
#include "platform/ui/tdxbarbutton.h"

TFrmhq_copy_edit::TFrmhq_copy_edit(QObject *owner)
    : TFrmM4Base(owner)
    , ui(std::make_unique<Ui::TFrmhq_copy_edit>())
{
    zny_xzzd = new TZNAdoQuery(this);
    zny_xzzd->setObjectName(QStringLiteral("zny_xzzd"));
    DataSource1 = new TDataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->SetDataSet(zny_xzzd);

    // BtnExit is taken out and put back after bbtnok, which places the confirm button ahead of it
    // on the bar.
    BarManagerBar1->RemoveItem(BtnExit);
    bbtnok = new TdxBarButton(this);
    bbtnok->setObjectName(QStringLiteral("bbtnok"));
    bbtnok->SetBarManager(BarManager);
    bbtnok->SetCaption(QStringLiteral("确定"));
    bbtnok->SetHint(QStringLiteral("确定"));
    bbtnok->SetImageIndex(131);
    bbtnok->SetPaintStyle(TdxBarPaintStyle::psCaptionGlyph);
    bbtnok->OnClick = [this](QObject *sender) { bbtnokClick(sender); };
    BarManagerBar1->AddItem(bbtnok);
    BarManagerBar1->AddItem(BtnExit);

    SetUpClient(*ui);

    grd_xzzd = new TcxGridDBBandedTableView(ui->cxGrid1);
    grd_xzzd->SetCaption(QStringLiteral("数据字典中的表"));
    grd_xzzd->setObjectName(QStringLiteral("grd_xzzd"));
    grd_xzzd->DataController()->SetDataSource(DataSource1);
    grd_xzzd->DataController()->SetGridMode(true);
    grd_xzzd->OptionsData()->SetAppending(false);
    grd_xzzd->OptionsData()->SetInserting(false);
    grd_xzzd->OptionsData()->SetDeleting(false);
    grd_xzzd->OptionsData()->SetEditing(false);
    // Whole rows are selected, several at a time. The caller turns each selected record index into
    // a record number by adding one, so the view's records have to stay in the order of the query.
    grd_xzzd->OptionsSelection()->SetMultiSelect(true);
    grd_xzzd->OptionsSelection()->SetCellSelect(false);
    grd_xzzd->OptionsView()->SetGroupByBox(false);
    grd_xzzd->OptionsView()->SetBandHeaders(false);
    // The field names given here must occur in the select list that the caller supplies. Its
    // description column is fetched too, but not shown.
    const auto column = [this](const char *name, const QString &caption, const char *field, int width) {
        TcxGridDBBandedColumn *c = grd_xzzd->CreateColumn(QString::fromLatin1(name));
        c->SetCaption(caption);
        c->SetFieldName(QString::fromLatin1(field));
        c->SetWidth(width);
        c->SetHeaderAlignmentHorz(Qt::AlignHCenter);
    };
    column("grd_xzzdtablename", QStringLiteral("表名"), "tablename", 150);
    column("grd_xzzdctablename", QStringLiteral("表中文名"), "ctablename", 354);
    grd_xzzd->OnDblClick = [this](QObject *sender) { grd_xzzdDblClick(sender); };
    ui->cxGrid1->LookAndFeel().SetKind(TcxLookAndFeelKind::lfOffice11);
    SetPosition(TPosition::poMainFormCenter);
}

TFrmhq_copy_edit::~TFrmhq_copy_edit() = default;

void TFrmhq_copy_edit::InitForm()
{
    TFrmM4Base::InitForm();
    // Has to happen before the caller opens the query.
    zny_xzzd->SetConnection(GConnect_SYS);
}

void TFrmhq_copy_edit::bbtnokClick(QObject *)
{
    SetModalResult(mrOk);
}

void TFrmhq_copy_edit::grd_xzzdDblClick(QObject *)
{
    // Goes through the button, so a double click and the button share one path to mrOk.
    bbtnok->Click();
}
