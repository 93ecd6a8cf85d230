// StyleLib: the family's style library. Its export "SetControlStyle" gives a
// window and its controls the common look and returns how many it styled.

#include "stylesheet.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QWidget>

namespace {

// Assigning an equal sheet again would still re-polish the widget.
void setSheet(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// Styles one widget; false for widgets the style leaves to their parent.
bool styleWidget(QWidget *widget)
{
    if (auto toolBar = qobject_cast<QToolBar *>(widget)) {
        setSheet(toolBar, StyleSheet::toolBar());
    } else if (auto header = qobject_cast<QHeaderView *>(widget)) {
        header->setPalette(StyleSheet::headerPalette(header->palette()));
    } else if (auto view = qobject_cast<QAbstractItemView *>(widget)) {
        view->setPalette(StyleSheet::itemViewPalette(view->palette()));
    } else if (auto tabs = qobject_cast<QTabWidget *>(widget)) {
        // On the tab bar alone: a sheet on the tab widget would put every
        // control of its pages under the style sheet engine, which costs
        // each grid cell a rule lookup whenever it is painted.
        if (auto bar = tabs->findChild<QTabBar *>(QString(), Qt::FindDirectChildrenOnly))
            setSheet(bar, StyleSheet::tabWidget());
    } else {
        return false;
    }
    return true;
}

int styleWindow(QWidget *window)
{
    window->setFont(StyleSheet::windowFont());
    window->setPalette(StyleSheet::windowPalette(window->palette()));
    int count = 1;
    const QList<QWidget *> children = window->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (styleWidget(child))
            ++count;
    }
    return count;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int SetControlStyle(QObject *control)
{
    // No exception may leave a library export.
    try {
        auto window = qobject_cast<QWidget *>(control);
        return window ? styleWindow(window) : 0;
    } catch (...) {
        return 0;
    }
}
