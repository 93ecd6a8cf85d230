/*
 * Keeps icons by position and emits changed() after each edit of the list. An index out of range
 * replaces nothing and emits nothing, and reading it gives a null icon.
 */
#include "timagelist.h"

TImageList::TImageList(QObject *owner)
    : QObject(owner)
{
}

TImageList::~TImageList() = default;

int TImageList::Add(const QIcon &icon)
{
    m_icons.append(icon);
    Q_EMIT changed();
    return int(m_icons.size()) - 1;
}

void TImageList::Replace(int index, const QIcon &icon)
{
    if (index < 0 || index >= m_icons.size())
        return;
    m_icons[index] = icon;
    Q_EMIT changed();
}

void TImageList::Clear()
{
    m_icons.clear();
    Q_EMIT changed();
}

QIcon TImageList::Icon(int index) const
{
    return index >= 0 && index < m_icons.size() ? m_icons.at(index) : QIcon();
}
