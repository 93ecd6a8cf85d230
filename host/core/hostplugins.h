#pragma once

#include "hostcore_export.h"

#include <QString>

#include <functional>

class TcxGridDBBandedTableView;

// What a context-menu command asks the host to open in another plug-in.
struct PluginRequest
{
    enum class Kind { EditBase, PopupMenu, PopupMenuView };

    Kind kind = Kind::PopupMenu;
    QString dllName;                           // family name, e.g. "znbase.dll"
    QString formShow;                          // entry name; "BASEITEM" for CallEditBase
    QString code;
    QString value;                             // the field value (EditBase, PopupMenu)
    int id = 0;                                // menu row id (PopupMenu)
    QString modelno;                           // EditBase, PopupMenu
    TcxGridDBBandedTableView *view = nullptr;  // PopupMenuView
    QString gysCode;                           // PopupMenuView
    QString kfCode;                            // PopupMenuView
};

using PluginEntry = std::function<void(const PluginRequest &request)>;
// Takes the requests for one library whose entry is not registered by name
// (the library's exports); true when it carried the request out.
using PluginLibrary = std::function<bool(const PluginRequest &request)>;

// The registry of entries of loaded plug-ins and of the host's own commands
// (library name "hqhost"), filled by the host application. Names compare
// without regard to letter case. A request goes to the entry registered
// under its library and entry name; else to its library's handler. A
// CallEditBase request (no library) goes to the entry "BASEITEM" registered
// with an empty library name, else to each library's handler in turn.
HOSTCORE_EXPORT void registerPluginEntry(const QString &dllName, const QString &entryName,
                                         PluginEntry entry);
HOSTCORE_EXPORT void registerPluginLibrary(const QString &dllName, PluginLibrary library);
// Drops the library's entries and its handler.
HOSTCORE_EXPORT void unregisterPluginEntries(const QString &dllName);
HOSTCORE_EXPORT void clearPluginEntries();
HOSTCORE_EXPORT bool hasPluginEntry(const QString &dllName, const QString &entryName);

// Open the named entry of another loaded plug-in when one is registered,
// otherwise say in the main window's status bar (SendMessageToMain) what was
// asked. Return true when an entry ran.
HOSTCORE_EXPORT bool CallEditBase(const QString &modelno, const QString &value);
HOSTCORE_EXPORT bool ShowPopupMenu(const QString &dllName, const QString &formShow,
                                   const QString &code, const QString &value, int id,
                                   const QString &modelno);
HOSTCORE_EXPORT bool ShowPopupMenu_Ex_View(const QString &dllName, const QString &formShow,
                                           TcxGridDBBandedTableView *view, const QString &code,
                                           const QString &gysCode, const QString &kfCode);
