#pragma once

#include "platform_ui_export.h"
#include "tkeyevents.h"

#include <QCheckBox>
#include <QVariant>

class TDataSource;
class TField;
class TFieldDataLink;

// A check box bound to a field. A click (or Space) puts the data set into
// edit state and writes ValueChecked/ValueUnchecked (true/false by default)
// at once; a refused write leaves the field and the box shows it again.
class PLATFORM_UI_EXPORT TcxDBCheckBox : public QCheckBox, public TKeyEvents
{
    Q_OBJECT

public:
    explicit TcxDBCheckBox(QWidget *parent = nullptr);
    ~TcxDBCheckBox() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    QString DataField() const;
    void SetDataField(const QString &fieldName);
    TField *Field() const;

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption) { setText(caption); }
    bool Checked() const { return isChecked(); }
    QVariant ValueChecked() const { return m_valueChecked; }
    void SetValueChecked(const QVariant &value) { m_valueChecked = value; }
    QVariant ValueUnchecked() const { return m_valueUnchecked; }
    void SetValueUnchecked(const QVariant &value) { m_valueUnchecked = value; }
    bool ReadOnly() const { return m_readOnly; }

protected:
    void nextCheckState() override;

private:
    void showField();
    void onToggled(bool checked);
    void updateReadOnly();

    TFieldDataLink *m_link = nullptr;
    QVariant m_valueChecked = true;
    QVariant m_valueUnchecked = false;
    bool m_readOnly = true;
    bool m_showing = false;
};
