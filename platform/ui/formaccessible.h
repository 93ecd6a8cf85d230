#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace Ui::Internal {

// Accessibility for the family's windows: a window shown modally or as a
// dialog is announced as a dialog, another top-level window as a window,
// an MDI child as a client of its frame. Installed once by the
// application object.
QAccessibleInterface *formAccessibleFactory(const QString &className, QObject *object);

} // namespace Ui::Internal
