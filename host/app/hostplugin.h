#pragma once

#include "functionlist.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QLibrary;
struct PluginRequest;

// A loaded plug-in: a shared object that exports GetDLLFuncList. It stays
// loaded for the life of the host.
class HostPlugin final
{
public:
    // Loads file; nullptr (with the reason in error) when it cannot be
    // loaded or is not a plug-in.
    static std::unique_ptr<HostPlugin> load(const QString &file, QString *error = nullptr);
    ~HostPlugin();

    // "hqcopy" for lib/libhqcopy.so; the family name is "hqcopy.dll".
    QString name() const { return m_name; }
    QString familyName() const { return m_name + QLatin1String(".dll"); }
    QString fileName() const;

    // Asks the plug-in again for its function list.
    QList<PluginFunction> functions() const;
    bool hasEntry(const QString &entryName) const;
    // Calls an entry without arguments (GUI thread); its window handle or 0.
    quintptr call(const QString &entryName) const;

    // Carries out a context-menu command through the plug-in's export named
    // by the request's entry ("BASEITEM" for CallEditBase), with the
    // arguments of its kind (docs/host.md). False when the plug-in defines
    // no such export: a name that is no C identifier, an export of another
    // library, GetDLLFuncList and the function-list entries never count.
    bool runMenuCommand(const PluginRequest &request) const;

private:
    explicit HostPlugin(std::unique_ptr<QLibrary> library);

    std::unique_ptr<QLibrary> m_library;
    QString m_name;
};

// The plug-in's name from its file: libhqcopy.so -> hqcopy.
QString pluginNameFromFile(const QString &file);
