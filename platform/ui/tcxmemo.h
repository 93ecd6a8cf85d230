#pragma once

#include "platform_ui_export.h"
#include "tkeyevents.h"

#include <QWidget>

class TcxCustomInnerMemo;

// A multi-line editor. The memo is a frame around its inner editor
// (InnerControl(), a TcxCustomInnerMemo), which takes the focus; the
// memo's accessible name is handed on to it.
class PLATFORM_UI_EXPORT TcxMemo : public QWidget, public TKeyEvents
{
    Q_OBJECT

public:
    explicit TcxMemo(QWidget *parent = nullptr);
    ~TcxMemo() override;

    QString Text() const;
    void SetText(const QString &text);
    QStringList Lines() const;
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    TcxCustomInnerMemo *InnerControl() const { return m_inner; }

protected:
    bool event(QEvent *event) override;

private:
    TcxCustomInnerMemo *m_inner = nullptr;
};
