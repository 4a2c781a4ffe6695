// Monitors from the display back end, system metrics and colours.
#include "ui/System.h"
#include "ui/Internal.h"

#include "display/Backend.h"
#include "gdi/Gdi.h"

#include <algorithm>
#include <cstring>

namespace {

std::vector<qor::display::Monitor> Monitors() { return qor::display::CurrentBackend().Monitors(); }

// A handle is the monitor's list index plus one, so index 0 becomes 1 and null stays free to mean
// no monitor. GetMonitorInfo undoes this against a freshly fetched list, so a handle names a
// position in the list rather than a device.
HMONITOR HandleOf(size_t index) { return reinterpret_cast<HMONITOR>(uintptr_t(index + 1)); }

// Squared distance orders monitors as the true distance would, without a root. Right and bottom
// edges are exclusive, hence the + 1: for a monitor spanning x 0 to 100, x = 100 gives dx 1, and a
// result of 0 means the point is inside.
long DistanceTo(const RECT& r, POINT pt) {
  const long dx = pt.x < r.left ? r.left - pt.x : pt.x >= r.right ? pt.x - r.right + 1 : 0;
  const long dy = pt.y < r.top ? r.top - pt.y : pt.y >= r.bottom ? pt.y - r.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

}  // namespace

BOOL EnumDisplayMonitors(HDC, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  auto monitors = Monitors();
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT r = monitors[i].rcMonitor;
    if (clip && !qor::ui::detail::Intersect(r, r, *clip)) continue;
    if (!proc(HandleOf(i), nullptr, &r, data)) break;
  }
  return TRUE;
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  auto monitors = Monitors();
  size_t best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < monitors.size(); ++i) {
    long d = DistanceTo(monitors[i].rcMonitor, pt);
    if (d == 0) return HandleOf(i);
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  if (flags == MONITOR_DEFAULTTONEAREST) return HandleOf(best);
  if (flags == MONITOR_DEFAULTTOPRIMARY) return HandleOf(0);
  return nullptr;
}

HMONITOR MonitorFromRect(LPCRECT rc, DWORD flags) {
  if (!rc) return nullptr;
  auto monitors = Monitors();
  long bestArea = 0;
  size_t best = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT r;
    if (!qor::ui::detail::Intersect(r, monitors[i].rcMonitor, *rc)) continue;
    long area = long(r.right - r.left) * long(r.bottom - r.top);
    // The strict comparison lets the earlier monitor win when two overlap the rectangle equally.
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  if (bestArea > 0) return HandleOf(best);
  // A rectangle that is empty or overlaps no monitor is judged by its centre point, and the flags
  // then decide what a miss gives.
  return MonitorFromPoint(POINT{(rc->left + rc->right) / 2, (rc->top + rc->bottom) / 2}, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : HandleOf(0);
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
  auto monitors = Monitors();
  const uintptr_t index = reinterpret_cast<uintptr_t>(monitor);
  // Handles are one-based, so an index equal to the list size is still valid and names the last
  // monitor.
  if (!info || index == 0 || index > monitors.size()) return FALSE;
  const auto& m = monitors[index - 1];
  info->rcMonitor = m.rcMonitor;
  info->rcWork = m.rcWork;
  info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  // cbSize is the caller's promise about the real type behind info; the cast below relies on it.
  if (info->cbSize >= sizeof(MONITORINFOEX)) {
    auto* ex = static_cast<MONITORINFOEX*>(info);
    // Clearing the buffer and copying one byte less than its size keeps the name terminated even
    // when it is cut short.
    std::memset(ex->szDevice, 0, sizeof ex->szDevice);
    std::strncpy(ex->szDevice, m.device.c_str(), sizeof ex->szDevice - 1);
  }
  return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) { return GetMonitorInfo(monitor, info); }

// Each call fetches the monitor list again, so the screen values follow display changes. The first
// monitor is taken as the primary one, so the list must hold at least one. An index without a case
// answers 0.
int GetSystemMetrics(int index) {
  auto monitors = Monitors();
  const RECT primary = monitors.front().rcMonitor;
  const RECT work = monitors.front().rcWork;
  const RECT v = qor::display::VirtualScreen(monitors);
  switch (index) {
    case SM_CXSCREEN: return primary.right - primary.left;
    case SM_CYSCREEN: return primary.bottom - primary.top;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXFULLSCREEN: return work.right - work.left;
    // The work area less one caption height, the 19 of SM_CYCAPTION.
    case SM_CYFULLSCREEN: return work.bottom - work.top - 19;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_XVIRTUALSCREEN: return v.left;
    case SM_YVIRTUALSCREEN: return v.top;
    case SM_CXVIRTUALSCREEN: return v.right - v.left;
    case SM_CYVIRTUALSCREEN: return v.bottom - v.top;
    case SM_CMONITORS: return int(monitors.size());
  }
  return 0;
}

DWORD GetSysColor(int index) { return qor::gdi::SystemColor(index); }

HBRUSH GetSysColorBrush(int index) {
  // The lock keeps two threads from both creating the first brush of an index. The brush is cached
  // and shared by later callers, so none of them may delete it.
  static std::mutex lock;
  static HBRUSH brushes[32]{};
  if (index < 0 || index >= 32) return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!brushes[index]) brushes[index] = CreateSolidBrush(GetSysColor(index));
  return brushes[index];
}

BOOL SystemParametersInfo(UINT action, UINT, PVOID param, UINT) {
  if (action == SPI_GETWORKAREA && param) {
    *static_cast<RECT*>(param) = Monitors().front().rcWork;
    return TRUE;
  }
  return FALSE;
}
