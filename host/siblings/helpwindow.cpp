/*
 * Shows a form's help pages as a topic list beside a text browser. showCatalog stores the
 * catalogue, fills the list with one row per page and picks the start page; a row change in the
 * list then leads through currentRowChanged to showPage, which reads the stored catalogue. List
 * row and page index are the same number, so the list must keep the order of the pages.
 */
#include "helpwindow.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>

HelpWindow::HelpWindow(const QString &formName, const QString &caption, QWidget *parent)
    : QDialog(parent)
    , m_formName(formName)
    , m_controls(new QListWidget(this))
    , m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("GuideViewHelpWindow"));
    // Closing deletes the window, so whoever keeps a pointer to it needs a guarded one such as
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption.isEmpty() ? QStringLiteral("帮助") : QStringLiteral("帮助 - %1").arg(caption));
    resize(720, 520);

    m_controls->setObjectName(QStringLiteral("helpControls"));
    m_controls->setAccessibleName(QStringLiteral("帮助主题"));
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setAccessibleName(QStringLiteral("帮助内容"));
    m_browser->setOpenExternalLinks(false);

    auto splitter = new QSplitter(this);
    splitter->addWidget(m_controls);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 1);
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter);

    connect(m_controls, &QListWidget::currentRowChanged, this, &HelpWindow::showPage);
}

namespace {

int pageOf(const QList<HelpPage> &pages, const QString &controlName)
{
    for (int i = 0; i < pages.size(); ++i) {
        if (pages.at(i).controlName.compare(controlName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

void HelpWindow::showCatalog(const HelpCatalog &catalog, const QStringList &preferredControls)
{
    // Stored before the list is touched, because showPage reads m_catalog when the list reports a
    // row change.
    m_catalog = catalog;
    m_controls->clear();
    if (catalog.pages.isEmpty()) {
        m_controls->hide();
        QString text = QStringLiteral("没有帮助页面");
        if (!catalog.problem.isEmpty())
            text += QStringLiteral("\n（%1）").arg(catalog.problem);
        m_browser->setPlainText(text);
        return;
    }
    for (const HelpPage &page : catalog.pages)
        m_controls->addItem(page.controlName.isEmpty() ? m_formName : page.controlName);
    m_controls->setVisible(catalog.pages.size() > 1);
    int first = -1;
    // With pages for frmA, edtName, edtName and the preferred controls pnlTop, edtName, the lookup
    // gives -1 for pnlTop and then 1 for edtName: row 1 opens, although the form's own page is row
    // 0.
    for (const QString &control : preferredControls + QStringList{m_formName}) {
        if ((first = pageOf(catalog.pages, control)) >= 0)
            break;
    }
    // When no name matched, -1 becomes 0, a valid row because an empty catalogue has returned
    // above.
    first = qMax(first, 0);
    m_controls->setCurrentRow(first);
    showPage(first);
}

void HelpWindow::showPage(int row)
{
    // The list reports row -1 when it has no current item.
    if (row < 0 || row >= m_catalog.pages.size())
        return;
    const HelpPage &page = m_catalog.pages.at(row);
    if (page.file.isEmpty()) {
        // Missing, or a name that leads out of the help folder: never read.
        m_browser->setPlainText(QStringLiteral("找不到帮助页面：%1").arg(page.fileName));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(page.file);
    if (m_browser->source() == url)
        m_browser->reload();   // shown again after a message, or changed on disk
    else
        m_browser->setSource(url);
}
