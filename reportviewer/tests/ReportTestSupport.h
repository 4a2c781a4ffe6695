// What the report viewer's tests share: the texts of windows and list rows.
#pragma once

#include "controls/CommCtrl.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <string>

namespace reporttest {

inline std::string Text(HWND window) {
  char text[4096] = {};
  GetWindowText(window, text, sizeof text);
  return text;
}

inline std::string ItemText(HWND list, int row, int column) {
  char text[4096] = {};
  LVITEM item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessage(list, LVM_GETITEMTEXT, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

}  // namespace reporttest
