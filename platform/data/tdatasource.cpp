/*
 * Relays one data set's signals to attached controls and to two callback slots. SetDataSet drops
 * the old connections, makes new ones and ends in onReset, so listeners refresh for the new
 * source. State changes pass through onStateChanged, which compares them with m_lastState and
 * drops repeats.
 */
#include "tdatasource.h"

TDataSource::TDataSource(QObject *owner)
    : QObject(owner)
{
}

TDataSource::~TDataSource() = default;

TDataSetState TDataSource::State() const
{
    return m_dataSet ? m_dataSet->State() : TDataSetState::dsInactive;
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    for (const auto &link : m_links)
        disconnect(link);
    m_links.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        m_links << connect(dataSet, &TDataSet::stateChanged, this, &TDataSource::onStateChanged)
                << connect(dataSet, &TDataSet::dataReset, this, &TDataSource::onReset)
                << connect(dataSet, &TDataSet::currentRowChanged, this, [this] { onDataChanged(nullptr); })
                << connect(dataSet, &TDataSet::rowChanged, this,
                           [this](int row) {
                               // Edits to other rows are ignored, since listeners follow the
                               // current record only.
                               if (m_dataSet && row == m_dataSet->currentRow())
                                   onDataChanged(nullptr);
                           })
                << connect(dataSet, &TDataSet::fieldChanged, this, &TDataSource::onDataChanged)
                << connect(dataSet, &QObject::destroyed, this, [this] { SetDataSet(nullptr); });
    }
    onReset();
}

void TDataSource::onStateChanged()
{
    const TDataSetState state = State();
    if (state == m_lastState)
        return;
    // Stored before notifying, so a handler that leads back here with the same state stops at the
    // check above.
    m_lastState = state;
    Q_EMIT stateChanged();
    if (OnStateChange)
        OnStateChange(this);
}

void TDataSource::onDataChanged(TField *field)
{
    Q_EMIT dataChanged(field);
    if (OnDataChange)
        OnDataChange(this, field);
}

void TDataSource::onReset()
{
    // State listeners run before dataSetChanged.
    onStateChanged();
    Q_EMIT dataSetChanged();
    if (State() != TDataSetState::dsInactive)
        onDataChanged(nullptr);
}
