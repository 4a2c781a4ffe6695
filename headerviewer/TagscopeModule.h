// The header viewer server's module: its COM module (object map, lock
// count, registration) and its resources.
#pragma once

#include "com/Atl.h"

CComModule& TagscopeModule();
// Registers the server's resources (the header window's template) on the
// first call; the module handle.
HINSTANCE TagscopeResources();
