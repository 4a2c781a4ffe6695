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

#include <functional>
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
  void SetMultiLinkMode(int nMode) { m_nMultiLinkMode = nMode; }
};

// The application's main window: records the engine's commands (WM_USER+25)
// and drop notices (WM_USER+18) and answers a drop request as told.
class MainWindow : public CWnd {
 public:
  struct Call {
    UINT nMessage;
    WPARAM wParam;
    LPARAM lParam;
    int nSize;  // elements of a drop request after the answer, -1 for none
  };
  MainWindow() { CreateEx(0, AfxRegisterWndClass(0), "Main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
  ~MainWindow() override {
    if (m_hWnd) DestroyWindow();
  }
  std::vector<Call> Take(UINT nMessage) {
    std::vector<Call> found;
    for (const Call& call : m_calls)
      if (call.nMessage == nMessage) found.push_back(call);
    m_calls.clear();
    return found;
  }
  std::vector<Call> m_calls;
  // Called for a drop request with the command and the request.
  std::function<void(WPARAM, CPtrArray*)> m_onDrop;
  // The answer to a series dropped on the main window itself.
  LRESULT m_nDropReply = 0;

 protected:
  LRESULT OnEngineCommand(WPARAM wParam, LPARAM lParam) {
    const bool bDrop = wParam == GL_CMD_DROP_REQUEST || wParam == GL_CMD_DROP_CONFIRM || wParam == GL_CMD_DROP_EXTRA;
    auto* pRequest = bDrop ? reinterpret_cast<CPtrArray*>(lParam) : nullptr;
    if (pRequest && m_onDrop) m_onDrop(wParam, pRequest);
    m_calls.push_back({WM_USER + 25, wParam, lParam, pRequest ? static_cast<int>(pRequest->GetSize()) : -1});
    return 0;
  }
  LRESULT OnDropNotice(WPARAM wParam, LPARAM lParam) {
    m_calls.push_back({WM_USER + 18, wParam, lParam, -1});
    return m_nDropReply;
  }
  DECLARE_MESSAGE_MAP()
};

// An application on this thread with a recording main window.
class App {
 public:
  App() { m_app.m_pMainWnd = &m_main; }
  ~App() {
    gltest::PumpMessages();
    m_app.m_pMainWnd = nullptr;
  }
  CWinApp m_app;
  MainWindow m_main;
};

// A frame (created, no panels) filling a top-level window at `top` (that
// records the messages it gets), with the registry listing `monitors`.
// `configure` adjusts the configuration before the frame exists: the
// drawing threads read it until the frames go, so it must not be replaced
// while they run.
class FrameWorld {
 public:
  explicit FrameWorld(CRect top = CRect(0, 0, 800, 600), std::vector<CRect> monitors = {CRect(0, 0, 1920, 1080)},
                      const std::function<void(FrameConfig&)>& configure = nullptr)
      : m_monitors(monitors), m_top(top.left, top.top, top.Width(), top.Height()) {
    if (configure) configure(m_config);
    m_pFrame = AddFrame(CRect(0, 0, top.Width(), top.Height()));
    gltest::MessageLog::Get().Take();
  }
  ~FrameWorld() {
    for (CGLFrame* pFrame : m_frames) delete pFrame;
  }
  // Another frame in the top-level window (client coordinates).
  CGLFrame* AddFrame(CRect rect) {
    auto* pFrame = new CGLFrame(nullptr, 0);
    pFrame->Create(m_top.Ptr(), rect);
    m_frames.push_back(pFrame);
    return pFrame;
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
  // Messages that the top-level window received with this number.
  static std::vector<gltest::RecordedMessage> TopMessages(UINT nMessage) {
    std::vector<gltest::RecordedMessage> found;
    for (const auto& message : gltest::MessageLog::Get().Take())
      if (message.nMessage == nMessage) found.push_back(message);
    return found;
  }
  MainWindow& Main() { return m_app.m_main; }

  celltest::ScopedRegistry m_registry;
  FrameConfig m_config;
  displaytest::ScopedMonitors m_monitors;
  App m_app;
  gltest::TestWnd m_top;
  std::vector<CGLFrame*> m_frames;
  CGLFrame* m_pFrame;
};

}  // namespace frametest
