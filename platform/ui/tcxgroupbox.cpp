/*
 * Passes the parent to QGroupBox and adds no further behaviour.
 */
#include "tcxgroupbox.h"

TcxGroupBox::TcxGroupBox(QWidget *parent)
    : QGroupBox(parent)
{
}

TcxGroupBox::~TcxGroupBox() = default;
