// Helpers of the desk's tests: a headless display of the test's monitors
// and the engine's monitors over it.
#pragma once

#include "GLGlobal.h"
#include "GLMonitor.h"
#include "display/Backend.h"

#include <cstdlib>
#include <vector>

namespace desktest {

// The headless display with these monitors for the test's life, and the
// engine's monitors at the same places.
class ScopedMonitors {
 public:
  explicit ScopedMonitors(const std::vector<CRect>& rects) {
    std::string strList;
    for (const CRect& rect : rects) {
      if (!strList.empty()) strList += ",";
      strList += std::to_string(rect.Width()) + "x" + std::to_string(rect.Height()) + "@" +
                 std::to_string(rect.left) + "," + std::to_string(rect.top);
    }
    ::setenv("QOR_HEADLESS_MONITORS", strList.c_str(), 1);
    qor::display::SetBackend(qor::display::MakeHeadlessBackend());
    for (const CRect& rect : rects) {
      auto* pMonitor = new CGLMonitor(0, "Default monitor driver");
      pMonitor->SetRect(rect, CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
  }
  ~ScopedMonitors() {
    CGLGlobal::Get()->Close();
    ::unsetenv("QOR_HEADLESS_MONITORS");
    qor::display::SetBackend(qor::display::MakeHeadlessBackend());
  }
  ScopedMonitors(const ScopedMonitors&) = delete;
  ScopedMonitors& operator=(const ScopedMonitors&) = delete;
};

}  // namespace desktest
