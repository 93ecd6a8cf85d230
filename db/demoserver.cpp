/*
 * Builds the demo server on disk from SQL scripts and bitmaps compiled into the program. create
 * refuses a folder that already holds one of the databases, runs the scripts in one session, then
 * makes a server for each branch code and copies the bitmaps. Script failures are thrown again
 * with the script's name in front and the failing SQL kept.
 */
#include "demoserver.h"

#include "platform/core/exception.h"
#include "platform/server/session.h"

#include <QDir>
#include <QFile>

// Stays outside any namespace, because Q_INIT_RESOURCE does not work inside one.
static void initResources()
{
    Q_INIT_RESOURCE(db);
}

QStringList DemoServer::scripts()
{
    // create runs the list from first to last in a session opened on zndata, the znsys scripts
    // included, so a new script must come after those it builds on.
    return {QStringLiteral("zndata_schema.sql"), QStringLiteral("znsys_schema.sql"), QStringLiteral("zndata_demo.sql"),
            QStringLiteral("znsys_demo.sql"), QStringLiteral("zndata_triggers.sql")};
}

QString DemoServer::script(const QString &name)
{
    initResources();
    QFile file(QStringLiteral(":/hqcopy/db/sql/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("The demo script %1 is missing.").arg(name));
    return QString::fromUtf8(file.readAll());
}

namespace {

// The three optional skin bitmaps of the windows, for a host that runs in
// the demo folder.
void copySkins(const QString &folder)
{
    for (const char *name : {"panel.bmp", "header.bmp", "content.bmp"}) {
        const QString target = QDir(folder).filePath(QString::fromLatin1(name));
        // An existing bitmap is kept, and QFile::copy would not overwrite it anyway.
        if (QFile::exists(target))
            continue;
        if (!QFile::copy(QStringLiteral(":/hqcopy/db/skin/") + QString::fromLatin1(name), target))
            throw EDatabaseError(QStringLiteral("Cannot write %1.").arg(target));
        // A file copied out of the resources is read-only, so the owner is given write access.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
}

} // namespace

QStringList DemoServer::branchCodes()
{
    return {QStringLiteral("001"), QStringLiteral("002"), QStringLiteral("003"), QStringLiteral("004"),
            QStringLiteral("005")};
}

QString DemoServer::branchFolder(const QString &folder, const QString &code)
{
    return QDir(folder).filePath(QStringLiteral("sites/") + code);
}

void DemoServer::createBranch(const QString &folder)
{
    Server::Session::createServer(folder, {QStringLiteral("zndata")});
    Server::Session session(folder, QStringLiteral("zndata"));
    // Only tables and triggers are run here, which leaves the branch without demo rows. The error
    // names the folder because the same scripts run for several branches.
    for (const QString &name : {QStringLiteral("zndata_schema.sql"), QStringLiteral("zndata_triggers.sql")}) {
        try {
            session.execute(script(name));
        } catch (const EDatabaseError &e) {
            throw EDatabaseError(QStringLiteral("%1 (branch %2): %3").arg(name, folder, e.Message()), e.Sql());
        }
    }
}

void DemoServer::create(const QString &folder)
{
    const QStringList databases{QStringLiteral("zndata"), QStringLiteral("znsys")};
    // Both names are checked before anything is created, so a folder holding just one of the
    // databases is refused unchanged.
    for (const QString &db : databases) {
        if (QFile::exists(QDir(folder).filePath(db + QLatin1String(".db"))))
            throw EDatabaseError(QStringLiteral("%1 already holds a server (database %2).").arg(folder, db));
    }
    Server::Session::createServer(folder, databases);
    Server::Session session(folder, QStringLiteral("zndata"));
    for (const QString &name : scripts()) {
        try {
            session.execute(script(name));
        } catch (const EDatabaseError &e) {
            throw EDatabaseError(QStringLiteral("%1: %2").arg(name, e.Message()), e.Sql());
        }
    }
    for (const QString &code : branchCodes())
        createBranch(branchFolder(folder, code));
    // copySkins reads resources without registering them itself; the script calls above have done
    // that.
    copySkins(folder);
}
