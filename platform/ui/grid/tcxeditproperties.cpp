/*
 * Holds the settings of a column's editor and reports changes through the callback given at
 * construction, if there is one. SetKind and SetReadOnly stay silent when the value is already
 * set, while adding or clearing items reports even if the list was empty.
 */
#include "platform/ui/grid/tcxeditproperties.h"

TcxEditProperties::TcxEditProperties(std::function<void()> changed)
    : m_changed(std::move(changed))
{
}

void TcxEditProperties::SetKind(TcxEditKind kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    if (m_changed)
        m_changed();
}

void TcxEditProperties::SetReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    if (m_changed)
        m_changed();
}

void TcxEditProperties::AddItem(const QString &description, const QVariant &value, int imageIndex)
{
    m_items.append({description, value, imageIndex});
    if (m_changed)
        m_changed();
}

void TcxEditProperties::ClearItems()
{
    m_items.clear();
    if (m_changed)
        m_changed();
}

int TcxEditProperties::IndexOfValue(const QVariant &value) const
{
    // Without this, a null value would match an entry whose text is empty, since both convert to
    // the same string.
    if (value.isNull())
        return -1;
    for (int i = 0; i < m_items.size(); ++i) {
        const QVariant &item = m_items.at(i).Value;
        // Values from the data set and from the window may differ in type
        // (qint64 against int, "1" against 1): compare as text.
        if (item == value || item.toString() == value.toString())
            return i;
    }
    return -1;
}
