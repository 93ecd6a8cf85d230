/*
 * Keeps one style per slot number and calls the given callback when a slot is set or a held style
 * changes.
 */
#include "platform/ui/grid/tcxgridbandedtableviewstyles.h"

#include "platform/ui/grid/tcxstyle.h"

TcxGridBandedTableViewStyles::TcxGridBandedTableViewStyles(std::function<void()> changed)
    : m_changed(std::move(changed))
{
}

TcxGridBandedTableViewStyles::~TcxGridBandedTableViewStyles()
{
    // The connections have no receiver object that would end them, so a style outliving this
    // object would otherwise call into freed memory.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
}

TcxStyle *TcxGridBandedTableViewStyles::GetStyle(int slot) const
{
    return m_slots.value(slot);
}

void TcxGridBandedTableViewStyles::SetStyle(int slot, TcxStyle *style)
{
    QObject::disconnect(m_connections.take(slot));
    if (style) {
        m_slots.insert(slot, style);
        m_connections.insert(slot, QObject::connect(style, &TcxStyle::changed, [this] {
            if (m_changed)
                m_changed();
        }));
    } else {
        m_slots.remove(slot);
    }
    if (m_changed)
        m_changed();
}
