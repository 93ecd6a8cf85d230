/*
 * Paints a grid's column captions over the view's Header style and fits a column to its contents
 * on a left double-click. Both overrides hand over to QHeaderView when a case is not theirs. The
 * style is read from the view at each paint, so a changed style needs only a repaint to show.
 */
#include "platform/ui/grid/gridheaderview.h"

#include "platform/ui/grid/tcxgridbandedtableview.h"
#include "platform/ui/grid/tcxgridbandedtableviewstyles.h"
#include "platform/ui/grid/tcxstyle.h"

#include <QMouseEvent>
#include <QPainter>

namespace GridInternal {

GridHeaderView::GridHeaderView(TcxGridBandedTableView *view)
    : QHeaderView(Qt::Horizontal, view)
    , m_view(view)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setStretchLastSection(true);
}

void GridHeaderView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int logical = logicalIndexAt(event->position().toPoint());
    // logicalIndexAt gives -1 for a point beyond the last section; there is no column to fit then.
    if (logical < 0 || event->button() != Qt::LeftButton) {
        QHeaderView::mouseDoubleClickEvent(event);
        return;
    }
    m_view->resizeColumnToContents(logical);
    event->accept();
}

void GridHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    const TcxStyle *style = m_view->Styles()->Header();
    // Only a bitmap or a valid colour starts the custom painting; a style with just a font or a
    // text colour leaves the section to Qt.
    if (!style || (style->Bitmap().isNull() && !style->Color().isValid())) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    painter->save();
    if (!style->Bitmap().isNull())
        painter->fillRect(rect, QBrush(style->Bitmap()));
    else
        painter->fillRect(rect, style->Color());
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (style->HasFont())
        painter->setFont(style->Font());
    painter->setPen(style->TextColor().isValid() ? style->TextColor() : palette().color(QPalette::ButtonText));
    const QVariant alignment = model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole);
    const Qt::Alignment align = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::AlignCenter;
    painter->drawText(rect.adjusted(3, 0, -3, 0), int(align),
                      model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString());
    painter->restore();
}

} // namespace GridInternal
