/*
 * Keeps a check box and a field in step through a TFieldDataLink. Data changes reach the box
 * through showField; a toggle goes to onToggled, which writes the field and then reads it back.
 * m_showing separates the two directions, so showing a value does not write it.
 */
#include "tcxdbcheckbox.h"

#include "platform/data/tfield.h"
#include "tapplication.h"
#include "tfielddatalink.h"

#include <QScopedValueRollback>

namespace {

bool sameValue(const TField *field, const QVariant &value)
{
    // Other kinds compare as text, so a checked value of 1 matches a field holding "1".
    if (field->kind() == TField::Kind::Boolean)
        return field->AsBoolean() == value.toBool();
    return field->Value().toString() == value.toString();
}

} // namespace

TcxDBCheckBox::TcxDBCheckBox(QWidget *parent)
    : QCheckBox(parent)
    , m_link(new TFieldDataLink(this))
{
    connect(m_link, &TFieldDataLink::dataChanged, this, &TcxDBCheckBox::showField);
    connect(m_link, &TFieldDataLink::stateChanged, this, &TcxDBCheckBox::updateReadOnly);
    // Whatever checks the box (a click, the space key, an accessibility
    // toggle) writes the field.
    connect(this, &QCheckBox::toggled, this, &TcxDBCheckBox::onToggled);
    updateReadOnly();
}

TcxDBCheckBox::~TcxDBCheckBox() = default;

TDataSource *TcxDBCheckBox::DataSource() const { return m_link->DataSource(); }
void TcxDBCheckBox::SetDataSource(TDataSource *source) { m_link->SetDataSource(source); }
QString TcxDBCheckBox::DataField() const { return m_link->FieldName(); }
void TcxDBCheckBox::SetDataField(const QString &fieldName) { m_link->SetFieldName(fieldName); }
TField *TcxDBCheckBox::Field() const { return m_link->Field(); }

void TcxDBCheckBox::showField()
{
    const TField *field = Field();
    // Restores the previous value rather than false, so a nested call leaves the outer one still
    // marked as showing.
    const QScopedValueRollback<bool> showing(m_showing, true);
    setChecked(field && !field->IsNull() && sameValue(field, m_valueChecked));
    updateReadOnly();
}

void TcxDBCheckBox::updateReadOnly()
{
    m_readOnly = !m_link->CanModify();
}

void TcxDBCheckBox::nextCheckState()
{
    // Stops a click before the state changes. setChecked does not pass through here, so showField
    // still works while read-only.
    if (!m_readOnly)
        QCheckBox::nextCheckState();
}

void TcxDBCheckBox::onToggled(bool checked)
{
    if (m_showing)
        return;
    if (!m_readOnly) {
        Application->Guard([&] {
            if (!m_link->Edit())
                return;
            if (TField *field = Field())
                field->SetValue(checked ? m_valueChecked : m_valueUnchecked);
        });
    }
    // The box shows the field: a refused or read-only change is undone.
    showField();
}
