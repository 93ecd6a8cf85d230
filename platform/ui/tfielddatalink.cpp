/*
 * Connects an editor to one named field of a data source. The link listens to the source and sends
 * dataChanged when the value should be shown again, stateChanged when editability may differ, and
 * updateRecord when pending input should be written. The field is found afresh on each call and
 * not cached, so a reopened data set or a new field name needs no extra step. Edit() is how an
 * editor asks to start changing the record.
 */
#include "tfielddatalink.h"

#include "platform/data/tdataset.h"
#include "platform/data/tdatasource.h"
#include "platform/data/tfield.h"

#include <QApplication>
#include <QWidget>

TDataAwareEditor::~TDataAwareEditor() = default;

void PostFocusedEditor()
{
    // Climbs from the focus widget because the focus may be in a child inside the editor. The
    // first data-aware editor found posts its value; the search ends at the window.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto editor = dynamic_cast<TDataAwareEditor *>(w)) {
            editor->PostEditValue();
            return;
        }
        if (w->isWindow())
            return;
    }
}

TFieldDataLink::TFieldDataLink(QObject *parent)
    : QObject(parent)
{
}

TFieldDataLink::~TFieldDataLink() = default;

void TFieldDataLink::SetDataSource(TDataSource *source)
{
    if (m_source == source)
        return;
    m_source = source;
    relink();
}

void TFieldDataLink::SetFieldName(const QString &name)
{
    m_fieldName = name;
    // No relinking is needed, as the connections belong to the source and not to the field.
    Q_EMIT stateChanged();
    Q_EMIT dataChanged();
}

void TFieldDataLink::relink()
{
    // The former source's connections go first, or its signals would keep refreshing this editor.
    for (const auto &link : std::as_const(m_links))
        disconnect(link);
    m_links.clear();
    if (m_source) {
        m_links << connect(m_source, &TDataSource::dataChanged, this, [this](TField *field) {
            // A null field stands for a change not tied to one field, so it refreshes too; changes
            // to other fields are skipped.
            if (!field || field == Field())
                Q_EMIT dataChanged();
        });
        m_links << connect(m_source, &TDataSource::stateChanged, this, [this] {
            Q_EMIT stateChanged();
            // Back in browse state (posted or cancelled): show the stored value.
            if (TDataSet *dataSet = DataSet(); !dataSet || dataSet->State() == TDataSetState::dsBrowse)
                Q_EMIT dataChanged();
        });
        m_links << connect(m_source, &TDataSource::dataSetChanged, this, [this] {
            // Comes before the signals, so that updateRecord is already wired to the new data set
            // when listeners react.
            relinkDataSet();
            Q_EMIT stateChanged();
            Q_EMIT dataChanged();
        });
        m_links << connect(m_source, &QObject::destroyed, this, [this] {
            Q_EMIT stateChanged();
            Q_EMIT dataChanged();
        });
    }
    relinkDataSet();
    Q_EMIT stateChanged();
    Q_EMIT dataChanged();
}

void TFieldDataLink::relinkDataSet()
{
    // Posts of the former data set must no longer reach this link.
    disconnect(m_updateLink);
    TDataSet *dataSet = DataSet();
    // A data set that announces its posts lets editors write first.
    if (dataSet && dataSet->metaObject()->indexOfSignal("updateRecord()") >= 0)
        m_updateLink = connect(dataSet, SIGNAL(updateRecord()), this, SIGNAL(updateRecord()));
}

TDataSet *TFieldDataLink::DataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

TField *TFieldDataLink::Field() const
{
    TDataSet *dataSet = DataSet();
    // A closed data set or an empty name counts as no field, which also makes CanModify() false.
    if (!dataSet || !dataSet->Active() || m_fieldName.isEmpty())
        return nullptr;
    return dataSet->FindField(m_fieldName);
}

bool TFieldDataLink::CanModify() const
{
    const TField *field = Field();
    return field && !field->ReadOnly();
}

bool TFieldDataLink::Editing() const
{
    TDataSet *dataSet = DataSet();
    return dataSet
        && dataSet->IsEditing();
}

bool TFieldDataLink::Edit()
{
    TDataSet *dataSet = DataSet();
    if (!dataSet || !CanModify())
        return false;
    // A data set that is already being edited is left as it is; calling Edit() is for the browse
    // state.
    if (dataSet->State() == TDataSetState::dsBrowse)
        dataSet->Edit();
    // Asks the data set afterwards, so the result tells whether editing really began.
    return Editing();
}

TDataSource *TFieldDataLink::DataSource() const
{
    return m_source;
}
