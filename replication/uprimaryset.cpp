/*
 * Lets the user pick key columns by moving items between two list boxes. The constructor builds
 * the toolbar, sets up the designed client area and wires the four arrow buttons to handlers,
 * which call MoveSelectedItems() or MoveAllItems() with the lists in one order or the other. The
 * choice is held only in the lists: keyList() reads the chosen one each time it is called.
 */
#include "uprimaryset.h"
#include "ui_uprimaryset.h"

#include "platform/core/text.h"
#include "platform/ui/tcxbutton.h"
#include "platform/ui/tcxlistbox.h"
#include "platform/ui/tdxbar.h"
#include "platform/ui/tdxbarbutton.h"
#include "platform/ui/titemstrings.h"

#include <QStyle>

TFrmprimaryset::TFrmprimaryset(QObject *owner)
    : TFrmM4Base(owner)
    , ui(std::make_unique<Ui::TFrmprimaryset>())
{
    // The exit button is taken off the bar and added again after btn_ok, so that OK comes before
    // it.
    BarManagerBar1->RemoveItem(BtnExit);
    btn_ok = new TdxBarButton(this);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_ok->SetBarManager(BarManager);
    btn_ok->SetCaption(QStringLiteral("确定"));
    btn_ok->SetHint(QStringLiteral("确定"));
    btn_ok->SetImageIndex(5);
    btn_ok->SetPaintStyle(TdxBarPaintStyle::psCaptionGlyph);
    btn_ok->OnClick = [this](QObject *sender) { btn_okClick(sender); };
    BarManagerBar1->AddItem(btn_ok);
    BarManagerBar1->AddItem(BtnExit);

    SetUpClient(*ui);
    SetBorderStyle(TFormBorderStyle::bsDialog);
    // The designed client area, toolbar included; a fixed dialog border.
    SetClientSize(356, 308);
    setFixedSize(356, 308);
    ui->ZNPanel2->SetBevelInner(TPanelBevel::bvRaised);
    ui->ZNPanel2->SetBevelOuter(TPanelBevel::bvLowered);
    ui->cxListBox1->SetItemHeight(12);
    ui->cxListBox2->SetItemHeight(12);
    SetPosition(TPosition::poMainFormCenter);

    const struct {
        TcxButton *button;
        QStyle::StandardPixmap picture;
        void (TFrmprimaryset::*handler)(QObject *);
    } buttons[] = {
        {ui->cxButton1, QStyle::SP_ArrowRight, &TFrmprimaryset::cxButton1Click},
        {ui->cxButton2, QStyle::SP_MediaSeekForward, &TFrmprimaryset::cxButton2Click},
        {ui->cxButton3, QStyle::SP_ArrowLeft, &TFrmprimaryset::cxButton3Click},
        {ui->cxButton4, QStyle::SP_MediaSeekBackward, &TFrmprimaryset::cxButton4Click},
    };
    for (const auto &entry : buttons) {
        entry.button->SetGlyph(style()->standardIcon(entry.picture));
        // The member pointer is copied into the lambda, because entry refers to a local array that
        // is gone once the constructor returns.
        entry.button->OnClick = [this, handler = entry.handler](QObject *sender) { (this->*handler)(sender); };
    }
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TFrmprimaryset::~TFrmprimaryset() = default;

void TFrmprimaryset::InitForm()
{
    TFrmM4Base::InitForm();
    ApplySkin();
}

TcxListBox *TFrmprimaryset::candidates() const
{
    return ui->cxListBox2;
}

TcxListBox *TFrmprimaryset::chosen() const
{
    return ui->cxListBox1;
}

void TFrmprimaryset::MoveSelectedItems(TcxListBox *source, TcxListBox *destination)
{
    int lowest = 0;
    bool moved = false;
    // Runs from the end so that removing a row doesn't shift the rows still to be checked.
    // Selected rows therefore arrive in reverse: with rows 2 and 4 selected, 4 is appended first,
    // then 2.
    for (int i = source->Count() - 1; i >= 0; --i) {
        if (!source->Selected(i))
            continue;
        destination->addItem(source->item(i)->text());
        delete source->takeItem(i);
        lowest = i;
        moved = true;
    }
    if (!moved)
        lowest = 0;
    // If 2 was the lowest row moved, row 1 is selected next; if it was row 0, or nothing moved,
    // row 0 is.
    if (source->Count() > 0)
        source->SetItemIndex(lowest - 1 < 0 ? 0 : lowest - 1);
}

void TFrmprimaryset::MoveAllItems(TcxListBox *source, TcxListBox *destination)
{
    // Works only into an empty destination: once a single item has been moved across, moving all
    // in that direction does nothing.
    if (source->Count() == 0 || destination->Count() > 0)
        return;
    for (int i = 0; i < source->Count(); ++i)
        destination->addItem(source->item(i)->text());
    source->clear();
}

QString TFrmprimaryset::keyList() const
{
    QStringList keys;
    for (int i = 0; i < ui->cxListBox1->Count(); ++i) {
        const QString text = ui->cxListBox1->item(i)->text();
        // A text without '|' is used whole: the items "id | int" and "code" give "id,code".
        keys.append(Text::trim(text.section(u'|', 0, 0)));
    }
    return keys.join(u',');
}

void TFrmprimaryset::cxButton1Click(QObject *)
{
    MoveSelectedItems(ui->cxListBox2, ui->cxListBox1);
}

void TFrmprimaryset::cxButton2Click(QObject *)
{
    MoveAllItems(ui->cxListBox2, ui->cxListBox1);
}

void TFrmprimaryset::cxButton3Click(QObject *)
{
    MoveSelectedItems(ui->cxListBox1, ui->cxListBox2);
}

void TFrmprimaryset::cxButton4Click(QObject *)
{
    MoveAllItems(ui->cxListBox1, ui->cxListBox2);
}

void TFrmprimaryset::btn_okClick(QObject *)
{
    SetModalResult(mrOk);
}
