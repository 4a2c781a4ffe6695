// The application's main window of the data model's tests: a real platform
// window on the test's main thread that records the data model's messages
// (with the series' name as the handler saw it) and runs a test's handler.
#pragma once

#include "FxMessages.h"
#include "FxSeries.h"
#include "GLGlobal.h"

#include "framework/WinApp.h"
#include "framework/Wnd.h"
#include "kernel/Clock.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fxtest {

struct SeenMessage {
  UINT nMessage;
  WPARAM wParam;
  LPARAM lParam;
  std::string strName;  // a series' name at the time it was handled
  bool operator==(const SeenMessage&) const = default;
};

class MainWindow {
 public:
  MainWindow() {
    static const bool s_bRegistered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = WndProc;
      wc.lpszClassName = "FolderTestMain";
      return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(s_bRegistered);
    m_wnd.m_hWnd =
        CreateWindowEx(0, "FolderTestMain", "", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ms_pCurrent = this;
    m_app.m_pMainWnd = &m_wnd;
  }
  ~MainWindow() {
    Pump();
    m_app.m_pMainWnd = nullptr;
    ms_pCurrent = nullptr;
    ::DestroyWindow(m_wnd.m_hWnd);
    m_wnd.m_hWnd = nullptr;
  }
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Runs on the main thread for every recorded message, after recording.
  std::function<void(UINT, WPARAM, LPARAM)> m_handler;

  void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  // Takes messages until done() holds; false when 20 s pass first.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      Pump();
    }
    return true;
  }
  std::vector<SeenMessage> Take() { return std::exchange(m_arrSeen, {}); }
  const std::vector<SeenMessage>& Seen() const { return m_arrSeen; }
  bool HasSeen(UINT nMessage, WPARAM wParam) const {
    for (const SeenMessage& m : m_arrSeen)
      if (m.nMessage == nMessage && m.wParam == wParam) return true;
    return false;
  }

 private:
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
    MainWindow* pSelf = ms_pCurrent;
    const bool bOurs = nMessage == WM_SELECTSTUDY || nMessage == WM_CREATEFOLDER || nMessage == WM_ADDSTUDY ||
                       nMessage == WM_ADDSERIES || nMessage == WM_ENDSERIES || nMessage == WM_ENDSTUDY;
    if (!pSelf || !bOurs) return DefWindowProc(hWnd, nMessage, wParam, lParam);
    std::string strName;
    if ((nMessage == WM_ADDSERIES || nMessage == WM_ENDSERIES) && wParam)
      strName = reinterpret_cast<CFxSeries*>(wParam)->GetName().GetString();
    pSelf->m_arrSeen.push_back({nMessage, wParam, lParam, strName});
    if (pSelf->m_handler) pSelf->m_handler(nMessage, wParam, lParam);
    return 0;
  }

  static inline MainWindow* ms_pCurrent = nullptr;
  CWinApp m_app;
  CWnd m_wnd;
  std::vector<SeenMessage> m_arrSeen;
};

}  // namespace fxtest
