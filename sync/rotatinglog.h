#pragma once

#include "hqsync_export.h"

#include <QFile>
#include <QString>

namespace Sync {

// The agent's log file: lines appended and flushed one by one. Once the
// file passes its size, it becomes <file>.1 (the older ones move on to .2,
// .3; the oldest is dropped) and a new file begins, so that an agent that
// runs for months fills no disk.
class HQSYNC_EXPORT RotatingLog
{
public:
    RotatingLog(const QString &path, qint64 maxBytes, int keep = 3);

    // False when the file cannot be written; errorString() says why.
    bool open();
    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_file.errorString(); }
    // Closes the file and opens it again by its name: after logrotate moved
    // it away (SIGHUP), the lines go to the new file.
    bool reopen();
    // Writes the line with the time in front of it.
    void write(const QString &line);

private:
    void rotate();

    QFile m_file;
    QString m_path;
    qint64 m_maxBytes;
    int m_keep;
};

} // namespace Sync
