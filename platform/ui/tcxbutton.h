#pragma once

#include "platform_ui_export.h"
#include "tkeyevents.h"

#include <QPushButton>
#include <functional>

// A push button; OnClick runs through Application->Guard. Its accessible
// name is its caption (or its hint when the caption is empty).
class PLATFORM_UI_EXPORT TcxButton : public QPushButton, public TKeyEvents
{
    Q_OBJECT

public:
    explicit TcxButton(QWidget *parent = nullptr);
    ~TcxButton() override;

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);
    QString Hint() const { return toolTip(); }
    void SetHint(const QString &hint);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    void SetGlyph(const QIcon &glyph) { setIcon(glyph); }
    void SetPicture(const QPixmap &picture);
    int ModalResult() const { return m_modalResult; }
    // A button with a modal result sets it on its form when clicked.
    void SetModalResult(int result) { m_modalResult = result; }

    void Click();
    std::function<void(QObject *sender)> OnClick;

private:
    void updateAccessibleName();
    void onClicked();

    int m_modalResult = 0;
};
