#pragma once

#include <QString>
#include <QStringList>

class QTextStream;
class TADOConnection;

// The commands of hqcopy-admin on an open data connection. Each writes what
// it did to out and returns the process's exit code: 0 done (verify: no
// drift), 1 drift found; a failure throws Exception, whose text the tool
// writes to stderr with exit code 1.
namespace AdminCommands {

struct ImportRequest
{
    QString file;
    bool dryRun = false;
    bool allowEmpty = false;
};

// The largest catalogue file read: far above the catalogue of a large chain.
inline constexpr qint64 maxCatalogueFileBytes = 64 * 1024 * 1024;

int exportCatalogue(TADOConnection *connection, const QString &file, QTextStream &out);
int importCatalogue(TADOConnection *connection, const ImportRequest &request, QTextStream &out);
int verify(TADOConnection *connection, QTextStream &out);

} // namespace AdminCommands
