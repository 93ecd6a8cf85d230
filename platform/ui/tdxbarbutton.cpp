/*
 * Keeps a toolbar action's caption, hint, icon, alignment and paint style, and tells the bars it
 * stands on when they change. Setters store the value, update the QAction, then call relayout(),
 * which has the bars restyle their tool buttons. The icon is looked up in the manager's image list
 * and read again when the manager signals imagesChanged.
 */
#include "tdxbarbutton.h"

#include "tapplication.h"
#include "tdxbar.h"
#include "tdxbarmanager.h"
#include "tfielddatalink.h"
#include "timagelist.h"

TdxBarButton::TdxBarButton(QObject *owner)
    : QAction(owner)
{
    connect(this, &QAction::triggered, this, [this] {
        // Comes before OnClick so that the handler sees what was typed: a toolbar click or
        // shortcut need not take the focus from the editor.
        PostFocusedEditor();
        if (OnClick)
            Application->Guard([this] { OnClick(this); });
    });
}

TdxBarButton::~TdxBarButton()
{
    for (const auto &bar : std::as_const(m_bars)) {
        if (bar)
            bar->RemoveItem(this);
    }
}

void TdxBarButton::SetCaption(const QString &caption)
{
    // Kept as given for Caption(), since the action's text has '&' doubled: "R&D" here is "R&&D"
    // there.
    m_caption = caption;
    // '&' in a family caption is literal here; Qt would read a mnemonic.
    setText(QString(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
    setIconText(caption);
    relayout();
}

void TdxBarButton::SetHint(const QString &hint)
{
    m_hint = hint;
    setToolTip(hint);
    setStatusTip(hint);
    relayout();
}

void TdxBarButton::SetImageIndex(int index)
{
    m_imageIndex = index;
    updateIcon();
}

void TdxBarButton::SetAlign(TdxBarItemAlign align)
{
    m_align = align;
    relayout();
}

void TdxBarButton::SetPaintStyle(TdxBarPaintStyle style)
{
    m_paintStyle = style;
    relayout();
}

void TdxBarButton::SetBarManager(TdxBarManager *manager)
{
    if (m_manager == manager)
        return;
    // Without this, the former manager's image changes would still refresh the icon.
    disconnect(m_imagesLink);
    m_manager = manager;
    if (manager)
        m_imagesLink = connect(manager, &TdxBarManager::imagesChanged, this, &TdxBarButton::updateIcon);
    // Also runs for a null manager, which clears the icon.
    updateIcon();
}

QList<TdxBar *> TdxBarButton::bars() const
{
    QList<TdxBar *> out;
    for (const auto &bar : m_bars) {
        if (bar)
            out.append(bar);
    }
    return out;
}

void TdxBarButton::Click()
{
    trigger();
}

QIcon TdxBarButton::iconFromManager() const
{
    if (!m_manager || !m_manager->Images())
        return {};
    return m_manager->Images()->Icon(m_imageIndex);
}

void TdxBarButton::updateIcon()
{
    setIcon(iconFromManager());
    // The bar must look again, because a button without an icon may switch to showing text.
    relayout();
}

void TdxBarButton::attachBar(TdxBar *bar)
{
    if (!bars().contains(bar))
        m_bars.append(bar);
}

void TdxBarButton::detachBar(TdxBar *bar)
{
    // Clears out entries of destroyed bars along with the given one.
    m_bars.removeIf([bar](const QPointer<TdxBar> &p) { return !p || p == bar; });
}

void TdxBarButton::relayout()
{
    for (TdxBar *bar : bars())
        bar->relayoutItem(this);
}

TdxBarManager *TdxBarButton::BarManager() const
{
    return m_manager;
}
