/*
 * Supplies the accessibility interface of forms: the factory answers for "TForm" widgets alone,
 * and the interface it creates derives its role from the form's window state.
 */
#include "formaccessible.h"

#include "tform.h"

#include <QAccessibleWidget>

namespace Ui::Internal {

namespace {

class FormAccessible final : public QAccessibleWidget
{
public:
    explicit FormAccessible(QWidget *form)
        : QAccessibleWidget(form, QAccessible::Window)
    {
    }

    // Asked each time: a form is shown modally some of the time only.
    QAccessible::Role role() const override
    {
        const QWidget *form = widget();
        if (!form->isWindow())
            return QAccessible::Client;
        // Either sign is enough: a form with plain window flags shown modally is a dialog, and so
        // is a non-modal one of type Qt::Dialog.
        if (form->windowModality() != Qt::NonModal || (form->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog)
            return QAccessible::Dialog;
        return QAccessible::Window;
    }
};

} // namespace

QAccessibleInterface *formAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TForm") && object && object->isWidgetType())
        return new FormAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace Ui::Internal
