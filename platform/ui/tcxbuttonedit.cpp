/*
 * Places a tool button inside a line edit and sends both its click and Ctrl+Enter to
 * ClickButton(0). The text margin and the button's geometry both come from the button's size hint.
 */
#include "tcxbuttonedit.h"

#include "tapplication.h"

#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>

TcxButtonEdit::TcxButtonEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_button(new QToolButton(this))
{
    m_button->setObjectName(QStringLiteral("qt_ellipsis_button"));
    m_button->setText(QStringLiteral("…"));
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAccessibleName(tr("Open (Ctrl+Enter)"));
    m_button->setToolTip(tr("Ctrl+Enter"));
    setTextMargins(0, 0, m_button->sizeHint().width(), 0);
    connect(m_button, &QToolButton::clicked, this, [this] { ClickButton(0); });
}

TcxButtonEdit::~TcxButtonEdit() = default;

void TcxButtonEdit::ClickButton(int index)
{
    if (OnButtonClick)
        Application->Guard([this, index] { OnButtonClick(this, index); });
}

void TcxButtonEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        ClickButton(0);
        // Returning here keeps the key from QLineEdit's own Enter handling.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TcxButtonEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const int width = m_button->sizeHint().width();
    // In a 200 by 24 editor with a 20-wide hint the button sits at x 179, y 1 and is 22 high, one
    // pixel clear of the edges.
    m_button->setGeometry(this->width() - width - 1, 1, width, height() - 2);
}
