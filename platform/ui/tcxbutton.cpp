/*
 * Turns a click into a fixed sequence: the focused editor is posted, OnClick runs, then a nonzero
 * modal result goes to the nearest enclosing form. Both the clicked signal and Click() enter
 * through onClicked. The caption and hint setters also refresh the accessible name.
 */
#include "tcxbutton.h"

#include "tapplication.h"
#include "tfielddatalink.h"
#include "tform.h"

TcxButton::TcxButton(QWidget *parent)
    : QPushButton(parent)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &TcxButton::onClicked);
}

TcxButton::~TcxButton() = default;

void TcxButton::SetCaption(const QString &caption)
{
    setText(caption);
    updateAccessibleName();
}

void TcxButton::SetHint(const QString &hint)
{
    setToolTip(hint);
    updateAccessibleName();
}

void TcxButton::SetPicture(const QPixmap &picture)
{
    setIcon(QIcon(picture));
}

void TcxButton::updateAccessibleName()
{
    // A picture-only button is named by its hint.
    if (text().isEmpty())
        setAccessibleName(toolTip());
    else
        setAccessibleName(QString(text()).remove(QLatin1Char('&')));
}

void TcxButton::Click()
{
    if (isEnabled())
        onClicked();
}

void TcxButton::onClicked()
{
    PostFocusedEditor();
    Application->Guard([this] {
        if (OnClick)
            OnClick(this);
        // Read after OnClick, so a handler can still change the result; an exception from OnClick
        // skips this step.
        if (m_modalResult != 0) {
            for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
                if (auto form = qobject_cast<TForm *>(w)) {
                    form->SetModalResult(m_modalResult);
                    break;
                }
            }
        }
    });
}
