#pragma once

#include "platform_ui_export.h"

#include <QObject>

class QWidget;
class TForm;

// The family's cursor numbers.
constexpr int crDefault = 0;
constexpr int crNone = -1;
constexpr int crArrow = -2;
constexpr int crCross = -3;
constexpr int crIBeam = -4;
constexpr int crHourGlass = -11;
constexpr int crNo = -18;
constexpr int crAppStart = -19;
constexpr int crHandPoint = -21;

// The screen: the application-wide cursor and the active window/control.
// A cursor other than crDefault is an application override cursor; setting
// crDefault removes it. Created with the application object (`Screen`).
class PLATFORM_UI_EXPORT TScreen : public QObject
{
    Q_OBJECT

public:
    explicit TScreen(QObject *parent = nullptr);
    ~TScreen() override;

    int Cursor() const { return m_cursor; }
    void SetCursor(int cursor);

    QWidget *ActiveControl() const;
    TForm *ActiveForm() const;

private:
    int m_cursor = crDefault;
};

PLATFORM_UI_EXPORT extern TScreen *Screen;
