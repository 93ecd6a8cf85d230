#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Ways for a write to fail, for tests of what a failed write leaves behind.
namespace FileFaults {

// A device that takes no byte (ENOSPC), as /dev/full: a node of its own in
// the folder where the test may make one, so that a write that replaced the
// device with a file would replace only the test's copy. Without the right
// to make one the test cannot replace /dev/full either.
inline QString fullDevice(const QString &folder, const QString &name = QStringLiteral("full"))
{
    const QString path = QDir(folder).filePath(name);
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        return path;
    return QStringLiteral("/dev/full");
}

// The same for /dev/null, which takes every byte.
inline QString nullDevice(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("null"));
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        return path;
    return QStringLiteral("/dev/null");
}

inline bool isCharacterDevice(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

// Turns the right of root to write where the permissions say no on (true)
// or off, so that a read-only folder is read-only for a test run as root
// too.
inline bool setFileOverride(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective = on ? data[0].effective | (data[0].permitted & bits) : data[0].effective & ~bits;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The same for a child process about to run its program, for good: root
// gets every right back when it starts a program, unless it may not have it.
inline void dropFileOverrideForGood()
{
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

class WithoutFileOverride
{
public:
    WithoutFileOverride() { setFileOverride(false); }
    ~WithoutFileOverride() { setFileOverride(true); }
    WithoutFileOverride(const WithoutFileOverride &) = delete;
    WithoutFileOverride &operator=(const WithoutFileOverride &) = delete;
};

// Files of this process may not grow past `bytes` while it lives: a write
// past it fails with EFBIG, as one on a full disk fails with ENOSPC.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

} // namespace FileFaults
