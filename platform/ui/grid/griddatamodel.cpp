/*
 * Presents a data set as a table model whose columns are the view's columns. A data source names
 * the data set; the data set's signals are turned into model resets, row inserts, row removals and
 * cell changes, while cell values are fetched from it on request. The row count and the field
 * index of each column are cached at a reset, so a change to the columns needs another reset.
 * Writing goes the other way: the data set's cursor is moved to the cell's row, the data set is
 * put into edit state, and the column's field takes the value.
 */
#include "platform/ui/grid/griddatamodel.h"

#include "platform/data/tdataset.h"
#include "platform/data/tdatasource.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxeditproperties.h"
#include "platform/ui/grid/tcxgridbandedtableview.h"
#include "platform/ui/grid/tcxgridbandedtableviewstyles.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "platform/ui/grid/tcxstyle.h"
#include "platform/ui/tapplication.h"

#include <QBrush>

namespace GridInternal {

namespace {

QString displayText(const QVariant &value)
{
    return TField::TextOf(value);
}

// Null counts as unchecked, whatever the checked value is. With a boolean checked value the cell
// is converted to bool, so a stored 1 is checked; otherwise the values or their texts must match,
// which lets the integer 1 match the text "1".
bool isChecked(const QVariant &value, const TcxEditProperties *properties)
{
    if (value.isNull() || !value.isValid())
        return false;
    const QVariant &on = properties->ValueChecked();
    if (on.typeId() == QMetaType::Bool)
        return value.toBool();
    return value == on || value.toString() == on.toString();
}

} // namespace

// Scope guard that keeps the view's counter raised while the rows change, also when a function
// returns early. A counter rather than a flag lets changes nest, and copying is barred because
// each copy would lower it once more.
struct GridDataModel::ShapeChange
{
    explicit ShapeChange(int *counter) : m_counter(counter) { if (m_counter) ++*m_counter; }
    ~ShapeChange() { if (m_counter) --*m_counter; }
    ShapeChange(const ShapeChange &) = delete;
    ShapeChange &operator=(const ShapeChange &) = delete;
    int *m_counter;
};

GridDataModel::GridDataModel(TcxGridBandedTableView *view)
    : QAbstractTableModel(view)
    , m_view(view)
{
}

// Only cuts the connections and announces nothing: a reset would read the view's columns, and the
// view, being the parent, may already be partly destroyed.
GridDataModel::~GridDataModel()
{
    for (const auto &c : std::as_const(m_sourceLinks))
        disconnect(c);
    detach();
}

void GridDataModel::setDataSource(TDataSource *source)
{
    // The links to the old source go first, so that it can no longer switch this model to its own
    // data set.
    for (const auto &c : std::as_const(m_sourceLinks))
        disconnect(c);
    m_sourceLinks.clear();
    m_source = source;
    if (source) {
        m_sourceLinks << connect(source, &TDataSource::dataSetChanged, this, [this] {
            attach(m_source ? m_source->DataSet() : nullptr);
        });
        m_sourceLinks << connect(source, &QObject::destroyed, this, [this] { attach(nullptr); });
    }
    attach(source ? source->DataSet() : nullptr);
}

void GridDataModel::attach(TDataSet *dataSet)
{
    // The same data set again keeps its links, since connecting twice would handle each signal
    // twice, but the reset below still runs.
    if (dataSet != m_dataSet) {
        detach();
        m_dataSet = dataSet;
        if (dataSet) {
            m_links << connect(dataSet, &TDataSet::dataReset, this, &GridDataModel::reset);
            m_links << connect(dataSet, &TDataSet::rowInserted, this, &GridDataModel::onRowInserted);
            m_links << connect(dataSet, &TDataSet::rowRemoved, this, &GridDataModel::onRowRemoved);
            m_links << connect(dataSet, &TDataSet::rowChanged, this, &GridDataModel::onRowChanged);
            m_links << connect(dataSet, &TDataSet::fieldChanged, this, &GridDataModel::onFieldChanged);
            m_links << connect(dataSet, &TDataSet::currentRowChanged, this, &GridDataModel::currentRowChanged);
            m_links << connect(dataSet, &TDataSet::stateChanged, this, [this] {
                if (m_dataSet && m_dataSet->currentRow() >= 0)
                    onRowChanged(m_dataSet->currentRow());
            });
            m_links << connect(dataSet, &QObject::destroyed, this, [this] {
                // The data set is going away: drop it without reading it.
                for (const auto &c : std::as_const(m_links))
                    disconnect(c);
                m_links.clear();
                {
                    // The field indexes stay as they were; rawValue tests m_dataSet before it uses
                    // them.
                    const ShapeChange guard(m_shapeGuard);
                    beginResetModel();
                    m_dataSet = nullptr;
                    m_rowCount = 0;
                    endResetModel();
                }
                Q_EMIT rowsReset();
            });
        }
    }
    reset();
}

void GridDataModel::detach()
{
    for (const auto &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    m_dataSet = nullptr;
}

// Rebuilds both caches between begin and end. The inner scope lowers the shape counter before
// rowsReset is emitted, so listeners run when the change is over.
void GridDataModel::reset()
{
    {
        const ShapeChange guard(m_shapeGuard);
        beginResetModel();
        m_insertedAt = m_removedAt = -1;
        // Kept as a copy, because Qt expects rowCount to change only between a begin and end pair,
        // while the data set's own count has already changed when it reports. A closed data set
        // shows no rows.
        m_rowCount = (m_dataSet && m_dataSet->Active()) ? m_dataSet->RecordCount() : 0;
        m_fieldIndexes.clear();
        for (int c = 0; c < m_view->ColumnCount(); ++c) {
            TField *field = fieldOf(c);
            m_fieldIndexes << (field ? field->Index() : -1);
        }
        endResetModel();
    }
    Q_EMIT rowsReset();
}

void GridDataModel::columnsChanged()
{
    reset();
}

// Qt has no signal for flags alone, so all cells are reported as changed. An empty table is left
// out, as it has no valid corner indexes.
void GridDataModel::refreshFlags()
{
    if (m_rowCount > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_rowCount - 1, columnCount() - 1));
}

void GridDataModel::onRowInserted(int row)
{
    // A row equal to the count is an append and is valid. Any other row outside the table means
    // that the cached count no longer fits, so everything is read anew.
    if (row < 0 || row > m_rowCount) {
        reset();
        return;
    }
    const ShapeChange guard(m_shapeGuard);
    // beginInsertRows lets views read cells while they still expect the old layout, so the mapping
    // has to be on during that call and off before the count grows.
    m_insertedAt = row;
    beginInsertRows({}, row, row);
    m_insertedAt = -1;
    ++m_rowCount;
    endInsertRows();
}

void GridDataModel::onRowRemoved(int row)
{
    // Unlike an insert, a row equal to the count is out of range here: there is no such row to
    // remove.
    if (row < 0 || row >= m_rowCount) {
        reset();
        return;
    }
    const ShapeChange guard(m_shapeGuard);
    m_removedAt = row;
    beginRemoveRows({}, row, row);
    m_removedAt = -1;
    --m_rowCount;
    endRemoveRows();
}

void GridDataModel::onRowChanged(int row)
{
    if (row >= 0 && row < m_rowCount && columnCount() > 0)
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void GridDataModel::onFieldChanged(TField *field)
{
    if (!m_dataSet)
        return;
    const int row = m_dataSet->currentRow();
    if (row < 0 || row >= m_rowCount)
        return;
    // Several columns may show the same field, so the search goes on after a match; a null field
    // stands for all columns.
    for (int c = 0; c < columnCount(); ++c) {
        if (!field || m_fieldIndexes.value(c, -1) == field->Index())
            Q_EMIT dataChanged(index(row, c), index(row, c));
    }
}

// Translates a row of the old layout to the data set's new one. After an insert at 2, old row 2 is
// read from row 3. After a removal at 2, old row 3 is read from row 2, and old row 2 gives -1
// because its values are gone.
int GridDataModel::dataSetRow(int row) const
{
    if (m_insertedAt >= 0 && row >= m_insertedAt)
        return row + 1;
    if (m_removedAt >= 0 && row >= m_removedAt)
        return row == m_removedAt ? -1 : row - 1;
    return row;
}

int GridDataModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int GridDataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_view->ColumnCount();
}

// Looks the field up by name; null means an unbound column, an unknown name, a closed data set or
// a column out of range.
TField *GridDataModel::fieldOf(int column) const
{
    if (!m_dataSet || !m_dataSet->Active() || column < 0 || column >= m_view->ColumnCount())
        return nullptr;
    const QString name = m_view->Columns(column)->FieldName();
    return name.isEmpty() ? nullptr : m_dataSet->FindField(name);
}

QVariant GridDataModel::rawValue(int row, int column) const
{
    const int fieldIndex = m_fieldIndexes.value(column, -1);
    if (!m_dataSet || !m_dataSet->Active() || fieldIndex < 0)
        return {};
    const int source = dataSetRow(row);
    // Checked against the data set's own count, which can differ from m_rowCount while a change is
    // being announced.
    if (source < 0 || source >= m_dataSet->RecordCount())
        return {};
    return m_dataSet->valueAt(source, fieldIndex);
}

QVariant GridDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount || index.column() >= columnCount())
        return {};
    const TcxGridDBBandedColumn *column = m_view->Columns(index.column());
    const TcxEditProperties *properties = column->Properties();
    const TcxEditKind kind = properties->Kind();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const QVariant value = rawValue(index.row(), index.column());
        // No text beside the box; the state goes out through Qt::CheckStateRole.
        if (kind == TcxEditKind::CheckBox)
            return {};
        if (kind == TcxEditKind::ImageComboBox) {
            // The editor finds its item by the stored value, so it gets that and not the
            // description.
            if (role == Qt::EditRole)
                return value;
            const int item = properties->IndexOfValue(value);
            return item >= 0 ? properties->Items().at(item).Description : displayText(value);
        }
        QString text = displayText(value);
        // Puts a memo on one line for display: "a\r\nb" becomes "a b". The edit role keeps the
        // line breaks, or editing would lose them.
        if (role == Qt::DisplayRole && kind == TcxEditKind::Memo)
            text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
        return text;
    }
    case Qt::CheckStateRole:
        if (kind != TcxEditKind::CheckBox)
            return {};
        return isChecked(rawValue(index.row(), index.column()), properties) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole: {
        if (kind != TcxEditKind::ImageComboBox || !properties->Images)
            return {};
        const int item = properties->IndexOfValue(rawValue(index.row(), index.column()));
        if (item < 0 || properties->Items().at(item).ImageIndex < 0)
            return {};
        const QIcon icon = properties->Images(properties->Items().at(item).ImageIndex);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::BackgroundRole: {
        const TcxStyle *style = m_view->Styles()->Content();
        if (!style)
            return {};
        // A bitmap takes precedence over the colour. With neither set, the empty variant leaves
        // the view's own background.
        if (!style->Bitmap().isNull())
            return QBrush(style->Bitmap());
        return style->Color().isValid() ? QVariant(QBrush(style->Color())) : QVariant();
    }
    case Qt::ForegroundRole: {
        const TcxStyle *style = m_view->Styles()->Content();
        return style && style->TextColor().isValid() ? QVariant(QBrush(style->TextColor())) : QVariant();
    }
    case Qt::FontRole: {
        const TcxStyle *style = m_view->Styles()->Content();
        return style && style->HasFont() ? QVariant(style->Font()) : QVariant();
    }
    case Qt::AccessibleTextRole:
        if (kind == TcxEditKind::CheckBox)
            return isChecked(rawValue(index.row(), index.column()), properties) ? QStringLiteral("√") : QString();
        return data(index, Qt::DisplayRole);
    default:
        return {};
    }
}

// View, column, editor properties and field must all allow editing. An unbound column or a closed
// data set has no field and so cannot be edited.
bool GridDataModel::canEdit(int column) const
{
    if (!m_view->OptionsData()->Editing() || column < 0 || column >= columnCount())
        return false;
    const TcxGridDBBandedColumn *c = m_view->Columns(column);
    if (!c->OptionsEditing() || c->Properties()->ReadOnly())
        return false;
    const TField *field = fieldOf(column);
    return field && !field->ReadOnly();
}

Qt::ItemFlags GridDataModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (canEdit(index.column())) {
        // A check box is toggled in place and has no editor widget, so it is made checkable
        // instead of editable.
        if (m_view->Columns(index.column())->Properties()->Kind() == TcxEditKind::CheckBox)
            result |= Qt::ItemIsUserCheckable;
        else
            result |= Qt::ItemIsEditable;
    }
    return result;
}

bool GridDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Cleared first, so that the early returns below also count as refused writes.
    m_lastWriteOk = false;
    if (!index.isValid() || !m_dataSet || !canEdit(index.column()))
        return false;
    TcxGridDBBandedColumn *column = m_view->Columns(index.column());
    const bool check = column->Properties()->Kind() == TcxEditKind::CheckBox;
    if ((check && role != Qt::CheckStateRole) || (!check && role != Qt::EditRole))
        return false;
    // Not null here: canEdit has already found this field.
    TField *field = fieldOf(index.column());
    const int row = index.row();
    m_lastWriteOk = Application->Guard([&] {
        // Fields write to the current row, so the cursor must be on the cell's row before anything
        // is written. Record numbers start at 1: model row 0 is record 1.
        if (m_dataSet->currentRow() != row) {
            m_dataSet->CheckBrowseMode();
            m_dataSet->SetRecNo(row + 1);
        }
        // A row already being inserted or edited stays in that state.
        if (m_dataSet->State() == TDataSetState::dsBrowse)
            m_dataSet->Edit();
        writeValue(field, column, value, role);
    });
    // The data set reports the change itself; refresh the cell anyway so a
    // refused value shows the field's kept value again.
    Q_EMIT dataChanged(index, index);
    return m_lastWriteOk;
}

bool GridDataModel::writeValue(TField *field, TcxGridDBBandedColumn *column, const QVariant &value, int role)
{
    const TcxEditProperties *properties = column->Properties();
    switch (properties->Kind()) {
    case TcxEditKind::CheckBox: {
        // Only Qt::Checked counts as on; a partly checked state writes the unchecked value.
        const bool on = role == Qt::CheckStateRole && value.toInt() == Qt::Checked;
        field->SetValue(on ? properties->ValueChecked() : properties->ValueUnchecked());
        return true;
    }
    case TcxEditKind::ImageComboBox:
        field->SetValue(value);
        return true;
    case TcxEditKind::Text:
    case TcxEditKind::ButtonEdit:
    case TcxEditKind::Memo:
        field->SetText(value.toString());
        return true;
    }
    return false;
}

QVariant GridDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // Only the current row carries a mark, which shows whether it is being inserted, edited or
        // just viewed.
        if (role == Qt::DisplayRole && m_dataSet && section >= 0 && section == m_dataSet->currentRow()) {
            switch (m_dataSet->State()) {
            case TDataSetState::dsInsert:
                return QStringLiteral("*");
            case TDataSetState::dsEdit:
                return QStringLiteral("I");
            default:
                return QStringLiteral("▶");
            }
        }
        // An empty text instead of the base class's row number.
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }
    if (section < 0 || section >= columnCount())
        return {};
    const TcxGridDBBandedColumn *column = m_view->Columns(section);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return column->Caption();
    case Qt::TextAlignmentRole:
        return int(column->HeaderAlignmentHorz() | Qt::AlignVCenter);
    default:
        return {};
    }
}

} // namespace GridInternal
