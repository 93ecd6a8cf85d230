#pragma once

#include "hostcore_export.h"

#include <QString>
#include <QVariant>

#include <functional>

class QDateTime;
class TADOConnection;
class TImageList;
class TZNAdoQuery;
class Tuser;

// The host's shared services, borrowed by every plug-in. The host owns all of
// them; they live from initHostServices() to shutdownHostServices().

// Open connections to the data database (it carries the transactions of the
// plug-ins) and to the system database.
HOSTCORE_EXPORT extern TADOConnection *GConnect_data;
HOSTCORE_EXPORT extern TADOConnection *GConnect_SYS;

// Scratch queries already placed on those connections.
HOSTCORE_EXPORT extern TZNAdoQuery *GQry_temp_data;
HOSTCORE_EXPORT extern TZNAdoQuery *GQry_temp_sys;

// The user signed on to the host.
HOSTCORE_EXPORT extern Tuser *curruser;

// Opens both connections ("Provider=Embedded;Data Source=<folder>;Initial
// Catalog=<db>" or "Provider=ODBC;..."), creates the scratch queries and loads
// userCode from the users table of the system database. Throws Exception
// "用户[<code>]不存在" for an unknown user and EDatabaseError for a connection
// failure; on any failure nothing stays open. Calling it again first shuts the
// previous session down.
HOSTCORE_EXPORT void initHostServices(const QString &dataConnectionString,
                                      const QString &sysConnectionString,
                                      const QString &userCode);
// Closes and frees what initHostServices made; the globals become nullptr.
HOSTCORE_EXPORT void shutdownHostServices();
HOSTCORE_EXPORT bool hostServicesReady();

// Message kinds of ZNMsginfo.
enum ZNMsgKind { ZNMsgInfo = 0, ZNMsgQuestion = 1, ZNMsgWarning = 2, ZNMsgYesNoCancel = 3, ZNMsgError = 4 };
// The answers of a question with 是/否/取消 (kind 3).
enum ZNAnswer { ZNAnswerNo = 0, ZNAnswerYes = 1, ZNAnswerCancel = 2 };

// A modal message box: kind 0 information, 1 question (returns 1 on Yes,
// 0 on No), 2 warning, 3 question with 是/否/取消 (returns a ZNAnswer; Esc
// and the close box are 取消), 4 error; the other kinds return 1.
HOSTCORE_EXPORT int ZNMsginfo(const QString &text, const QString &caption, int kind);
// The box ZNMsginfo shows, whether or not a recorder is set.
HOSTCORE_EXPORT int ZNMsgBox(const QString &text, const QString &caption, int kind);

// Replaces every message box by a call of recorder, whose result is the
// answer (1 confirms a question). An empty function restores the boxes.
using MessageRecorder = std::function<int(const QString &text, const QString &caption, int kind)>;
HOSTCORE_EXPORT void setMessageRecorder(MessageRecorder recorder);

// Shows an error in the host's general error display (ZNMsginfo, empty
// caption, kind 4).
HOSTCORE_EXPORT void showHostError(const QString &text);
// Makes showHostError the application object's error display, so that the
// errors of every window go through ZNMsginfo (and its recorder).
// initHostServices does it too.
HOSTCORE_EXPORT void installHostErrorDisplay();

// Runs a statement batch on GConnect_data at once, inside its open
// transaction if there is one. mode is always 1. Throws EDatabaseError.
HOSTCORE_EXPORT void ExecSQLs(const QString &sql, int mode = 1);

// First column of the first row of sql on GConnect_data, or def when there is
// no row or the value is NULL. Throws EDatabaseError for a failing query.
HOSTCORE_EXPORT QVariant GetFieldValue(const QString &sql, const QVariant &def, int mode = 1);

// The address of export procName of the sibling library dllName, given by its
// family name ("StyleLib.dll" -> lib/libStyleLib.so in the host's library
// folder: HQCOPY_LIB_DIR when set, else the folder of hostcore itself). The
// library is loaded once and never released; module receives its handle.
// On failure returns nullptr and sets errorText, which names both:
//   "找不到动态库[StyleLib.dll]（<file>），无法调用函数[SetControlStyle]"
//   "无法加载动态库[StyleLib.dll]（<loader's reason>），无法调用函数[SetControlStyle]"
//   "动态库[StyleLib.dll]中找不到函数[SetControlStyle]"
HOSTCORE_EXPORT void *GetDLLModule(void *&module, const QString &dllName,
                                   const QString &procName, QString &errorText);
// The file that GetDLLModule loads for a family name (empty for a name that
// is not a plain file name).
HOSTCORE_EXPORT QString hostLibraryFile(const QString &dllName);
HOSTCORE_EXPORT QString hostLibraryDir();

HOSTCORE_EXPORT QString GetZNComputerName();

// The host's small (16 px) and large (32 px) image lists; toolbar image
// indexes count in them (4 exit, 5 save, 11 refresh, 21 cancel, 131 find,
// 136 edit, 186 delete, 191 new, ...). Created on first use, owned by the host.
HOSTCORE_EXPORT TImageList *GetImageList();
HOSTCORE_EXPORT TImageList *GetImageListLarge();

// Shows text in the host main window's status bar through the handler the
// host installs (without one: on stderr).
HOSTCORE_EXPORT void SendMessageToMain(const QString &text);
using MainMessageHandler = std::function<void(const QString &text)>;
HOSTCORE_EXPORT void setMainMessageHandler(MainMessageHandler handler);
