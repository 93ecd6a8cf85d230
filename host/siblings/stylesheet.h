#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

// The family's common look: Office 2003 blue toolbars and grid headers on a
// button-face window, a CJK font at 9 points.
namespace StyleSheet {

QFont windowFont();
QPalette windowPalette(const QPalette &base);
QString toolBar();
QString tabWidget();
// Grids keep their own painting (skins, styles of the grid toolkit): their
// look is set through the palette only.
QPalette headerPalette(const QPalette &base);
QPalette itemViewPalette(const QPalette &base);
QColor headerColor();

} // namespace StyleSheet
