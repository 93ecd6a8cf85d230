#pragma once

#include "platform_ui_export.h"

class QMdiSubWindow;
class TForm;

// The frame that holds MDI child windows. The host application implements it
// (on a QMdiArea) and installs it with Application->SetMdiHost(). A form
// with FormStyle fsMDIChild is handed to addMdiChild when it is first shown;
// the form shows, restores, minimises and frees the returned sub-window
// itself.
class PLATFORM_UI_EXPORT MdiHost
{
public:
    virtual ~MdiHost();

    // Wraps the form in a new sub-window of the frame (not shown yet). The
    // sub-window must not have Qt::WA_DeleteOnClose: the form decides.
    virtual QMdiSubWindow *addMdiChild(TForm *form) = 0;
};
