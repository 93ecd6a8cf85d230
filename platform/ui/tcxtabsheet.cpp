/*
 * Ties a page to its tab by looking up the enclosing tab widget on each call, so no pointer goes
 * stale when the page is moved. Caption and visibility are the tab's own while there is one.
 */
#include "tcxtabsheet.h"

#include <QStackedWidget>
#include <QTabWidget>

TcxTabSheet::TcxTabSheet(QWidget *parent)
    : QWidget(parent)
{
}

TcxTabSheet::~TcxTabSheet() = default;

QTabWidget *TcxTabSheet::pageControl() const
{
    // A page stands in the tab widget's stack.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        // The nearest tab widget decides, and it counts only if this sheet is itself one of its
        // pages.
        if (auto tabs = qobject_cast<QTabWidget *>(w))
            return tabs->indexOf(const_cast<TcxTabSheet *>(this)) >= 0 ? tabs : nullptr;
        if (!qobject_cast<QStackedWidget *>(w))
            break;
    }
    return nullptr;
}

int TcxTabSheet::PageIndex() const
{
    QTabWidget *tabs = pageControl();
    return tabs ? tabs->indexOf(const_cast<TcxTabSheet *>(this)) : -1;
}

QString TcxTabSheet::Caption() const
{
    QTabWidget *tabs = pageControl();
    // Off a page control, the caption last set here is returned.
    return tabs ? tabs->tabText(PageIndex()) : m_caption;
}

void TcxTabSheet::SetCaption(const QString &caption)
{
    m_caption = caption;
    if (QTabWidget *tabs = pageControl())
        tabs->setTabText(PageIndex(), caption);
    setAccessibleName(caption);
}

bool TcxTabSheet::TabVisible() const
{
    QTabWidget *tabs = pageControl();
    return tabs ? tabs->isTabVisible(PageIndex()) : true;
}

void TcxTabSheet::SetTabVisible(bool visible)
{
    // Without a tab there is nothing to hide, and the call is not remembered.
    if (QTabWidget *tabs = pageControl())
        tabs->setTabVisible(PageIndex(), visible);
}
