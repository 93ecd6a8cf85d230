#pragma once

class QObject;
class TFrmMBase;

// Builds the library's main window through the base-form constructor, fully
// initialised and not yet shown, owned by owner. Errors pass on; nothing is
// left behind then.
TFrmMBase *createMainWindow(QObject *owner);
