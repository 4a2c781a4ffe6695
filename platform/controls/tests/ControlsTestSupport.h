// A parent window that records what its controls tell it, and small helpers
// to drive controls with injected input.
#pragma once

#include "controls/CommCtrl.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qor::controls::test {

struct Heard {
  UINT msg;
  int id;
  UINT code;  // WM_COMMAND notification or WM_NOTIFY code; scroll code for WM_*SCROLL
  LPARAM extra;
};

class ParentWindow {
 public:
  ParentWindow(int x = 100, int y = 100, int cx = 640, int cy = 480);
  ~ParentWindow();
  HWND hwnd() const { return m_hwnd; }

  HWND Child(LPCSTR cls, LPCSTR text, DWORD style, int x, int y, int cx, int cy, int id, DWORD exStyle = 0);

  std::vector<Heard> heard;
  // Codes heard from one control, in order.
  std::vector<UINT> Codes(int id, UINT msg) const;
  void Clear() { heard.clear(); }
  // Called for every message the parent gets before it records it; a
  // non-empty answer becomes the message's result.
  std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> hook;

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  HWND m_hwnd = nullptr;
};

void Pump();
// A colour as the captured images hold it (0x00RRGGBB).
inline uint32_t Pixel(COLORREF c) {
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
// Client point of a window on the screen.
POINT OnScreen(HWND hwnd, int x, int y);
void Click(HWND hwnd, int x, int y, DWORD time = 0);
void DoubleClick(HWND hwnd, int x, int y);
void Key(UINT vk);
void Type(HWND hwnd, const std::string& text);

}  // namespace qor::controls::test
