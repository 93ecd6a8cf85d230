#include "backupdevice.h"

#include "lexer.h"
#include "sqlfunctions.h"

#include "platform/core/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sqlite3.h>

namespace Server::Internal {

namespace {

enum class FileKind {
    Missing,
    NotAFile,   // a folder, a device, a pipe
    Unreadable,
    Empty,
    Backup,     // a SQLite file with a rollback journal, as BACKUP writes it
    Database,   // a SQLite file in WAL mode
    Foreign,    // anything else
};

FileKind kindOf(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return FileKind::Missing;
    if (!info.isFile())
        return FileKind::NotAFile;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return FileKind::Unreadable;
    const QByteArray header = f.read(100);
    if (header.isEmpty())
        return FileKind::Empty;
    if (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return FileKind::Foreign;
    // The file format's read and write versions: 2 in WAL mode.
    return header.at(18) == 2 || header.at(19) == 2 ? FileKind::Database : FileKind::Backup;
}

QString deviceError(const QString &file, const char *osError)
{
    return QStringLiteral("Cannot open backup device '%1'. Operating system error %2.")
        .arg(QDir::toNativeSeparators(file), QLatin1String(osError));
}

[[noreturn]] void inUse(const QString &file)
{
    throw EDatabaseError(
        deviceError(file, "32(The process cannot access the file because it is being used by another process.)"));
}

[[noreturn]] void accessDenied(const QString &file)
{
    throw EDatabaseError(deviceError(file, "5(Access is denied.)"));
}

[[noreturn]] void incorrectlyFormed(const QString &file)
{
    throw EDatabaseError(QStringLiteral("The media family on device '%1' is incorrectly formed. SQL Server cannot "
                                        "process this media family.").arg(QDir::toNativeSeparators(file)));
}

bool isDbFileName(const QString &name)
{
    return name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive);
}

// The server's own folder, or one that holds a database of another server.
bool isServerFolder(const QString &serverFolder, const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    if (canonical == QFileInfo(serverFolder).canonicalFilePath())
        return true;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.db")}, QDir::Files);
    for (const QFileInfo &f : files) {
        if (kindOf(f.filePath()) == FileKind::Database)
            return true;
    }
    return false;
}

// The write-ahead log, the shared-memory index or the journal of a database.
bool besideADatabase(const QString &file)
{
    for (QLatin1StringView suffix : {QLatin1StringView("-wal"), QLatin1StringView("-shm"), QLatin1StringView("-journal")}) {
        if (file.endsWith(suffix, Qt::CaseInsensitive) && QFileInfo::exists(file.chopped(suffix.size())))
            return true;
    }
    return false;
}

struct ReadOnlyFile
{
    sqlite3 *db = nullptr;
    ~ReadOnlyFile() { sqlite3_close(db); }
};

// The first column of the first row, or nothing when the statement fails
// or has no row.
std::optional<QString> firstValue(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    std::optional<QString> value;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return value;
}

// The file that a path leads to through its symbolic links, also one that
// is not there yet (a link that points nowhere yet would be written through).
QString linkTarget(const QString &file)
{
    QFileInfo info(file);
    // As many links as the system follows (SYMLOOP_MAX on Linux).
    for (int links = 0; links < 40 && info.isSymLink(); ++links)
        info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

// Whether a SQLite file is a backup that BACKUP wrote: it names its
// database. Another program's SQLite file with a rollback journal (hqserver's
// logins, say) is none, and neither is a backup made before backups named
// their database.
bool namesItsDatabase(const QString &file)
{
    ReadOnlyFile backup;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &backup.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return false;
    return firstValue(backup.db, QStringLiteral("SELECT database_name FROM %1").arg(quoteName(QLatin1String(kBackupSetTable))))
        .has_value();
}

} // namespace

void refuseBackupTarget(const QString &serverFolder, const QString &file)
{
    const QString target = linkTarget(file);
    if (besideADatabase(target))
        inUse(file);
    switch (kindOf(target)) {
    case FileKind::Missing:
    case FileKind::Empty:
        break;
    case FileKind::Backup:
        if (!namesItsDatabase(target))
            incorrectlyFormed(file);
        break;
    case FileKind::NotAFile:
    case FileKind::Unreadable:
        accessDenied(file);
    case FileKind::Database:
        inUse(file);
    case FileKind::Foreign:
        incorrectlyFormed(file);
    }
    const QFileInfo info(target);
    if (isDbFileName(info.fileName()) && isServerFolder(serverFolder, info.absolutePath()))
        inUse(file);
}

bool isDamagedDatabaseFile(const QString &file)
{
    return kindOf(file) == FileKind::Foreign;
}

BackupSource readBackupSource(const QString &file)
{
    switch (kindOf(file)) {
    case FileKind::Missing:
        throw EDatabaseError(deviceError(file, "2(The system cannot find the file specified.)"));
    case FileKind::NotAFile:
    case FileKind::Unreadable:
        accessDenied(file);
    case FileKind::Empty:
        throw EDatabaseError(QStringLiteral("The volume on device '%1' is empty.").arg(QDir::toNativeSeparators(file)));
    case FileKind::Database:
    case FileKind::Foreign:
        incorrectlyFormed(file);
    case FileKind::Backup:
        break;
    }
    ReadOnlyFile backup;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &backup.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        incorrectlyFormed(file);
    // A file without a table is no backup, not even of an empty database:
    // a backup holds the table that names its database.
    const std::optional<QString> objects = firstValue(backup.db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!objects || objects->toInt() == 0)
        incorrectlyFormed(file);
    // Every page must read: a damaged backup would replace a sound database
    // with one that fails its reads. What the rows hold is no matter of the
    // file's soundness, so the tables' checks are left out.
    if (registerStandaloneFunctions(backup.db) != SQLITE_OK
        || sqlite3_exec(backup.db, "PRAGMA ignore_check_constraints = ON", nullptr, nullptr, nullptr) != SQLITE_OK
        || firstValue(backup.db, QStringLiteral("PRAGMA quick_check(1)")) != QStringLiteral("ok"))
        incorrectlyFormed(file);
    BackupSource source;
    // A backup made before backups named their database says nothing.
    source.database = firstValue(backup.db, QStringLiteral("SELECT database_name FROM %1")
                                                .arg(quoteName(QLatin1String(kBackupSetTable))))
                          .value_or(QString());
    return source;
}

} // namespace Server::Internal
