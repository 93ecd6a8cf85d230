#pragma once

#include <QHeaderView>

class TcxGridBandedTableView;

namespace GridInternal {

// The column header of a view: draws the view's Header style (colour or
// tiled bitmap) under the captions when one is set.
class GridHeaderView final : public QHeaderView
{
    Q_OBJECT

public:
    explicit GridHeaderView(TcxGridBandedTableView *view);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    TcxGridBandedTableView *m_view;
};

} // namespace GridInternal
