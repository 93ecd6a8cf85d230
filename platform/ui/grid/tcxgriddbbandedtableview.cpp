/*
 * Hands construction to the banded table view and adds no behaviour.
 */
#include "platform/ui/grid/tcxgriddbbandedtableview.h"

TcxGridDBBandedTableView::TcxGridDBBandedTableView(QWidget *parent)
    : TcxGridBandedTableView(parent)
{
}

TcxGridDBBandedTableView::~TcxGridDBBandedTableView() = default;
