// Real message boxes: the presenter that the kernel's MessageBox seam calls
// when no test script answers.
//
// A box is a top-level window of class "QorMessageBox" with the caption, an
// icon (MB_ICON*), the text as a static control and one push button per answer
// (their control ids are the answers: IDOK, IDCANCEL, IDYES, ...). The
// default button (MB_DEFBUTTON*) has the focus. The box runs its own modal
// loop on the calling thread, with the owner's top-level window disabled
// meanwhile: Enter presses the focused button, Escape and the close box give
// IDCANCEL when the box has a Cancel button (IDOK for a box with only OK),
// Tab and the arrow keys move between the buttons. A WM_QUIT that arrives
// meanwhile ends the box with its default answer and is posted again.
//
// The presenter is installed when the window library is loaded, so every
// program that links it shows real boxes; InstallMessageBoxes does the same
// again (for a program that replaced the presenter and wants boxes back).
#pragma once

#include "base/Types.h"

namespace qor::ui {

inline constexpr const char* kMessageBoxClass = "QorMessageBox";

void InstallMessageBoxes();

}  // namespace qor::ui
