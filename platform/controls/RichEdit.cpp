// The rich-text view: formatted runs laid out in word-wrapped lines,
// streamed in as RTF or plain text, with selection, search and scrolling.
#include "controls/RichEdit.h"

#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <cstring>
#include <strings.h>

namespace qor::controls::detail {
namespace {

// Shows read-only formatted text. Text from WM_SETTEXT, window creation or EM_STREAMIN becomes a
// list of runs, and SetRuns joins them into one string and calls Layout, which breaks it into
// lines of measured pieces. Paint, PosAt and the scrolling code work from those lines, so a change
// to the text, font or size has to go through Layout again. Positions inside the class count a
// paragraph end as one character, while messages count it as two; ToInner and ToOuter convert
// between them.
constexpr int kTabStop = 48;
// Blank pixels around the text. Line and piece positions do not include it: Paint adds it and
// PosAt takes it off.
constexpr int kMargin = 2;
// Reports are never cut short: the default limit is far above any of them.
constexpr size_t kDefaultLimit = size_t(1) << 24;

// Compares the first five characters without regard to case; shorter text is never taken for RTF.
bool StartsWithRtf(const std::string& text) { return text.size() >= 5 && strncasecmp(text.c_str(), "{\\rtf", 5) == 0; }

class RichEditControl : public Control {
 public:
  using Control::Control;

  // These three change together in SetRuns. Runs "ab" and "cde" give the text "abcde" and the
  // starts 0 and 2.
  std::vector<RichRun> m_runs;
  std::string m_strText;  // the runs' text joined
  std::vector<size_t> m_runStart;

  // A piece of one line in one format.
  struct Piece {
    // The range is half open and stays within a single run, so one font fits the whole piece. A
    // tab gets a piece of its own.
    size_t run, from, to;  // run index and character range in m_strText
    int x, width;
  };
  struct Line {
    // The range includes the line break that ends the line, though no piece covers it. y counts
    // from the top of the whole text, not of the window.
    size_t from, to;
    int y, height, ascent;
    std::vector<Piece> pieces;
  };
  std::vector<Line> m_lines;
  int m_nScrollY = 0, m_nTotalHeight = 0;
  // Internal positions with start <= end, equal when nothing is selected. The anchor is kept apart
  // because the start moves when the user drags to the left of it.
  size_t m_nSelStart = 0, m_nSelEnd = 0;
  bool m_bHideSel = false, m_bFocused = false, m_bSelecting = false;
  size_t m_nAnchor = 0;
  COLORREF m_crBack = CLR_DEFAULT;
  DWORD m_dwEventMask = 0;
  size_t m_nLimit = kDefaultLimit;
  // Fonts created by FontFor, owned here and deleted by ClearFonts.
  std::map<std::string, HFONT> m_fonts;

  ~RichEditControl() override { ClearFonts(); }

  void ClearFonts() {
    for (auto& entry : m_fonts) DeleteObject(entry.second);
    m_fonts.clear();
  }

  // Describes the control's font, or Arial 13 pixels high when none is set or it cannot be read.
  LOGFONT DefaultFont() const {
    LOGFONT lf{};
    if (!m_hFont || !GetObject(m_hFont, sizeof lf, &lf)) {
      lf = LOGFONT{};
      lf.lfHeight = -13;
      std::strcpy(lf.lfFaceName, "Arial");
    }
    return lf;
  }

  // Combines the control's font with the run's format and creates each distinct font once. The
  // result belongs to the cache, so callers must not delete it.
  HFONT FontFor(const RichRun& run) {
    LOGFONT lf = DefaultFont();
    // A run of 20 half-points counts as having the default size and takes the height of the
    // control's font, if there is one.
    const bool sized = run.halfPoints != 20 || m_hFont == nullptr;
    // Half-points to pixels at 96 per inch: 24 half-points are 12 points, and 24 * 96 / 144 = 16.
    // The negative sign asks for character height without internal leading.
    if (sized) lf.lfHeight = -std::max(1, run.halfPoints * 96 / 144);
    lf.lfWeight = run.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = run.italic;
    lf.lfUnderline = run.underline;
    // A face name that would not fit with its final zero is ignored, and the control's face stays.
    if (!run.face.empty() && run.face.size() < sizeof lf.lfFaceName) std::strcpy(lf.lfFaceName, run.face.c_str());
    const std::string key = std::string(lf.lfFaceName) + "|" + std::to_string(lf.lfHeight) + "|" +
                            std::to_string(lf.lfWeight) + "|" + std::to_string(lf.lfItalic) +
                            std::to_string(lf.lfUnderline);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) return it->second;
    HFONT font = CreateFontIndirect(&lf);
    m_fonts[key] = font;
    return font;
  }

  size_t RunOf(size_t pos) const {
    // Finds the last run that starts at or before pos: with starts 0 and 2, position 1 is in run 0
    // and position 2 in run 1. Of several runs with the same start the last is taken, so empty
    // runs before it are skipped.
    auto it = std::upper_bound(m_runStart.begin(), m_runStart.end(), pos);
    return it == m_runStart.begin() ? 0 : size_t(it - m_runStart.begin()) - 1;
  }

  void SetRuns(std::vector<RichRun> runs) {
    // Long texts are cut at the limit.
    size_t total = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      if (total + runs[i].text.size() > m_nLimit) {
        // With a limit of 10 and runs of 6 and 8 characters, the second is cut to 4 and the later
        // ones are dropped.
        runs[i].text.resize(m_nLimit - total);
        runs.resize(i + 1);
        break;
      }
      total += runs[i].text.size();
    }
    m_runs = std::move(runs);
    m_strText.clear();
    m_runStart.clear();
    for (const RichRun& run : m_runs) {
      m_runStart.push_back(m_strText.size());
      m_strText += run.text;
    }
    m_nSelStart = m_nSelEnd = m_nAnchor = 0;
    m_nScrollY = 0;
    // Keeps the text stored by the window in step with the content. It calls DefWindowProc
    // directly because a WM_SETTEXT sent to the control would come back through Handle to this
    // method.
    DefWindowProc(m_hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WindowText().c_str()));
    // Needs the text, the run starts and the scroll position set above, as it measures with them
    // and updates the scroll bar.
    Layout();
    if (m_dwEventMask & ENM_CHANGE) Command(EN_CHANGE);
  }

  void SetPlain(const std::string& text) { SetRuns(PlainRuns(text)); }

  // Plain text as one run; "\r\n", "\r" and "\n" end paragraphs.
  static std::vector<RichRun> PlainRuns(const std::string& text) {
    RichRun run;
    // This colour value stands for the system's text colour, which Paint looks up when it draws.
    run.colour = 0xFFFFFFFF;
    run.halfPoints = 20;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        run.text += '\n';
        // The second half of a "\r\n" pair is skipped, so "a\r\nb\rc" becomes "a\nb\nc" with one
        // break each.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        run.text += text[i];
      }
    }
    return {run};
  }

  void SetAny(const std::string& text) {
    if (StartsWithRtf(text)) SetRuns(ParseRtf(text));
    else SetPlain(text);
  }

  // The text as other windows see it, with each '\n' written as "\r\n". A '\v' is left as one
  // character.
  std::string WindowText() const {
    std::string out;
    for (char c : m_strText) {
      if (c == '\n') out += "\r\n";
      else out += c;
    }
    return out;
  }

  // Word-wraps the runs into lines of the client width.
  void Layout() {
    m_lines.clear();
    RECT rc = Client();
    // The lower bound keeps a usable width when the window is tiny or has no size yet.
    const int width = std::max<int>(20, rc.right - 2 * kMargin);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    auto measure = [&](size_t from, size_t to, size_t run) {
      SelectObject(dc, FontFor(m_runs[run]));
      SIZE size{};
      GetTextExtentPoint32(dc, m_strText.c_str() + from, int(to - from), &size);
      return int(size.cx);
    };
    auto metrics = [&](size_t run, int* height, int* ascent) {
      SelectObject(dc, FontFor(m_runs[run]));
      TEXTMETRIC tm{};
      GetTextMetrics(dc, &tm);
      *height = tm.tmHeight;
      *ascent = tm.tmAscent;
    };
    int y = 0;
    Line line{0, 0, 0, 0, 0, {}};
    int x = 0;
    // Ends the current line before `end`, stacks it under the previous ones and starts an empty
    // one at the same position.
    auto finish = [&](size_t end) {
      line.to = end;
      // True for a line without measured text, such as the empty one after a final line break. It
      // takes its height from the run of the character before it, so it still takes up room.
      if (line.height == 0) {
        int h = 0, a = 0;
        metrics(m_runs.empty() ? 0 : RunOf(end ? end - 1 : 0), &h, &a);
        line.height = h;
        line.ascent = a;
      }
      line.y = y;
      y += line.height;
      m_lines.push_back(line);
      line = Line{end, end, 0, 0, 0, {}};
      x = 0;
    };
    auto place = [&](size_t from, size_t to, size_t run) {
      if (from >= to) return;
      const int w = measure(from, to, run);
      int h = 0, a = 0;
      metrics(run, &h, &a);
      // The tallest run sets the height of the line and the largest ascent its baseline, so mixed
      // sizes can share one line.
      line.height = std::max(line.height, h);
      line.ascent = std::max(line.ascent, a);
      line.pieces.push_back(Piece{run, from, to, x, w});
      x += w;
    };
    // Without runs no line is made, which is why other methods test m_lines for being empty.
    if (m_runs.empty()) {
      ClearLayoutEnd(dc, oldFont, y);
      return;
    }
    size_t pos = 0;
    while (pos < m_strText.size()) {
      const size_t run = RunOf(pos);
      const size_t runEnd = run + 1 < m_runStart.size() ? m_runStart[run + 1] : m_strText.size();
      const char c = m_strText[pos];
      if (c == '\n' || c == '\v') {
        int h = 0, a = 0;
        metrics(run, &h, &a);
        line.height = std::max(line.height, h);
        line.ascent = std::max(line.ascent, a);
        // The break belongs to the line it ends. Its font counts for the height, so blank
        // paragraphs are as high as their format.
        finish(pos + 1);
        ++pos;
        continue;
      }
      if (c == '\t') {
        // Goes to the next multiple of 48, and always moves: x = 50 gives (50 / 48 + 1) * 48 = 96,
        // and x = 48 gives 96 as well.
        const int next = (x / kTabStop + 1) * kTabStop;
        line.pieces.push_back(Piece{run, pos, pos + 1, x, next - x});
        x = next;
        ++pos;
        continue;
      }
      // The next word (with its trailing spaces) within this run.
      size_t end = pos;
      while (end < runEnd && m_strText[end] != ' ' && m_strText[end] != '\n' && m_strText[end] != '\v' &&
             m_strText[end] != '\t')
        ++end;
      while (end < runEnd && m_strText[end] == ' ') ++end;
      if (end == pos) end = pos + 1;
      const int w = measure(pos, end, run);
      // A word that does not fit is looked at again on a new line: at x = 150 in a width of 200, a
      // word of 70 moves down. The test for x > 0 matters, since a word wider than the line would
      // otherwise produce empty lines without end.
      if (x + w > width && x > 0) {
        finish(pos);
        continue;
      }
      if (w > width) {
        // A word longer than the line is broken where it no longer fits.
        size_t cut = pos + 1;
        while (cut < end && measure(pos, cut + 1, run) <= width) ++cut;
        // At least one character is placed, so the loop always advances. In a width of 100 with
        // characters 10 wide, a word of 25 is split into 10, 10 and 5.
        place(pos, cut, run);
        finish(cut);
        pos = cut;
        continue;
      }
      place(pos, end, run);
      pos = end;
    }
    // Adds the last line even when it is empty, so text that ends in a break has a blank line
    // below it.
    finish(m_strText.size());
    ClearLayoutEnd(dc, oldFont, y);
  }

  // Shared end of Layout. The old font goes back into the DC before it is deleted, so no cached
  // font stays selected there. The scroll position is clamped to the new height before the scroll
  // bar shows it.
  void ClearLayoutEnd(HDC dc, HGDIOBJ oldFont, int y) {
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    m_nTotalHeight = y;
    ClampScroll();
    UpdateScrollBar();
    Invalidate();
  }

  int PageHeight() const { return std::max(1, int(Client().bottom) - 2 * kMargin); }
  // With 500 pixels of text and a page of 200 the range is 0 to 300; text shorter than the page
  // gives 0.
  void ClampScroll() { m_nScrollY = std::clamp(m_nScrollY, 0, std::max(0, m_nTotalHeight - PageHeight())); }
  void UpdateScrollBar() {
    if (!(Style() & WS_VSCROLL)) return;
    // The range ends at the last pixel, not one past it. A bar with maximum 499 and page 200 lets
    // the thumb reach 499 - 200 + 1 = 300, the same limit as in ClampScroll.
    SCROLLINFO si{
        sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, m_nTotalHeight - 1), UINT(PageHeight()), m_nScrollY,
        0};
    SetScrollInfo(m_hwnd, SB_VERT, &si, TRUE);
  }
  // Takes any target, as it is clamped here, so callers can ask for "one page more" without
  // checking. The parent is notified only if the position really changed.
  void ScrollTo(int y) {
    const int old = m_nScrollY;
    m_nScrollY = y;
    ClampScroll();
    if (old == m_nScrollY) return;
    UpdateScrollBar();
    Invalidate();
    if (m_dwEventMask & ENM_SCROLL) Command(EN_VSCROLL);
  }
  int LineOf(size_t pos) const {
    // A position equal to a line's end belongs to the next line; one at or past the end of the
    // text gives the last line.
    for (size_t i = 0; i < m_lines.size(); ++i)
      if (pos < m_lines[i].to || i + 1 == m_lines.size()) return int(i);
    return 0;
  }
  // A line that is partly scrolled off at the top still counts as visible.
  int FirstVisibleLine() const {
    for (size_t i = 0; i < m_lines.size(); ++i)
      if (m_lines[i].y + m_lines[i].height > m_nScrollY) return int(i);
    return 0;
  }
  // Moves just far enough: a line above the view goes to its top edge, one below it to its bottom
  // edge, and a line already in view causes no scrolling.
  void ScrollToPos(size_t pos) {
    if (m_lines.empty()) return;
    const Line& line = m_lines[size_t(LineOf(pos))];
    if (line.y < m_nScrollY) ScrollTo(line.y);
    else if (line.y + line.height > m_nScrollY + PageHeight()) ScrollTo(line.y + line.height - PageHeight());
  }

  // Turns a client point into an internal position. Points above or below the text use the first
  // or last line, so a drag that leaves the window still gives a position.
  size_t PosAt(POINT pt) {
    if (m_lines.empty()) return 0;
    const int y = pt.y - kMargin + m_nScrollY;
    size_t li = 0;
    while (li + 1 < m_lines.size() && m_lines[li].y + m_lines[li].height <= y) ++li;
    const Line& line = m_lines[li];
    const int x = pt.x - kMargin;
    HDC dc = CreateCompatibleDC(nullptr);
    // The result for a point to the right of the text. It stays before a line break, as the
    // position after it would belong to the next line.
    size_t best = line.to > line.from && (m_strText[line.to - 1] == '\n' || m_strText[line.to - 1] == '\v')
                      ? line.to - 1
                      : line.to;
    for (const Piece& p : line.pieces) {
      if (x >= p.x + p.width) continue;
      SelectObject(dc, FontFor(m_runs[p.run]));
      best = p.from;
      // Measures ever longer beginnings of the piece until one passes x, so a point inside a
      // character gives the position before it: with characters 10 wide, 27 pixels into the piece
      // gives index 2.
      for (size_t i = p.from + 1; i <= p.to; ++i) {
        SIZE size{};
        GetTextExtentPoint32(dc, m_strText.c_str() + p.from, int(i - p.from), &size);
        if (p.x + size.cx > x) break;
        best = i;
      }
      break;
    }
    DeleteDC(dc);
    return best;
  }

  // Clamps both ends and puts them in order, so an anchor of 10 and a mouse position of 4 select 4
  // to 10. The anchor is not touched, which lets the drag cross it again.
  void Select(size_t start, size_t end) {
    m_nSelStart = std::min(start, m_strText.size());
    m_nSelEnd = std::min(end, m_strText.size());
    if (m_nSelStart > m_nSelEnd) std::swap(m_nSelStart, m_nSelEnd);
    Invalidate();
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    HBRUSH back = m_crBack == CLR_DEFAULT ? GetSysColorBrush(COLOR_WINDOW) : CreateSolidBrush(m_crBack);
    FillRect(hdc, &rc, back);
    // Only the brush created here is deleted; the one from GetSysColorBrush belongs to the system.
    if (m_crBack != CLR_DEFAULT) DeleteObject(back);
    SetBkMode(hdc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
    // With hiding turned on, the selection is shown only while the control has the focus.
    const bool showSel = (m_bFocused || !m_bHideSel) && m_nSelStart < m_nSelEnd;
    for (const Line& line : m_lines) {
      const int top = kMargin + line.y - m_nScrollY;
      if (top + line.height < 0) continue;
      // Lines are stored from top to bottom, so nothing after this one can be visible.
      if (top > rc.bottom) break;
      for (const Piece& p : line.pieces) {
        const RichRun& run = m_runs[p.run];
        if (m_strText[p.from] == '\t') continue;
        SelectObject(hdc, FontFor(run));
        TEXTMETRIC tm{};
        GetTextMetrics(hdc, &tm);
        // Puts all pieces on one baseline: with a line ascent of 20 and a font ascent of 12 the
        // text starts 8 pixels below the top of the line.
        const int y = top + line.ascent - tm.tmAscent;
        const int x = kMargin + p.x;
        if (showSel && m_nSelStart < p.to && m_nSelEnd > p.from) {
          // Cuts the selection to this piece and measures from the piece's start to both ends,
          // which gives the left and right edges of the highlight.
          const size_t s = std::max(m_nSelStart, p.from), e = std::min(m_nSelEnd, p.to);
          SIZE a{}, b{};
          GetTextExtentPoint32(hdc, m_strText.c_str() + p.from, int(s - p.from), &a);
          GetTextExtentPoint32(hdc, m_strText.c_str() + p.from, int(e - p.from), &b);
          RECT sel{x + a.cx, top, x + b.cx, top + line.height};
          FillRect(hdc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        const bool selected = showSel && m_nSelStart <= p.from && m_nSelEnd >= p.to;
        SetTextColor(hdc, selected                   ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                          : run.colour == 0xFFFFFFFF ? GetSysColor(COLOR_WINDOWTEXT)
                                                     : run.colour);
        TextOut(hdc, x, y, m_strText.c_str() + p.from, int(p.to - p.from));
      }
    }
    SelectObject(hdc, oldFont);
  }

  LONG Find(const FINDTEXTEX& find, UINT flags, CHARRANGE* found) {
    if (!find.lpstrText) return -1;
    std::string needle = find.lpstrText;
    if (needle.empty()) return -1;
    // Searches the outer text, so the positions in the request and in the result count a paragraph
    // end as two characters, as in the selection messages.
    const std::string text = WindowText();
    const bool matchCase = (flags & FR_MATCHCASE) != 0, whole = (flags & FR_WHOLEWORD) != 0;
    std::string hay = matchCase ? text : ToLower(text);
    if (!matchCase) needle = ToLower(needle);
    const long n = long(text.size());
    long lo = std::clamp<long>(find.chrg.cpMin, 0, n);
    long hi = find.chrg.cpMax < 0 ? n : std::clamp<long>(find.chrg.cpMax, 0, n);
    const bool down = (flags & FR_DOWN) != 0;
    if (!down && find.chrg.cpMax >= 0) std::swap(lo, hi);  // upwards the range runs from cpMin back to cpMax
    if (lo > hi) std::swap(lo, hi);
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    auto matches = [&](long at) {
      // The whole match must lie inside the range, not just its first character.
      if (at < lo || at + long(needle.size()) > hi) return false;
      if (hay.compare(size_t(at), needle.size(), needle) != 0) return false;
      if (!whole) return true;
      // The neighbours are read from the full text, so a word that continues beyond the searched
      // range is not taken for a whole word.
      return (at == 0 || !isWord(text[size_t(at) - 1])) &&
             (size_t(at) + needle.size() >= text.size() || !isWord(text[size_t(at) + needle.size()]));
    };
    if (down) {
      for (long at = lo; at + long(needle.size()) <= hi; ++at)
        if (matches(at)) {
          if (found) *found = CHARRANGE{LONG(at), LONG(at + long(needle.size()))};
          return at;
        }
    } else {
      // Upwards the first candidate is the last place where the text still fits: for a range of 5
      // to 20 and 3 characters, from 17 down to 5.
      for (long at = hi - long(needle.size()); at >= lo; --at)
        if (matches(at)) {
          if (found) *found = CHARRANGE{LONG(at), LONG(at + long(needle.size()))};
          return at;
        }
    }
    return -1;
  }

  // Character positions of the window text ("\r\n" per paragraph) to the
  // internal text and back.
  size_t ToInner(long pos) const {
    size_t inner = 0;
    long outer = 0;
    // For "a\nb", outer position 3 gives internal position 2. Outer position 2, between '\r' and
    // '\n', also gives 2, as a break is not split. Negative positions give 0 and those past the
    // end give the text's length.
    while (inner < m_strText.size() && outer < pos) {
      outer += m_strText[inner] == '\n' ? 2 : 1;
      ++inner;
    }
    return inner;
  }
  long ToOuter(size_t pos) const {
    long outer = 0;
    for (size_t i = 0; i < pos && i < m_strText.size(); ++i) outer += m_strText[i] == '\n' ? 2 : 1;
    return outer;
  }

  // Collects everything the callback delivers before the content is changed, since RTF is parsed
  // as a whole. It returns the number of bytes read, which can differ from the length of the text
  // shown.
  LRESULT StreamIn(WPARAM format, EDITSTREAM* stream) {
    if (!stream || !stream->pfnCallback) return 0;
    std::string data;
    BYTE buffer[4096];
    for (;;) {
      LONG got = 0;
      const DWORD error = stream->pfnCallback(stream->dwCookie, buffer, LONG(sizeof buffer), &got);
      // The error is passed back in the stream structure, and what was read before it is still
      // shown.
      if (error) {
        stream->dwError = error;
        break;
      }
      if (got <= 0) break;
      // The count reported by the callback is capped at the buffer size, so the append does not
      // read past the buffer.
      data.append(reinterpret_cast<const char*>(buffer), size_t(std::min<LONG>(got, LONG(sizeof buffer))));
      if (data.size() > (size_t(64) << 20)) break;  // far beyond any report
    }
    std::vector<RichRun> runs;
    // Data without the RTF header is taken as plain text even if the caller announced RTF.
    if ((format & SF_RTF) && StartsWithRtf(data)) {
      runs = ParseRtf(data);
    } else {
      runs = PlainRuns(data);
    }
    if (format & SFF_SELECTION) {
      // The streamed text replaces the selection.
      std::vector<RichRun> merged;
      // Copies a range with its formats by cutting each run to the part inside it: from runs "ab"
      // and "cde", the range 1 to 4 gives "b" and "cd".
      auto copyRange = [&](size_t from, size_t to) {
        for (size_t r = 0; r < m_runs.size(); ++r) {
          const size_t s = m_runStart[r], e = s + m_runs[r].text.size();
          const size_t a = std::max(s, from), b = std::min(e, to);
          if (a >= b) continue;
          RichRun part = m_runs[r];
          part.text = m_strText.substr(a, b - a);
          merged.push_back(part);
        }
      };
      // The parts before and after the selection are copied around the new runs; an empty
      // selection therefore inserts. This must finish before SetRuns, which replaces the runs and
      // the text being copied.
      const size_t start = m_nSelStart, end = m_nSelEnd;
      copyRange(0, start);
      merged.insert(merged.end(), runs.begin(), runs.end());
      copyRange(end, m_strText.size());
      runs = std::move(merged);
    }
    SetRuns(std::move(runs));
    return LRESULT(data.size());
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        SetAny(cs && cs->lpszName ? cs->lpszName : "");
        return 0;
      }
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      case WM_SIZE: Layout(); return 0;
      case WM_STYLECHANGED: UpdateScrollBar(); return 0;
      case WM_SETFONT:
        Control::Handle(msg, wParam, lParam);
        // The cached fonts were derived from the previous control font, so they are dropped and
        // the lines measured again.
        ClearFonts();
        Layout();
        return 0;
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_HASSETSEL;
      case WM_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        return 0;
      case WM_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        return 0;
      case WM_SETTEXT: SetAny(lParam ? reinterpret_cast<LPCSTR>(lParam) : ""); return TRUE;
      case WM_GETTEXT: return CopyOut(WindowText(), reinterpret_cast<LPSTR>(lParam), int(wParam));
      case WM_GETTEXTLENGTH: return LRESULT(WindowText().size());
      case WM_LBUTTONDOWN: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT rc = Client();
        if (!PtInRect(&rc, pt)) break;
        SetFocus(m_hwnd);
        m_nAnchor = PosAt(pt);
        Select(m_nAnchor, m_nAnchor);
        m_bSelecting = true;
        // The capture keeps mouse moves coming when the pointer leaves the window, until the
        // button is released.
        SetCapture(m_hwnd);
        return 0;
      }
      case WM_MOUSEMOVE:
        if (m_bSelecting) Select(m_nAnchor, PosAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
        return 0;
      case WM_LBUTTONUP:
        if (m_bSelecting) {
          m_bSelecting = false;
          ReleaseCapture();
        }
        return 0;
      case WM_KEYDOWN: {
        const int line = LineHeight();
        switch (wParam) {
          case VK_UP: ScrollTo(m_nScrollY - line); break;
          case VK_DOWN: ScrollTo(m_nScrollY + line); break;
          case VK_PRIOR: ScrollTo(m_nScrollY - PageHeight()); break;
          case VK_NEXT: ScrollTo(m_nScrollY + PageHeight()); break;
          case VK_HOME: ScrollTo(0); break;
          case VK_END: ScrollTo(m_nTotalHeight); break;
        }
        return 0;
      }
      case WM_VSCROLL: {
        // Lines differ in height, so one step is the height of the line now at the top.
        const int line = m_lines.empty() ? LineHeight() : m_lines[size_t(FirstVisibleLine())].height;
        switch (LOWORD(wParam)) {
          case SB_LINEUP: ScrollTo(m_nScrollY - line); break;
          case SB_LINEDOWN: ScrollTo(m_nScrollY + line); break;
          case SB_PAGEUP: ScrollTo(m_nScrollY - PageHeight()); break;
          case SB_PAGEDOWN: ScrollTo(m_nScrollY + PageHeight()); break;
          case SB_TOP: ScrollTo(0); break;
          case SB_BOTTOM: ScrollTo(m_nTotalHeight); break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION: ScrollTo(HIWORD(wParam)); break;
        }
        return 0;
      }
      case WM_MOUSEWHEEL:
        // One notch is a delta of 120 and moves three lines: with a line height of 16 that is 3 *
        // 16 * 120 / 120 = 48 pixels. Multiplying before dividing keeps the smaller steps of fine
        // wheels.
        ScrollTo(m_nScrollY - 3 * LineHeight() * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA);
        return 0;
      case EM_STREAMIN: return StreamIn(wParam, reinterpret_cast<EDITSTREAM*>(lParam));
      case EM_SETEVENTMASK: {
        const DWORD old = m_dwEventMask;
        m_dwEventMask = DWORD(lParam);
        return old;
      }
      case EM_GETEVENTMASK: return m_dwEventMask;
      case EM_SETBKGNDCOLOR: {
        // Reports the actual colour when the default is in use, so the caller never gets the
        // CLR_DEFAULT marker.
        const COLORREF old = m_crBack == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : m_crBack;
        m_crBack = wParam ? CLR_DEFAULT : COLORREF(lParam);
        Invalidate();
        return old;
      }
      case EM_HIDESELECTION:
        m_bHideSel = wParam != 0;
        Invalidate();
        return 0;
      case EM_SETREADONLY: return TRUE;  // always read-only
      case EM_EXLIMITTEXT:
      case EM_LIMITTEXT:
        // The two messages carry the limit in different parameters, and 0 brings back the default.
        // It is applied when text is next set; text already shown is not cut.
        m_nLimit = msg == EM_LIMITTEXT ? size_t(wParam) : size_t(lParam);
        if (m_nLimit == 0) m_nLimit = kDefaultLimit;
        return 0;
      case EM_GETLIMITTEXT: return LRESULT(m_nLimit);
      case EM_GETLINECOUNT: return LRESULT(std::max<size_t>(1, m_lines.size()));
      case EM_GETFIRSTVISIBLELINE: return FirstVisibleLine();
      case EM_LINESCROLL: {
        const int target = std::clamp(FirstVisibleLine() + int(lParam), 0, std::max(0, int(m_lines.size()) - 1));
        if (!m_lines.empty()) ScrollTo(m_lines[size_t(target)].y);
        return TRUE;
      }
      case EM_LINEINDEX: {
        // An index of -1 asks for the line where the selection starts.
        const int line = int(wParam) == -1 ? LineOf(m_nSelStart) : int(wParam);
        return line >= 0 && size_t(line) < m_lines.size() ? LRESULT(ToOuter(m_lines[size_t(line)].from)) : -1;
      }
      case EM_LINEFROMCHAR:
      case EM_EXLINEFROMCHAR: return LineOf(ToInner(long(msg == EM_EXLINEFROMCHAR ? lParam : LPARAM(wParam))));
      case EM_SCROLLCARET: ScrollToPos(m_nSelStart); return 0;
      case EM_SETSEL: {
        // The casts through int recover -1 when the caller passed it as a 32-bit value. Then 0 and
        // -1 select everything, a negative start drops the selection to its end, and a negative
        // end alone means the end of the text.
        long start = long(int(wParam)), end = long(int(lParam));
        if (start == 0 && end == -1) Select(0, m_strText.size());
        else if (start < 0) Select(m_nSelEnd, m_nSelEnd);
        else Select(ToInner(start), end < 0 ? m_strText.size() : ToInner(end));
        return 0;
      }
      case EM_GETSEL:
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = DWORD(ToOuter(m_nSelStart));
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = DWORD(ToOuter(m_nSelEnd));
        // The return value has 16 bits for each end, so larger positions are capped there; the
        // pointers receive the full values.
        return MAKELRESULT(std::min<long>(ToOuter(m_nSelStart), 0xFFFF), std::min<long>(ToOuter(m_nSelEnd), 0xFFFF));
      case EM_EXSETSEL: {
        auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
        if (!range) return 0;
        if (range->cpMin == 0 && range->cpMax == -1) Select(0, m_strText.size());
        else if (range->cpMin < 0) Select(m_nSelEnd, m_nSelEnd);
        else Select(ToInner(range->cpMin), range->cpMax < 0 ? m_strText.size() : ToInner(range->cpMax));
        // Unlike EM_SETSEL, this message also brings the start of the selection into view.
        ScrollToPos(m_nSelStart);
        return ToOuter(m_nSelEnd);
      }
      case EM_EXGETSEL:
        if (auto* range = reinterpret_cast<CHARRANGE*>(lParam))
          *range = CHARRANGE{LONG(ToOuter(m_nSelStart)), LONG(ToOuter(m_nSelEnd))};
        return 0;
      case EM_FINDTEXT: {
        auto* find = reinterpret_cast<const FINDTEXT*>(lParam);
        if (!find) return -1;
        FINDTEXTEX ex{find->chrg, find->lpstrText, {0, 0}};
        return Find(ex, UINT(wParam), nullptr);
      }
      case EM_FINDTEXTEX: {
        auto* find = reinterpret_cast<FINDTEXTEX*>(lParam);
        if (!find) return -1;
        // Stays at -1 for both ends when nothing is found, so the caller does not read an old
        // result.
        CHARRANGE found{-1, -1};
        const LONG at = Find(*find, UINT(wParam), &found);
        find->chrgText = found;
        return at;
      }
      case EM_GETTEXTRANGE: {
        auto* range = reinterpret_cast<TEXTRANGE*>(lParam);
        if (!range || !range->lpstrText) return 0;
        const std::string text = WindowText();
        const long n = long(text.size());
        const long from = std::clamp<long>(range->chrg.cpMin, 0, n);
        // A negative end means the end of the text, and an end before the start gives an empty
        // range. The caller's buffer must hold the range plus the final zero written below.
        const long to = range->chrg.cpMax < 0 ? n : std::clamp<long>(range->chrg.cpMax, from, n);
        std::copy(text.begin() + from, text.begin() + to, range->lpstrText);
        range->lpstrText[to - from] = 0;
        return to - from;
      }
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

}  // namespace

void RegisterRichEditClass() {
  RegisterControlClass(RICHEDIT_CLASS, ControlProc<RichEditControl>, CS_DBLCLKS, IDC_IBEAM);
}

}  // namespace qor::controls::detail
