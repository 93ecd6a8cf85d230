/*
 * Finds the help pages of a form. loadHelpCatalog reads the form's rows from helpchm over the
 * global connection GConnect_data, and resolve turns each recorded name into a canonical path
 * within one of the folders from searchPath. The same connection's string also supplies the server
 * folder. Errors of the Exception family raised while reading end up as text in the catalogue's
 * problem field, so a caller looks there instead of catching them.
 */
#include "helpcatalog.h"

#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tfield.h"
#include "platform/data/tparameters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace HelpFolders {

namespace {

QString serverFolder()
{
    if (!GConnect_data)
        return {};
    // The key must start the string or follow a semicolon, so a longer key that merely ends in
    // these words does not match. From "Mode=x;Data Source= /srv/db ;User=y" the group captures "
    // /srv/db ", which is trimmed to "/srv/db".
    static const QRegularExpression dataSource(QStringLiteral("(?:^|;)\\s*Data Source\\s*=([^;]*)"),
                                               QRegularExpression::CaseInsensitiveOption);
    const auto match = dataSource.match(GConnect_data->ConnectionString());
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

} // namespace

QStringList searchPath()
{
    QStringList folders;
    const QString fromEnv = qEnvironmentVariable("HQCOPY_HELP_DIR");
    if (!fromEnv.isEmpty())
        folders << fromEnv;
    const QString server = serverFolder();
    if (!server.isEmpty())
        folders << QDir(server).filePath(QStringLiteral("help"));
    const QString appDir = QCoreApplication::applicationDirPath();
    folders << QDir(appDir).filePath(QStringLiteral("../docs/help"))
            << QDir(appDir).filePath(QStringLiteral("../share/hqcopy/help"))
            << QDir(appDir).filePath(QStringLiteral("../../docs/help"))
            << QDir::current().filePath(QStringLiteral("docs/help"));
    return folders;
}

QString resolve(const QString &fileName, const QStringList &folders)
{
    const QString name = fileName.trimmed();
    // A page name comes from a table anyone with data rights can write: keep
    // it a plain relative name inside the help folder.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(QLatin1Char('\\')))
        return {};
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        // Root and page are both canonical, with links and ".." resolved, before the prefix test.
        // With root /h/help, an existing "../a.htm" becomes /h/a.htm and is refused; the added
        // slash also keeps /h/help2/a.htm out.
        const QString root = QFileInfo(dir.absolutePath()).canonicalFilePath();
        const QFileInfo page(dir.filePath(name));
        const QString canonical = page.canonicalFilePath();
        // The canonical path is empty for a file that does not exist; the search then goes on to
        // the next folder.
        if (page.isFile() && !canonical.isEmpty() && canonical.startsWith(root + QLatin1Char('/')))
            return canonical;
    }
    return {};
}

} // namespace HelpFolders

HelpCatalog loadHelpCatalog(const QString &formName)
{
    HelpCatalog catalog;
    if (!GConnect_data) {
        catalog.problem = QStringLiteral("数据库连接尚未打开");
        return catalog;
    }
    try {
        TZNAdoQuery query;
        query.SetConnection(GConnect_data);
        query.SQL().SetText(QStringLiteral(
            "select controlname, filename from helpchm where formname = :formname order by controlname"));
        query.Parameters().ParamByName(QStringLiteral("formname"))->SetValue(formName.trimmed());
        query.Open();
        // Built once, so that all rows of the form are resolved against the same folders.
        const QStringList folders = HelpFolders::searchPath();
        for (query.First(); !query.Eof(); query.Next()) {
            // A row without a page name names no page; a named page that is
            // missing is listed, so that the window can say so.
            const QString fileName = query.FieldByName(QStringLiteral("filename"))->AsString().trimmed();
            if (fileName.isEmpty())
                continue;
            catalog.pages.append({query.FieldByName(QStringLiteral("controlname"))->AsString().trimmed(), fileName,
                                  HelpFolders::resolve(fileName, folders)});
        }
    } catch (const Exception &error) {
        // Rows added before the failure stay in pages.
        catalog.problem = error.Message();
    }
    return catalog;
}
