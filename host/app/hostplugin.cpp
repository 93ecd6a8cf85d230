#include "hostplugin.h"

#include <QFileInfo>
#include <QLibrary>

namespace {

// The plug-in interface: GetDLLFuncList fills a GBK string variable of the
// host; every listed entry takes no argument and returns a window handle.
using GetDLLFuncListProc = void (*)(QByteArray &list);
using EntryProc = quintptr (*)();

} // namespace

QString pluginNameFromFile(const QString &file)
{
    QString name = QFileInfo(file).completeBaseName();
    const qsizetype so = name.indexOf(QLatin1String(".so"));
    if (so >= 0)
        name.truncate(so);
    if (name.startsWith(QLatin1String("lib")))
        name.remove(0, 3);
    return name;
}

std::unique_ptr<HostPlugin> HostPlugin::load(const QString &file, QString *error)
{
    auto library = std::make_unique<QLibrary>(file);
    if (!library->load()) {
        if (error)
            *error = library->errorString();
        return nullptr;
    }
    if (!library->resolve("GetDLLFuncList")) {
        if (error)
            *error = QStringLiteral("%1: no GetDLLFuncList").arg(file);
        library->unload();
        return nullptr;
    }
    return std::unique_ptr<HostPlugin>(new HostPlugin(std::move(library)));
}

HostPlugin::HostPlugin(std::unique_ptr<QLibrary> library)
    : m_library(std::move(library))
    , m_name(pluginNameFromFile(m_library->fileName()))
{
}

// A plug-in is never unloaded: its windows and callbacks live on in the host.
HostPlugin::~HostPlugin() = default;

QString HostPlugin::fileName() const
{
    return m_library->fileName();
}

QList<PluginFunction> HostPlugin::functions() const
{
    auto getList = reinterpret_cast<GetDLLFuncListProc>(m_library->resolve("GetDLLFuncList"));
    QByteArray list;
    getList(list);
    return parseFunctionList(list);
}

bool HostPlugin::hasEntry(const QString &entryName) const
{
    for (const PluginFunction &function : functions()) {
        if (function.name.compare(entryName, Qt::CaseInsensitive) == 0)
            return m_library->resolve(function.name.toLatin1().constData()) != nullptr;
    }
    return false;
}

quintptr HostPlugin::call(const QString &entryName) const
{
    for (const PluginFunction &function : functions()) {
        if (function.name.compare(entryName, Qt::CaseInsensitive) != 0)
            continue;
        auto entry = reinterpret_cast<EntryProc>(
            m_library->resolve(function.name.toLatin1().constData()));
        return entry ? entry() : 0;
    }
    return 0;
}
