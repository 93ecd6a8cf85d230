#pragma once

#include "platform_ui_export.h"

#include <QPalette>

#include <functional>

// The grid toolkit's look-and-feel kinds, in the toolkit's order (lfOffice11
// is number 3).
enum class TcxLookAndFeelKind { lfFlat, lfStandard, lfUltraFlat, lfOffice11 };

// Look-and-feel of a grid (or any control that takes one): the kind and
// whether the native style is used. Changing either calls the owner back so
// that it can restyle itself.
class PLATFORM_UI_EXPORT TcxLookAndFeel final
{
public:
    explicit TcxLookAndFeel(std::function<void()> changed = {});

    TcxLookAndFeelKind Kind() const { return m_kind; }
    void SetKind(TcxLookAndFeelKind kind);
    bool NativeStyle() const { return m_nativeStyle; }
    void SetNativeStyle(bool native);

    // The flat palette of a kind, derived from a base palette.
    static QPalette palette(TcxLookAndFeelKind kind, const QPalette &base);

private:
    std::function<void()> m_changed;
    TcxLookAndFeelKind m_kind = TcxLookAndFeelKind::lfStandard;
    bool m_nativeStyle = false;
};
