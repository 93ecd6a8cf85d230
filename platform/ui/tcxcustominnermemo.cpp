#include "tcxcustominnermemo.h"

TcxCustomInnerMemo::TcxCustomInnerMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // Tab moves the focus on, as in any other editor of a window.
    setTabChangesFocus(true);
}

TcxCustomInnerMemo::~TcxCustomInnerMemo() = default;

void TcxCustomInnerMemo::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    Q_EMIT focusLeft();
}
