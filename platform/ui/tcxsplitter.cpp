/*
 * Stops the user from dragging a pane down to nothing.
 */
#include "tcxsplitter.h"

TcxSplitter::TcxSplitter(QWidget *parent)
    : QSplitter(parent)
{
    setChildrenCollapsible(false);
}

TcxSplitter::~TcxSplitter() = default;
