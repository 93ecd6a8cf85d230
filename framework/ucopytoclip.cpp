/*
 * Asks for a topic and copies rows of a grid view into the clipboard table under it.
 * ShowCopyToClip stores the view in ClipTargetView and runs a single modal dialog, which lists the
 * existing topics and suggests one when shown. Enter in the combo box calls PasteRows, which
 * checks the topic and the data and leaves the copying to copyRowsToClipboard of the base. Both
 * globals are guarded pointers, so a destroyed view or dialog reads as null.
 */
#include "ucopytoclip.h"
#include "ui_ucopytoclip.h"

#include "host/core/hostservices.h"
#include "host/core/tuser.h"
#include "host/core/tznadoquery.h"
#include "platform/core/text.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxcombobox.h"
#include "platform/ui/tcxlabel.h"
#include "platform/ui/tdxbarmanager.h"
#include "platform/ui/vk.h"

#include <QDateTime>
#include <QScopeGuard>

QPointer<TcxGridDBBandedTableView> ClipTargetView;
QPointer<TFrmcopytoclip> Frmcopytoclip;

TFrmcopytoclip::TFrmcopytoclip(QObject *owner)
    : TFrmMBase(owner)
    , ui(std::make_unique<Ui::TFrmcopytoclip>())
{
    SetUpClient(*ui);
    cbclip = ui->cbclip;
    cxLabel1 = ui->cxLabel1;
    QFont designed = font();
    designed.setPixelSize(14);
    setFont(designed);
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetClientSize(277, 93);
    setFixedSize(277, 93);
    SetPosition(TPosition::poScreenCenter);
    OnShow = [this](QObject *sender) { FormShow(sender); };
    cbclip->OnKeyDown = [this](QObject *sender, int &key, Qt::KeyboardModifiers shift) {
        cbclipKeyDown(sender, key, shift);
    };
}

TFrmcopytoclip::~TFrmcopytoclip() = default;

void TFrmcopytoclip::InitForm()
{
    TFrmMBase::InitForm();
    BarManager->SetImages(SmallImages);
    BarManager->SetLargeImages(LargeImages);
}

void TFrmcopytoclip::FormShow(QObject *)
{
    // Every topic of the table, of all users, in the order the server gives.
    const auto closeScratch = qScopeGuard([] { GQry_temp_data->Close(); });
    // The query object is global, so it is closed before its text changes; the guard above closes
    // it again even when an error leaves the method.
    GQry_temp_data->Close();
    GQry_temp_data->SQL().SetText(QStringLiteral("select distinct filtrate from clipboard "));
    GQry_temp_data->Open();
    cbclip->clear();
    for (GQry_temp_data->First(); !GQry_temp_data->Eof(); GQry_temp_data->Next())
        cbclip->addItem(GQry_temp_data->FieldByName(QStringLiteral("filtrate"))->AsString());
    // Suggests a topic such as "[user]2024-05-01", using the server's date. It is set after the
    // list is filled so that the suggestion stands in the box.
    cbclip->SetText(u'[' + curruser->UserName + u']'
                    + curruser->GetServerDate().toString(QStringLiteral("yyyy-MM-dd")));
}

void TFrmcopytoclip::cbclipKeyDown(QObject *, int &key, Qt::KeyboardModifiers)
{
    if (key == VK_RETURN)
        PasteRows(ClipTargetView);
}

void TFrmcopytoclip::PasteRows(TcxGridDBBandedTableView *view)
{
    const QString topic = Text::trim(cbclip->Text());
    // Writes the trimmed topic back, so the box shows exactly what is stored.
    cbclip->SetText(topic);
    if (topic.isEmpty()) {
        ZNMsginfo(QStringLiteral("请输入主题"), QStringLiteral("提示"), ZNMsgInfo);
        return;
    }
    const TDataSet *data = view ? view->DataController()->DataSet() : nullptr;
    if (!data || data->IsEmpty())
        return;
    // False means the view has no product-code column. An error passes on before Close, so the
    // dialog stays open.
    if (!copyRowsToClipboard(view, topic, QStringLiteral("数据粘贴完成"))) {
        ZNMsginfo(QStringLiteral("无样品资料可粘贴"), QStringLiteral("提示"), ZNMsgInfo);
        return;
    }
    Close();
}

void ShowCopyToClip(TcxGridDBBandedTableView *view)
{
    // Set before the check below, so that a dialog already open takes the new view.
    ClipTargetView = view;
    if (Frmcopytoclip) {
        // The one dialog is already up: it now copies this view's rows.
        Frmcopytoclip->raise();
        return;
    }
    // The dialog is destroyed when this function ends, also on an error, which clears
    // Frmcopytoclip for the next call.
    std::unique_ptr<TFrmcopytoclip> dialog(TFrmMBase::Create<TFrmcopytoclip>(Application));
    Frmcopytoclip = dialog.get();
    dialog->ShowModal();
}
