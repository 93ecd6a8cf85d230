#pragma once

#include "platform/data/tdataset.h"
#include "platform/data/tdatasource.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMetaObject>
#include <QPointer>

class TDataSet;
class TDataSource;
class TField;
class TcxGridBandedTableView;
class TcxGridDBBandedColumn;

namespace GridInternal {

// The item model of a view: one row per data-set row, one column per view
// column. Values are read on demand through TDataSet::valueAt, so nothing is
// loaded per row. Edits go through the fields (SetText for text editors, so
// OnSetText checks run); errors go to the application's error handler.
class GridDataModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit GridDataModel(TcxGridBandedTableView *view);
    ~GridDataModel() override;

    void setDataSource(TDataSource *source);
    TDataSet *dataSet() const { return m_dataSet; }
    // The columns changed (added, field names, kinds, options).
    void columnsChanged();
    void refreshFlags();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    TField *fieldOf(int column) const;
    QVariant rawValue(int row, int column) const;
    bool canEdit(int column) const;
    // Whether the last setData took the value (false: refused or failed).
    bool lastWriteOk() const { return m_lastWriteOk; }
    // Raised while rows are inserted, removed or reset: the view then moves
    // its focus by itself, which must not move the data set's cursor (the
    // data set is the one changing the rows).
    void setShapeGuard(int *counter) { m_shapeGuard = counter; }

Q_SIGNALS:
    void currentRowChanged(int row);
    void rowsReset();

private:
    void attach(TDataSet *dataSet);
    void detach();
    void reset();
    void onRowInserted(int row);
    void onRowRemoved(int row);
    void onRowChanged(int row);
    void onFieldChanged(TField *field);
    int dataSetRow(int row) const;
    bool writeValue(TField *field, TcxGridDBBandedColumn *column, const QVariant &value, int role);

    TcxGridBandedTableView *m_view;
    QPointer<TDataSource> m_source;
    QPointer<TDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_links;
    QList<QMetaObject::Connection> m_sourceLinks;
    QList<int> m_fieldIndexes;      // per column: index of its field, -1 unbound
    int m_rowCount = 0;
    // While the data set reports a change that already happened, rows are
    // mapped so that the model still shows the old layout until the
    // insert/remove is announced.
    int m_insertedAt = -1;
    int m_removedAt = -1;
    bool m_lastWriteOk = true;
    int *m_shapeGuard = nullptr;
    struct ShapeChange;
};

} // namespace GridInternal
