/*
 * Finds the host's shared libraries and resolves functions in them by name. A family name such as
 * "hqcopy.dll" is mapped to a file in the library folder, which GetDLLModule loads once and keeps
 * for later calls. Problems come back as a null result with a message for the user, not as
 * exceptions.
 */
#include "hostservices.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QSysInfo>

#include <dlfcn.h>

#include <map>
#include <memory>

namespace {

// Loaded sibling libraries by file; never unloaded (QLibrary's destructor
// leaves the library mapped).
std::map<QString, std::unique_ptr<QLibrary>> &loadedLibraries()
{
    static std::map<QString, std::unique_ptr<QLibrary>> libraries;
    return libraries;
}

QString cannotCall(const QString &procName)
{
    return QStringLiteral("，无法调用函数[%1]").arg(procName);
}

} // namespace

QString hostLibraryDir()
{
    // The environment variable wins. Otherwise dladdr names the binary that contains this very
    // function and its folder is used; the current folder is the last resort.
    const QByteArray fromEnv = qgetenv("HQCOPY_LIB_DIR");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(fromEnv));
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&hostLibraryDir), &info) != 0 && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QDir::currentPath();
}

QString hostLibraryFile(const QString &dllName)
{
    // Only a plain file name is accepted: a name coming from configuration
    // must not lead the loader into another folder.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_.\\-]+$"));
    if (!plainName.match(dllName).hasMatch() || dllName.startsWith(QLatin1Char('.')))
        return {};
    // "hqcopy.dll" and "hqcopy" both lead to "libhqcopy.so".
    QString base = dllName;
    if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        base.chop(4);
    if (base.isEmpty())
        return {};
    const QDir dir(hostLibraryDir());
    const QString file = QStringLiteral("lib%1.so").arg(base);
    if (dir.exists(file))
        return dir.filePath(file);
    // Family names are case-insensitive, as on the platform they come from.
    const QStringList candidates = dir.entryList({QStringLiteral("lib*.so")}, QDir::Files);
    // Reached only without an exact match: "HQCopy.DLL" asks for "libHQCopy.so" and finds
    // "libhqcopy.so" here.
    for (const QString &candidate : candidates) {
        if (candidate.compare(file, Qt::CaseInsensitive) == 0)
            return dir.filePath(candidate);
    }
    // Nothing matched: the expected path is returned all the same, so that the caller can name it
    // in its message. Callers must check that the file exists.
    return dir.filePath(file);
}

void *GetDLLModule(void *&module, const QString &dllName, const QString &procName,
                   QString &errorText)
{
    errorText.clear();
    const QString file = hostLibraryFile(dllName);
    const QString tail = cannotCall(procName);
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        errorText = QStringLiteral("找不到动态库[%1]（%2）").arg(dllName, file.isEmpty() ? dllName : file) + tail;
        return nullptr;
    }
    auto &libraries = loadedLibraries();
    // The key is the resolved file, so different spellings of a name that lead to one file share
    // one library.
    auto it = libraries.find(file);
    if (it == libraries.end()) {
        auto library = std::make_unique<QLibrary>(file);
        // A library that fails to load is not stored, so the next call tries again.
        if (!library->load()) {
            errorText = QStringLiteral("无法加载动态库[%1]（%2）").arg(dllName, library->errorString()) + tail;
            return nullptr;
        }
        it = libraries.emplace(file, std::move(library)).first;
    }
    // Set before the function is looked up: when only the function is missing, the result is null
    // but module is filled in. Earlier failures leave module as it was. It points to the QLibrary,
    // which the map owns, so the caller must not delete it.
    module = it->second.get();
    const QFunctionPointer proc = it->second->resolve(procName.toLatin1().constData());
    if (!proc) {
        errorText = QStringLiteral("动态库[%1]中找不到函数[%2]").arg(dllName, procName);
        return nullptr;
    }
    return reinterpret_cast<void *>(proc);
}

QString GetZNComputerName()
{
    return QSysInfo::machineHostName();
}

