/*
 * Adds a top toolbar with an Exit button to the base form. The constructor builds the bar, and
 * InitForm hands it the image lists once the form has loaded them.
 */
#include "uM4Base.h"
#include "ui_uM4Base.h"

#include "platform/ui/tdxbar.h"
#include "platform/ui/tdxbarbutton.h"
#include "platform/ui/tdxbarmanager.h"

TFrmM4Base::TFrmM4Base(QObject *owner)
    : TFrmMBase(owner)
    , ui(std::make_unique<Ui::TFrmM4Base>())
{
    ui->setupUi(this);
    SetPosition(TPosition::poMainFormCenter);

    BarManagerBar1 = ui->BarManagerBar1;
    BarManagerBar1->SetCaption(QStringLiteral("对话窗工具条"));
    BarManagerBar1->SetDockingStyle(TdxBarDockingStyle::dsTop);
    BarManagerBar1->SetUseRestSpace(true);
    BarManagerBar1->SetBarManager(BarManager);
    AlignTop(BarManagerBar1);

    BtnExit = new TdxBarButton(this);
    BtnExit->setObjectName(QStringLiteral("BtnExit"));
    BtnExit->SetCaption(QStringLiteral("退出"));
    BtnExit->SetHint(QStringLiteral("退出"));
    BtnExit->SetImageIndex(4);
    BtnExit->SetAlign(TdxBarItemAlign::iaRight);
    BtnExit->SetPaintStyle(TdxBarPaintStyle::psCaptionGlyph);
    BtnExit->SetBarManager(BarManager);
    // The call goes through the virtual BtnExitClick, so a derived window can replace what the
    // button does.
    BtnExit->OnClick = [this](QObject *sender) { BtnExitClick(sender); };
    BarManagerBar1->AddItem(BtnExit);
}

TFrmM4Base::~TFrmM4Base() = default;

void TFrmM4Base::InitForm()
{
    // The base runs first and already styles the form, but at that point the bar manager has no
    // images from here.
    TFrmMBase::InitForm();
    BarManager->SetImages(SmallImages);
    BarManager->SetLargeImages(LargeImages);
    // Styled again now that the toolbar has its images.
    ApplyControlStyle(this);
}

void TFrmM4Base::BtnExitClick(QObject *)
{
    Close();
}
