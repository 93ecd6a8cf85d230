#include "filewrite.h"

#include "exception.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace FileWrite {

namespace {

[[noreturn]] void refuse(const QString &path, const QString &reason)
{
    throw Exception(QStringLiteral("无法写入文件[%1]：%2").arg(path, reason));
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A device or a pipe: a file put in its place would hide it.
bool isSpecialFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
}

// Unbuffered: each write reaches the system, which may take part of it;
// the write of the rest then tells why it takes no more.
void writeAll(QFileDevice &file, const QString &path, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            refuse(path, file.errorString());
        done += written;
    }
}

void writeInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        refuse(path, file.errorString());
    writeAll(file, path, bytes);
    file.close();
    if (file.error() != QFileDevice::NoError)
        refuse(path, file.errorString());
}

} // namespace

void replaceFile(const QString &path, const QByteArray &bytes)
{
    if (isSpecialFile(path))
        return writeInPlace(path, bytes);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        refuse(path, file.errorString());
    // Every write and the flush to the disk are checked before the commit
    // puts the new file in the old one's place (QSaveFile's commit alone
    // misses a failed flush of its buffer); the destructor removes the new
    // file otherwise.
    writeAll(file, path, bytes);
    if (::fsync(file.handle()) != 0)
        refuse(path, systemReason());
    if (!file.commit())
        refuse(path, file.errorString());
}

} // namespace FileWrite
