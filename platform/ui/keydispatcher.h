#pragma once

#include <QObject>
#include <QSet>

class QKeyEvent;
class QWidget;
class TForm;
class TKeyEvents;

namespace Ui::Internal {

// Application-wide key filter that gives the family's key order: form key
// preview (key-down), the control's own key-down, form key preview
// (character), the control's own character, then the control itself.
//
// Qt offers a key press to the receiver and then to each parent that ignores
// it, calling application filters at every step. To run the handlers once,
// the filter takes the original event, sends a copy (marked in flight, which
// the filter lets pass) to the same receiver and lets that copy propagate.
class KeyDispatcher final : public QObject
{
    Q_OBJECT

public:
    explicit KeyDispatcher(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The innermost form that contains the widget (itself included).
    static TForm *formOf(QWidget *widget);
    // The family control that receives keys typed into the widget: the
    // widget itself or, for inner parts (a combo box's line edit), the
    // nearest ancestor inside the form.
    static TKeyEvents *keyEventsOf(QWidget *widget, QWidget *stop, QWidget **owner);

private:
    bool dispatch(QWidget *receiver, QKeyEvent *event);

    QSet<const QEvent *> m_inFlight;
};

} // namespace Ui::Internal
