#pragma once

#include "platform/ui/mdihost.h"

#include <QMdiArea>
#include <QMdiSubWindow>

// The host frame as far as MDI windows need one: an MDI area that takes
// them as sub-windows, which the forms themselves free.
class TestFrame final : public MdiHost
{
public:
    QMdiSubWindow *addMdiChild(TForm *form) override
    {
        QMdiSubWindow *sub = area.addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        return sub;
    }

    QMdiArea area;
};
