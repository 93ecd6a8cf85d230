#include "procedures.h"

#include "builtins.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMap>
#include <QMutex>

#include <dlfcn.h>

#include <mutex>

namespace Server {

namespace {

struct Registry
{
    QMutex mutex;
    QMap<QString, std::pair<QString, Procedure>> procedures; // lower-case name -> (name, function)
};

Registry &registry()
{
    static Registry *r = [] {
        auto *reg = new Registry;
        // Inserts directly: registerProcedure would re-enter this static's initialisation.
        Internal::registerBuiltins([reg](const QString &name, Procedure p) {
            reg->procedures.insert(name.toLower(), {name, std::move(p)});
        });
        return reg;
    }();
    return *r;
}

// The folder of the file that holds this code: the server's library, or
// the program it is built into.
QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&registry), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

// Loads every procedure module beside the server's library once, and has
// each register its procedures. Outside the registry's lock: a module
// registers through registerProcedure().
void loadModules()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QString folder = ownFolder();
        if (folder.isEmpty())
            return;
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("lib*_procedures.so")}, QDir::Files, QDir::Name);
        for (const QFileInfo &file : files) {
            QLibrary module(file.absoluteFilePath());
            // Loaded for as long as the process runs: its procedures stay registered.
            module.setLoadHints(QLibrary::PreventUnloadHint);
            using Register = void (*)();
            if (const auto add = reinterpret_cast<Register>(module.resolve("hq_register_procedures")))
                add();
            else
                qWarning("%s is no procedure module: %s", qPrintable(file.fileName()), qPrintable(module.errorString()));
        }
    });
}

} // namespace

void registerProcedure(const QString &name, Procedure procedure)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.procedures.insert(name.toLower(), {name, std::move(procedure)});
}

Procedure findProcedure(const QString &name)
{
    loadModules();
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.procedures.value(name.toLower()).second;
}

QStringList procedureNames()
{
    loadModules();
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    QStringList names;
    for (const auto &entry : std::as_const(r.procedures))
        names << entry.first;
    return names;
}

} // namespace Server
