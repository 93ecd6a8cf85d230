/*
 * Passes text changes, whether typed or made by SetText(), to OnChange through Application->Guard.
 */
#include "tcxtextedit.h"

#include "tapplication.h"

TcxTextEdit::TcxTextEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            Application->Guard([this] { OnChange(this); });
    });
}

TcxTextEdit::~TcxTextEdit() = default;
