// The two built-in control classes that message boxes are made of: "Button"
// (push buttons) and "Static" (text). They are registered the first time a
// window of that class is created, unless a class of that name exists by
// then; a fuller control library that registers its own class of the same
// name later replaces them (windows already made keep the built-in one).
//
// A push button sends WM_COMMAND (its id, BN_CLICKED) to its parent when it
// is clicked with the mouse, with the space bar, or by BM_CLICK.
#pragma once

#include "ui/Window.h"
#include "base/Messages.h"

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_TYPEMASK 0x0000000FL

#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_NOPREFIX 0x00000080L

#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTCHARS 0x0080
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

namespace qor::ui::detail {
// Registers the built-in class of that name (case ignored); false for other names.
bool RegisterBuiltInClass(LPCSTR className);
}  // namespace qor::ui::detail
