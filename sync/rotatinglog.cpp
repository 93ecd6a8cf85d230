/*
 * Appends time-stamped lines to a text file and, once a write brings it to the size limit, shifts
 * the numbered copies and starts a new file.
 */
#include "rotatinglog.h"

#include <QDateTime>

namespace Sync {

RotatingLog::RotatingLog(const QString &path, qint64 maxBytes, int keep)
    : m_file(path), m_path(path), m_maxBytes(maxBytes), m_keep(qMax(1, keep))
{
}

bool RotatingLog::open()
{
    return m_file.open(QIODevice::Append | QIODevice::Text);
}

bool RotatingLog::reopen()
{
    m_file.close();
    return open();
}

void RotatingLog::write(const QString &line)
{
    if (!m_file.isOpen())
        return;
    const QByteArray text =
        (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + line + u'\n').toUtf8();
    m_file.write(text);
    m_file.flush();
    if (m_file.size() >= m_maxBytes)
        rotate();
}

void RotatingLog::rotate()
{
    m_file.close();
    auto numbered = [this](int n) { return QStringLiteral("%1.%2").arg(m_path).arg(n); };
    // Removed first, and the loop runs downward, because QFile::rename refuses an existing target:
    // with m_keep 3, .3 goes, .2 becomes .3, .1 becomes .2.
    QFile::remove(numbered(m_keep));
    for (int n = m_keep - 1; n >= 1; --n)
        QFile::rename(numbered(n), numbered(n + 1));
    QFile::rename(m_path, numbered(1));
    open();
}

} // namespace Sync
