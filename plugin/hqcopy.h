#pragma once

#include "hqcopy_export.h"

#include <QByteArray>
#include <QtGlobal>

// The library's two exports, looked up by name by the host (QLibrary).
extern "C" {

// Empties list, then assigns the function list: CR "DLLFormShow" TAB
// "显示DLL窗体" in GBK (24 bytes).
HQCOPY_EXPORT void GetDLLFuncList(QByteArray &list);

// Opens the single main window (or restores / fronts the open one) and
// returns its window handle; 0 when opening failed (the error was shown).
HQCOPY_EXPORT quintptr DLLFormShow();

}

// The types the host resolves the exports as.
using GetDLLFuncListProc = void (*)(QByteArray &list);
using DLLFormShowProc = quintptr (*)();
