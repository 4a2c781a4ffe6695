// The status bar control: panes with texts along the bottom of a window.
#include "controls/StatusBarControl.h"
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qor::controls {
namespace {

using detail::Control;

// Shows a row of text panes, or one text across the whole bar in simple mode, and keeps itself
// docked to an edge of its parent. The SB_ messages change the panes and ask for a repaint; Paint
// then takes the rectangles from PaneRect, which works them out afresh from the client area. Pane
// 0 is tied to the window text: setting one also sets the other. Any WM_SIZE makes the bar place
// itself again from the parent's size.
constexpr int kBorderY = 2;  // above and below the panes
constexpr int kGap = 2;      // between two panes

struct Pane {
  // Right edge in client coordinates; a negative value means the right end of the bar.
  int right = -1;
  std::string text;
  // The high byte of the SB_SETTEXT index, still in place, with the SBT_ flags for the border.
  UINT type = 0;
};

class StatusBarControl : public Control {
 public:
  using Control::Control;

  // Never empty: it starts with one pane and SB_SETPARTS refuses zero, so m_panes[0] can be used
  // without a check.
  std::vector<Pane> m_panes{Pane{}};
  // Kept apart from the panes, so their texts survive a spell in simple mode.
  Pane m_simple;
  bool m_bSimple = false;
  int m_nMinHeight = 0;

  // The extra 2 is the one-pixel inset of the text at top and bottom in Paint: a line of 16 gives
  // 16 + 4 + 2 = 22.
  int Height() const { return std::max(m_nMinHeight, LineHeight() + 2 * kBorderY + 2); }

  // With right edges 100, 200 and -1 in a bar 300 wide, the panes span 0 to 100, 102 to 200 and
  // 202 to 300. A pane that would end before it starts gets zero width.
  RECT PaneRect(size_t i) const {
    const RECT client = Client();
    if (m_bSimple) return RECT{0, kBorderY, client.right, client.bottom - kBorderY};
    const int left =
        i == 0 ? 0
               : std::min<int>(client.right, (m_panes[i - 1].right < 0 ? client.right : m_panes[i - 1].right) + kGap);
    const int right = m_panes[i].right < 0 ? client.right : std::min<int>(client.right, m_panes[i].right);
    return RECT{left, kBorderY, std::max(left, right), client.bottom - kBorderY};
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(m_hwnd, &ps);
    RECT client = Client();
    FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    const size_t n = m_bSimple ? 1 : m_panes.size();
    for (size_t i = 0; i < n; ++i) {
      const Pane& pane = m_bSimple ? m_simple : m_panes[i];
      RECT r = PaneRect(i);
      if (!(pane.type & SBT_NOBORDERS))
        DrawEdge(hdc, &r, (pane.type & SBT_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
      RECT text{r.left + 3, r.top + 1, r.right - 3, r.bottom - 1};
      if (!pane.text.empty())
        DrawText(hdc, pane.text.c_str(), int(pane.text.size()), &text,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(hdc, oldFont);
    EndPaint(m_hwnd, &ps);
  }

  void Reposition() {
    const DWORD style = Style();
    HWND parent = Parent();
    if ((style & CCS_NORESIZE) || !parent) return;
    RECT pc;
    GetClientRect(parent, &pc);
    const int h = Height();
    // CCS_BOTTOM contains the bit of CCS_TOP, so the masked value must be compared, not just
    // tested for non-zero.
    const int y = (style & CCS_BOTTOM) == CCS_TOP ? 0 : pc.bottom - h;
    SetWindowPos(m_hwnd, nullptr, 0, y, pc.right, h, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The low byte selects the pane and the higher bits are ignored here, so callers can pass an
  // index combined with SBT_ flags. Returns null for an index past the last pane.
  Pane* PaneAt(WPARAM index) {
    if ((index & 0xFF) == SB_SIMPLEID) return &m_simple;
    return (index & 0xFF) < m_panes.size() ? &m_panes[index & 0xFF] : nullptr;
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: Paint(); return 0;
      case WM_SIZE: Reposition(); return 0;
      case WM_SETTEXT:
        m_panes[0].text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        Invalidate();
        return Control::Handle(msg, wParam, lParam);
      case SB_SETPARTS: {
        auto* rights = reinterpret_cast<const int*>(lParam);
        if (!rights || wParam == 0 || wParam > 256) return FALSE;
        // Panes that remain keep their text and type; added ones start empty.
        m_panes.resize(wParam);
        for (size_t i = 0; i < wParam; ++i) m_panes[i].right = rights[i];
        Invalidate(true);
        return TRUE;
      }
      case SB_GETPARTS: {
        auto* out = reinterpret_cast<int*>(lParam);
        // Copies no more edges than the caller asked for but returns the full count, so a call
        // with a null pointer can be used to learn it.
        for (size_t i = 0; out && i < std::min<size_t>(wParam, m_panes.size()); ++i) out[i] = m_panes[i].right;
        return LRESULT(m_panes.size());
      }
      case SB_SETTEXT: {
        Pane* pane = PaneAt(wParam);
        if (!pane) return FALSE;
        pane->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        pane->type = UINT(wParam) & 0xFF00;
        // Calls the base handler directly, since the WM_SETTEXT case above would just set pane 0
        // again.
        if (pane == &m_panes[0]) Control::Handle(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(pane->text.c_str()));
        Invalidate();
        return TRUE;
      }
      case SB_GETTEXT:
      case SB_GETTEXTLENGTH: {
        Pane* pane = PaneAt(wParam);
        if (!pane) return 0;
        // The message carries no buffer size: the caller must provide room for the text and its
        // terminating zero.
        if (msg == SB_GETTEXT && lParam)
          std::memcpy(reinterpret_cast<LPSTR>(lParam), pane->text.c_str(), pane->text.size() + 1);
        // Length in the low word, type in the high word: five characters with SBT_POPOUT give
        // 0x02000005.
        return MAKELONG(WORD(pane->text.size()), WORD(pane->type));
      }
      case SB_GETRECT: {
        auto* rc = reinterpret_cast<LPRECT>(lParam);
        if (!rc || wParam >= m_panes.size()) return FALSE;
        *rc = PaneRect(wParam);
        return TRUE;
      }
      case SB_GETBORDERS: {
        auto* out = reinterpret_cast<int*>(lParam);
        if (!out) return FALSE;
        out[0] = 0;
        out[1] = kBorderY;
        out[2] = kGap;
        return TRUE;
      }
      // Takes effect the next time Reposition runs; nothing is resized here.
      case SB_SETMINHEIGHT: m_nMinHeight = int(wParam); return 0;
      case SB_SIMPLE:
        m_bSimple = wParam != 0;
        Invalidate(true);
        return 0;
      case SB_ISSIMPLE: return m_bSimple;
      default: return Control::Handle(msg, wParam, lParam);
    }
  }
};

}  // namespace

void RegisterStatusBarClass() {
  detail::RegisterControlClass(STATUSCLASSNAME, &detail::ControlProc<StatusBarControl>, 0);
}

namespace {
// Exists for its initializer, which registers the class during static initialization.
const bool g_registered = [] {
  RegisterStatusBarClass();
  return true;
}();
}  // namespace

}  // namespace qor::controls
