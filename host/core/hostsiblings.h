#pragma once

// The exports of the sibling libraries, as GetDLLModule returns them.
// "StyleLib.dll" / "SetControlStyle": restyles a window (the form object
// itself), returns how many controls it styled.
// "GuideView.dll" / "DLLFormShow": opens the help window for a form; both
// arguments are zero-terminated GBK strings (component name, caption).

class QObject;

extern "C" {
using SetControlStyleProc = int (*)(QObject *control);
using GuideViewFormShowProc = int (*)(const char *formName, const char *caption);
}
