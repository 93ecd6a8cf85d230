#pragma once

#include <QString>

namespace Server::Internal {

// The table that a backup file holds beside the database's own tables: the
// name of the database it is a backup of. RESTORE drops it again.
inline constexpr char kBackupSetTable[] = "hq$backup";

// Refuses, with SQL Server's message for a backup device that cannot be
// used, a file that BACKUP must not write: a database of any server or
// site (a SQLite file in WAL mode, as the server keeps every database), the
// log, index or journal file beside one, a new <name>.db in a server's
// folder (it would be a database there), and what is not a file or not a
// backup that names its database; a link as the file it leads to. The
// folder is the server's own.
void refuseBackupTarget(const QString &serverFolder, const QString &file);

// A file of some length that does not begin as a SQLite file does: a
// database whose header is damaged.
bool isDamagedDatabaseFile(const QString &file);

struct BackupSource
{
    QString database; // the database it is a backup of; empty when the file does not say
};

// What a backup file holds. Refuses a missing or empty file, one that is
// no backup and a database file, with SQL Server's messages.
BackupSource readBackupSource(const QString &file);

} // namespace Server::Internal
