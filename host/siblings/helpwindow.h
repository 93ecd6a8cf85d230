#pragma once

#include "helpcatalog.h"

#include <QDialog>

class QListWidget;
class QTextBrowser;

// GuideView's help window for one form: its pages from helpchm, or a plain
// "没有帮助页面" view when the form has none; a page that is not in the help
// folder shows a plain message naming it.
class HelpWindow final : public QDialog
{
    Q_OBJECT

public:
    HelpWindow(const QString &formName, const QString &caption, QWidget *parent = nullptr);

    // Shows the first page of the nearest of preferredControls that has one,
    // else the form's own page, else the first.
    void showCatalog(const HelpCatalog &catalog, const QStringList &preferredControls = {});
    QString formName() const { return m_formName; }

private:
    void showPage(int row);

    QString m_formName;
    QListWidget *m_controls = nullptr;
    QTextBrowser *m_browser = nullptr;
    HelpCatalog m_catalog;
};
