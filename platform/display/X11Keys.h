// The X keysym of a key to the virtual-key code the window layer uses.
#pragma once

#include "base/Messages.h"
#include "base/Types.h"

namespace qor::display {

// 0 for keysyms the system has no key for (they are dropped).
UINT VirtualKeyOfKeysym(unsigned long keysym);

}  // namespace qor::display
