#pragma once

#include "platform_ui_export.h"

#include <QWidget>

class TcxPageControl;
class QTabWidget;

// One page of a page control. Its caption is the page's tab text.
class PLATFORM_UI_EXPORT TcxTabSheet : public QWidget
{
    Q_OBJECT

public:
    explicit TcxTabSheet(QWidget *parent = nullptr);
    ~TcxTabSheet() override;

    QString Caption() const;
    void SetCaption(const QString &caption);
    // Position in the page control, -1 when not on one.
    int PageIndex() const;
    bool TabVisible() const;
    void SetTabVisible(bool visible);
    QTabWidget *pageControl() const;

private:
    QString m_caption;
};
