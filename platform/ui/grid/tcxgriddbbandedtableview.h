#pragma once

#include "platform_ui_export.h"
#include "platform/ui/grid/tcxgridbandedtableview.h"

// The data-bound banded table view that the windows use; all behaviour is
// the banded view's. Its own class exists so that "exactly this class" tests
// can tell it from other views.
class PLATFORM_UI_EXPORT TcxGridDBBandedTableView : public TcxGridBandedTableView
{
    Q_OBJECT

public:
    explicit TcxGridDBBandedTableView(QWidget *parent = nullptr);
    ~TcxGridDBBandedTableView() override;
};
