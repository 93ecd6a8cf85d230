/*
 * Supplies the font, palettes and style sheet texts of the common look; nothing here touches a
 * widget. The palette functions copy the caller's palette and replace selected roles, so the other
 * roles keep their values and applying a function twice gives the same result as once. The sheet
 * functions return constant text, which lets a caller compare it with the sheet a widget already
 * has.
 */
#include "stylesheet.h"

#include <QFontDatabase>
#include <QStringList>

namespace StyleSheet {

QFont windowFont()
{
    // In order of preference: the first installed family wins. With only the second and third
    // installed the second is used; with none of them the system's general font stays.
    static const QStringList preferred = {QStringLiteral("WenQuanYi Micro Hei"),
                                          QStringLiteral("Noto Sans CJK SC"),
                                          QStringLiteral("WenQuanYi Zen Hei")};
    const QStringList families = QFontDatabase::families();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (const QString &family : preferred) {
        if (families.contains(family)) {
            font.setFamily(family);
            break;
        }
    }
    // Set after the choice, so that the fallback font gets 9 points too.
    font.setPointSize(9);
    return font;
}

QPalette windowPalette(const QPalette &base)
{
    QPalette palette = base;
    // setColor without a colour group writes the active, inactive and disabled groups alike.
    palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF3, 0xF7, 0xFD));
    palette.setColor(QPalette::Highlight, QColor(0x31, 0x6A, 0xC5));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    return palette;
}

// The descendant selectors reach the buttons inside the toolbar, so one sheet on the toolbar
// covers them. A button at rest already has a 1px transparent border, so the 1px border shown on
// hover or press does not shift its contents.
QString toolBar()
{
    return QStringLiteral(
        "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E3EFFF, "
        "stop:1 #99BFF3); border: 0px; border-bottom: 1px solid #6591CD; spacing: 2px; padding: 1px; }"
        "QToolBar QToolButton { background: transparent; border: 1px solid transparent; padding: 2px; }"
        "QToolBar QToolButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #FFF4CC, stop:1 #FFD58C); border: 1px solid #000080; }"
        "QToolBar QToolButton:pressed { background: #FE9E45; border: 1px solid #000080; }"
        "QToolBar QToolButton:disabled { color: #8D8D8D; }");
}

QColor headerColor()
{
    return QColor(0xD3, 0xDB, 0xE9);
}

QPalette headerPalette(const QPalette &base)
{
    QPalette palette = base;
    palette.setColor(QPalette::Button, headerColor());
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Mid, QColor(0x9E, 0xB6, 0xCE));
    return palette;
}

QPalette itemViewPalette(const QPalette &base)
{
    QPalette palette = base;
    // These four colours equal those in windowPalette; change both together to keep views and
    // window alike.
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF3, 0xF7, 0xFD));
    palette.setColor(QPalette::Highlight, QColor(0x31, 0x6A, 0xC5));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// The state rules refine the first rule: the selected tab swaps its 1px top border for a 3px one.
QString tabWidget()
{
    // The current tab stands out: white and raised, with a warm top edge
    // and bold text; the others lie lower, shaded, in grey text.
    return QStringLiteral("QTabBar::tab { padding: 4px 14px; margin-right: 2px; border: 1px solid #9EB6CE;"
                          " border-bottom: none; border-top-left-radius: 3px; border-top-right-radius: 3px; }"
                          "QTabBar::tab:selected { background: #FFFFFF; color: #000000; font-weight: bold;"
                          " border-top: 3px solid #F2A93B; }"
                          "QTabBar::tab:!selected { background: #C9D8EC; color: #4A5A70; margin-top: 3px; }"
                          "QTabBar::tab:!selected:hover { background: #FFF1C9; }");
}

} // namespace StyleSheet
