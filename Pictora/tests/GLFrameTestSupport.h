// Helpers of the frame and panel tests: a frame in a top-level window with
// registry monitors of the test's choosing and a recording main window.
#pragma once

#include "GLCellTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLFrame.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLSeriesTestSupport.h"
#include "GLTestSupport.h"

#include <vector>

namespace frametest {

constexpr COLORREF kFrameBkgnd = RGB(30, 60, 90);
constexpr COLORREF kPanelBkgnd = RGB(90, 20, 20);

class FrameConfig : public displaytest::DisplayConfig {
 public:
  FrameConfig() {
    m_clrFrameBkgnd = kFrameBkgnd;
    m_clrPanelBkgnd = kPanelBkgnd;
  }
};

// A frame (created, no panels) filling a top-level window at `top`, with the
// registry listing `monitors` and a recording main window on this thread.
class FrameWorld {
 public:
  explicit FrameWorld(CRect top = CRect(0, 0, 800, 600), std::vector<CRect> monitors = {CRect(0, 0, 1920, 1080)})
      : m_monitors(monitors), m_top(top.left, top.top, top.Width(), top.Height()) {
    m_pFrame = new CGLFrame(nullptr, 0);
    m_pFrame->Create(&m_top, CRect(0, 0, top.Width(), top.Height()));
    gltest::MessageLog::Get().Take();
  }
  ~FrameWorld() {
    delete m_pFrame;
    if (m_top.m_hWnd) m_top.DestroyWindow();
  }
  FrameWorld(const FrameWorld&) = delete;
  FrameWorld& operator=(const FrameWorld&) = delete;

  // The panel's window rectangle in the frame's client coordinates.
  CRect PanelRect(int i) {
    CRect rect;
    CGLPanel* pPanel = m_pFrame->GetPanel(i);
    if (!pPanel || !pPanel->GetSafeHwnd()) return rect;
    pPanel->GetWindowRect(&rect);
    m_pFrame->ScreenToClient(&rect);
    return rect;
  }
  CPoint ScreenPoint(int x, int y) {
    CPoint point(x, y);
    m_pFrame->ClientToScreen(&point);
    return point;
  }
  // A series of n 16-bit images that no window shows, referenced once.
  static CGLSeries* MakeSeries(int n) {
    auto* pSeries = new CGLSeries;
    pSeries->Attach();
    for (int i = 0; i < n; i++) pSeries->AddImage(seriestest::MakeImage(100 + i));
    return pSeries;
  }
  // Messages of the recording main window with this number.
  static std::vector<gltest::RecordedMessage> Messages(UINT nMessage, const std::vector<gltest::RecordedMessage>& all) {
    std::vector<gltest::RecordedMessage> found;
    for (const auto& message : all)
      if (message.nMessage == nMessage) found.push_back(message);
    return found;
  }

  celltest::ScopedRegistry m_registry;
  FrameConfig m_config;
  displaytest::ScopedMonitors m_monitors;
  gltest::TestApp m_app;
  displaytest::TopWindow m_top;
  CGLFrame* m_pFrame;
};

}  // namespace frametest
