/*
 * Gives QGroupBox a caption that reads and writes its title directly, so no second copy is kept.
 */
#pragma once

#include "platform_ui_export.h"

#include <QGroupBox>

// A titled group box.
class PLATFORM_UI_EXPORT TcxGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit TcxGroupBox(QWidget *parent = nullptr);
    ~TcxGroupBox() override;

    QString Caption() const { return title(); }
    void SetCaption(const QString &caption) { setTitle(caption); }
};
