#pragma once

#include <QHeaderView>

class TcxGridBandedTableView;

namespace GridInternal {

// The column header of a view: draws the view's Header style (colour or
// tiled bitmap) under the captions when one is set. The last visible column
// takes the width the others leave; a double-click on a caption fits its
// column to the captions and values shown.
class GridHeaderView final : public QHeaderView
{
    Q_OBJECT

public:
    explicit GridHeaderView(TcxGridBandedTableView *view);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TcxGridBandedTableView *m_view;
};

} // namespace GridInternal
