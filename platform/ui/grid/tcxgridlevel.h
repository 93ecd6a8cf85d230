/*
 * Ties one view to a grid and announces when SetGridView replaces it.
 */
#pragma once

#include "platform_ui_export.h"

#include <QObject>
#include <QPointer>

class TcxGrid;
class TcxGridBandedTableView;

// A level of a grid: the view it shows. Owned by its grid.
class PLATFORM_UI_EXPORT TcxGridLevel : public QObject
{
    Q_OBJECT

public:
    explicit TcxGridLevel(TcxGrid *grid, const QString &name = {});
    ~TcxGridLevel() override;

    TcxGrid *Grid() const { return m_grid; }
    TcxGridBandedTableView *GridView() const { return m_view; }
    void SetGridView(TcxGridBandedTableView *view);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption) { m_caption = caption; }

Q_SIGNALS:
    void gridViewChanged();

private:
    TcxGrid *m_grid;
    // The level does not delete the view; if the view is destroyed elsewhere, this turns null by
    // itself and gridViewChanged is not emitted.
    QPointer<TcxGridBandedTableView> m_view;
    QString m_caption;
};
