// The viewer's resources: the tool bitmaps (16-colour packed DIBs, cyan
// strokes on magenta, which the toolbar loader turns into the button text
// and face colours) and the tool cursors, all drawn here.
#pragma once

#include "base/Types.h"

#include <vector>

// Registers the table under the viewer's module name on the first call;
// the module handle.
HINSTANCE QmViewerResourceHandle();

// The viewer's cursor of that id, made once and kept for the process; null
// when the viewer has none.
HCURSOR QmViewerLoadCursor(UINT nID);

// The ids the table holds.
std::vector<UINT> QmViewerBitmapIds();
std::vector<UINT> QmViewerCursorIds();
