#pragma once

#include <QtGlobal>

class TForm;

namespace Ui::Internal::WindowRegistry {

// Gives the form a new handle (never reused in the process).
quintptr add(TForm *form);
void remove(quintptr handle);
TForm *find(quintptr handle);

} // namespace Ui::Internal::WindowRegistry
