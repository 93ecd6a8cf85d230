/*
 * Runs form and control key handlers ahead of Qt's own delivery, then sends the receiver a copy of
 * the key press carrying what the handlers changed. The filter hands key presses other than such
 * copies to dispatch, which finds the form and the control by walking up the parents. A handler
 * that zeroes the key or character, or throws, ends the sequence and the key goes no further.
 */
#include "keydispatcher.h"

#include "tapplication.h"
#include "tform.h"
#include "tkeyevents.h"
#include "vk.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

TKeyEvents::~TKeyEvents() = default;

namespace Ui::Internal {

KeyDispatcher::KeyDispatcher(QObject *parent)
    : QObject(parent)
{
}

TForm *KeyDispatcher::formOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto form = qobject_cast<TForm *>(w))
            return form;
        // A window of its own (a message box over a form) is no part of
        // the form: its keys are its own.
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// Sets owner to the same object as a widget, or to null together with the result. The stop widget
// itself is not examined.
TKeyEvents *KeyDispatcher::keyEventsOf(QWidget *widget, QWidget *stop, QWidget **owner)
{
    for (QWidget *w = widget; w && w != stop; w = w->parentWidget()) {
        if (auto events = dynamic_cast<TKeyEvents *>(w)) {
            *owner = w;
            return events;
        }
        if (w->isWindow())
            break;
    }
    *owner = nullptr;
    return nullptr;
}

bool KeyDispatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    if (m_inFlight.contains(event))
        return false;
    return dispatch(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
}

// Returns false only when there is no handler to run, which leaves the original event to Qt
// untouched.
bool KeyDispatcher::dispatch(QWidget *receiver, QKeyEvent *event)
{
    QPointer<TForm> form = formOf(receiver);
    const bool preview = form && form->KeyPreview();
    QWidget *controlWidget = nullptr;
    TKeyEvents *control = keyEventsOf(receiver, form, &controlWidget);
    const bool formHandlers = preview && (form->OnKeyDown || form->OnKeyPress);
    const bool controlHandlers = control && (control->OnKeyDown || control->OnKeyPress);
    if (!formHandlers && !controlHandlers)
        return false;

    // Handlers may delete the receiver or the control, so both are watched and checked again
    // before later use.
    QPointer<QWidget> target = receiver;
    QPointer<QWidget> controlGuard = controlWidget;
    // Without the keypad flag, handlers see the same modifiers for numpad and main keys.
    const Qt::KeyboardModifiers shift = event->modifiers() & ~Qt::KeypadModifier;
    const int originalVk = qtKeyToVk(event->key());
    int vk = originalVk;
    event->accept();

    // Key-down: the form first, then the control.
    if (vk != 0) {
        if (preview && form->OnKeyDown) {
            if (!Application->Guard([&] { form->OnKeyDown(form, vk, shift); }) || vk == 0)
                return true;
        }
        if (controlGuard && control->OnKeyDown) {
            if (!Application->Guard([&] { control->OnKeyDown(controlWidget, vk, shift); }) || vk == 0)
                return true;
        }
    }

    // Character: the form first, then the control.
    QString text = event->text();
    if (!text.isEmpty()) {
        // Ctrl+Enter types a line feed, as on Windows, so that Enter rules
        // that look for the carriage return leave it alone.
        const bool ctrlEnter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
                               && event->modifiers().testFlag(Qt::ControlModifier);
        // Only the first character is offered: if a handler turns a into x, the text ab goes on as
        // xb.
        const QChar typed = ctrlEnter ? QChar(10) : text.at(0);
        QChar ch = typed;
        if (form && preview && form->OnKeyPress) {
            if (!Application->Guard([&] { form->OnKeyPress(form, ch); }) || ch.isNull())
                return true;
        }
        if (controlGuard && control->OnKeyPress) {
            if (!Application->Guard([&] { control->OnKeyPress(controlWidget, ch); }) || ch.isNull())
                return true;
        }
        if (ch != typed)
            text = QString(ch) + text.mid(1);
    }

    if (!target)
        return true;   // a handler freed the control
    // An unchanged key keeps Qt's own code, which also covers keys whose vk is 0.
    const int key = vk == originalVk ? event->key() : vkToQtKey(vk);
    QKeyEvent copy(QEvent::KeyPress, key, event->modifiers(), event->nativeScanCode(),
                   event->nativeVirtualKey(), event->nativeModifiers(), text,
                   event->isAutoRepeat(), ushort(event->count()));
    // The set holds addresses and this copy lives on the stack, so its entry must go after
    // sending, or a later event at the same address would skip the handlers.
    m_inFlight.insert(&copy);
    QCoreApplication::sendEvent(target, &copy);
    m_inFlight.remove(&copy);
    return true;
}

} // namespace Ui::Internal
