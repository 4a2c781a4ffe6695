// ZuErrorBox: the standard box for an error with a short text and details.
#pragma once

#include "base/Types.h"

// Shows text, "\nDetails:\n" and details in a modal box with an OK button and
// the error icon, owned by the calling thread's main window; a window that
// holds the mouse capture is told to cancel its mode first.
void ZuErrorBox(LPCSTR pszCaption, LPCSTR pszText, LPCSTR pszDetails);
