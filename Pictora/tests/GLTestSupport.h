// Helpers shared by the tests of the engine's threads and registry: the
// process log and what a test wrote into it, and a small application with a
// main window and a status bar that record what reaches them.
#pragma once

#include "ErHandler.h"
#include "base/Base.h"
#include "framework/WinApp.h"
#include "kernel/Sync.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace gltest {

// The log of the test program: open for the whole run, in a folder of its
// own, so that test programs running side by side never share one.
class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Open(); }
  void TearDown() override {
    if (!ms_pHandler) return;
    delete ms_pHandler;
    ms_pHandler = nullptr;
    std::filesystem::remove_all(ms_strDir);
  }
  static void Open() {
    if (ms_pHandler) return;
    std::string strTemplate = (std::filesystem::temp_directory_path() / "pictora_testsXXXXXX").string();
    if (!mkdtemp(strTemplate.data())) return;
    ms_strDir = strTemplate;
    std::string strPath = ms_strDir + "/pictora_tests.log";
    ms_pHandler = new CErHandler(nullptr, strPath.data());
  }

 private:
  static inline CErHandler* ms_pHandler = nullptr;
  static inline std::string ms_strDir;
};
inline ::testing::Environment* const g_pLogEnvironment = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

inline void EnsureLogOpen() { LogEnvironment::Open(); }

// What the log received while the capture lived.
class LogCapture {
 public:
  LogCapture() {
    EnsureLogOpen();
    CErHandler::GetStream().Flush();
    m_nStart = Read().size();
  }
  std::string Text() const {
    CErHandler::GetStream().Flush();
    const std::string strAll = Read();
    return strAll.size() > m_nStart ? strAll.substr(m_nStart) : std::string();
  }
  bool Contains(const std::string& strPart) const { return Text().find(strPart) != std::string::npos; }

 private:
  static std::string Read() {
    std::ifstream file(static_cast<LPCSTR>(CErHandler::GetStream().GetFileName()), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  size_t m_nStart = 0;
};

// A top-level window of a plain class that records the messages sent or
// posted to it (those at WM_USER and above).
struct RecordedMessage {
  HWND hWnd;
  UINT nMessage;
  WPARAM wParam;
  std::string strText;  // the text lParam pointed to, when it carried one
  bool bNullText;
};

class MessageLog {
 public:
  static MessageLog& Get() {
    static MessageLog s_log;
    return s_log;
  }
  void Add(const RecordedMessage& message) {
    std::lock_guard lock(m_mutex);
    m_arrMessages.push_back(message);
  }
  std::vector<RecordedMessage> Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_arrMessages, {});
  }
  // Frames the main window names when asked for the current drop targets.
  std::vector<CWnd*> m_arrShownFrames;

 private:
  std::mutex m_mutex;
  std::vector<RecordedMessage> m_arrMessages;
};

inline LRESULT CALLBACK RecordingWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  constexpr UINT kStatusText = WM_USER + 35;
  constexpr UINT kDropTargets = WM_USER + 27;
  constexpr UINT kSetPaneText = WM_USER + 1;
  if (nMessage == kDropTargets) {
    if (auto* pList = reinterpret_cast<CPtrArray*>(lParam))
      for (CWnd* pWnd : MessageLog::Get().m_arrShownFrames) pList->Add(pWnd);
    return 0;
  }
  if (nMessage == kStatusText || nMessage == kSetPaneText) {
    const auto* pszText = reinterpret_cast<const char*>(lParam);
    MessageLog::Get().Add({hWnd, nMessage, wParam, pszText ? pszText : "", pszText == nullptr});
    // The receiver of a posted status text frees the copy.
    if (nMessage == kStatusText) free(reinterpret_cast<void*>(lParam));
    return 1;
  }
  if (nMessage >= WM_USER) MessageLog::Get().Add({hWnd, nMessage, wParam, "", true});
  return DefWindowProc(hWnd, nMessage, wParam, lParam);
}

inline HWND CreateRecordingWindow(int x, int y, int cx, int cy, DWORD dwStyle = WS_POPUP | WS_VISIBLE) {
  static const bool s_bRegistered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingWndProc;
    wc.lpszClassName = "PictoraTestWindow";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(s_bRegistered);
  return CreateWindowEx(0, "PictoraTestWindow", "", dwStyle, x, y, cx, cy, nullptr, nullptr, nullptr, nullptr);
}

inline void PumpMessages() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// A window of the recording class wrapped in a CWnd for the engine's calls.
class TestWnd {
 public:
  TestWnd(int x, int y, int cx, int cy) : m_wnd(CreateRecordingWindow(x, y, cx, cy)) {}
  ~TestWnd() {
    if (::IsWindow(m_wnd.m_hWnd)) ::DestroyWindow(m_wnd.m_hWnd);
    m_wnd.m_hWnd = nullptr;
  }
  CWnd* operator->() { return &m_wnd; }
  CWnd* Ptr() { return &m_wnd; }

 private:
  CWnd m_wnd;
};

// An application on the test thread with a main window and a status bar.
class TestApp {
 public:
  TestApp() : m_main(0, 0, 400, 300), m_statusBar(0, 280, 400, 20) {
    m_app.m_pMainWnd = m_main.Ptr();
    MessageLog::Get().Take();
    MessageLog::Get().m_arrShownFrames.clear();
  }
  ~TestApp() {
    PumpMessages();
    MessageLog::Get().Take();
    MessageLog::Get().m_arrShownFrames.clear();
    m_app.m_pMainWnd = nullptr;
  }
  CWnd* MainWnd() { return m_main.Ptr(); }
  CWnd* StatusBar() { return m_statusBar.Ptr(); }

 private:
  CWinApp m_app;
  TestWnd m_main;
  TestWnd m_statusBar;
};

}  // namespace gltest
