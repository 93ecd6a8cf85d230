// The common look of the base form: editor edges and colours by exact
// class, and the optional bitmap skins read from the current directory.
#include "uMBase.h"

#include "host/core/tznpanel.h"
#include "platform/ui/grid/tcxgridbandedtableview.h"
#include "platform/ui/grid/tcxgridbandedtableviewstyles.h"
#include "platform/ui/grid/tcxstyle.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxbuttonedit.h"
#include "platform/ui/tcxcombobox.h"
#include "platform/ui/tcxdbcheckbox.h"
#include "platform/ui/tcxdbimagecombobox.h"
#include "platform/ui/tcxdbtextedit.h"
#include "platform/ui/tcxlabel.h"
#include "platform/ui/tcxtextedit.h"

#include <QFileInfo>
#include <QPalette>

namespace {

// ButtonEdit is the Edit look plus a gradient on the buttons; None leaves a component as it is.
enum class SkinKind { None, Edit, ButtonEdit, Transparent, Panel };

// The treatment of a component by its exact class; descendants of the
// listed classes are left alone.
SkinKind skinKindOf(const QObject *component)
{
    const QMetaObject *meta = component->metaObject();
    if (meta == &TcxTextEdit::staticMetaObject || meta == &TcxDBTextEdit::staticMetaObject)
        return SkinKind::Edit;
    if (meta == &TcxButtonEdit::staticMetaObject || meta == &TcxComboBox::staticMetaObject
        || meta == &TcxDBImageComboBox::staticMetaObject)
        return SkinKind::ButtonEdit;
    if (meta == &TcxLabel::staticMetaObject || meta == &TcxDBCheckBox::staticMetaObject)
        return SkinKind::Transparent;
    if (meta == &TZNPanel::staticMetaObject)
        return SkinKind::Panel;
    return SkinKind::None;
}

// COLOR_GRADIENTINACTIVECAPTION of the classic Windows scheme.
const QColor inactiveCaptionGradient(215, 228, 242);

// Only the bottom edge is drawn (edge set 8), and a disabled editor takes
// the inactive caption gradient colour.
void applyEditLook(QWidget *editor, bool office2003Buttons)
{
    editor->setProperty("hqEdges", 8);
    // Starts from the editor's own palette, so the colours of the enabled state are kept.
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base, inactiveCaptionGradient);
    palette.setColor(QPalette::Disabled, QPalette::Button, inactiveCaptionGradient);
    editor->setPalette(palette);
    QString sheet = QStringLiteral("QLineEdit, QComboBox { border: none; border-bottom: 1px solid palette(dark); }");
    if (office2003Buttons)
        sheet += QStringLiteral(" QComboBox::drop-down, QToolButton { border: none; background: qlineargradient("
                                "x1:0, y1:0, x2:0, y2:1, stop:0 #fdfeff, stop:1 #c3daf5); }");
    // Replaces the editor's whole style sheet. Applying the skin twice therefore adds nothing, but
    // a sheet set earlier on the editor is lost.
    editor->setStyleSheet(sheet);
}

// With auto-fill off, Qt does not paint the palette background before the widget draws itself, so
// what lies beneath can show through.
void makeTransparent(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setAutoFillBackground(false);
}

} // namespace

// The two names are joined without a separator: an application named Main looks for
// "Mainpanel.bmp". Without an application object the bare file name is used.
QString TFrmMBase::skinFile(const QString &fileName)
{
    return (Application ? Application->Name() : QString()) + fileName;
}

// Works on the window's components as they are at the time of the call; one added later keeps its
// plain look until the next call. The casts hold because skinKindOf returns a kind other than None
// only for the exact classes it lists.
void TFrmMBase::ApplySkin()
{
    for (QObject *component : Components()) {
        switch (skinKindOf(component)) {
        case SkinKind::Edit:
            applyEditLook(static_cast<QWidget *>(component), false);
            break;
        case SkinKind::ButtonEdit:
            applyEditLook(static_cast<QWidget *>(component), true);
            break;
        case SkinKind::Transparent:
            makeTransparent(static_cast<QWidget *>(component));
            break;
        case SkinKind::Panel: {
            const QString panel = skinFile(QStringLiteral("panel.bmp"));
            // Without the bitmap the panel keeps its present look; the skin is optional.
            if (QFileInfo::exists(panel))
                static_cast<TZNPanel *>(component)->LoadBitmapFromFile(panel);
            break;
        }
        case SkinKind::None:
            break;
        }
    }
}

// The two bitmaps are independent: a missing header file does not stop the content bitmap from
// being applied, and the other way round.
void TFrmMBase::SkinBandedView(TcxGridBandedTableView *view)
{
    TcxGridBandedTableViewStyles *styles = view->Styles();
    const QString header = skinFile(QStringLiteral("header.bmp"));
    if (QFileInfo::exists(header)) {
        // A slot may have no style object, in which case it is passed over.
        if (TcxStyle *style = styles->GetStyle(TcxGridBandedTableViewStyles::vsHeader))
            style->LoadBitmapFromFile(header);
    }
    const QString content = skinFile(QStringLiteral("content.bmp"));
    if (!QFileInfo::exists(content))
        return;
    // One bitmap serves the rows, the group-by box and the empty background, so these areas share
    // one look.
    for (const int slot : {int(TcxGridBandedTableViewStyles::vsContent), int(TcxGridBandedTableViewStyles::vsGroupByBox),
                           int(TcxGridBandedTableViewStyles::vsBackground)}) {
        if (TcxStyle *style = styles->GetStyle(slot))
            style->LoadBitmapFromFile(content);
    }
}
