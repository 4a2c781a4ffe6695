// The modal message box window and its presenter.
#include "ui/MessageBoxWindow.h"
#include "ui/Controls.h"
#include "ui/Input.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include "base/Geometry.h"
#include "display/Backend.h"
#include "gdi/Gdi.h"
#include "kernel/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Lays out a modal message box, runs it on the calling thread and returns the answer picked.
// ShowBox keeps a Box on its stack, stores its address in the window's user data, creates the
// label and buttons, then pumps messages until done is set. Clicks and the close box come in
// through BoxProc, keys through HandleKey, and both end in Finish, which records the answer. The
// address is stored after the window is created and cleared before it is destroyed, so the
// handlers must cope with a null Box.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kMaxTextWidth = 420;

const char* ButtonText(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
  }
  return "";
}

// The two vectors run in parallel: buttons[i] stands for answers[i], and HandleKey uses one index
// for both.
struct Box {
  UINT type = 0;
  std::vector<int> answers;
  std::vector<HWND> buttons;
  int answer = 0;
  bool done = false;
};

// Null until ShowBox has stored the pointer, so messages sent during creation find no Box.
Box* BoxOf(HWND hwnd) { return reinterpret_cast<Box*>(GetWindowLongPtr(hwnd, GWLP_USERDATA)); }

// The answer of Escape and the close box; 0 when the box has none.
int EscapeAnswer(const Box& box) {
  // A Yes/No box has neither case and yields 0, which Finish ignores, so the box stays open.
  if (std::find(box.answers.begin(), box.answers.end(), IDCANCEL) != box.answers.end()) return IDCANCEL;
  if (box.answers.size() == 1 && box.answers[0] == IDOK) return IDOK;
  return 0;
}

// A nonzero icon that matches none of the tests keeps the blue circle with the "i".
void DrawBoxIcon(HDC dc, UINT icon, int x, int y) {
  if (!icon) return;
  COLORREF fill = RGB(0, 0, 255);
  const char* mark = "i";
  if (icon == MB_ICONHAND) fill = RGB(220, 0, 0), mark = "X";
  else if (icon == MB_ICONQUESTION) mark = "?";
  else if (icon == MB_ICONEXCLAMATION) fill = RGB(255, 210, 0), mark = "!";
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  if (icon == MB_ICONEXCLAMATION) {
    // With x = y = 12 the corners are (28,13), (43,42) and (12,42), all inside the 32-pixel icon
    // square.
    const POINT triangle[3] = {
        {x + kIconSize / 2, y + 1}, {x + kIconSize - 1, y + kIconSize - 2}, {x, y + kIconSize - 2}};
    Polygon(dc, triangle, 3);
  } else {
    Ellipse(dc, x, y, x + kIconSize, y + kIconSize);
  }
  // The old pen and brush go back first, because a brush must not be deleted while it is selected
  // into a DC.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  HFONT font = CreateFont(-20, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, icon == MB_ICONEXCLAMATION ? RGB(0, 0, 0) : RGB(255, 255, 255));
  // Starting the rectangle 4 pixels lower moves its centre down by 2, towards the wide part of the
  // triangle.
  RECT r{x, y + (icon == MB_ICONEXCLAMATION ? 4 : 0), x + kIconSize, y + kIconSize};
  DrawText(dc, mark, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  DeleteObject(font);
}

// Leaves the window standing and just sets the result; ShowBox destroys it once its loop sees
// done.
void Finish(HWND hwnd, int answer) {
  if (Box* box = BoxOf(hwnd); box && answer) {
    box->answer = answer;
    box->done = true;
  }
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      // The control id of a button is its answer, so the low word needs no translation.
      if (HIWORD(wParam) == BN_CLICKED) Finish(hwnd, LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      // Returning 0 without DefWindowProc matters, as the default handling of WM_CLOSE would
      // destroy the window here.
      if (Box* box = BoxOf(hwnd)) Finish(hwnd, EscapeAnswer(*box));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even without a Box, since they validate the window; otherwise
      // WM_PAINT would keep coming.
      HDC dc = BeginPaint(hwnd, &ps);
      if (Box* box = BoxOf(hwnd); dc && box) DrawBoxIcon(dc, box->type & MB_ICONMASK, kMargin, kMargin);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Boxes may open on several threads at once; call_once lets one register the class while the
// others wait for it.
void RegisterBoxClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = BoxProc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = qor::ui::kMessageBoxClass;
    RegisterClass(&wc);
  });
}

// Size of the text as the static control will wrap it.
SIZE MeasureText(const std::string& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT r{0, 0, kMaxTextWidth, 0};
  // DT_CALCRECT measures without drawing. A space replaces empty text so that the height is still
  // one line.
  DrawText(dc, text.empty() ? " " : text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteDC(dc);
  return SIZE{std::max<LONG>(r.right - r.left, 1), std::max<LONG>(r.bottom - r.top, 1)};
}

// Moves the focus among the buttons; Enter presses the focused one. True when
// the key was for the box.
bool HandleKey(HWND hwnd, Box& box, const MSG& msg) {
  if (msg.message != WM_KEYDOWN || (msg.hwnd != hwnd && !IsChild(hwnd, msg.hwnd))) return false;
  const auto focused = std::find(box.buttons.begin(), box.buttons.end(), GetFocus());
  // When no button has the focus, index 0 makes Enter give the first answer.
  const size_t index = focused == box.buttons.end() ? 0 : size_t(focused - box.buttons.begin());
  switch (msg.wParam) {
    case VK_RETURN: Finish(hwnd, box.answers[index]); return true;
    // The key is consumed even when the box has no Escape answer, so it never reaches a button.
    case VK_ESCAPE: Finish(hwnd, EscapeAnswer(box)); return true;
    case VK_TAB:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_LEFT:
    case VK_UP: {
      const bool back =
          msg.wParam == VK_LEFT || msg.wParam == VK_UP || (msg.wParam == VK_TAB && (GetKeyState(VK_SHIFT) & 0x8000));
      const size_t n = box.buttons.size();
      // Adding n - 1 steps back without an unsigned underflow: with three buttons, back from 0
      // gives 2, and forward from 2 gives 0.
      SetFocus(box.buttons[(index + (back ? n - 1 : 1)) % n]);
      return true;
    }
  }
  return false;
}

// Blocks until the box ends. The default answer is returned if the window cannot be created, is
// destroyed from elsewhere, or WM_QUIT arrives.
int ShowBox(const qor::kernel::MessageBoxRequest& request) {
  RegisterBoxClass();
  Box box;
  box.type = request.type;
  box.answers = qor::kernel::MessageBoxButtons(request.type);
  // The layout subtracts one from the count and the focus code takes front(), so the list must not
  // be empty.
  if (box.answers.empty()) box.answers = {IDOK};
  const int defaultAnswer = qor::kernel::MessageBoxDefaultAnswer(request.type);
  if (std::string(qor::display::CurrentBackend().Name()) == "headless")
    std::fprintf(stderr, "Message box \"%s\": %s\n", request.caption.c_str(), request.text.c_str());

  // Layout of the client area.
  const bool hasIcon = (request.type & MB_ICONMASK) != 0;
  const SIZE text = MeasureText(request.text);
  const int textLeft = kMargin + (hasIcon ? kIconSize + kMargin : 0);
  const int buttonsWidth = int(box.answers.size()) * kButtonWidth + int(box.answers.size() - 1) * kButtonGap;
  // Three buttons need 3 * 75 + 2 * 6 = 237. With an icon and text 100 wide, the text ends at 56 +
  // 100 = 156, so the buttons win and the width is 237 + 24 = 261.
  const int clientWidth = std::max(textLeft + int(text.cx), buttonsWidth) + 2 * kMargin;
  const int bodyHeight = std::max(hasIcon ? kIconSize : 0, int(text.cy));
  const int clientHeight = kMargin + bodyHeight + kMargin + kButtonHeight + kMargin;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | ((request.type & MB_TOPMOST) ? WS_EX_TOPMOST : 0);
  RECT frame{0, 0, clientWidth, clientHeight};
  // Grows the client rectangle by caption and borders. Its left and top can turn negative, so the
  // size is taken below as differences.
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);

  // Centred on the owner's window, or on the primary monitor.
  HWND owner = request.owner && IsWindow(request.owner) ? GetAncestor(request.owner, GA_ROOT) : nullptr;
  RECT around;
  if (!owner || !GetWindowRect(owner, &around)) {
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    GetMonitorInfo(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    around = mi.rcWork;
  }
  const int cx = frame.right - frame.left, cy = frame.bottom - frame.top;
  const int x = (around.left + around.right - cx) / 2, y = (around.top + around.bottom - cy) / 2;
  const std::string caption = request.caption.empty() ? "Error" : request.caption;
  HWND hwnd = CreateWindowEx(exStyle, qor::ui::kMessageBoxClass, caption.c_str(), style, x, y, cx, cy, owner, nullptr,
                             nullptr, nullptr);
  if (!hwnd) return defaultAnswer;
  SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Text shorter than the icon is centred beside it: 16 high in a body of 32 starts at 12 + 8 =
  // 20.
  const int textTop = kMargin + (bodyHeight - int(text.cy)) / 2;
  HWND label =
      CreateWindowEx(0, "Static", request.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, textLeft,
                     textTop, text.cx, text.cy, hwnd, reinterpret_cast<HMENU>(0xFFFF), nullptr, nullptr);
  SendMessage(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  int bx = (clientWidth - buttonsWidth) / 2;
  const int by = clientHeight - kMargin - kButtonHeight;
  HWND defaultButton = nullptr;
  for (int answer : box.answers) {
    const DWORD kind = answer == defaultAnswer ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    HWND button =
        CreateWindowEx(0, "Button", ButtonText(answer), WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind, bx, by, kButtonWidth,
                       kButtonHeight, hwnd, reinterpret_cast<HMENU>(intptr_t(answer)), nullptr, nullptr);
    SendMessage(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    box.buttons.push_back(button);
    if (answer == defaultAnswer) defaultButton = button;
    bx += kButtonWidth + kButtonGap;
  }

  // The modal loop, with the owner disabled.
  const bool disableOwner = owner && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  // HandleKey works from the focused button, so one gets the focus even if the default answer
  // matches none.
  SetFocus(defaultButton ? defaultButton : box.buttons.front());
  MSG msg;
  while (!box.done && IsWindow(hwnd)) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // Retrieving WM_QUIT cleared it from the queue; posting it again lets the caller's outer
      // loop end too.
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (HandleKey(hwnd, box, msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // Enabled before the box goes away, so that activation can return to the owner instead of some
  // other window.
  if (disableOwner) EnableWindow(owner, TRUE);
  if (IsWindow(hwnd)) {
    // Messages sent during destruction then find no Box to act on.
    SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return box.done ? box.answer : defaultAnswer;
}

// The comma expression runs the installer during static initialization and yields true just to
// have a value to store.
[[maybe_unused]] const bool g_installed = (qor::ui::InstallMessageBoxes(), true);

}  // namespace

namespace qor::ui {

void InstallMessageBoxes() {
  qor::kernel::SetMessageBoxPresenter(ShowBox);
  qor::kernel::SetMessageBoxStartHook(CancelCaptureMode);
}

}  // namespace qor::ui
