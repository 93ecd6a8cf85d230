#pragma once

#include "platform_ui_export.h"
#include "platform/ui/grid/tcxlookandfeel.h"

#include <QTabWidget>
#include <functional>

class TcxTabSheet;

// A page control: tabs of TcxTabSheet pages (or plain pages from a .ui
// file). Ctrl+Tab / Ctrl+PgDn switch pages from the keyboard as in Qt.
class PLATFORM_UI_EXPORT TcxPageControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit TcxPageControl(QWidget *parent = nullptr);
    ~TcxPageControl() override;

    int ActivePageIndex() const { return currentIndex(); }
    void SetActivePageIndex(int index) { setCurrentIndex(index); }
    QWidget *ActivePage() const { return currentWidget(); }
    void SetActivePage(QWidget *page) { setCurrentWidget(page); }
    int PageCount() const { return count(); }
    QWidget *Pages(int index) const { return widget(index); }
    TcxTabSheet *AddPage(const QString &caption);

    TcxLookAndFeel &LookAndFeel() { return m_lookAndFeel; }
    const TcxLookAndFeel &LookAndFeel() const { return m_lookAndFeel; }

    std::function<void(QObject *sender)> OnChange;

private:
    void applyLookAndFeel();

    TcxLookAndFeel m_lookAndFeel;
};
