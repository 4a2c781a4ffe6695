// Status texts for the main window, through one seam callable from any
// thread. Libraries that must not link window code (the study source) hand
// their texts to PostStatusText; the application framework installs the
// poster that delivers them to the main window's status bar when it is
// loaded. With no poster installed nothing is posted.
#pragma once

#include "base/Types.h"

#include <functional>

namespace qor::kernel {

// Posts a status text (none: clear the pane); TRUE when it was posted.
using StatusTextPoster = std::function<BOOL(int nPane, LPCSTR pszText)>;

// Installs the poster; an empty function removes it. Returns the one replaced.
StatusTextPoster SetStatusTextPoster(StatusTextPoster poster);

// Hands the text to the installed poster; FALSE when there is none.
BOOL PostStatusText(int nPane, LPCSTR pszText);

}  // namespace qor::kernel
