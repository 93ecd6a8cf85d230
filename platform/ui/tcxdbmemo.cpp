/*
 * Keeps a memo's text and a data field in step through a field data link. The first change the
 * user makes asks the link for edit state; the text is written on focus loss, when the link
 * signals updateRecord, or at once if the memo has no focus. m_showing marks text set by this code
 * rather than typed, and m_modified marks typed text not yet written.
 */
#include "tcxdbmemo.h"

#include "platform/data/tfield.h"
#include "tapplication.h"
#include "tcxcustominnermemo.h"
#include "tform.h"

#include <QTextCursor>

TcxDBMemo::TcxDBMemo(QWidget *parent)
    : TcxMemo(parent)
    , m_link(new TFieldDataLink(this))
{
    connect(m_link, &TFieldDataLink::dataChanged, this, &TcxDBMemo::showField);
    connect(m_link, &TFieldDataLink::stateChanged, this, &TcxDBMemo::updateReadOnly);
    connect(m_link, &TFieldDataLink::updateRecord, this, &TcxDBMemo::PostEditValue);
    connect(InnerControl(), &QPlainTextEdit::textChanged, this, &TcxDBMemo::onTextChanged);
    connect(InnerControl(), &TcxCustomInnerMemo::focusLeft, this, [this] {
        // Typed text of a window being freed goes with it, unchecked.
        if (!TForm::isGoingAway(this))
            PostEditValue();
    });
    updateReadOnly();
}

TcxDBMemo::~TcxDBMemo() = default;

TDataSource *TcxDBMemo::DataSource() const { return m_link->DataSource(); }
void TcxDBMemo::SetDataSource(TDataSource *source) { m_link->SetDataSource(source); }
QString TcxDBMemo::DataField() const { return m_link->FieldName(); }
void TcxDBMemo::SetDataField(const QString &fieldName) { m_link->SetFieldName(fieldName); }
TField *TcxDBMemo::Field() const { return m_link->Field(); }

// Drops any unwritten text, since it clears m_modified. Without a field the memo is emptied.
void TcxDBMemo::showField()
{
    if (m_showing)
        return;
    m_showing = true;
    const TField *field = Field();
    const QString shown = field ? field->Text() : QString();
    if (Text() != shown)
        SetText(shown);
    m_modified = false;
    m_showing = false;
    updateReadOnly();
}

void TcxDBMemo::updateReadOnly()
{
    SetReadOnly(!m_link->CanModify());
}

void TcxDBMemo::onTextChanged()
{
    if (m_showing)
        return;
    if (!m_modified && !beginEdit())
        return;
    // A value set from outside without the focus is posted at once.
    if (!InnerControl()->hasFocus())
        PostEditValue();
}

bool TcxDBMemo::beginEdit()
{
    // Edit() can make the link show the record again, overwriting the memo, so text and cursor are
    // saved first and put back below.
    const QString typed = Text();
    const int cursor = InnerControl()->textCursor().position();
    bool editing = false;
    Application->Guard([&] { editing = m_link->Edit(); });
    if (!editing) {
        showField();
        return false;
    }
    if (Text() != typed) {
        m_showing = true;
        SetText(typed);
        QTextCursor c = InnerControl()->textCursor();
        c.setPosition(qMin(cursor, int(typed.size())));
        InnerControl()->setTextCursor(c);
        m_showing = false;
    }
    // Set only after Edit(), because a showField() during that call would clear it.
    m_modified = true;
    return true;
}

void TcxDBMemo::PostEditValue()
{
    if (!m_modified)
        return;
    // Cleared before the write, so a nested call during SetText returns at once instead of writing
    // twice.
    m_modified = false;
    const QString typed = Text();
    if (TField *field = Field())
        Application->Guard([&] { field->SetText(typed); });
    // Runs after a refused write too, bringing back the field's own text.
    showField();
}
