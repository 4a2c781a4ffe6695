// Driver escapes of a device context: requests that the display driver
// answers for itself (its technology text, a board's private queries, a
// pass-through to the board). No display back end of ours has a driver
// that answers them: ExtEscape answers 0 ("not supported") unless an
// escape handler is installed, which is how tests play a display board.
#pragma once

#include "base/Types.h"

#include <functional>

#define PASSTHROUGH 19
#define GETTECHNOLOGY 20

// The driver's answer to the escape: above 0 success, 0 not supported,
// below 0 failure. The output is written only by a driver that answers.
int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);

namespace qor::gdi {

// Answers ExtEscape with the same arguments.
using EscapeHandler =
    std::function<int(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData)>;

// Installs the handler (an empty one removes it) and returns the previous.
EscapeHandler SetEscapeHandler(EscapeHandler handler);

}  // namespace qor::gdi
