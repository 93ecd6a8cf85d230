/*
 * Translates key codes both ways: letters and digits pass unchanged, function keys go by offset,
 * and the rest through one table searched from the top.
 */
#include "vk.h"

#include <array>
#include <utility>

namespace {

// Order matters to vkToQtKey, which takes the first match: VK_TAB gives Key_Tab, not Key_Backtab,
// and VK_RETURN gives Key_Return, not Key_Enter.
constexpr std::array<std::pair<int, int>, 20> namedKeys{{
    {Qt::Key_Backspace, VK_BACK},   {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},    {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},  {Qt::Key_Alt, VK_MENU},      {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},      {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},          {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},            {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},    {Qt::Key_Delete, VK_DELETE},
}};

} // namespace

int qtKeyToVk(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;   // Qt uses the ASCII codes of upper-case letters and digits, as VK does
    // Key_F5 lies four past Key_F1 and so gives 112 + 4 = 116.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VK_F1 + (qtKey - Qt::Key_F1);
    for (const auto &[qt, vk] : namedKeys) {
        if (qt == qtKey)
            return vk;
    }
    return 0;
}

int vkToQtKey(int vk)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return vk;
    // Covers 112 to 135, the same 24 keys as qtKeyToVk, beyond VK_F12.
    if (vk >= VK_F1 && vk < VK_F1 + 24)
        return Qt::Key_F1 + (vk - VK_F1);
    for (const auto &[qt, code] : namedKeys) {
        if (code == vk)
            return qt;
    }
    return Qt::Key_unknown;
}
