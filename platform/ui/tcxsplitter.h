#pragma once

#include "platform_ui_export.h"

#include <QSplitter>

// A splitter between two panes (in Qt the splitter holds the panes).
class PLATFORM_UI_EXPORT TcxSplitter : public QSplitter
{
    Q_OBJECT

public:
    explicit TcxSplitter(QWidget *parent = nullptr);
    ~TcxSplitter() override;
};
