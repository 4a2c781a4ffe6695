// Tooltips: tools by rectangle or by window, mouse messages relayed by the
// owner (TTM_RELAYEVENT) or taken from a subclassed tool window, the tip
// shown after the initial delay and hidden after the pop-up delay (timers of
// the tip window), and text from the tool or asked for with TTN_NEEDTEXT.
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "kernel/Clock.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <map>
#include <vector>

namespace qor::controls::detail {
namespace {

// Takes one tool at a time from hover to visible tip and back. Mouse messages reach Relay through
// TTM_RELAYEVENT, sent either by an owner or by SubclassProc for a window in the shared Subclassed
// map; Relay picks the tool under the mouse and starts a timer, and the two timers then drive Show
// and Hide. These steps share m_nCurrent, an index into m_tools, and m_bShown, so the tip is
// hidden before the current tool changes or is deleted. Callback text is fetched with a
// synchronous WM_NOTIFY, during which the owner may send messages back to the tip.
constexpr UINT_PTR kShowTimer = 1, kPopTimer = 2;

class ToolTipControl;

// Tool windows subclassed with TTF_SUBCLASS: their old procedure and tip.
struct Subclass {
  WNDPROC old;
  HWND tip;
};
// The map is allocated once and not freed, so window procedures that still run while other statics
// are being destroyed can use it.
std::map<HWND, Subclass>& Subclassed() {
  static auto* map = new std::map<HWND, Subclass>;
  return *map;
}
LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

class ToolTipControl : public Control {
 public:
  using Control::Control;

  struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    std::string text;
    // True when the text is requested from hwnd each time it is needed; text is then empty.
    bool callback = false;
    LPARAM lParam = 0;
  };
  std::vector<Tool> m_tools;
  bool m_bActive = true;
  int m_nInitial = -1, m_nAutoPop = -1, m_nReshow = -1;  // -1: automatic
  int m_nMaxWidth = -1;
  // Index into m_tools, or -1. It stays set after the tip has popped or a click has hidden it,
  // which is what stops the tip from coming back while the mouse remains on the same tool.
  int m_nCurrent = -1;  // tool under the mouse
  bool m_bShown = false;
  DWORD m_dwLastHide = 0;
  std::string m_strShown;

  // The other two delays derive from this one while they are -1. With a double-click time of 500
  // ms and nothing set, the tip waits 500 ms, stays for 5000 ms, and follows a recent tip after
  // 100 ms.
  int Initial() const { return m_nInitial >= 0 ? m_nInitial : int(GetDoubleClickTime()); }
  int AutoPop() const { return m_nAutoPop >= 0 ? m_nAutoPop : 10 * Initial(); }
  int Reshow() const { return m_nReshow >= 0 ? m_nReshow : Initial() / 5; }

  int Find(HWND hwnd, UINT_PTR id) const {
    for (size_t i = 0; i < m_tools.size(); ++i)
      if (m_tools[i].hwnd == hwnd && m_tools[i].id == id) return int(i);
    return -1;
  }
  // The tool under a point given in the client coordinates of hwnd.
  int ToolAt(HWND hwnd, POINT pt) const {
    // The first match in order of insertion wins when tools overlap. A tool that is a window is
    // tested against its whole client area, so the point is first mapped into that window's
    // coordinates; a rectangle tool matches only messages from its own hwnd. PtInRect leaves out
    // the right and bottom edges.
    for (size_t i = 0; i < m_tools.size(); ++i) {
      const Tool& t = m_tools[i];
      if (t.flags & TTF_IDISHWND) {
        HWND tool = reinterpret_cast<HWND>(t.id);
        POINT p = pt;
        MapWindowPoints(hwnd, tool, &p, 1);
        RECT rc;
        GetClientRect(tool, &rc);
        if (IsWindowVisible(tool) && PtInRect(&rc, p)) return int(i);
      } else if (t.hwnd == hwnd && PtInRect(&t.rect, pt)) {
        return int(i);
      }
    }
    return -1;
  }

  void Store(Tool& tool, const TOOLINFO& in) {
    tool.flags = in.uFlags;
    tool.hwnd = in.hwnd;
    tool.id = in.uId;
    tool.rect = in.rect;
    tool.lParam = in.lParam;
    tool.callback = in.lpszText == LPSTR_TEXTCALLBACK;
    // Values below 0x10000 are resource identifiers, not pointers, and must not be read as a
    // string; they give an empty text, as does null. Real text is copied, so the caller's buffer
    // may go away afterwards.
    tool.text = in.lpszText && !tool.callback && reinterpret_cast<uintptr_t>(in.lpszText) >= 0x10000 ? in.lpszText : "";
  }
  // Size of a tool-text buffer whose owner does not say how large it is.
  static constexpr size_t kDefaultTextBuffer = 80;

  // Copies text into a buffer of `size` characters, cut to fit, always ended
  // by a zero; returns the characters copied.
  static size_t CopyBounded(const std::string& text, LPSTR buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    // One place is kept for the zero: a text of 100 characters and a size of 80 copy 79
    // characters, put the zero at index 79 and return 79.
    const size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return n;
  }

  void Fill(TOOLINFO& out, const Tool& tool) const {
    out.uFlags = tool.flags;
    out.hwnd = tool.hwnd;
    out.uId = tool.id;
    out.rect = tool.rect;
    out.lParam = tool.lParam;
    // The caller chooses whether it wants the text by presetting lpszText to a buffer. TOOLINFO
    // carries no length, so that buffer must hold kDefaultTextBuffer characters.
    if (out.lpszText && out.lpszText != LPSTR_TEXTCALLBACK) CopyBounded(tool.text, out.lpszText, kDefaultTextBuffer);
  }

  std::string TextOf(const Tool& tool) {
    if (!tool.callback) return tool.text;
    NMTTDISPINFO info{};
    info.hdr.hwndFrom = m_hwnd;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_NEEDTEXT;
    info.uFlags = tool.flags;
    info.lParam = tool.lParam;
    // SendMessage returns only after the owner has answered, so info can live on the stack. The
    // owner either points lpszText at its text or fills szText; with no owner window or no answer,
    // szText is still zeroed and the result is empty.
    if (tool.hwnd) SendMessage(tool.hwnd, WM_NOTIFY, WPARAM(tool.id), reinterpret_cast<LPARAM>(&info));
    if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK && reinterpret_cast<uintptr_t>(info.lpszText) >= 0x10000)
      return info.lpszText;
    return info.szText;
  }

  void Hide() {
    // Both timers are stopped even when no tip is visible, because a tip may still be waiting for
    // its initial delay.
    KillTimer(m_hwnd, kShowTimer);
    KillTimer(m_hwnd, kPopTimer);
    if (!m_bShown) return;
    // Cleared before any message goes out, so a nested Hide returns early and TTN_POP is not sent
    // twice for one tip.
    m_bShown = false;
    m_dwLastHide = GetTickCount();
    ShowWindow(m_hwnd, SW_HIDE);
    NMHDR hdr{m_hwnd, m_nCurrent >= 0 ? m_tools[size_t(m_nCurrent)].id : 0, TTN_POP};
    if (m_nCurrent >= 0 && m_tools[size_t(m_nCurrent)].hwnd)
      SendMessage(m_tools[size_t(m_nCurrent)].hwnd, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
  }

  void Show() {
    KillTimer(m_hwnd, kShowTimer);
    if (m_nCurrent < 0 || !m_bActive) return;
    // A copy, not a reference: the owner is called for the text and again for TTN_SHOW, and if it
    // adds or deletes tools meanwhile, a reference into m_tools could dangle.
    const Tool tool = m_tools[size_t(m_nCurrent)];
    m_strShown = TextOf(tool);
    // An empty text shows no tip, sends no TTN_SHOW and starts no pop-up timer.
    if (m_strShown.empty()) return;
    // Stores the text as the window's caption by calling the default procedure directly, without a
    // trip through Handle.
    DefWindowProc(m_hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_strShown.c_str()));
    // A memory DC is enough, since DT_CALCRECT measures without drawing. The same font and flags
    // must be used in Paint, or the text would not fit the size computed here.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font());
    RECT text{0, 0, m_nMaxWidth > 0 ? m_nMaxWidth : 10000, 0};
    DrawText(
        dc, m_strShown.c_str(), -1, &text,
        DT_CALCRECT | (m_nMaxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE) | ((Style() & TTS_NOPREFIX) ? DT_NOPREFIX : 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    POINT cursor;
    GetCursorPos(&cursor);
    // However long the text, the tip is no larger than the screen.
    const int cx = std::min<int>(text.right + 8, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    const int cy = std::min<int>(text.bottom + 6, GetSystemMetrics(SM_CYVIRTUALSCREEN));
    SetWindowPos(m_hwnd, HWND_TOPMOST, cursor.x, cursor.y + 20, cx, cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    m_bShown = true;
    Invalidate();
    NMHDR hdr{m_hwnd, tool.id, TTN_SHOW};
    if (tool.hwnd) SendMessage(tool.hwnd, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
    SetTimer(m_hwnd, kPopTimer, UINT(AutoPop()), nullptr);
  }

  void Relay(const MSG& msg) {
    if (!m_bActive) return;
    switch (msg.message) {
      case WM_MOUSEMOVE: {
        const int tool = ToolAt(msg.hwnd, POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)});
        // Moves within one tool change nothing, so they neither restart the initial delay nor
        // disturb a visible tip.
        if (tool == m_nCurrent) return;
        const bool wasShown = m_bShown;
        // Must run before m_nCurrent changes, because TTN_POP goes to the owner of the tool being
        // left.
        Hide();
        m_nCurrent = tool;
        if (tool < 0) return;
        // Moving from one tool to the next shows the next one sooner.
        const bool soon = wasShown || GetTickCount() - m_dwLastHide < DWORD(Reshow());
        SetTimer(m_hwnd, kShowTimer, UINT(std::max(1, soon ? Reshow() : Initial())), nullptr);
        return;
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      // A click also cancels a tip still waiting to be shown.
      case WM_MBUTTONUP: Hide(); return;
    }
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_INFOBK));
    FrameRect(hdc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HGDIOBJ old = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_INFOTEXT));
    InflateRect(&rc, -4, -3);
    DrawText(hdc, m_strShown.c_str(), -1, &rc,
             (m_nMaxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE) | ((Style() & TTS_NOPREFIX) ? DT_NOPREFIX : 0));
    SelectObject(hdc, old);
  }

  void Unsubclass(HWND tool) {
    auto& map = Subclassed();
    auto it = map.find(tool);
    // Another tip may have subclassed the window first; the entry is then left alone, because it
    // holds that tip's saved procedure.
    if (it == map.end() || it->second.tip != m_hwnd) return;
    SetWindowLongPtr(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.old));
    map.erase(it);
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case WM_TIMER:
        if (wParam == kShowTimer) Show();
        else if (wParam == kPopTimer) Hide();
        return 0;
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN: Hide(); return 0;
      // Lets the mouse fall through to the window of the same thread underneath, so a tip lying
      // over its tool does not cut off the tool's mouse messages.
      case WM_NCHITTEST: return HTTRANSPARENT;
      case WM_DESTROY:
        KillTimer(m_hwnd, kShowTimer);
        KillTimer(m_hwnd, kPopTimer);
        // Subclassed windows can outlive the tip, so each gets its own procedure back and its
        // entry naming this tip is removed.
        for (const Tool& t : m_tools)
          if (t.flags & TTF_SUBCLASS) Unsubclass((t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd);
        return 0;
      case TTM_ACTIVATE:
        m_bActive = wParam != 0;
        if (!m_bActive) Hide();
        return 0;
      case TTM_SETDELAYTIME: {
        // The delay is a signed 16-bit value, so at most 32767 ms; a negative one returns that
        // delay to automatic.
        const int value = short(LOWORD(lParam));
        switch (wParam) {
          case TTDT_AUTOMATIC:
            m_nInitial = value;
            m_nAutoPop = m_nReshow = -1;
            break;
          case TTDT_INITIAL: m_nInitial = value; break;
          case TTDT_AUTOPOP: m_nAutoPop = value; break;
          case TTDT_RESHOW: m_nReshow = value; break;
        }
        return 0;
      }
      case TTM_GETDELAYTIME: return wParam == TTDT_AUTOPOP ? AutoPop() : wParam == TTDT_RESHOW ? Reshow() : Initial();
      case TTM_ADDTOOL: {
        auto* in = reinterpret_cast<const TOOLINFO*>(lParam);
        if (!in) return FALSE;
        Tool tool;
        Store(tool, *in);
        m_tools.push_back(tool);
        if (in->uFlags & TTF_SUBCLASS) {
          HWND target = (in->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(in->uId) : in->hwnd;
          // A window is subclassed once. Doing it again would save SubclassProc as the old
          // procedure, and CallWindowProc would then call it without end.
          if (target && !Subclassed().count(target)) {
            auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtr(target, GWLP_WNDPROC));
            // The entry comes before the switch of procedure, so SubclassProc finds it from its
            // first message on.
            Subclassed()[target] = Subclass{old, m_hwnd};
            SetWindowLongPtr(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));
          }
        }
        return TRUE;
      }
      case TTM_DELTOOL: {
        auto* in = reinterpret_cast<const TOOLINFO*>(lParam);
        if (!in) return 0;
        const int i = Find(in->hwnd, in->uId);
        if (i < 0) return 0;
        // Settles the current index while the tool is still in the list, because Hide reads it to
        // send TTN_POP. Deleting tool 1 while tool 3 is current makes the current index 2.
        if (i == m_nCurrent) {
          Hide();
          m_nCurrent = -1;
        } else if (i < m_nCurrent) {
          --m_nCurrent;
        }
        if (m_tools[size_t(i)].flags & TTF_SUBCLASS) {
          const Tool& t = m_tools[size_t(i)];
          Unsubclass((t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd);
        }
        m_tools.erase(m_tools.begin() + i);
        return 0;
      }
      case TTM_NEWTOOLRECT:
      case TTM_UPDATETIPTEXT:
      case TTM_SETTOOLINFO: {
        auto* in = reinterpret_cast<const TOOLINFO*>(lParam);
        const int i = in ? Find(in->hwnd, in->uId) : -1;
        if (i < 0) return 0;
        Tool& tool = m_tools[size_t(i)];
        if (msg == TTM_NEWTOOLRECT) {
          tool.rect = in->rect;
        } else if (msg == TTM_UPDATETIPTEXT) {
          tool.callback = in->lpszText == LPSTR_TEXTCALLBACK;
          tool.text = in->lpszText && !tool.callback ? in->lpszText : "";
          // Refreshes the visible text at once but keeps the window's size, which is computed in
          // Show.
          if (m_bShown && i == m_nCurrent) {
            m_strShown = TextOf(tool);
            Invalidate();
          }
        } else {
          Store(tool, *in);
        }
        return 0;
      }
      case TTM_GETTOOLINFO: {
        auto* out = reinterpret_cast<TOOLINFO*>(lParam);
        const int i = out ? Find(out->hwnd, out->uId) : -1;
        if (i < 0) return FALSE;
        Fill(*out, m_tools[size_t(i)]);
        return TRUE;
      }
      case TTM_GETTEXT: {
        auto* out = reinterpret_cast<TOOLINFO*>(lParam);
        const int i = out ? Find(out->hwnd, out->uId) : -1;
        if (i < 0 || !out->lpszText) return 0;
        // wParam is the buffer's size in characters; callers that give none
        // get the classic 80-character buffer.
        const std::string text = TextOf(m_tools[size_t(i)]);
        return LRESULT(CopyBounded(text, out->lpszText, wParam ? size_t(wParam) : kDefaultTextBuffer));
      }
      case TTM_GETTOOLCOUNT: return LRESULT(m_tools.size());
      case TTM_RELAYEVENT:
        if (auto* relayed = reinterpret_cast<const MSG*>(lParam)) Relay(*relayed);
        return 0;
      case TTM_SETMAXTIPWIDTH: {
        const int old = m_nMaxWidth;
        // Zero or a negative width means no limit and a single line; a positive width turns on
        // word wrapping in Show and Paint.
        m_nMaxWidth = int(lParam);
        return old;
      }
      case TTM_POP: Hide(); return 0;
      case TTM_UPDATE:
        if (m_bShown) {
          m_strShown = TextOf(m_tools[size_t(m_nCurrent)]);
          Invalidate();
        }
        return 0;
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto it = Subclassed().find(hwnd);
  if (it == Subclassed().end()) return DefWindowProc(hwnd, msg, wParam, lParam);
  // A copy, because the relayed message below can lead to the map entry being erased before the
  // old procedure is called.
  const Subclass sub = it->second;
  if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) && IsWindow(sub.tip)) {
    MSG relay{hwnd, msg, wParam, lParam, GetMessageTime(), {}};
    GetCursorPos(&relay.pt);
    SendMessage(sub.tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
  }
  // The last message a window receives: the entry is dropped so that a reused handle does not find
  // it, and the saved procedure still gets the message through the copy.
  if (msg == WM_NCDESTROY) {
    Subclassed().erase(hwnd);
    SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub.old));
  }
  return CallWindowProc(sub.old, hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterToolTipClass() { RegisterControlClass(TOOLTIPS_CLASS, ControlProc<ToolTipControl>, CS_SAVEBITS); }

}  // namespace qor::controls::detail
