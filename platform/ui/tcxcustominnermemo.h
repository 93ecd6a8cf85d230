#pragma once

#include "platform_ui_export.h"

#include <QPlainTextEdit>

// The inner editor of a memo: the control that has the focus while a memo
// is edited (so code that looks at the active control sees this class).
class PLATFORM_UI_EXPORT TcxCustomInnerMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TcxCustomInnerMemo(QWidget *parent = nullptr);
    ~TcxCustomInnerMemo() override;

Q_SIGNALS:
    void focusLeft();

protected:
    void focusOutEvent(QFocusEvent *event) override;
};
