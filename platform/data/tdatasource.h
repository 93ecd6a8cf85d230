#pragma once

#include "platform_data_export.h"
#include "tdataset.h"
#include "tfield.h"

#include <QObject>
#include <QPointer>
#include <functional>

// Links a data set to controls: Qt signals for the controls, and the
// family's single-slot events for the window.
class PLATFORM_DATA_EXPORT TDataSource : public QObject
{
    Q_OBJECT

public:
    explicit TDataSource(QObject *owner = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet);
    TDataSetState State() const;

    std::function<void(QObject *sender)> OnStateChange;
    std::function<void(QObject *sender, TField *field)> OnDataChange;

Q_SIGNALS:
    void stateChanged();
    // nullptr: the whole record changed or the cursor moved.
    void dataChanged(TField *field);
    // Another data set, or the data set opened, closed or reloaded.
    void dataSetChanged();

private:
    void onStateChanged();
    void onDataChanged(TField *field);
    void onReset();

    QPointer<TDataSet> m_dataSet;
    TDataSetState m_lastState = TDataSetState::dsInactive;
    QList<QMetaObject::Connection> m_links;
};
