/*
 * Stores a column's field name and calls the owner back only when the name really changes.
 */
#include "platform/ui/grid/tcxgriditemdbdatabinding.h"

TcxGridItemDBDataBinding::TcxGridItemDBDataBinding(std::function<void()> changed)
    : m_changed(std::move(changed))
{
}

void TcxGridItemDBDataBinding::SetFieldName(const QString &name)
{
    if (m_fieldName == name)
        return;
    m_fieldName = name;
    if (m_changed)
        m_changed();
}
