// The date-time picker: a date (or time) shown in fields that the arrow keys
// and the spin part change, with the "none" check box of DTS_SHOWNONE, a
// permitted range, and DTN_DATETIMECHANGE for every change by the user.
#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace qor::controls::detail {
namespace {

// Keeps one SYSTEMTIME and shows it as a row of text fields made from a format string. BuildFields
// makes and measures the fields, Changed runs it and then refreshes the window text and the
// picture, and painting and mouse hits both use the rectangles it leaves behind. Keys and spin
// clicks go through StepField, which stores and reports a new time only when it differs. The DTM_
// messages write the same state without notifying the parent. BuildFields needs a real date, so
// WM_CREATE loads the local time first.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : days[m - 1];
}
// Sums year, leap days, month offset and day modulo 7. January and February count with the year
// before, so that a leap day shifts only the dates after it. For 1 March 2024 the sum is 2024 +
// 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 is 5, a Friday.
int DayOfWeek(int y, int m, int d) {  // 0 Sunday
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}
// The month is tested before the day because DaysIn indexes its table by it. The weekday is not
// checked; Clamp works it out anew.
bool ValidTime(const SYSTEMTIME& st) {
  return st.wYear >= 1601 && st.wYear <= 9999 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= DaysIn(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60;
}
// Packs a time into a number that sorts as the time does, for comparing only. Each factor exceeds
// the largest value of its part (13 for months, 32 for days), so no part spills into the next. It
// is no count of seconds, and times that differ only in milliseconds compare equal.
long long Key(const SYSTEMTIME& st) {
  return ((((st.wYear * 13LL + st.wMonth) * 32 + st.wDay) * 24 + st.wHour) * 60 + st.wMinute) * 60 + st.wSecond;
}

// One field of the shown text: which part of the time it shows.
enum class Part { Literal, Day, Month, Year, Hour12, Hour24, Minute, Second, AmPm, Weekday };
struct Field {
  Part part;
  std::string text;
  RECT rect{};
};

class DateTimeControl : public Control {
 public:
  using Control::Control;

  SYSTEMTIME m_st{};
  bool m_bChecked = true;
  std::string m_strFormat;  // empty: from the style
  SYSTEMTIME m_min{}, m_max{};
  bool m_bHasMin = false, m_bHasMax = false;
  // Index into m_fields, or -1. BuildFields resets it when it no longer points at a field that
  // isn't literal.
  int m_nField = -1;  // selected field
  bool m_bFocused = false;
  std::vector<Field> m_fields;

  bool ShowNone() const { return (Style() & DTS_SHOWNONE) != 0; }
  int BoxWidth() const { return ShowNone() ? 16 : 0; }
  int SpinWidth() const { return GetSystemMetrics(SM_CXVSCROLL); }

  std::string Format() const {
    if (!m_strFormat.empty()) return m_strFormat;
    // DTS_TIMEFORMAT contains the DTS_UPDOWN bit, so the whole mask is compared; otherwise a date
    // picker with a spin part would show a time.
    if ((Style() & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) return "h:mm:ss tt";
    if (Style() & DTS_LONGDATEFORMAT) return "dddd, MMMM dd, yyyy";
    return "M/d/yyyy";
  }

  // Splits the format into fields and literal runs with their texts.
  void BuildFields() {
    m_fields.clear();
    const std::string f = Format();
    auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    for (size_t i = 0; i < f.size();) {
      const char c = f[i];
      // Letters inside quotes are not read as fields. An empty pair stands for one quote, and an
      // unclosed quote runs to the end of the format.
      if (c == '\'') {
        const size_t end = f.find('\'', i + 1);
        const std::string lit = f.substr(i + 1, (end == std::string::npos ? f.size() : end) - i - 1);
        m_fields.push_back({Part::Literal, lit.empty() ? "'" : lit});
        i = end == std::string::npos ? f.size() : end + 1;
        continue;
      }
      // A run of one character is one unit, and its length picks the form: for the 5th, d gives 5
      // and dd gives 05, while ddd gives a short weekday and dddd the full one. A character
      // without a case below stays literal.
      size_t n = 1;
      while (i + n < f.size() && f[i + n] == c) ++n;
      Field field{Part::Literal, std::string(n, c)};
      switch (c) {
        case 'd':
          if (n >= 3)
            field = {Part::Weekday, n == 3 ? std::string(kDays[DayOfWeek(m_st.wYear, m_st.wMonth, m_st.wDay)], 3)
                                           : kDays[DayOfWeek(m_st.wYear, m_st.wMonth, m_st.wDay)]};
          else field = {Part::Day, n == 2 ? two(m_st.wDay) : std::to_string(m_st.wDay)};
          break;
        case 'M':
          if (n >= 3)
            field = {Part::Month, n == 3 ? std::string(kMonths[m_st.wMonth - 1], 3) : kMonths[m_st.wMonth - 1]};
          else field = {Part::Month, n == 2 ? two(m_st.wMonth) : std::to_string(m_st.wMonth)};
          break;
        case 'y': field = {Part::Year, n <= 2 ? two(m_st.wYear % 100) : std::to_string(m_st.wYear)}; break;
        case 'h': {
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          const int h = m_st.wHour % 12 ? m_st.wHour % 12 : 12;
          field = {Part::Hour12, n == 2 ? two(h) : std::to_string(h)};
          break;
        }
        case 'H': field = {Part::Hour24, n == 2 ? two(m_st.wHour) : std::to_string(m_st.wHour)}; break;
        case 'm': field = {Part::Minute, n == 2 ? two(m_st.wMinute) : std::to_string(m_st.wMinute)}; break;
        case 's': field = {Part::Second, n == 2 ? two(m_st.wSecond) : std::to_string(m_st.wSecond)}; break;
        case 't':
          field = {Part::AmPm, n == 1 ? std::string(m_st.wHour < 12 ? "A" : "P") : (m_st.wHour < 12 ? "AM" : "PM")};
          break;
      }
      m_fields.push_back(field);
      i += n;
    }
    // A memory DC does the measuring, because this also runs outside WM_PAINT.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font());
    RECT rc = Client();
    int x = BoxWidth() + 3;
    for (Field& field : m_fields) {
      SIZE size{};
      GetTextExtentPoint32(dc, field.text.c_str(), int(field.text.size()), &size);
      field.rect = RECT{x, 0, x + size.cx, rc.bottom};
      x += size.cx;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    if (m_nField >= int(m_fields.size()) || (m_nField >= 0 && m_fields[size_t(m_nField)].part == Part::Literal))
      m_nField = -1;
  }

  std::string Shown() const {
    std::string text;
    for (const Field& f : m_fields) text += f.text;
    return text;
  }

  // The fields are rebuilt first, since Shown joins their texts into the window text. The parent
  // isn't told here; after a change by the user, NotifyChange does that.
  void Changed() {
    BuildFields();
    DefWindowProc(m_hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Shown().c_str()));
    Invalidate();
  }

  void NotifyChange() {
    NMDATETIMECHANGE nm{};
    nm.dwFlags = m_bChecked ? GDT_VALID : GDT_NONE;
    nm.st = m_st;
    Notify(DTN_DATETIMECHANGE, &nm.nmhdr);
  }

  // The weekday comes last, because a limit may have replaced the date and a caller's record may
  // carry a weekday that doesn't match.
  SYSTEMTIME Clamp(SYSTEMTIME st) const {
    if (m_bHasMin && Key(st) < Key(m_min)) st = m_min;
    if (m_bHasMax && Key(st) > Key(m_max)) st = m_max;
    st.wDayOfWeek = WORD(DayOfWeek(st.wYear, st.wMonth, st.wDay));
    return st;
  }

  // Steps the selected field (the first field that is not text when none is).
  void StepField(int delta) {
    if (!m_bChecked) return;
    int index = m_nField;
    if (index < 0)
      for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].part != Part::Literal && m_fields[i].part != Part::Weekday) {
          index = int(i);
          break;
        }
    if (index < 0) return;
    SYSTEMTIME st = m_st;
    // Moves v around the circle lo..hi without carrying into a larger unit. The second modulo is
    // needed because % keeps the sign: day 0 of a 31-day month gives -1, then 30, so the 31st,
    // while day 32 gives the 1st.
    auto wrap = [](int v, int lo, int hi) { return lo + ((v - lo) % (hi - lo + 1) + (hi - lo + 1)) % (hi - lo + 1); };
    switch (m_fields[size_t(index)].part) {
      case Part::Day: st.wDay = WORD(wrap(st.wDay + delta, 1, DaysIn(st.wYear, st.wMonth))); break;
      case Part::Month:
        st.wMonth = WORD(wrap(st.wMonth + delta, 1, 12));
        // The new month may be shorter: 31 January steps to 28 or 29 February.
        st.wDay = WORD(std::min<int>(st.wDay, DaysIn(st.wYear, st.wMonth)));
        break;
      case Part::Year:
        st.wYear = WORD(std::clamp(st.wYear + delta, 1601, 9999));
        st.wDay = WORD(std::min<int>(st.wDay, DaysIn(st.wYear, st.wMonth)));
        break;
      case Part::Hour12:
      case Part::Hour24: st.wHour = WORD(wrap(st.wHour + delta, 0, 23)); break;
      case Part::Minute: st.wMinute = WORD(wrap(st.wMinute + delta, 0, 59)); break;
      case Part::Second: st.wSecond = WORD(wrap(st.wSecond + delta, 0, 59)); break;
      // The direction doesn't matter, since twelve hours either way swap AM and PM: 9 becomes 21,
      // then 9 again.
      case Part::AmPm: st.wHour = WORD((st.wHour + 12) % 24); break;
      default: return;
    }
    // Limits apply after wrapping: if the maximum is the 20th of a 31-day month, stepping down
    // from its 1st gives 31, then 20. A step that ends on the old time changes and reports
    // nothing.
    st = Clamp(st);
    if (Key(st) == Key(m_st)) return;
    m_st = st;
    m_nField = index;
    Changed();
    NotifyChange();
  }

  void Paint(HDC hdc) {
    RECT rc = Client();
    const bool enabled = IsWindowEnabled(m_hwnd);
    FillRect(hdc, &rc, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    if (ShowNone()) {
      RECT box{2, (rc.bottom - 13) / 2, 15, (rc.bottom - 13) / 2 + 13};
      DrawCheckMark(hdc, box, m_bChecked, false, enabled);
    }
    HGDIOBJ old = SelectObject(hdc, Font());
    SetBkMode(hdc, TRANSPARENT);
    const bool grey = !enabled || !m_bChecked;
    for (size_t i = 0; i < m_fields.size(); ++i) {
      const Field& f = m_fields[i];
      RECT r = f.rect;
      const bool selected = m_bFocused && int(i) == m_nField && !grey;
      if (selected) FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(hdc, GetSysColor(grey ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      DrawText(hdc, f.text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    SelectObject(hdc, old);
    RECT button{rc.right - SpinWidth(), rc.top, rc.right, rc.bottom};
    if (Style() & DTS_UPDOWN) {
      RECT up = button, down = button;
      up.bottom = down.top = (rc.top + rc.bottom) / 2;
      for (RECT* r : {&up, &down}) {
        FillRect(hdc, r, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(hdc, r, EDGE_RAISED, BF_RECT);
      }
      DrawArrow(hdc, up, 0, enabled && m_bChecked);
      DrawArrow(hdc, down, 1, enabled && m_bChecked);
    } else {
      FillRect(hdc, &button, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(hdc, &button, EDGE_RAISED, BF_RECT);
      DrawArrow(hdc, button, 1, enabled && m_bChecked);
    }
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE: {
        const time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        // SYSTEMTIME has the weekday before the day. The tm record counts years from 1900 and
        // months from 0.
        m_st = SYSTEMTIME{WORD(local.tm_year + 1900), WORD(local.tm_mon + 1), WORD(local.tm_wday), WORD(local.tm_mday),
                          WORD(local.tm_hour),        WORD(local.tm_min),     WORD(local.tm_sec),  0};
        Changed();
        return 0;
      }
      case WM_PAINT: return PaintCycle([this](HDC hdc) { Paint(hdc); });
      case WM_ERASEBKGND: return 1;
      // Field heights follow the client area, while the format and the check box column follow the
      // style, so both need a rebuild.
      case WM_SIZE:
      case WM_STYLECHANGED: Changed(); break;
      case WM_SETFONT:
        // The base class must take the font first, or the fields would be measured with the old
        // one.
        Control::Handle(msg, wParam, lParam);
        Changed();
        return 0;
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_SETFOCUS:
        m_bFocused = true;
        // The first field is the one the keys change until another is chosen.
        for (size_t i = 0; m_nField < 0 && i < m_fields.size(); ++i)
          if (m_fields[i].part != Part::Literal && m_fields[i].part != Part::Weekday) m_nField = int(i);
        Invalidate();
        Notify(NM_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        Notify(NM_KILLFOCUS);
        return 0;
      case WM_LBUTTONDOWN: {
        SetFocus(m_hwnd);
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT rc = Client();
        if (ShowNone() && pt.x < BoxWidth()) {
          m_bChecked = !m_bChecked;
          Invalidate();
          NotifyChange();
          return 0;
        }
        if (pt.x >= rc.right - SpinWidth()) {
          if (Style() & DTS_UPDOWN) StepField(pt.y < rc.bottom / 2 ? 1 : -1);
          return 0;
        }
        for (size_t i = 0; i < m_fields.size(); ++i)
          if (m_fields[i].part != Part::Literal && pt.x >= m_fields[i].rect.left && pt.x < m_fields[i].rect.right) {
            m_nField = int(i);
            Invalidate();
          }
        return 0;
      }
      case WM_KEYDOWN:
        switch (wParam) {
          case VK_UP: StepField(1); return 0;
          case VK_DOWN: StepField(-1); return 0;
          case VK_SPACE:
            if (ShowNone()) {
              m_bChecked = !m_bChecked;
              Invalidate();
              NotifyChange();
            }
            return 0;
          case VK_LEFT:
          case VK_RIGHT: {
            const int dir = wParam == VK_LEFT ? -1 : 1;
            // Skips literals and stays put when no field lies that way. With nothing selected,
            // right starts at field 0 and left finds none.
            for (int i = m_nField + dir; i >= 0 && i < int(m_fields.size()); i += dir)
              if (m_fields[size_t(i)].part != Part::Literal) {
                m_nField = i;
                Invalidate();
                break;
              }
            return 0;
          }
        }
        return 0;
      case DTM_GETSYSTEMTIME: {
        auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (!out) return GDT_ERROR;
        // The caller's record is left unwritten here, so the result must be checked before the
        // record is read.
        if (!m_bChecked) return GDT_NONE;
        *out = m_st;
        return GDT_VALID;
      }
      case DTM_SETSYSTEMTIME: {
        if (wParam == GDT_NONE) {
          if (!ShowNone()) return FALSE;
          m_bChecked = false;
          Invalidate();
          return TRUE;
        }
        auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (wParam != GDT_VALID || !in || !ValidTime(*in)) return FALSE;
        // A valid date outside the range is moved to a limit and still answered with TRUE.
        m_st = Clamp(*in);
        m_bChecked = true;
        Changed();
        return TRUE;
      }
      case DTM_SETRANGE: {
        auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // Each call replaces both limits, dropping one whose flag is missing or whose date is
        // invalid. lParam points at two records, the minimum first.
        m_bHasMin = (wParam & GDTR_MIN) && in && ValidTime(in[0]);
        m_bHasMax = (wParam & GDTR_MAX) && in && ValidTime(in[1]);
        if (m_bHasMin) m_min = in[0];
        if (m_bHasMax) m_max = in[1];
        m_st = Clamp(m_st);
        Changed();
        return TRUE;
      }
      case DTM_GETRANGE: {
        auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (!out) return 0;
        // An unset limit leaves its record untouched; the returned flags tell which were written.
        if (m_bHasMin) out[0] = m_min;
        if (m_bHasMax) out[1] = m_max;
        return (m_bHasMin ? GDTR_MIN : 0) | (m_bHasMax ? GDTR_MAX : 0);
      }
      case DTM_SETFORMAT:
        m_strFormat = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        Changed();
        return TRUE;
    }
    return Control::Handle(msg, wParam, lParam);
  }
};

}  // namespace

void RegisterDateTimeClass() { RegisterControlClass(DATETIMEPICK_CLASS, ControlProc<DateTimeControl>, CS_DBLCLKS); }

}  // namespace qor::controls::detail
