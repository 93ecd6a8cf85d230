#pragma once

#include "platform_ui_export.h"

#include <QKeySequence>
#include <QString>

// The family's textual shortcut form: modifier names and a key name joined
// by '+', e.g. "Ctrl+S", "Shift+Ctrl+F5", "Alt+Enter", "F2", "Del". Modifier
// names: Ctrl, Shift, Alt (case-insensitive, any order). Key names: a letter
// or digit, F1..F24, and the family's names (Enter, Esc, Tab, Space, BkSp,
// Ins, Del, Home, End, PgUp, PgDn, Left, Up, Right, Down) or Qt's.
// Text that is not a shortcut (unknown key, a modifier alone, empty) gives an
// empty QKeySequence (the family's 0).
PLATFORM_UI_EXPORT QKeySequence TextToShortCut(const QString &text);
PLATFORM_UI_EXPORT QString ShortCutToText(const QKeySequence &shortcut);
