// A focus holder that goes away leaves no pointer behind.
#include "desktop/KeyboardFocusTarget.h"

#include "desktop/KeyboardFocus.h"

IKeyboardFocusTarget::~IKeyboardFocusTarget()
{
    KeyboardFocus().OnTargetDestroyed(this);
}
