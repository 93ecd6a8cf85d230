/*
 * Keeps the registry of plug-in entries and brings a window's request to the code that serves it.
 * The public calls each fill a PluginRequest and give it to run(), which looks for an entry by
 * library and name and otherwise turns to the library handlers through runLibraries(). When nobody
 * takes the request, the call reports it in the status bar and returns false. Both registries are
 * process-wide and have no lock.
 */
#include "hostplugins.h"
#include "hostservices.h"

#include <map>
#include <vector>
#include <utility>

namespace {

using EntryKey = std::pair<QString, QString>;

EntryKey keyOf(const QString &dllName, const QString &entryName)
{
    // " ZNBase.dll " and "znbase.dll" give the same key, but the extension counts: "znbase" is
    // another library.
    return {dllName.trimmed().toLower(), entryName.trimmed().toLower()};
}

std::map<EntryKey, PluginEntry> &entries()
{
    static std::map<EntryKey, PluginEntry> registry;
    return registry;
}

// In registration order: CallEditBase asks them in turn.
std::vector<std::pair<QString, PluginLibrary>> &libraries()
{
    static std::vector<std::pair<QString, PluginLibrary>> registry;
    return registry;
}

bool runLibraries(const PluginRequest &request)
{
    const QString lib = request.dllName.trimmed().toLower();
    // Copies: a handler may change the registry while it runs.
    const auto handlers = libraries();
    for (const auto &[name, handler] : handlers) {
        // An EditBase request names no library, so the handlers are asked until one accepts. The
        // other kinds reach only the handler of the named library.
        const bool addressed = request.kind == PluginRequest::Kind::EditBase || name == lib;
        // Calling an empty std::function throws, so an empty handler is passed over.
        if (addressed && handler && handler(request))
            return true;
    }
    return false;
}

bool run(const PluginRequest &request)
{
    // For CallEditBase the library name is empty, so the key is ("", "baseitem").
    const auto it = entries().find(keyOf(request.dllName, request.formShow));
    if (it == entries().end() || !it->second)
        return runLibraries(request);
    // A copy, because the entry may unregister itself while it runs, which would destroy the
    // function being executed.
    const PluginEntry entry = it->second;
    entry(request);
    return true;
}

} // namespace

void registerPluginEntry(const QString &dllName, const QString &entryName, PluginEntry entry)
{
    // Registering the same names again replaces the earlier entry.
    entries()[keyOf(dllName, entryName)] = std::move(entry);
}

void registerPluginLibrary(const QString &dllName, PluginLibrary library)
{
    const QString lib = dllName.trimmed().toLower();
    // The old handler is dropped before the new one is appended, so a library has one handler at
    // most, and registering it again moves it to the end of the order.
    std::erase_if(libraries(), [&lib](const auto &item) { return item.first == lib; });
    libraries().emplace_back(lib, std::move(library));
}

void unregisterPluginEntries(const QString &dllName)
{
    const QString lib = dllName.trimmed().toLower();
    std::erase_if(entries(), [&lib](const auto &item) { return item.first.first == lib; });
    std::erase_if(libraries(), [&lib](const auto &item) { return item.first == lib; });
}

void clearPluginEntries()
{
    entries().clear();
    libraries().clear();
}

bool hasPluginEntry(const QString &dllName, const QString &entryName)
{
    // Looks at named entries only: when this is false, a library handler may still serve the
    // request.
    return entries().count(keyOf(dllName, entryName)) > 0;
}

bool CallEditBase(const QString &modelno, const QString &value)
{
    PluginRequest request;
    request.kind = PluginRequest::Kind::EditBase;
    request.formShow = QStringLiteral("BASEITEM");
    request.modelno = modelno;
    request.value = value;
    if (run(request))
        return true;
    SendMessageToMain(QStringLiteral("请求编辑基础资料：模块[%1]，值[%2]（没有加载提供该功能的插件）")
                          .arg(modelno, value));
    return false;
}

bool ShowPopupMenu(const QString &dllName, const QString &formShow, const QString &code,
                   const QString &value, int id, const QString &modelno)
{
    PluginRequest request;
    request.kind = PluginRequest::Kind::PopupMenu;
    request.dllName = dllName;
    request.formShow = formShow;
    request.code = code;
    request.value = value;
    request.id = id;
    request.modelno = modelno;
    if (run(request))
        return true;
    // Passing the strings in one arg() call fills the markers in a single pass, so a "%1" inside a
    // value stays text. This overload takes strings only, hence the conversion of id.
    SendMessageToMain(QStringLiteral("请求打开[%1]的[%2]：%3=%4（菜单%5，模块[%6]；没有加载该插件）")
                          .arg(dllName, formShow, code, value, QString::number(id), modelno));
    return false;
}

bool ShowPopupMenu_Ex_View(const QString &dllName, const QString &formShow,
                           TcxGridDBBandedTableView *view, const QString &code,
                           const QString &gysCode, const QString &kfCode)
{
    PluginRequest request;
    request.kind = PluginRequest::Kind::PopupMenuView;
    request.dllName = dllName;
    request.formShow = formShow;
    request.view = view;
    request.code = code;
    request.gysCode = gysCode;
    request.kfCode = kfCode;
    if (run(request))
        return true;
    SendMessageToMain(QStringLiteral("请求打开[%1]的[%2]：%3，供应商[%4]，库房[%5]（没有加载该插件）")
                          .arg(dllName, formShow, code, gysCode, kfCode));
    return false;
}
