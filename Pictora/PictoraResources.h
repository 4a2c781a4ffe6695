// The resources of the engine library (pictures of its own), registered under
// the module name "Pictora" as soon as the library is loaded.
#pragma once

#include "base/Types.h"

// The module handle of the engine's resource table.
HINSTANCE PictoraResourceHandle();
