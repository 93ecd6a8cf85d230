#pragma once

#include "platform_ui_export.h"
#include "tkeyevents.h"

#include <QLineEdit>
#include <functional>

class QToolButton;

// A text editor with an ellipsis button at its right end. The button, or
// Ctrl+Enter in the editor, runs OnButtonClick (button index 0) through
// Application->Guard. The button is reachable by the keyboard shortcut, not
// by Tab, and carries an accessible name.
class PLATFORM_UI_EXPORT TcxButtonEdit : public QLineEdit, public TKeyEvents
{
    Q_OBJECT

public:
    explicit TcxButtonEdit(QWidget *parent = nullptr);
    ~TcxButtonEdit() override;

    QString Text() const { return text(); }
    void SetText(const QString &text) { setText(text); }
    QToolButton *ellipsisButton() const { return m_button; }
    void ClickButton(int index = 0);

    std::function<void(QObject *sender, int buttonIndex)> OnButtonClick;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *m_button = nullptr;
};
