#pragma once

#include "platform_ui_export.h"

#include <QChar>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QEventLoop;
class QMdiSubWindow;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter, poOwnerFormCenter };
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// Modal results (an integer in the family, so these are plain constants).
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// The window base. A form is a top-level QWidget (or the widget of an MDI
// sub-window when FormStyle is fsMDIChild).
//
// Owner: a QWidget owner makes the form a child window of it (freed with
// it); nullptr or the application object makes it a window owned by
// Application.
//
// Components: the form's QObject descendants in creation order. Qt keeps
// every children() list in insertion order, so a depth-first, pre-order walk
// of children() yields each object after its parent and siblings in the
// order they were created (the order uic creates a layout's objects in).
// Qt's internal helpers (objects named "qt_...") are left out, not what
// stands on them (the pages of a tab widget's stack are components).
//
// Key preview: with KeyPreview on, every key press in the window goes first
// to OnKeyDown (virtual key, see vk.h), then the focused control's own
// TKeyEvents::OnKeyDown, then — for keys that carry a character — OnKeyPress
// and the control's OnKeyPress; then the control receives the key. Clearing
// the key (0) or the character (QChar()) swallows it: the control never
// receives that key press. A changed character is delivered instead of the
// typed one.
//
// Close(): OnCloseQuery, then OnClose with the default action (caHide; an
// MDI child caMinimize), then the action. A modal form instead ends its
// modal loop with mrCancel; its close action runs when the loop ends, and
// caFree then frees it later (deleteLater) — an opener that deletes the form
// right after ShowModal returns is safe: the pending free is dropped.
class PLATFORM_UI_EXPORT TForm : public QWidget
{
    Q_OBJECT

public:
    explicit TForm(QObject *owner = nullptr);
    ~TForm() override;

    QObject *Owner() const { return m_owner; }

    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &caption);

    QList<QObject *> Components() const;
    int ComponentCount() const { return int(Components().size()); }
    QObject *Component(int index) const;
    // Case-insensitive, as component names are in the family.
    QObject *FindComponent(const QString &name) const;

    bool KeyPreview() const { return m_keyPreview; }
    void SetKeyPreview(bool on) { m_keyPreview = on; }

    // The focused control inside this form, nullptr when none.
    QWidget *ActiveControl() const;
    void SetActiveControl(QWidget *control);

    TFormStyle FormStyle() const { return m_formStyle; }
    void SetFormStyle(TFormStyle style);
    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition position) { m_position = position; }
    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle style);
    void SetClientSize(int width, int height) { resize(width, height); }

    // Shows the form and brings it to the front (an MDI child: in the host's
    // frame, activated).
    void Show();
    void Hide();
    void BringToFront();
    // Un-minimises the window to the state it had before (maximised stays
    // maximised), or makes a maximised one normal; then brings it to front.
    void Restore();
    void Close();
    // Frees the form once control returns to the event loop.
    void Release();
    // From its release on (or the end of a modal loop that frees it) the
    // form is going away: its controls drop what they hold instead of
    // committing it, and no exit or entry check runs for it, so that no
    // check opens a box for a window that is being freed.
    bool IsGoingAway() const { return m_goingAway; }
    // Whether the form that holds the widget is going away.
    static bool isGoingAway(const QWidget *widget);

    TModalResult ShowModal();
    TModalResult ModalResult() const { return m_modalResult; }
    // Inside ShowModal: a result other than mrNone ends the modal loop
    // (after OnCloseQuery/OnClose; caNone keeps it running).
    void SetModalResult(TModalResult result);
    bool IsModal() const { return m_modalLoop != nullptr; }

    // A window handle unique per form for the life of the process; the
    // host finds the form by it (FindWindowByHandle, ShowWindow).
    quintptr Handle() const { return m_handle; }
    QMdiSubWindow *MdiSubWindow() const;
    // The widget that is the visible window: the sub-window or the form.
    QWidget *windowWidget() const;

    // Raises the resize notification (OnResize).
    void Resize();
    // Runs OnCreate (the creation handler); errors pass on to the caller.
    void DoCreate();

    // Posts a key-down of the virtual key to the focused control (to the
    // given control), processed after the current event: VK_TAB then moves
    // the focus as Tab does.
    void PostKeyDown(int vk, Qt::KeyboardModifiers shift = Qt::NoModifier);
    static void PostKeyDown(QWidget *target, int vk, Qt::KeyboardModifiers shift = Qt::NoModifier);

    // Single-slot events.
    std::function<void(QObject *sender)> OnCreate;
    std::function<void(QObject *sender)> OnShow;
    std::function<void(QObject *sender)> OnHide;
    std::function<void(QObject *sender)> OnResize;
    std::function<void(QObject *sender)> OnDestroy;
    std::function<void(QObject *sender, bool &canClose)> OnCloseQuery;
    std::function<void(QObject *sender, TCloseAction &action)> OnClose;
    std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(QObject *sender, QChar &key)> OnKeyPress;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void markHidden();
    bool closeQuery();
    TCloseAction closeAction(TCloseAction initial);
    void applyCloseAction(TCloseAction action);
    void endModal();
    void releaseSubWindow();
    void ensureMdiChild();
    void placeWindow();

    QPointer<QObject> m_owner;
    quintptr m_handle = 0;
    bool m_keyPreview = false;
    TFormStyle m_formStyle = TFormStyle::fsNormal;
    TPosition m_position = TPosition::poDesigned;
    TFormBorderStyle m_borderStyle = TFormBorderStyle::bsSizeable;
    TWindowState m_designedState = TWindowState::wsNormal;
    // Held as a plain object: while the sub-window is being destroyed (and
    // destroys this form, its child) it is no QMdiSubWindow any more, and
    // subWindow() answers null instead of casting a half-destroyed object.
    QPointer<QObject> m_subWindowObject;
    QMdiSubWindow *subWindow() const;
    QEventLoop *m_modalLoop = nullptr;
    TModalResult m_modalResult = mrNone;
    TCloseAction m_modalAction = TCloseAction::caHide;
    bool m_modalEnded = false;
    bool m_closing = false;
    bool m_released = false;
    bool m_goingAway = false;
    bool m_maximizedBeforeMinimize = false;
    bool m_placed = false;
    // Visible as the family sees it: from the first show until a real hide.
    // An MDI frame hides and shows its child while minimising and
    // restoring it; that is no change of visibility.
    bool m_shown = false;
};

// The form with that handle, nullptr when none (or already freed).
PLATFORM_UI_EXPORT TForm *FindWindowByHandle(quintptr handle);
// The family's ShowWindow on a form handle (SW_RESTORE restores a minimised
// window, an MDI child too, to its state before minimising). False when no
// form has the handle.
PLATFORM_UI_EXPORT bool ShowWindow(quintptr handle, int command);
PLATFORM_UI_EXPORT bool IsIconic(quintptr handle);
