/*
 * Wraps one plug-in library and reaches its exports by name. load accepts a library only if it
 * exports GetDLLFuncList, and the later calls rely on that. There are two separate ways in: call
 * runs entries from the plug-in's function list, which take no arguments, while runMenuCommand
 * runs context-menu exports, which are missing from that list and take arguments by request kind.
 * Each export is cast to a function type the compiler can't check, so the name tests before a call
 * are what keep the signatures apart.
 */
#include "hostplugin.h"

#include "host/core/hostplugins.h"
#include "platform/core/gbk.h"

#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>

#include <dlfcn.h>

namespace {

// The plug-in interface: GetDLLFuncList fills a GBK string variable of the
// host; every listed entry takes no argument and returns a window handle.
using GetDLLFuncListProc = void (*)(QByteArray &list);
using EntryProc = quintptr (*)();

// The context-menu exports. Wide texts are zero-terminated UTF-16, the
// other texts zero-terminated GBK.
extern "C" {
using EditBaseProc = void (*)(const char *modelno, const char *value);
using PopupMenuProc = void (*)(const char16_t *dllName, const char16_t *formShow, const char16_t *code,
                               const char16_t *value, int id, const char16_t *modelno);
using PopupMenuViewProc = void (*)(const char16_t *dllName, const char16_t *formShow,
                                   TcxGridDBBandedTableView *view, const char *code, const char *gysCode,
                                   const char *kfCode);
}

// The pointer refers to the string's own buffer, so text must outlive the call that uses it and
// stay unchanged meanwhile.
const char16_t *wide(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// Accepts 1 to 128 ASCII characters, so the later toLatin1 loses nothing in the symbol name.
bool isCIdentifier(const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,127}$"));
    return identifier.match(name).hasMatch();
}

// Whether address lies in the library of file itself, not in one that it
// links (a symbol lookup on a library also finds its dependencies' symbols).
bool definedIn(QFunctionPointer address, const QString &file)
{
    Dl_info info{};
    if (!address || dladdr(reinterpret_cast<void *>(address), &info) == 0 || !info.dli_fname)
        return false;
    // Canonical paths are compared because the loader may report the library through a symbolic
    // link or a relative path.
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath()
           == QFileInfo(file).canonicalFilePath();
}

} // namespace

// Handles versioned names too: for libhqcopy.so.1.2 the base name is libhqcopy.so.1, cutting at
// ".so" leaves libhqcopy, and dropping "lib" gives hqcopy. A name without the prefix is kept as it
// is.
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

// On failure the reason goes to error if the caller passed one, and the result is null.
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
        // QLibrary's destructor doesn't unload, so a library that turns out to be no plug-in has
        // to be released here explicitly.
        library->unload();
        return nullptr;
    }
    // The constructor is private, which std::make_unique couldn't reach.
    return std::unique_ptr<HostPlugin>(new HostPlugin(std::move(library)));
}

// m_name is computed from m_library, so m_library must stay declared before m_name in the class:
// members are initialized in declaration order, and the parameter is already moved from.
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
    // Not checked for null, because load has refused any library without this export.
    auto getList = reinterpret_cast<GetDLLFuncListProc>(m_library->resolve("GetDLLFuncList"));
    QByteArray list;
    getList(list);
    return parseFunctionList(list);
}

// True only if the name is listed and its symbol resolves as well; a listed name without an export
// gives false.
bool HostPlugin::hasEntry(const QString &entryName) const
{
    for (const PluginFunction &function : functions()) {
        // The request may differ in case, but symbol lookup is case-sensitive, so the plug-in's
        // own spelling from the list is resolved.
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
        // Zero has several meanings for the caller: the entry isn't listed, its symbol is missing,
        // or the entry itself returned no window.
        return entry ? entry() : 0;
    }
    return 0;
}

bool HostPlugin::runMenuCommand(const PluginRequest &request) const
{
    const bool editBase = request.kind == PluginRequest::Kind::EditBase;
    // Only the lookup uses the trimmed name; the plug-in receives formShow as it stands in the
    // request.
    const QString name = editBase ? QStringLiteral("BASEITEM") : request.formShow.trimmed();
    if (!isCIdentifier(name) || name == QLatin1String("GetDLLFuncList"))
        return false;
    // Listed entries take no arguments, so calling one with a menu signature would be a mismatch;
    // they are left to call.
    for (const PluginFunction &function : functions()) {
        if (function.name.compare(name, Qt::CaseInsensitive) == 0)
            return false;
    }
    const QFunctionPointer address = m_library->resolve(name.toLatin1().constData());
    if (!definedIn(address, m_library->fileName()))
        return false;
    // The kind selects the signature, and the text encoding goes with it: code is UTF-16 for
    // PopupMenu but GBK for PopupMenuView.
    switch (request.kind) {
    case PluginRequest::Kind::EditBase:
        // The encoded texts are temporaries that live until the end of this statement, so the
        // pointers are valid only during the call. A plug-in that keeps a text must copy it.
        reinterpret_cast<EditBaseProc>(address)(Gbk::encode(request.modelno).constData(),
                                                Gbk::encode(request.value).constData());
        break;
    case PluginRequest::Kind::PopupMenu:
        reinterpret_cast<PopupMenuProc>(address)(wide(request.dllName), wide(request.formShow),
                                                 wide(request.code), wide(request.value), request.id,
                                                 wide(request.modelno));
        break;
    case PluginRequest::Kind::PopupMenuView:
        reinterpret_cast<PopupMenuViewProc>(address)(wide(request.dllName), wide(request.formShow),
                                                     request.view, Gbk::encode(request.code).constData(),
                                                     Gbk::encode(request.gysCode).constData(),
                                                     Gbk::encode(request.kfCode).constData());
        break;
    }
    // Means that the export was called; the exports return nothing that could tell success from
    // failure.
    return true;
}
