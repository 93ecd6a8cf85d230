/*
 * Holds the look-and-feel kind and the native-style switch, notifies the owner when either really
 * changes, and derives a palette for a kind. The palette function is static and reads neither
 * setting, so its caller passes the kind and decides what native style means.
 */
#include "platform/ui/grid/tcxlookandfeel.h"

TcxLookAndFeel::TcxLookAndFeel(std::function<void()> changed)
    : m_changed(std::move(changed))
{
}

void TcxLookAndFeel::SetKind(TcxLookAndFeelKind kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    if (m_changed)
        m_changed();
}

void TcxLookAndFeel::SetNativeStyle(bool native)
{
    if (m_nativeStyle == native)
        return;
    m_nativeStyle = native;
    if (m_changed)
        m_changed();
}

QPalette TcxLookAndFeel::palette(TcxLookAndFeelKind kind, const QPalette &base)
{
    // Roles not set below keep the colours of base. setColor without a colour group changes the
    // active, inactive and disabled groups alike.
    QPalette p = base;
    switch (kind) {
    case TcxLookAndFeelKind::lfOffice11:
        // The blue Office 2003 scheme: light blue chrome, amber focus.
        p.setColor(QPalette::Window, QColor(0xE3, 0xEF, 0xFF));
        p.setColor(QPalette::Button, QColor(0xC4, 0xDA, 0xFA));
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::AlternateBase, QColor(0xF1, 0xF6, 0xFD));
        p.setColor(QPalette::Highlight, QColor(0x31, 0x6A, 0xC5));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::Mid, QColor(0x7F, 0x9D, 0xB9));
        break;
    case TcxLookAndFeelKind::lfFlat:
    case TcxLookAndFeelKind::lfUltraFlat:
        p.setColor(QPalette::Button, QColor(0xEC, 0xE9, 0xD8));
        p.setColor(QPalette::Mid, QColor(0xAC, 0xA8, 0x99));
        break;
    case TcxLookAndFeelKind::lfStandard:
        // The standard kind returns the base palette unchanged.
        break;
    }
    return p;
}
