// CPageView: the page host's browser, a child window of the class
// "QorPageView" (dialog templates create it by that name). It reads only
// files inside its root, lays its page out to its size and queues its
// events for delivery from its own message loop.
#pragma once

#include "PageDocument.h"
#include "PageEvents.h"
#include "PagePath.h"

#include "framework/Wnd.h"

#include <chrono>
#include <deque>
#include <vector>
#include <map>
#include <memory>
#include <string>

class CPageView : public CWnd {
 public:
  static constexpr const char* kClassName = "QorPageView";
  // Events one script run may queue; more are dropped (and reported).
  static constexpr int kMaxEventsPerRun = 1000;
  static constexpr UINT kMinTimerMs = 10;

  // Registers the window class (the library does so when it loads).
  static bool RegisterWndClass();
  // The view of a "QorPageView" window, or null.
  static CPageView* FromWindow(HWND hwnd);

  CPageView();
  ~CPageView() override;

  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  // The folder the view may read; false when it is no folder.
  bool SetRoot(const std::string& folder);
  // Loads a page: false (and no document) when it is refused or broken;
  // GetLastError tells why.
  bool Navigate(const std::string& address);
  void SetEvents(IPageEvents* events) { m_pEvents = events; }
  CPageDocument* GetDocument() const { return m_pDocument.get(); }
  const std::string& GetLastError() const { return m_sLastError; }

  // Hands the queued events to the host now (the view's message loop does
  // this by itself).
  void DeliverEvents();

  // The documents' side.
  const qor::page::CPageRoot& GetRoot() const { return m_root; }
  enum class EventKind { Status, Title, DownloadComplete, ScriptError };
  void QueueEvent(EventKind kind, std::string text);
  void BeginRun();
  void EndRun();
  void RequestNavigate(CPageDocument* from, const std::string& address);
  void AddTimer(CPageDocument* doc, int id, int ms, bool repeat);
  void RemoveTimer(int id);
  void RemoveTimersOf(const CPageDocument* doc);
  void PageChanged();

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* pDC) override;
  void OnSize(UINT nType, int cx, int cy) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
  void OnTimer(UINT_PTR nIDEvent) override;
  void PostNcDestroy() override;
  LRESULT OnPageWork(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  struct Event {
    EventKind kind;
    std::string text;
  };
  struct Timer {
    CPageDocument* doc;
    int ms;
    bool repeat;
    std::chrono::steady_clock::time_point due;
  };
  struct Navigation {
    CPageDocument* from;
    std::string address;
  };
  friend LRESULT CALLBACK PageViewClassProc(HWND, UINT, WPARAM, LPARAM);
  void PostWork();
  void RunNavigations();
  void RunTimers();
  bool Contains(const CPageDocument* doc) const;
  void LayoutDocument();

  qor::page::CPageRoot m_root;
  std::unique_ptr<CPageDocument> m_pDocument;
  IPageEvents* m_pEvents = nullptr;
  std::deque<Event> m_events;
  std::vector<Navigation> m_navigations;
  std::map<int, Timer> m_timers;
  std::string m_sLastError;
  int m_nRunDepth = 0;
  int m_nRunEvents = 0;
  int m_nRunDropped = 0;
  bool m_bWorkPosted = false;
  bool m_bTimerRunning = false;
  bool m_bAutoDelete = false;  // made for a window of a dialog template
  bool m_bDelivering = false;
};
