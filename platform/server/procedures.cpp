/*
 * Keeps one process-wide, mutex-guarded table of procedures, filled with the built-ins on first
 * use, so a later registration under the same name replaces a built-in.
 */
#include "procedures.h"

#include "builtins.h"

#include <QMap>
#include <QMutex>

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

} // namespace

void registerProcedure(const QString &name, Procedure procedure)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.procedures.insert(name.toLower(), {name, std::move(procedure)});
}

Procedure findProcedure(const QString &name)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // A copy, so the procedure runs outside the lock; an unknown name yields a default pair, hence
    // an empty function.
    return r.procedures.value(name.toLower()).second;
}

QStringList procedureNames()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    QStringList names;
    // Ordered by lower-case key, but spelled as last registered.
    for (const auto &entry : std::as_const(r.procedures))
        names << entry.first;
    return names;
}

} // namespace Server
