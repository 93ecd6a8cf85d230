#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The help pages recorded in helpchm for one form, resolved in the help folders.
struct HelpPage
{
    QString controlName;
    QString fileName;   // the page's name as recorded
    QString file;       // absolute path of the page; empty when it is not in a help folder
};

struct HelpCatalog
{
    QList<HelpPage> pages;
    QString problem;   // why the catalogue could not be read; empty when it could
};

namespace HelpFolders {
// Where help pages are looked for, in order: HQCOPY_HELP_DIR, <server folder>/help
// of the data connection, docs/help beside the build, share/hqcopy/help beside
// an installation, docs/help here.
QStringList searchPath();
// The page fileName inside one of the folders; empty when it is not there or
// when the name would lead out of the folder.
QString resolve(const QString &fileName, const QStringList &folders);
} // namespace HelpFolders

HelpCatalog loadHelpCatalog(const QString &formName);
