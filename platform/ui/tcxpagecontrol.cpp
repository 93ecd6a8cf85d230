/*
 * Adds guarded change events, caption-aware pages and look-and-feel colours to a QTabWidget. The
 * look-and-feel member calls back into applyLookAndFeel(), which restyles the tab bar.
 */
#include "tcxpagecontrol.h"

#include "tapplication.h"
#include "tcxtabsheet.h"

#include <QTabBar>

TcxPageControl::TcxPageControl(QWidget *parent)
    : QTabWidget(parent)
    , m_lookAndFeel([this] { applyLookAndFeel(); })
{
    connect(this, &QTabWidget::currentChanged, this, [this] {
        // OnChange is tested at the time of the signal, so it may be set or cleared later.
        if (OnChange)
            Application->Guard([this] { OnChange(this); });
    });
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        if (accessibleName().isEmpty())
            setAccessibleName(name);
    });
}

TcxPageControl::~TcxPageControl() = default;

TcxTabSheet *TcxPageControl::AddPage(const QString &caption)
{
    auto page = new TcxTabSheet(this);
    addTab(page, caption);
    // Comes after addTab(), so the sheet already finds its tab.
    page->SetCaption(caption);
    return page;
}

void TcxPageControl::applyLookAndFeel()
{
    const bool flat = m_lookAndFeel.Kind() != TcxLookAndFeelKind::lfStandard && !m_lookAndFeel.NativeStyle();
    setDocumentMode(flat);
    // The other branch puts back the control's own palette, undoing an earlier flat one.
    if (flat)
        tabBar()->setPalette(TcxLookAndFeel::palette(m_lookAndFeel.Kind(), palette()));
    else
        tabBar()->setPalette(palette());
}
