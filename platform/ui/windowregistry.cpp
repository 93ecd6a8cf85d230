/*
 * Maps numeric handles to forms in one process-wide table; an unknown or removed handle finds
 * nullptr.
 */
#include "windowregistry.h"

#include <QHash>

namespace Ui::Internal::WindowRegistry {

namespace {

struct Registry
{
    // Plain pointers, not owned: a form must be removed before it is destroyed, or find() would
    // return a dangling pointer.
    QHash<quintptr, TForm *> forms;
    // Handles look like window handles: small, even, 32-bit, never 0.
    quintptr next = 0x10010;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

quintptr add(TForm *form)
{
    Registry &r = registry();
    const quintptr handle = r.next;
    r.next += 4;
    r.forms.insert(handle, form);
    return handle;
}

void remove(quintptr handle)
{
    registry().forms.remove(handle);
}

TForm *find(quintptr handle)
{
    return registry().forms.value(handle, nullptr);
}

} // namespace Ui::Internal::WindowRegistry
