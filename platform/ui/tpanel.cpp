/*
 * Paints a framed panel with a centred caption; both bevel setters feed one function that folds
 * the two bevels into a single QFrame style.
 */
#include "tpanel.h"

#include <QPainter>

TPanel::TPanel(QWidget *parent)
    : QFrame(parent)
{
    applyBevels();
}

TPanel::~TPanel() = default;

void TPanel::SetCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TPanel::SetBevelInner(TPanelBevel bevel)
{
    m_bevelInner = bevel;
    applyBevels();
}

void TPanel::SetBevelOuter(TPanelBevel bevel)
{
    m_bevelOuter = bevel;
    applyBevels();
}

void TPanel::applyBevels()
{
    const bool outer = m_bevelOuter == TPanelBevel::bvRaised || m_bevelOuter == TPanelBevel::bvLowered;
    const bool inner = m_bevelInner == TPanelBevel::bvRaised || m_bevelInner == TPanelBevel::bvLowered;
    // bvNone and bvSpace both count as no bevel here, so a panel with only those has no frame.
    if (!outer && !inner) {
        setFrameStyle(QFrame::NoFrame);
        return;
    }
    // The outer bevel gives the shadow; an inner bevel doubles the line.
    const TPanelBevel look = outer ? m_bevelOuter : m_bevelInner;
    setFrameShape(QFrame::Panel);
    setFrameShadow(look == TPanelBevel::bvRaised ? QFrame::Raised : QFrame::Sunken);
    // The defaults (outer raised, inner none) give a raised line of width 1; setting the inner
    // bevel to bvLowered gives width 2, still raised.
    setLineWidth(outer && inner ? 2 : 1);
}

void TPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_caption.isEmpty())
        return;
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, m_caption);
}
