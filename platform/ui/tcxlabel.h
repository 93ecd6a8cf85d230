#pragma once

#include "platform_ui_export.h"

#include <QLabel>
#include <QPointer>

// A label. A label that names an editor is the editor's buddy: set it with
// SetFocusControl (or QLabel::setBuddy, e.g. from a .ui file); the editor
// then carries the label's text (without '&' marks) as its accessible name,
// and Alt+mnemonic focuses it.
class PLATFORM_UI_EXPORT TcxLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TcxLabel(QWidget *parent = nullptr);
    ~TcxLabel() override;

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);
    QWidget *FocusControl() const { return buddy(); }
    void SetFocusControl(QWidget *control);
    // The caption as an accessible name ('&' marks removed).
    QString accessibleCaption() const;
    // Gives the buddy the label's name now (also done on polish and when
    // caption or buddy change).
    void syncBuddyName();

protected:
    bool event(QEvent *event) override;

private:
    QPointer<QWidget> m_named;
};
