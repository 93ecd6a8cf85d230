/*
 * Switches the view a level shows; the pointer is stored first, so gridViewChanged listeners and
 * the grid's levelViewChanged both find the new view.
 */
#include "platform/ui/grid/tcxgridlevel.h"

#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgridbandedtableview.h"

TcxGridLevel::TcxGridLevel(TcxGrid *grid, const QString &name)
    : QObject(grid)
    , m_grid(grid)
{
    setObjectName(name);
}

TcxGridLevel::~TcxGridLevel() = default;

void TcxGridLevel::SetGridView(TcxGridBandedTableView *view)
{
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT gridViewChanged();
    if (m_grid)
        m_grid->levelViewChanged(this);
}
