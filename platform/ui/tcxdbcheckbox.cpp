#include "tcxdbcheckbox.h"

#include "platform/data/tfield.h"
#include "tapplication.h"
#include "tfielddatalink.h"

namespace {

bool sameValue(const TField *field, const QVariant &value)
{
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
    setChecked(field && !field->IsNull() && sameValue(field, m_valueChecked));
    updateReadOnly();
}

void TcxDBCheckBox::updateReadOnly()
{
    m_readOnly = !m_link->CanModify();
}

void TcxDBCheckBox::nextCheckState()
{
    // The box shows the field: a click changes the field, never the box
    // alone.
    if (m_readOnly)
        return;
    const bool target = !isChecked();
    Application->Guard([&] {
        if (!m_link->Edit())
            return;
        if (TField *field = Field())
            field->SetValue(target ? m_valueChecked : m_valueUnchecked);
    });
    showField();
}
