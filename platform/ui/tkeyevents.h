#pragma once

#include "platform_ui_export.h"

#include <QChar>
#include <Qt>
#include <functional>

class QObject;

// The key events of a family control (its own OnKeyDown/OnKeyPress, as
// opposed to the form's key preview). The application's key dispatcher runs
// them for the focused control, after the form's OnKeyDown and before the
// form's OnKeyPress, the order in which the family delivers them. Key-down
// carries a virtual-key code (vk.h); clearing it (0), or the character
// (QChar()), swallows the key.
class PLATFORM_UI_EXPORT TKeyEvents
{
public:
    virtual ~TKeyEvents();

    std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(QObject *sender, QChar &key)> OnKeyPress;
};
