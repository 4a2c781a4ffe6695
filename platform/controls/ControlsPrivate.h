// Shared machinery of the control classes: the per-window state object that
// every class keeps in its first window extra bytes, notifications to the
// parent, fonts and text, and the window scroll bars that the controls draw
// and click themselves. Only this library's sources include this.
#pragma once

#include "controls/CommCtrl.h"
#include "ui/Input.h"
#include "ui/Paint.h"

#include <string>

namespace qor::controls::detail {

class Control {
 public:
  explicit Control(HWND hwnd) : m_hwnd(hwnd) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Handles one message; the default handles the font and the scroll bars
  // and passes the rest to DefWindowProc.
  virtual LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  HWND m_hwnd;
  HFONT m_hFont = nullptr;
  HWND m_hNotify = nullptr;   // where notifications go when not to the parent
  HWND m_hCreator = nullptr;  // the parent given at creation
  int m_nDepth = 0;           // nesting of Handle calls on the stack
  bool m_bDestroyed = false;

  DWORD Style() const { return DWORD(GetWindowLongPtr(m_hwnd, GWL_STYLE)); }
  int Id() const { return GetDlgCtrlID(m_hwnd); }
  // The window told of this control: the notify window, else the parent
  // (or owner), else, for a control made top-level, the window that was its
  // parent at creation while that still exists.
  HWND Parent() const;
  HFONT Font() const;
  std::string Text() const;
  void Invalidate(bool erase = false) const { InvalidateRect(m_hwnd, nullptr, erase); }
  RECT Client() const;
  // Owner drawing (WM_DRAWITEM, WM_MEASUREITEM with its record): the parent
  // is asked first; when it does not take the message (answers 0, or there is
  // none) the control sends it to its own window, where the window's object
  // (a framework wrapper) draws or measures the item itself.
  LRESULT SendOwnerDraw(UINT msg, void* record) const;
  // WM_COMMAND with this control's id and the code to the parent.
  void Command(WORD code) const;
  // WM_NOTIFY to the parent; hdr (at least an NMHDR) is filled in.
  LRESULT Notify(UINT code, NMHDR* hdr = nullptr) const;
  // Line height of the control's font.
  int LineHeight() const;
  // Background brush that the parent gives for this control.
  HBRUSH ParentBrush(HDC hdc, UINT ctlColor) const;
  // Answers WM_PAINT: paints the update area through `paint` between
  // BeginPaint and EndPaint.
  template <class Paint>
  LRESULT PaintCycle(Paint&& paint) const {
    PAINTSTRUCT ps;
    if (HDC hdc = BeginPaint(m_hwnd, &ps)) paint(hdc);
    EndPaint(m_hwnd, &ps);
    return 0;
  }
};

// Window procedure over a state class C (constructed on WM_NCCREATE,
// deleted after WM_NCDESTROY once no handler of it is on the stack).
LRESULT Dispatch(Control* control, UINT msg, WPARAM wParam, LPARAM lParam);
template <class C>
LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* control = reinterpret_cast<Control*>(GetWindowLongPtr(hwnd, 0));
  if (!control) {
    if (msg != WM_NCCREATE) return DefWindowProc(hwnd, msg, wParam, lParam);
    control = new C(hwnd);
    SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(control));
  }
  return Dispatch(control, msg, wParam, lParam);
}
template <class C>
C* StateOf(HWND hwnd) {
  return dynamic_cast<C*>(reinterpret_cast<Control*>(GetWindowLongPtr(hwnd, 0)));
}

// Registers one class (kept when one of that name exists).
void RegisterControlClass(LPCSTR name, WNDPROC proc, UINT style, LPCSTR cursor = IDC_ARROW);
void RegisterAll();
// The class registrations of each source file.
void RegisterButtonClasses();
void RegisterEditClass();
void RegisterListBoxClasses();
void RegisterScrollBarClass();
void RegisterListViewClasses();
void RegisterTabClass();
void RegisterBarClasses();
void RegisterToolTipClass();
void RegisterDateTimeClass();
void RegisterRichEditClass();
void RegisterMenuClass();

// Window scroll bars: the areas that WS_VSCROLL and WS_HSCROLL reserve,
// painted after the frame and driven by clicks there (a point outside the
// client area). HandleWindowBars answers true when it took the message.
bool HandleWindowBars(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PaintWindowBars(HWND hwnd);

// Drawing helpers.
void DrawCheckMark(HDC hdc, const RECT& box, bool checked, bool radio, bool enabled);
void DrawArrow(HDC hdc, const RECT& r, int direction, bool enabled);  // 0 up, 1 down, 2 left, 3 right

std::string ToLower(std::string text);
// Copies text into a caller's buffer of cch characters (terminated); the length copied.
int CopyOut(const std::string& text, LPSTR buffer, int cch);

}  // namespace qor::controls::detail
