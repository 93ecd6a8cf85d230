/*
 * Wraps an inner text editor in a plain widget that it fills without margins. Text and read-only
 * state live in the inner editor alone, and the memo's methods pass through to it.
 */
#include "tcxmemo.h"

#include "tcxcustominnermemo.h"

#include <QEvent>
#include <QVBoxLayout>

TcxMemo::TcxMemo(QWidget *parent)
    : QWidget(parent)
    , m_inner(new TcxCustomInnerMemo(this))
{
    m_inner->setObjectName(QStringLiteral("qt_inner_memo"));
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_inner);
    // Focus given to the memo goes to the inner editor, so typing works at once.
    setFocusProxy(m_inner);
    setFocusPolicy(Qt::StrongFocus);
}

TcxMemo::~TcxMemo() = default;

QString TcxMemo::Text() const
{
    return m_inner->toPlainText();
}

void TcxMemo::SetText(const QString &text)
{
    m_inner->setPlainText(text);
}

QStringList TcxMemo::Lines() const
{
    // Empty text gives a list with one empty string, not an empty list.
    return Text().split(QLatin1Char('\n'));
}

bool TcxMemo::ReadOnly() const
{
    return m_inner->isReadOnly();
}

void TcxMemo::SetReadOnly(bool readOnly)
{
    m_inner->setReadOnly(readOnly);
}

bool TcxMemo::event(QEvent *event)
{
    // Assistive technology meets the inner editor: it carries the memo's name.
    if (event->type() == QEvent::Polish && !accessibleName().isEmpty())
        m_inner->setAccessibleName(accessibleName());
    return QWidget::event(event);
}
