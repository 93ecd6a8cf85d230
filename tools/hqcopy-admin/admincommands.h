#pragma once

#include <QString>
#include <QStringList>

class QTextStream;
class TADOConnection;

// The commands of hqcopy-admin on an open data connection. Each writes what
// it did to out and returns the process's exit code: 0 done (verify: no
// drift), 1 drift found or a failure, whose text goes to err.
namespace AdminCommands {

int exportCatalogue(TADOConnection *connection, const QString &file, QTextStream &out);
int importCatalogue(TADOConnection *connection, const QString &file, bool dryRun, QTextStream &out);
int verify(TADOConnection *connection, QTextStream &out);

} // namespace AdminCommands
