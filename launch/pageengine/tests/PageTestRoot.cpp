/*
 * Gives page tests a throwaway folder, generated PNG bytes and a real window to run a page in. A
 * test writes its pages first, then hands the folder's path to the view host, which connects the
 * event log before setting the root. Navigation and waiting both drain the message queue, because
 * the view's events arrive as messages and reach the log only when dispatched.
 */
#include "PageTestRoot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pagetest {

// libpng is called twice: with a null buffer it only reports the size needed, then it writes. Row
// stride 0 means tightly packed rows, which matches the three bytes per pixel filled here.
std::string EncodePng(int width, int height, uint8_t grey) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(width);
  png.height = png_uint_32(height);
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3, grey);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

CTempRoot::CTempRoot() {
  char pattern[] = "/tmp/pageengine-XXXXXX";
  const char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  m_sPath = made ? made : "/tmp";
}

CTempRoot::~CTempRoot() {
  std::error_code ec;
  std::filesystem::remove_all(m_sPath, ec);
}

std::string CTempRoot::Write(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path path = std::filesystem::path(m_sPath) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// Returns what follows the prefix, so "error:x" asked for with "error:" gives "x", and "download"
// gives an empty string.
std::vector<std::string> CEventLog::Of(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& e : m_events)
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e.substr(prefix.size()));
  return out;
}

CViewHost::CViewHost(const std::string& root, int width, int height) {
  EXPECT_TRUE(m_frame.CreateEx(0, nullptr, "Pages", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr));
  m_pView = new CPageView;
  EXPECT_TRUE(m_pView->Create(WS_VISIBLE, RECT{0, 0, width, height}, &m_frame, 1000));
  m_pView->SetEvents(&m_log);
  if (!root.empty()) {
    EXPECT_TRUE(m_pView->SetRoot(root));
  }
}

CViewHost::~CViewHost() {
  m_pView->DestroyWindow();
  delete m_pView;
  m_frame.DestroyWindow();
  Pump();
}

void CViewHost::Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// The predicate is tested after a pump and before the clock, so even a zero timeout gets one full
// try. The 5 ms wait lets conditions that no message announces be noticed too.
bool CViewHost::PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Pump();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void CViewHost::ClickAt(int x, int y) {
  SendMessage(m_pView->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessage(m_pView->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

bool CViewHost::Navigate(const std::string& address) {
  const bool ok = m_pView->Navigate(address);
  Pump();
  return ok;
}

std::string CViewHost::Exec(const std::string& script) {
  std::string text;
  if (!Doc()) return "(no document)";
  Doc()->ExecScript(script, &text);
  return text;
}

}  // namespace pagetest
