// The edit control: single and multi-line text, selection and caret, typing
// through WM_CHAR and keys, read-only and numbers-only, a text limit, undo of
// the last change, and vertical scrolling of multi-line text.
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "kernel/MessageBox.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace qor::controls::detail {
namespace {

// Holds the text as one string, with the selection as two offsets into it, and derives the lines
// from it whenever they are needed. Typing, deleting and EM_REPLACESEL all end in Replace, which
// applies the limit, saves the undo text and calls Changed to update the window text, scrolling,
// picture and parent. Caret moves go through MoveCaret and skip the notifications. Painting and
// PosFromPoint measure the same prefixes of a line, so a password mask or a scroll offset has to
// be treated alike in both.
constexpr int kMargin = 2;
constexpr size_t kDefaultLimit = 30000;

class EditControl : public Control {
 public:
  using Control::Control;

  std::string m_strText;
  size_t m_nLimit = kDefaultLimit;
  // Both stay within 0 and the text length. The anchor is the fixed end and may lie after the
  // caret, so use SelStart and SelEnd for ordered bounds.
  size_t m_nAnchor = 0, m_nCaret = 0;  // selection: anchor to caret
  bool m_bFocused = false, m_bModified = false, m_bSelecting = false;
  int m_nFirstLine = 0;  // multi-line: first visible line
  int m_nScrollX = 0;    // single-line: pixels scrolled to the left
  // The whole text before the last replacement, not a list of steps.
  std::string m_strUndo;
  bool m_bCanUndo = false;
  char m_cPassword = '*';

  bool Multi() const { return (Style() & ES_MULTILINE) != 0; }
  bool ReadOnly() const { return (Style() & ES_READONLY) != 0; }
  size_t SelStart() const { return std::min(m_nAnchor, m_nCaret); }
  size_t SelEnd() const { return std::max(m_nAnchor, m_nCaret); }

  // Start offsets of the lines (lines end at "\r\n" or "\n").
  std::vector<size_t> LineStarts() const {
    // There is at least one line, even in empty text, so callers may index entry 0. "ab\r\ncd"
    // gives 0 and 4, and a final newline adds an empty last line.
    std::vector<size_t> starts{0};
    if (!Multi()) return starts;
    for (size_t i = 0; i < m_strText.size(); ++i)
      if (m_strText[i] == '\n') starts.push_back(i + 1);
    return starts;
  }
  int LineOf(size_t pos) const {
    auto starts = LineStarts();
    return int(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
  }
  size_t LineEnd(const std::vector<size_t>& starts, int line) const {
    size_t end = size_t(line) + 1 < starts.size() ? starts[size_t(line) + 1] - 1 : m_strText.size();
    if (end > starts[size_t(line)] && end <= m_strText.size() && end > 0 && m_strText[end - 1] == '\r' &&
        size_t(line) + 1 < starts.size())
      --end;
    return end;
  }
  std::string Shown(size_t from, size_t to) const {
    std::string s = m_strText.substr(from, to - from);
    // One mask character replaces each byte, so offsets into the masked text match those of the
    // real text.
    if (Style() & ES_PASSWORD) std::fill(s.begin(), s.end(), m_cPassword);
    return s;
  }

  int TextWidth(HDC hdc, const std::string& s) const {
    SIZE size{};
    GetTextExtentPoint32(hdc, s.c_str(), int(s.size()), &size);
    return size.cx;
  }

  int VisibleLines() const { return std::max(1, int(Client().bottom - 2 * kMargin) / LineHeight()); }

  // Goes straight to DefWindowProc. A WM_SETTEXT sent to the window would reach Handle, which
  // resets the selection and calls Changed, and that would come back here without end.
  void SyncWindowText() { DefWindowProc(m_hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_strText.c_str())); }

  void UpdateScrollBar() {
    if (!Multi() || !(Style() & WS_VSCROLL)) return;
    // With the page size set, the bar stops at maximum - page + 1. For 10 lines with 4 visible
    // that is 9 - 4 + 1 = 6, the same last position that ScrollLines allows.
    SCROLLINFO si{
        sizeof si, SIF_ALL & ~UINT(SIF_TRACKPOS), 0, int(LineStarts().size()) - 1, UINT(VisibleLines()), m_nFirstLine,
        0};
    SetScrollInfo(m_hwnd, SB_VERT, &si, TRUE);
  }

  // Scrolling comes before the scroll bar, which shows the first visible line. The parent is told
  // last, when text, caret and window text already agree. A change by the program leaves the
  // modified flag as it was.
  void Changed(bool byUser) {
    m_bModified = m_bModified || byUser;
    SyncWindowText();
    ScrollToCaret();
    UpdateScrollBar();
    Invalidate();
    Command(EN_UPDATE);
    Command(EN_CHANGE);
  }

  void ScrollToCaret() {
    if (Multi()) {
      const int line = LineOf(m_nCaret), shown = VisibleLines();
      if (line < m_nFirstLine) m_nFirstLine = line;
      else if (line >= m_nFirstLine + shown) m_nFirstLine = line - shown + 1;
      return;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font());
    const int x = TextWidth(dc, Shown(0, m_nCaret));
    SelectObject(dc, old);
    DeleteDC(dc);
    const int width = std::max(1, int(Client().right) - 2 * kMargin);
    // Jumps by an extra third of the width, so that typing at the edge doesn't scroll on each
    // character. With width 200, offset 0 and the caret at 250, the offset becomes 250 - 200 + 66
    // = 116.
    if (x < m_nScrollX) m_nScrollX = std::max(0, x - width / 3);
    else if (x > m_nScrollX + width) m_nScrollX = x - width + width / 3;
  }

  // Replaces the selection with text within the limit; false when nothing fitted.
  bool Replace(std::string text, bool byUser) {
    if (!Multi())
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    const size_t start = SelStart(), end = SelEnd();
    // The selection is about to go, so its length counts as free: limit 10, text 8 and selection 3
    // leave room for 5. The inner min keeps the unsigned difference from wrapping when the text
    // already exceeds the limit, as WM_SETTEXT allows.
    const size_t room = m_nLimit - std::min(m_nLimit, m_strText.size() - (end - start));
    bool truncated = false;
    if (text.size() > room) {
      text.resize(room);
      truncated = true;
    }
    if (truncated) Command(EN_MAXTEXT);
    // Nothing to insert or remove, so the undo text is kept and no change is reported.
    if (text.empty() && start == end) return !truncated;
    m_strUndo = m_strText;
    m_bCanUndo = true;
    m_strText.replace(start, end - start, text);
    m_nAnchor = m_nCaret = start + text.size();
    Changed(byUser);
    return !truncated || !text.empty();
  }

  void SetSel(long start, long end) {
    const size_t n = m_strText.size();
    if (start < 0) {
      m_nAnchor = m_nCaret;  // no selection, caret kept
    } else {
      // A negative end means the end of the text, so 0 and -1 select everything.
      if (end < 0) end = long(n);
      m_nAnchor = std::min<size_t>(size_t(start), n);
      m_nCaret = std::min<size_t>(size_t(end), n);
    }
    ScrollToCaret();
    Invalidate();
  }

  void MoveCaret(size_t pos, bool extend) {
    m_nCaret = std::min(pos, m_strText.size());
    if (!extend) m_nAnchor = m_nCaret;
    ScrollToCaret();
    UpdateScrollBar();
    Invalidate();
  }

  size_t PosFromPoint(POINT pt) {
    auto starts = LineStarts();
    int line = Multi() ? m_nFirstLine + (pt.y - kMargin) / LineHeight() : 0;
    // A drag may leave the client area, so the line is brought back to an existing one.
    line = std::clamp(line, 0, int(starts.size()) - 1);
    const size_t from = starts[size_t(line)], to = LineEnd(starts, line);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font());
    const int x = pt.x - kMargin + (Multi() ? 0 : m_nScrollX);
    size_t best = from;
    // Walks to the first prefix wider than x and takes the nearer side of that character. With
    // 10-pixel characters, x = 14 lies 4 past offset 1 and 6 before offset 2, so it gives 1; x =
    // 17 gives 2. Past the end of the line the result is its end.
    for (size_t i = from; i <= to; ++i) {
      const int w = TextWidth(dc, Shown(from, i));
      if (w > x) {
        const int prev = TextWidth(dc, Shown(from, i - (i > from ? 1 : 0)));
        best = (x - prev < w - x && i > from) ? i - 1 : i;
        break;
      }
      best = i;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return best;
  }

  void OnChar(char c) {
    if (ReadOnly()) return;
    if (c == '\b') {
      if (SelStart() == SelEnd() && m_nCaret > 0) {
        // Backspace selects the character before the caret and lets Replace remove it. A \r\n pair
        // goes as one, so no lone \r stays behind.
        m_nAnchor = m_nCaret - 1;
        if (m_nAnchor > 0 && m_strText[m_nAnchor] == '\n' && m_strText[m_nAnchor - 1] == '\r') --m_nAnchor;
      }
      Replace("", true);
      return;
    }
    if (c == '\r' || c == '\n') {
      if (Multi()) Replace("\r\n", true);
      return;
    }
    // The cast matters: where char is signed, characters from 0x80 up are negative and would be
    // dropped as control codes.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return;
    if ((Style() & ES_NUMBER) && !std::isdigit(static_cast<unsigned char>(c))) {
      MessageBeep(0xFFFFFFFF);
      return;
    }
    if (Style() & ES_UPPERCASE) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (Style() & ES_LOWERCASE) c = char(std::tolower(static_cast<unsigned char>(c)));
    Replace(std::string(1, c), true);
  }

  void OnKey(WPARAM key) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    auto starts = LineStarts();
    const int line = LineOf(m_nCaret);
    switch (key) {
      case VK_LEFT: {
        if (!shift && SelStart() != SelEnd()) return MoveCaret(SelStart(), false);
        size_t p = m_nCaret ? m_nCaret - 1 : 0;
        if (p > 0 && m_strText[p] == '\n' && m_strText[p - 1] == '\r') --p;
        return MoveCaret(p, shift);
      }
      case VK_RIGHT: {
        if (!shift && SelStart() != SelEnd()) return MoveCaret(SelEnd(), false);
        size_t p = std::min(m_strText.size(), m_nCaret + 1);
        // Steps over a \r\n pair as a whole, so the caret doesn't stop inside it.
        if (p < m_strText.size() && m_strText[p - 1] == '\r' && m_strText[p] == '\n') ++p;
        return MoveCaret(p, shift);
      }
      case VK_HOME: return MoveCaret(starts[size_t(line)], shift);
      case VK_END: return MoveCaret(LineEnd(starts, line), shift);
      case VK_UP:
      case VK_DOWN: {
        if (!Multi()) return;
        const int target = key == VK_UP ? line - 1 : line + 1;
        if (target < 0 || target >= int(starts.size())) return;
        // The column counts characters, not pixels, and is cut to the target line: from column 7
        // to a line of 3 characters it becomes 3, and the 7 is not remembered.
        const size_t column = m_nCaret - starts[size_t(line)];
        return MoveCaret(std::min(starts[size_t(target)] + column, LineEnd(starts, target)), shift);
      }
      case VK_DELETE:
        if (ReadOnly()) return;
        if (SelStart() == SelEnd() && m_nCaret < m_strText.size()) {
          m_nCaret = m_nCaret + ((m_strText[m_nCaret] == '\r' && m_nCaret + 1 < m_strText.size()) ? 2 : 1);
        }
        Replace("", true);
        return;
    }
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    const bool grey = ReadOnly() || !IsWindowEnabled(m_hwnd);
    HBRUSH back = ParentBrush(hdc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(hdc, &rc, back);
    HGDIOBJ old = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    const COLORREF textColour = GetSysColor(IsWindowEnabled(m_hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    const int h = LineHeight();
    auto starts = LineStarts();
    const int first = Multi() ? m_nFirstLine : 0;
    const int align = int(Style() & 3);
    for (int line = first; line < int(starts.size()); ++line) {
      const int y = kMargin + (line - first) * h;
      if (y > rc.bottom) break;
      const size_t from = starts[size_t(line)], to = LineEnd(starts, line);
      const std::string shown = Shown(from, to);
      int x = kMargin - (Multi() ? 0 : m_nScrollX);
      const int width = TextWidth(hdc, shown);
      if (align == ES_CENTER) x = (rc.right - width) / 2;
      if (align == ES_RIGHT) x = rc.right - kMargin - width;
      SetTextColor(hdc, textColour);
      TextOut(hdc, x, y, shown.c_str(), int(shown.size()));
      // The selected part of this line, inverted in the highlight colours.
      const size_t s = std::max(SelStart(), from), e = std::min(SelEnd(), to);
      // The selection is cut to this line, without its line break, and painted over the normal
      // text. Without focus it shows only under ES_NOHIDESEL.
      if (s < e && (m_bFocused || (Style() & ES_NOHIDESEL))) {
        const int sx = x + TextWidth(hdc, Shown(from, s)), ex = x + TextWidth(hdc, Shown(from, e));
        RECT sel{sx, y, ex, y + h};
        FillRect(hdc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        const std::string part = Shown(s, e);
        TextOut(hdc, sx, y, part.c_str(), int(part.size()));
      }
      if (m_bFocused && LineOf(m_nCaret) == line) {
        const int cx = x + TextWidth(hdc, Shown(from, m_nCaret));
        RECT caret{cx, y, cx + 1, y + h};
        FillRect(hdc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
      }
    }
    SelectObject(hdc, old);
  }

  void ScrollLines(int delta) {
    // The last page stays full: 10 lines with 4 visible allow a first line of up to 6. Callers may
    // overshoot, because the target is clamped.
    const int maxFirst = std::max(0, int(LineStarts().size()) - VisibleLines());
    const int next = std::clamp(m_nFirstLine + delta, 0, maxFirst);
    if (next == m_nFirstLine) return;
    m_nFirstLine = next;
    UpdateScrollBar();
    Invalidate();
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        // Assigned directly, so the parent gets no EN_CHANGE while the control is being created.
        if (cs && cs->lpszName) m_strText = cs->lpszName;
        UpdateScrollBar();
        return 0;
      }
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case WM_SIZE: UpdateScrollBar(); break;
      case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // Lets a multi-line control in a dialog receive Enter, which would otherwise press the
        // default button.
        if (Multi()) code |= DLGC_WANTALLKEYS;
        return code;
      }
      case WM_SETTEXT:
        m_strText = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        if (!Multi())
          m_strText.erase(
              std::remove_if(m_strText.begin(), m_strText.end(), [](char c) { return c == '\r' || c == '\n'; }),
              m_strText.end());
        // The old offsets may lie past the new text, so they are reset before Changed uses the
        // caret to scroll.
        m_nAnchor = m_nCaret = 0;
        m_nFirstLine = 0;
        m_nScrollX = 0;
        m_bCanUndo = false;
        m_bModified = false;
        Changed(false);
        return TRUE;
      case WM_GETTEXT: return CopyOut(m_strText, reinterpret_cast<LPSTR>(lParam), int(wParam));
      case WM_GETTEXTLENGTH: return LRESULT(m_strText.size());
      case WM_CHAR: OnChar(char(wParam)); return 0;
      case WM_KEYDOWN: OnKey(wParam); return 0;
      case WM_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        Command(EN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        Command(EN_KILLFOCUS);
        return 0;
      case WM_LBUTTONDOWN: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT rc = Client();
        if (!PtInRect(&rc, pt)) break;  // the scroll bar
        SetFocus(m_hwnd);
        MoveCaret(PosFromPoint(pt), GetKeyState(VK_SHIFT) < 0);
        m_bSelecting = true;
        // Capture keeps the mouse messages coming when the drag leaves the window, so the
        // selection can scroll further text into view.
        SetCapture(m_hwnd);
        return 0;
      }
      case WM_MOUSEMOVE:
        if (m_bSelecting) MoveCaret(PosFromPoint(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}), true);
        return 0;
      case WM_LBUTTONUP:
        if (m_bSelecting) {
          m_bSelecting = false;
          ReleaseCapture();
        }
        return 0;
      case WM_LBUTTONDBLCLK: SetSel(0, -1); return 0;
      case WM_ENABLE: Invalidate(); return 0;
      case WM_VSCROLL: {
        const int shown = VisibleLines();
        switch (LOWORD(wParam)) {
          case SB_LINEUP: ScrollLines(-1); break;
          case SB_LINEDOWN: ScrollLines(1); break;
          case SB_PAGEUP: ScrollLines(-shown); break;
          case SB_PAGEDOWN: ScrollLines(shown); break;
          case SB_TOP: ScrollLines(-m_nFirstLine); break;
          case SB_BOTTOM: ScrollLines(int(LineStarts().size())); break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION: ScrollLines(int(HIWORD(wParam)) - m_nFirstLine); break;
        }
        return 0;
      }
      // Multiplying before dividing keeps part of a notch: a delta of 40 gives -120 / 120, one
      // line down.
      case WM_MOUSEWHEEL: ScrollLines(-3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA); return 0;
      case EM_GETSEL:
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(SelStart());
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(SelEnd());
        // The result has 16 bits for each offset, so larger ones are capped; the pointers receive
        // the full values.
        return MAKELRESULT(std::min<size_t>(SelStart(), 0xFFFF), std::min<size_t>(SelEnd(), 0xFFFF));
      // The casts to int turn a 32-bit -1 into a negative number even where WPARAM has 64 bits.
      case EM_SETSEL: SetSel(long(int(wParam)), long(int(lParam))); return 0;
      case EM_REPLACESEL: Replace(lParam ? reinterpret_cast<LPCSTR>(lParam) : "", false); return 0;
      case EM_LIMITTEXT: m_nLimit = wParam ? size_t(wParam) : size_t(0x7FFFFFFE); return 0;
      case EM_GETLIMITTEXT: return LRESULT(m_nLimit);
      case EM_SETREADONLY: {
        const LONG_PTR style = GetWindowLongPtr(m_hwnd, GWL_STYLE);
        SetWindowLongPtr(m_hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~LONG_PTR(ES_READONLY)));
        Invalidate();
        return TRUE;
      }
      case EM_GETMODIFY: return m_bModified;
      case EM_SETMODIFY: m_bModified = wParam != 0; return 0;
      case EM_CANUNDO: return m_bCanUndo;
      case EM_UNDO:
        if (!m_bCanUndo) return FALSE;
        // Swapping keeps the current text as the next undo text, so a second EM_UNDO restores it.
        // The caret is clamped because the restored text may be shorter.
        std::swap(m_strText, m_strUndo);
        m_nAnchor = m_nCaret = std::min(m_nCaret, m_strText.size());
        Changed(true);
        return TRUE;
      case EM_EMPTYUNDOBUFFER: m_bCanUndo = false; return 0;
      case EM_SETPASSWORDCHAR:
        m_cPassword = wParam ? char(wParam) : '*';
        Invalidate();
        return 0;
      case EM_GETLINECOUNT: return LRESULT(LineStarts().size());
      case EM_GETFIRSTVISIBLELINE: return Multi() ? m_nFirstLine : 0;
      case EM_LINEINDEX: {
        auto starts = LineStarts();
        const int line = int(wParam) == -1 ? LineOf(m_nCaret) : int(wParam);
        return line >= 0 && line < int(starts.size()) ? LRESULT(starts[size_t(line)]) : -1;
      }
      case EM_LINEFROMCHAR: return LineOf(int(wParam) == -1 ? m_nCaret : std::min<size_t>(wParam, m_strText.size()));
      case EM_LINELENGTH: {
        auto starts = LineStarts();
        // wParam is a character position, not a line number; -1 means the caret's line.
        const int line = LineOf(int(wParam) == -1 ? m_nCaret : std::min<size_t>(wParam, m_strText.size()));
        return LRESULT(LineEnd(starts, line) - starts[size_t(line)]);
      }
      case EM_GETLINE: {
        auto starts = LineStarts();
        const int line = int(wParam);
        auto* buffer = reinterpret_cast<LPSTR>(lParam);
        if (line < 0 || line >= int(starts.size()) || !buffer) return 0;
        // Must be read before the copy overwrites it. The copied line gets no terminator, so the
        // caller depends on the returned length.
        const WORD room = *reinterpret_cast<WORD*>(buffer);  // the first word holds the buffer's size
        const std::string text = m_strText.substr(starts[size_t(line)], LineEnd(starts, line) - starts[size_t(line)]);
        const size_t n = std::min<size_t>(room, text.size());
        std::copy_n(text.data(), n, buffer);
        return LRESULT(n);
      }
      case EM_LINESCROLL: ScrollLines(int(lParam)); return TRUE;
      case EM_SCROLL: {
        const int before = m_nFirstLine;
        Handle(WM_VSCROLL, wParam, 0);
        // Reports the lines really moved, which is fewer than asked for at either end of the text.
        return MAKELRESULT(m_nFirstLine - before, 1);
      }
      case EM_SCROLLCARET:
        ScrollToCaret();
        UpdateScrollBar();
        Invalidate();
        return TRUE;
      case EM_GETRECT: {
        RECT rc = Client();
        InflateRect(&rc, -kMargin, -kMargin);
        if (lParam) *reinterpret_cast<RECT*>(lParam) = rc;
        return 0;
      }
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

}  // namespace

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive, which selects all the text.
void RegisterEditClass() { RegisterControlClass(WC_EDIT, ControlProc<EditControl>, CS_DBLCLKS, IDC_IBEAM); }

}  // namespace qor::controls::detail
