/*
 * Puts the platform's property names over QLineEdit's own state, so nothing is stored twice; the
 * one added member is the change handler.
 */
#pragma once

#include "platform_ui_export.h"
#include "tkeyevents.h"

#include <QLineEdit>
#include <functional>

// A single-line text editor.
class PLATFORM_UI_EXPORT TcxTextEdit : public QLineEdit, public TKeyEvents
{
    Q_OBJECT

public:
    explicit TcxTextEdit(QWidget *parent = nullptr);
    ~TcxTextEdit() override;

    QString Text() const { return text(); }
    void SetText(const QString &text) { setText(text); }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }

    // May stay empty, in which case changes are not reported.
    std::function<void(QObject *sender)> OnChange;
};
