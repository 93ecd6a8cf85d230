#include "tcxdbtextedit.h"

#include "platform/data/tdatasource.h"
#include "platform/data/tfield.h"
#include "tapplication.h"
#include "tform.h"

#include <QKeyEvent>
#include <QScopedValueRollback>

TcxDBTextEdit::TcxDBTextEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_link(new TFieldDataLink(this))
{
    connect(m_link, &TFieldDataLink::dataChanged, this, &TcxDBTextEdit::showField);
    connect(m_link, &TFieldDataLink::stateChanged, this, &TcxDBTextEdit::updateReadOnly);
    connect(m_link, &TFieldDataLink::updateRecord, this, &TcxDBTextEdit::PostEditValue);
    connect(this, &QLineEdit::textChanged, this, &TcxDBTextEdit::onTextChanged);
    updateReadOnly();
}

TcxDBTextEdit::~TcxDBTextEdit() = default;

TDataSource *TcxDBTextEdit::DataSource() const { return m_link->DataSource(); }
void TcxDBTextEdit::SetDataSource(TDataSource *source) { m_link->SetDataSource(source); }
QString TcxDBTextEdit::DataField() const { return m_link->FieldName(); }
void TcxDBTextEdit::SetDataField(const QString &fieldName) { m_link->SetFieldName(fieldName); }
TField *TcxDBTextEdit::Field() const { return m_link->Field(); }

void TcxDBTextEdit::showField()
{
    if (m_showing)
        return;
    m_showing = true;
    const TField *field = Field();
    const QString shown = field ? field->Text() : QString();
    if (text() != shown)
        setText(shown);
    m_modified = false;
    m_showing = false;
    updateReadOnly();
}

void TcxDBTextEdit::updateReadOnly()
{
    setReadOnly(!m_link->CanModify());
}

void TcxDBTextEdit::onTextChanged()
{
    if (m_showing)
        return;
    if (!m_modified && !beginEdit())
        return;
    // A value set from outside (accessibility, voice input) without the
    // focus has no focus loss or Enter to post it: it goes to the field now.
    if (!hasFocus())
        PostEditValue();
}

bool TcxDBTextEdit::beginEdit()
{
    // The first change puts the data set into edit state; that may show the
    // record again, so the typed text is kept across it.
    const QString typed = text();
    const int cursor = cursorPosition();
    bool editing = false;
    Application->Guard([&] { editing = m_link->Edit(); });
    if (!editing) {
        showField();
        return false;
    }
    if (text() != typed) {
        const QScopedValueRollback<bool> showing(m_showing, true);
        setText(typed);
        setCursorPosition(cursor);
    }
    m_modified = true;
    return true;
}

void TcxDBTextEdit::PostEditValue()
{
    if (!m_modified)
        return;
    m_modified = false;
    const QString typed = text();
    if (TField *field = Field())
        Application->Guard([&] { field->SetText(typed); });
    // Shows what the field holds now: the typed text, or the old value when
    // the write was refused or ignored.
    showField();
}

void TcxDBTextEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Typed text of a window being freed goes with it, unchecked.
    if (!TForm::isGoingAway(this))
        PostEditValue();
}

void TcxDBTextEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        PostEditValue();
        break;
    case Qt::Key_Escape:
        if (m_modified) {
            showField();   // Esc drops the typed text
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}
