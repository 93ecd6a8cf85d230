#include "hqcopy.h"
#include "mainwindowfactory.h"

#include "framework/uMBase.h"
#include "host/core/hostservices.h"
#include "platform/core/exception.h"
#include "platform/core/gbk.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tscreen.h"

#include <QPointer>

namespace {

// The single-instance reference: the open main window, or empty. Set as
// soon as the window is constructed, cleared by the window's close.
QPointer<TFrmMBase> g_mainWindow;

// Clears the reference first on every way of closing the window (Exit, Esc,
// the close box, a failed DLLFormShow), then runs the window's own close.
void watchClose(TFrmMBase *window)
{
    auto windowClose = window->OnClose;
    window->OnClose = [window, windowClose](QObject *sender, TCloseAction &action) {
        if (g_mainWindow == window)
            g_mainWindow.clear();
        action = TCloseAction::caFree;
        if (windowClose)
            windowClose(sender, action);
    };
}

// Sets result to the window's handle as soon as it is known, before the
// window is shown.
void showMainWindow(quintptr &result)
{
    if (TFrmMBase *window = g_mainWindow.data()) {
        if (IsIconic(window->Handle()))
            ShowWindow(window->Handle(), SW_RESTORE);
        else
            window->Show();
        result = window->Handle();
        return;
    }
    TFrmMBase *window = createMainWindow(Application);
    watchClose(window);
    g_mainWindow = window;
    result = window->Handle();
    window->Show();
}

void leave(quintptr result)
{
    Screen->SetCursor(crDefault);
    if (result == 0 && g_mainWindow)
        g_mainWindow->Close();
}

} // namespace

extern "C" {

void GetDLLFuncList(QByteArray &list)
{
    list.clear();
    list = QByteArray("\rDLLFormShow\t") + Gbk::encode(QStringLiteral("显示DLL窗体"));
}

quintptr DLLFormShow()
{
    Screen->SetCursor(crAppStart);
    quintptr result = 0;
    try {
        try {
            showMainWindow(result);
        } catch (const Exception &error) {
            result = 0;
            ZNMsginfo(error.Message(), QString(), ZNMsgError);
        }
        leave(result);
    } catch (...) {
        // No exception crosses the library's C boundary: anything else goes
        // to the host's general error handling, after the cursor and the
        // window have been dealt with as on every way out.
        try {
            leave(result);
        } catch (...) {
        }
        Application->HandleCurrentException();
        return 0;
    }
    return result;
}

}
