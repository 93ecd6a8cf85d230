/*
 * Holds the settings of one grid column and reports changes to them through the single signal
 * changed(). Caption, width, visibility, alignment and the editing switch are stored here and
 * signal only when the value differs. The field name and editor kind are passed on to the binding
 * and properties objects, which report back through callbacks. The view listens to changed() to
 * update itself.
 */
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"

#include "platform/ui/grid/tcxeditproperties.h"
#include "platform/ui/grid/tcxgridbandedtableview.h"
#include "platform/ui/grid/tcxgriditemdbdatabinding.h"

TcxGridDBBandedColumn::TcxGridDBBandedColumn(TcxGridBandedTableView *view, const QString &name)
    : QObject(view)
    , m_view(view)
    , m_binding(std::make_unique<TcxGridItemDBDataBinding>([this] { Q_EMIT changed(); }))
    , m_properties(std::make_unique<TcxEditProperties>([this] { Q_EMIT changed(); }))
{
    setObjectName(name);
}

TcxGridDBBandedColumn::~TcxGridDBBandedColumn() = default;

// Searches the view's list, so the result follows removals of other columns. It is -1 while the
// column is not listed, as during its own construction.
int TcxGridDBBandedColumn::Index() const
{
    for (int i = 0; i < m_view->ColumnCount(); ++i) {
        if (m_view->Columns(i) == this)
            return i;
    }
    return -1;
}

void TcxGridDBBandedColumn::SetCaption(const QString &caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    Q_EMIT changed();
}

void TcxGridDBBandedColumn::SetWidth(int width)
{
    if (m_width == width)
        return;
    m_width = width;
    Q_EMIT changed();
}

void TcxGridDBBandedColumn::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    Q_EMIT changed();
}

void TcxGridDBBandedColumn::SetHeaderAlignmentHorz(Qt::Alignment alignment)
{
    if (m_headerAlignment == alignment)
        return;
    m_headerAlignment = alignment;
    Q_EMIT changed();
}

QString TcxGridDBBandedColumn::FieldName() const
{
    return m_binding->FieldName();
}

void TcxGridDBBandedColumn::SetFieldName(const QString &name)
{
    m_binding->SetFieldName(name);
}

void TcxGridDBBandedColumn::SetPropertiesKind(TcxEditKind kind)
{
    // No signal is sent here; the callback given to the properties object in the constructor does
    // that.
    m_properties->SetKind(kind);
}

void TcxGridDBBandedColumn::SetOptionsEditing(bool editing)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    Q_EMIT changed();
}
