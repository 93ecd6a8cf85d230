#include "trace.h"

#include <QFile>
#include <QMutex>

namespace Server::Internal {

bool tracing()
{
    return !qEnvironmentVariableIsEmpty("HQCOPY_SQL_TRACE");
}

void writeTrace(const QString &batch)
{
    // Looked up on every batch (tests and users switch tracing on while a
    // process runs); the emptiness test copies nothing.
    if (qEnvironmentVariableIsEmpty("HQCOPY_SQL_TRACE"))
        return;
    const QString path = qEnvironmentVariable("HQCOPY_SQL_TRACE");
    if (path.isEmpty())
        return;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // tracing must never fail a statement
    QByteArray out = batch.toUtf8();
    if (!out.endsWith('\n'))
        out += '\n';
    out += "GO\n";
    file.write(out);
}

} // namespace Server::Internal
