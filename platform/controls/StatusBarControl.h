// The status bar control ("msctls_statusbar32"): parts with their right
// edges, text per part (with tabs for centred and right-aligned text),
// sunken, borderless or raised parts, and a simple mode with one text.
#pragma once

#include "controls/ToolbarControl.h"

#define STATUSCLASSNAME "msctls_statusbar32"

#define SBARS_SIZEGRIP 0x0100
#define SBT_OWNERDRAW 0x1000
#define SBT_NOBORDERS 0x0100
#define SBT_POPOUT 0x0200
#define SBT_RTLREADING 0x0400
#define SB_SIMPLEID 0x00ff

#define SB_SETTEXT (WM_USER + 1)
#define SB_GETTEXT (WM_USER + 2)
#define SB_GETTEXTLENGTH (WM_USER + 3)
#define SB_SETPARTS (WM_USER + 4)
#define SB_GETPARTS (WM_USER + 6)
#define SB_GETBORDERS (WM_USER + 7)
#define SB_SETMINHEIGHT (WM_USER + 8)
#define SB_SIMPLE (WM_USER + 9)
#define SB_GETRECT (WM_USER + 10)
#define SB_ISSIMPLE (WM_USER + 14)

namespace qor::controls {
// Registers the class (done when the library loads; a class that exists is kept).
void RegisterStatusBarClass();
}  // namespace qor::controls
