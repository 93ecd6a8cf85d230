#pragma once

#include "platform_ui_export.h"

#include <Qt>

// Virtual-key codes as the family's key events carry them. Key-down events
// (TForm::OnKeyDown, control OnKeyDown) pass these numbers, not Qt::Key
// values: letters are 'A'..'Z', digits '0'..'9', and the named keys below.
// qtKeyToVk/vkToQtKey convert between the two.
constexpr int VK_BACK = 8;
constexpr int VK_TAB = 9;
constexpr int VK_RETURN = 13;
constexpr int VK_SHIFT = 16;
constexpr int VK_CONTROL = 17;
constexpr int VK_MENU = 18;
constexpr int VK_ESCAPE = 27;
constexpr int VK_SPACE = 32;
constexpr int VK_PRIOR = 33;
constexpr int VK_NEXT = 34;
constexpr int VK_END = 35;
constexpr int VK_HOME = 36;
constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_RIGHT = 39;
constexpr int VK_DOWN = 40;
constexpr int VK_INSERT = 45;
constexpr int VK_DELETE = 46;
constexpr int VK_F1 = 112;   // VK_F2..VK_F12 follow: VK_F1 + n - 1
constexpr int VK_F12 = 123;

// Qt key -> virtual key; 0 for keys without one.
PLATFORM_UI_EXPORT int qtKeyToVk(int qtKey);
// Virtual key -> Qt key; Qt::Key_unknown for codes without one.
PLATFORM_UI_EXPORT int vkToQtKey(int vk);
