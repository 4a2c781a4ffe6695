// Where the mouse pointer is, for the main window's menus and commands that
// open at the pointer or on its monitor.
#pragma once

#include "QmConfig.h"

#include "ui/Input.h"

// The pointer's position on the desktop.
inline CPoint CursorPoint() {
  POINT point{};
  ::GetCursorPos(&point);
  return point;
}

// The rectangle of the monitor under the pointer.
inline CRect CursorMonitorRect() {
  CRect rect;
  CQmConfig::GetCursorMonitorRect(rect);
  return rect;
}
