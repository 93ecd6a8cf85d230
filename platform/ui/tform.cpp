/*
 * Runs a form's life as a window, from registration and first placement through showing, modal use
 * and closing to deferred deletion. A form starts out as its own top-level window; an MDI child
 * later gains a sub-window frame, and windowWidget() picks whichever of the two carries the window
 * state. Closing asks OnCloseQuery first and OnClose second, and both the plain and the modal path
 * use the same two helpers. Flags keep these steps from overlapping: m_placed marks the one-time
 * placement, m_shown pairs OnShow with OnHide, m_closing stops nested closes, and m_released stops
 * a second release.
 */
#include "tform.h"

#include "mdihost.h"
#include "tapplication.h"
#include "vk.h"
#include "windowregistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QScreen>
#include <QWindowStateChangeEvent>

using namespace Ui::Internal;

namespace {

// Null when the owner is not a widget. The constructor then makes a parentless window and
// registers it with Application, as no parent widget will free it.
QWidget *ownerWidget(QObject *owner)
{
    return qobject_cast<QWidget *>(owner);
}

// Qt's own helper objects (a tab widget's page stack, viewports, inner line
// edits...) are not components of the window; what stands on them is.
bool isInternal(const QObject *object)
{
    return object->objectName().startsWith(QLatin1String("qt_"));
}

void collect(const QObject *parent, QList<QObject *> &out)
{
    // A skipped helper is still descended into: a tab widget holding a "qt_" stack with one page
    // yields the tab widget, then the page.
    for (QObject *child : parent->children()) {
        if (!isInternal(child))
            out.append(child);
        collect(child, out);
    }
}

} // namespace

TForm::TForm(QObject *owner)
    : QWidget(ownerWidget(owner), Qt::Window)
    , m_owner(owner)
{
    m_handle = WindowRegistry::add(this);
    if (!ownerWidget(owner) && Application)
        Application->registerForm(this);
}

TForm::~TForm()
{
    // The handle goes first, so a lookup made from OnDestroy no longer finds this form. By then
    // the destructor of a derived class has already run, so the handler must not rely on derived
    // members.
    WindowRegistry::remove(m_handle);
    if (Application)
        Application->unregisterForm(this);
    // Lets a ShowModal that is still waiting return; it sees through its QPointer that the form is
    // gone and answers mrCancel.
    if (m_modalLoop)
        m_modalLoop->quit();
    if (OnDestroy && Application)
        Application->Guard([this] { OnDestroy(this); });
    if (QMdiSubWindow *sub = subWindow())
        sub->deleteLater();
}

void TForm::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
    // The frame has a title of its own, while Caption() reads the form's, so both are set.
    if (QMdiSubWindow *sub = subWindow())
        sub->setWindowTitle(caption);
}

QList<QObject *> TForm::Components() const
{
    QList<QObject *> out;
    collect(this, out);
    return out;
}

QObject *TForm::Component(int index) const
{
    // The tree is walked again on each call, so an index holds only until components are added or
    // removed.
    const QList<QObject *> all = Components();
    return index >= 0 && index < all.size() ? all.at(index) : nullptr;
}

QObject *TForm::FindComponent(const QString &name) const
{
    // Without this check an empty name would match the first unnamed component.
    if (name.isEmpty())
        return nullptr;
    const QList<QObject *> all = Components();
    for (QObject *object : all) {
        if (object->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return object;
    }
    return nullptr;
}

QWidget *TForm::ActiveControl() const
{
    QWidget *focus = QApplication::focusWidget();
    // isAncestorOf is false for the form itself and for widgets in its child windows, so focus
    // there gives nullptr.
    if (focus && isAncestorOf(focus))
        return focus;
    if (focus)
        return nullptr;   // the focus is in another window
    // No window is active (e.g. before the window system activated this
    // one): the control that has the focus within the form.
    QWidget *child = focusWidget();
    return child && child != this && isAncestorOf(child) && child->isVisibleTo(this) ? child : nullptr;
}

void TForm::SetActiveControl(QWidget *control)
{
    if (control && isAncestorOf(control))
        control->setFocus(Qt::OtherFocusReason);
}

void TForm::SetFormStyle(TFormStyle style)
{
    m_formStyle = style;
    if (style == TFormStyle::fsMDIChild && isVisible())
        ensureMdiChild();
}

TWindowState TForm::WindowState() const
{
    QWidget *w = windowWidget();
    // Until the first placement the real widget says nothing useful, so the state waiting to be
    // applied is reported.
    if (!w->isVisible() && !w->isMinimized() && !m_placed)
        return m_designedState;
    if (w->isMinimized())
        return TWindowState::wsMinimized;
    if (w->isMaximized())
        return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState state)
{
    // Before placement the state is only stored; the first Show() applies it.
    if (!m_placed) {
        m_designedState = state;
        return;
    }
    QWidget *w = windowWidget();
    switch (state) {
    case TWindowState::wsMinimized: w->showMinimized(); break;
    case TWindowState::wsMaximized: w->showMaximized(); break;
    case TWindowState::wsNormal: w->showNormal(); break;
    }
}

void TForm::SetBorderStyle(TFormBorderStyle style)
{
    m_borderStyle = style;
}

QWidget *TForm::windowWidget() const
{
    if (QMdiSubWindow *sub = subWindow())
        return sub;
    return const_cast<TForm *>(this);
}

void TForm::ensureMdiChild()
{
    if (subWindow() || m_formStyle != TFormStyle::fsMDIChild || !Application || !Application->mdiHost())
        return;
    m_subWindowObject = Application->mdiHost()->addMdiChild(this);
    if (QMdiSubWindow *sub = subWindow()) {
        // A closed sub-window would otherwise delete itself together with the form inside it, and
        // the form's close action would have no say.
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        // Minimising an MDI child changes the state of the frame, not of the form, so eventFilter
        // has to watch the frame.
        sub->installEventFilter(this);
        sub->setWindowTitle(windowTitle());
    }
}

void TForm::placeWindow()
{
    if (m_placed)
        return;
    // Set even for an MDI child, which returns before any sizing or centring. Later shows then
    // leave the window where the user put it.
    m_placed = true;
    const bool fixed = m_borderStyle == TFormBorderStyle::bsDialog
        || m_borderStyle == TFormBorderStyle::bsSingle || m_borderStyle == TFormBorderStyle::bsToolWindow;
    if (subWindow())
        return;
    if (fixed) {
        setFixedSize(size());
        if (m_borderStyle == TFormBorderStyle::bsDialog)
            setWindowFlag(Qt::Dialog);
    }
    QWidget *centre = nullptr;
    QRect area;
    switch (m_position) {
    case TPosition::poMainFormCenter:
        centre = Application ? Application->MainForm() : nullptr;
        if (!centre)
            centre = parentWidget();
        break;
    case TPosition::poOwnerFormCenter:
        centre = parentWidget();
        break;
    case TPosition::poScreenCenter:
        if (auto s = screen())
            area = s->availableGeometry();
        break;
    default:
        break;
    }
    if (centre)
        area = centre->window()->frameGeometry();
    // With no centre found, area stays invalid and the form is not moved. Example: an area at
    // (100,100) sized 800x600 has its centre at (499,399), a 400x300 form has (199,149), so the
    // form moves to (300,250).
    if (area.isValid())
        move(area.center() - rect().center());
}

void TForm::Show()
{
    // The frame must exist before placeWindow() and windowWidget() run, because both behave
    // differently once there is one.
    ensureMdiChild();
    // Read before placeWindow() sets m_placed; otherwise the designed state would never be
    // applied.
    const bool first = !m_placed;
    placeWindow();
    QWidget *w = windowWidget();
    if (first && m_designedState != TWindowState::wsNormal) {
        if (m_designedState == TWindowState::wsMaximized)
            w->showMaximized();
        else
            w->showMinimized();
    } else if (!w->isVisible()) {
        w->show();
    }
    // Showing the frame does not show a child that was hidden explicitly, so the form is shown as
    // well.
    if (w != this)
        QWidget::show();
    BringToFront();
}

void TForm::Hide()
{
    windowWidget()->hide();
    // For a plain form hideEvent has already cleared m_shown by now. For an MDI child hideEvent
    // merely defers its decision, so OnHide is run here and the later check finds nothing to do.
    if (m_shown)
        markHidden();
}

void TForm::BringToFront()
{
    if (QMdiSubWindow *sub = subWindow()) {
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
    } else {
        raise();
        activateWindow();
    }
}

bool TForm::closeQuery()
{
    bool canClose = true;
    // A false result from Guard counts as a refusal, whatever the handler left in canClose.
    if (OnCloseQuery && !Application->Guard([&] { OnCloseQuery(this, canClose); }))
        return false;
    return canClose;
}

TCloseAction TForm::closeAction(TCloseAction initial)
{
    TCloseAction action = initial;
    if (OnClose && !Application->Guard([&] { OnClose(this, action); }))
        return TCloseAction::caNone;
    return action;
}

void TForm::applyCloseAction(TCloseAction action)
{
    switch (action) {
    case TCloseAction::caNone:
        break;
    case TCloseAction::caHide:
        Hide();
        break;
    case TCloseAction::caMinimize:
        windowWidget()->showMinimized();
        break;
    case TCloseAction::caFree:
        Release();
        break;
    }
}

void TForm::Close()
{
    // A handler that calls Close() again while the close is being decided is ignored.
    if (m_closing)
        return;
    // SetModalResult puts the questions itself, so asking here too would run the handlers twice.
    if (IsModal()) {
        SetModalResult(mrCancel);
        return;
    }
    m_closing = true;
    const QPointer<TForm> self(this);
    if (closeQuery()) {
        const TCloseAction initial = m_formStyle == TFormStyle::fsMDIChild && subWindow()
            ? TCloseAction::caMinimize : TCloseAction::caHide;
        const TCloseAction action = closeAction(initial);
        // self is null once the form has been deleted; the action and the flag reset are then
        // skipped.
        if (self)
            applyCloseAction(action);
    }
    if (self)
        m_closing = false;
}

void TForm::releaseSubWindow()
{
    QMdiSubWindow *sub = subWindow();
    if (!sub)
        return;
    if (QMdiArea *area = sub->mdiArea())
        area->removeSubWindow(sub);
    sub->hide();
    sub->deleteLater();
}

bool TForm::isGoingAway(const QWidget *widget)
{
    // The walk starts at the widget itself and crosses window borders, so a dialog parented to a
    // form that is going away counts too. A null widget gives false.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *form = qobject_cast<const TForm *>(w)) {
            if (form->m_goingAway)
                return true;
        }
    }
    return false;
}

void TForm::Release()
{
    // m_goingAway cannot serve as this guard, since ShowModal sets it before calling here.
    if (m_released)
        return;
    m_released = true;
    // Must precede the hiding below, which can move the focus and so set off the controls' exit
    // handling.
    m_goingAway = true;
    releaseSubWindow();
    hide();
    deleteLater();
}

TModalResult TForm::ShowModal()
{
    if (m_modalLoop)
        return mrNone;
    const QPointer<TForm> self(this);
    QEventLoop loop;
    // Points at a local object, so it has to be cleared before this function returns normally.
    // IsModal() is true from here on.
    m_modalLoop = &loop;
    m_modalResult = mrNone;
    m_modalAction = TCloseAction::caHide;
    m_modalEnded = false;
    // A modal window is a dialog to the window system and to screen readers.
    if (isWindow() && (windowFlags() & Qt::WindowType_Mask) != Qt::Dialog)
        setWindowFlag(Qt::Dialog);
    // Qt ignores a modality change on a visible window, so this comes before show().
    setWindowModality(Qt::ApplicationModal);
    placeWindow();
    show();
    raise();
    activateWindow();
    if (!m_modalEnded && m_modalResult != mrNone)
        SetModalResult(m_modalResult);   // set while showing: end at once
    // A quit() issued before exec() has no lasting effect. If OnShow already ended the dialog,
    // starting the loop would leave it waiting.
    if (!m_modalEnded)
        loop.exec(QEventLoop::DialogExec);
    if (!self)
        return mrCancel;   // freed while the loop ran
    m_modalLoop = nullptr;
    if (m_modalAction == TCloseAction::caFree)
        m_goingAway = true;
    hide();
    setWindowModality(Qt::NonModal);
    const TModalResult result = m_modalResult;
    if (m_modalAction == TCloseAction::caFree)
        Release();   // deferred: an opener that frees the form now wins
    return result;
}

void TForm::SetModalResult(TModalResult result)
{
    m_modalResult = result;
    // Outside a modal loop the value is just stored. The same holds while m_closing is set, so a
    // result assigned in OnClose replaces the one ShowModal returns.
    if (!m_modalLoop || m_modalEnded || result == mrNone || m_closing)
        return;
    m_closing = true;
    const QPointer<TForm> self(this);
    TCloseAction action = TCloseAction::caNone;
    if (closeQuery())
        action = closeAction(TCloseAction::caHide);
    if (!self)
        return;
    m_closing = false;
    // A refused close resets the result to mrNone and the loop goes on. For example, Close()
    // stores mrCancel (2), OnCloseQuery refuses, and ModalResult() is 0 again.
    if (action == TCloseAction::caNone) {
        m_modalResult = mrNone;
        return;
    }
    // Kept for ShowModal, which hides the form in any case and releases it only for caFree;
    // caMinimize therefore ends as a plain hide.
    m_modalAction = action;
    endModal();
}

void TForm::endModal()
{
    m_modalEnded = true;
    if (m_modalLoop)
        m_modalLoop->quit();
}

void TForm::Resize()
{
    if (OnResize)
        Application->Guard([this] { OnResize(this); });
}

void TForm::DoCreate()
{
    if (OnCreate)
        OnCreate(this);
}

void TForm::PostKeyDown(int vk, Qt::KeyboardModifiers shift)
{
    QWidget *target = ActiveControl();
    PostKeyDown(target ? target : this, vk, shift);
}

void TForm::PostKeyDown(QWidget *target, int vk, Qt::KeyboardModifiers shift)
{
    if (!target)
        return;
    // The event queue takes ownership of the event. It is a press without text and without a
    // matching release.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, vkToQtKey(vk), shift));
}

void TForm::closeEvent(QCloseEvent *event)
{
    // The form decides what a close does (hide, minimise, free); Qt must
    // not hide or delete it on its own.
    event->ignore();
    Close();
}

void TForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and do
    // not count as a new show.
    if (event->spontaneous() || m_shown)
        return;
    // Set before the handler runs, so that a Hide() called from OnShow is paired with OnHide.
    m_shown = true;
    if (OnShow)
        Application->Guard([this] { OnShow(this); });
}

void TForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_shown)
        return;
    if (!subWindow()) {
        markHidden();
        return;
    }
    // An MDI frame hides its child on the way to minimising it (and may
    // hide the sub-window itself for a moment): decide once that settled.
    QTimer::singleShot(0, this, [this] {
        QMdiSubWindow *sub = subWindow();
        // A frame that is visible and minimised means the child was only tucked away. A child that
        // is visible again, or already marked hidden, needs nothing either.
        if (m_shown && !isVisible() && !(sub && sub->isVisible() && sub->isMinimized()))
            markHidden();
    });
}

void TForm::markHidden()
{
    // Cleared first, so that a hide from within OnHide does not run the handler again.
    m_shown = false;
    if (OnHide)
        Application->Guard([this] { OnHide(this); });
}

void TForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Resize();
}

void TForm::Restore()
{
    QWidget *w = windowWidget();
    // A maximised window that was minimised comes back maximised; a second Restore() then makes it
    // normal.
    if (w->isMinimized()) {
        if (m_maximizedBeforeMinimize)
            w->showMaximized();
        else
            w->showNormal();
    } else if (w->isMaximized()) {
        w->showNormal();
    } else {
        w->show();
    }
    BringToFront();
}

// Remembers whether a window was maximised when it got minimised, for
// Restore (the window system's minimise buttons included).
static bool minimisedFromMaximised(QEvent *event, bool previous)
{
    auto change = static_cast<QWindowStateChangeEvent *>(event);
    // oldState() is the state being left: maximised to minimised gives true, normal to minimised
    // gives false. If the window was minimised already, the earlier answer is kept.
    if (!(change->oldState() & Qt::WindowMinimized))
        return change->oldState() & Qt::WindowMaximized;
    return previous;
}

void TForm::changeEvent(QEvent *event)
{
    // An MDI child is left to eventFilter, so its own state changes cannot overwrite what the
    // frame's recorded.
    if (event->type() == QEvent::WindowStateChange && !subWindow() && isMinimized())
        m_maximizedBeforeMinimize = minimisedFromMaximised(event, m_maximizedBeforeMinimize);
    QWidget::changeEvent(event);
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::WindowStateChange)
        return QWidget::eventFilter(watched, event);
    QMdiSubWindow *sub = subWindow();
    if (sub && watched == sub && sub->isMinimized())
        m_maximizedBeforeMinimize = minimisedFromMaximised(event, m_maximizedBeforeMinimize);
    return QWidget::eventFilter(watched, event);
}

TForm *FindWindowByHandle(quintptr handle)
{
    return WindowRegistry::find(handle);
}

bool IsIconic(quintptr handle)
{
    TForm *form = FindWindowByHandle(handle);
    return form && form->windowWidget()->isMinimized();
}

bool ShowWindow(quintptr handle, int command)
{
    TForm *form = FindWindowByHandle(handle);
    if (!form)
        return false;
    QWidget *w = form->windowWidget();
    switch (command) {
    case SW_HIDE:
        // Goes through the form rather than w->hide(), so that OnHide runs at once for an MDI
        // child too.
        form->Hide();
        break;
    case SW_SHOWNORMAL:
        w->showNormal();
        form->BringToFront();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        w->showMinimized();
        break;
    case SW_MAXIMIZE:
        w->showMaximized();
        form->BringToFront();
        break;
    case SW_RESTORE:
        form->Restore();
        break;
    // SW_SHOW (5) and commands without a case of their own end up here.
    default:
        form->Show();
        break;
    }
    return true;
}

QMdiSubWindow *TForm::subWindow() const
{
    return qobject_cast<QMdiSubWindow *>(m_subWindowObject.data());
}

QMdiSubWindow *TForm::MdiSubWindow() const
{
    return subWindow();
}
