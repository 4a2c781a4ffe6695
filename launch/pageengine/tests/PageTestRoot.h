// Test fixtures of the page engine: a temporary root that tests write small
// pages into, and a headless window holding a page view whose events are
// recorded as "status:TEXT", "title:TEXT", "download", "error:TEXT".
#pragma once

#include "PageView.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pagetest {

// A PNG image of one grey level.
std::string EncodePng(int width, int height, uint8_t grey = 0x40);

class CTempRoot {
 public:
  CTempRoot();
  ~CTempRoot();
  CTempRoot(const CTempRoot&) = delete;
  CTempRoot& operator=(const CTempRoot&) = delete;
  const std::string& Path() const { return m_sPath; }
  // Writes a file below the root (folders made as needed); returns its path.
  std::string Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string m_sPath;
};

class CEventLog : public IPageEvents {
 public:
  void OnStatusTextChange(const std::string& text) override { m_events.push_back("status:" + text); }
  void OnTitleChange(const std::string& title) override { m_events.push_back("title:" + title); }
  void OnDownloadComplete() override { m_events.push_back("download"); }
  void OnScriptError(const std::string& text) override { m_events.push_back("error:" + text); }
  // The events of one kind ("status:" ...), in order.
  std::vector<std::string> Of(const std::string& prefix) const;
  std::vector<std::string> m_events;
  std::function<void(const std::string&)> m_onStatus;
};

// A visible top-level window of 800x600 whose client is a page view.
class CViewHost {
 public:
  explicit CViewHost(const std::string& root, int width = 800, int height = 600);
  ~CViewHost();
  CPageView& View() { return *m_pView; }
  CPageDocument* Doc() { return m_pView->GetDocument(); }
  CEventLog& Log() { return m_log; }
  // Dispatches every waiting message (the view delivers its events so).
  void Pump();
  // Pumps until pred holds or timeoutMs passed; false on time-out.
  bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
  // A left click at a client point of the view, as the mouse gives it.
  void ClickAt(int x, int y);
  bool Navigate(const std::string& address);
  // ExecScript's text (result or error).
  std::string Exec(const std::string& script);

 private:
  CWnd m_frame;
  CPageView* m_pView = nullptr;
  CEventLog m_log;
};

}  // namespace pagetest
