// The help context: F1 and Ctrl+F1, and the rows a window adds to the help
// context editor.
#include "uMBase.h"
#include "grouprights_p.h"
#include "uhelpcontext.h"

#include "platform/core/text.h"
#include "platform/data/tdataset.h"
#include "platform/data/tfield.h"

#include <QToolBar>

using namespace FrameworkInternal;

namespace {

// Toolbars are the window's frame, not its controls; menus and other
// windows that the window parents are no controls either.
bool isPlacedControl(const QObject *child)
{
    const auto *widget = qobject_cast<const QWidget *>(child);
    return widget && !widget->isWindow() && !qobject_cast<const QToolBar *>(widget);
}

} // namespace

void TFrmMBase::helpKey(Qt::KeyboardModifiers shift)
{
    if (shift.testFlag(Qt::ControlModifier) && groupHasRight(QStringLiteral("helpcontext")))
        EditHelpContext();
    else
        showHelp();
}

QList<QWidget *> TFrmMBase::DirectControls() const
{
    QList<QWidget *> controls;
    for (QObject *child : children()) {
        if (!isPlacedControl(child))
            continue;
        if (child != m_clientPanel) {
            controls.append(static_cast<QWidget *>(child));
            continue;
        }
        // The designed controls stand on the client panel, in their order.
        for (QObject *designed : child->children()) {
            if (isPlacedControl(designed))
                controls.append(static_cast<QWidget *>(designed));
        }
    }
    return controls;
}

void TFrmMBase::RegisterHelpControls(TDataSet *dataSet)
{
    if (!dataSet->Active())
        dataSet->Open();
    const QString formName = Text::trim(Name());
    for (const QWidget *control : DirectControls()) {
        const QString controlName = Text::trim(control->objectName());
        if (controlName.isEmpty())
            continue;
        if (dataSet->Locate(QStringLiteral("formname;controlname"), {formName, controlName},
                            TLocateOption::loCaseInsensitive))
            continue;
        dataSet->Append();
        dataSet->FieldByName(QStringLiteral("formname"))->SetAsString(Name());
        dataSet->FieldByName(QStringLiteral("controlname"))->SetAsString(control->objectName());
        dataSet->Post();
    }
}

void TFrmMBase::EditHelpContext()
{
    ShowHelpContextEditor(this);
}
