#include "tcxlabel.h"

#include <QEvent>
#include <QTimer>

TcxLabel::TcxLabel(QWidget *parent)
    : QLabel(parent)
{
    // A buddy set by a .ui file after construction is named once the event
    // loop runs, at the latest when the label is polished.
    QTimer::singleShot(0, this, &TcxLabel::syncBuddyName);
}

TcxLabel::~TcxLabel() = default;

void TcxLabel::SetCaption(const QString &caption)
{
    setText(caption);
    syncBuddyName();
}

void TcxLabel::SetFocusControl(QWidget *control)
{
    setBuddy(control);
    syncBuddyName();
}

QString TcxLabel::accessibleCaption() const
{
    QString name = text();
    // "&&" is a literal '&'; a single '&' marks the mnemonic.
    name.replace(QLatin1String("&&"), QString(QChar(0xFFFF)));
    name.remove(QLatin1Char('&'));
    name.replace(QChar(0xFFFF), QLatin1Char('&'));
    return name;
}

void TcxLabel::syncBuddyName()
{
    QWidget *control = buddy();
    if (m_named && m_named != control && m_named->accessibleName() == accessibleCaption())
        m_named->setAccessibleName(QString());
    m_named = control;
    if (!control)
        return;
    control->setAccessibleName(accessibleCaption());
    // A compound editor (memo, combo) is focused through its inner part.
    if (QWidget *inner = control->focusProxy())
        inner->setAccessibleName(accessibleCaption());
}

bool TcxLabel::event(QEvent *event)
{
    if (event->type() == QEvent::Polish)
        syncBuddyName();
    return QLabel::event(event);
}
