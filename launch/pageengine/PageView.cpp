/*
 * Hosts one page document in a window and keeps what its scripts set off out of their own call
 * stack. Events and navigations are queued, and a single posted WM_PAGEWORK makes OnPageWork
 * deliver the events first and then run the navigations. Script timers sit in a map polled by one
 * window timer. Navigations and timers hold raw document pointers, so RunNavigations checks its
 * pointer with Contains, and a document's timers must be removed before the document goes.
 */
#include "PageView.h"

#include <algorithm>

namespace {

constexpr UINT WM_PAGEWORK = WM_APP + 0x2E1;  // events, navigations to run
constexpr UINT_PTR kTimerId = 0x5047;

}  // namespace

// The procedure of the window class: a window that a dialog template made
// gets a view of its own (deleted with the window); a view's own Create
// binds itself before the first message.
LRESULT CALLBACK PageViewClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A window that already has a CWnd falls through to DefWindowProc, so it never gets a second
  // view.
  if (msg == WM_NCCREATE && !CWnd::FromHandlePermanent(hwnd)) {
    auto* view = new CPageView;
    view->m_bAutoDelete = true;
    if (!view->SubclassWindow(hwnd)) {
      delete view;
      return FALSE;
    }
    // SubclassWindow only redirects later messages, so the one already under way is passed on by
    // hand.
    return view->WindowProc(msg, wParam, lParam);
  }
  return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

bool CPageView::RegisterWndClass() {
  WNDCLASS existing{};
  // RegisterClass fails for a name already taken, so an existing class counts as success and
  // repeated calls are harmless.
  if (GetClassInfo(nullptr, kClassName, &existing)) return true;
  WNDCLASS wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &PageViewClassProc;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  return RegisterClass(&wc) != 0;
}

namespace {
const bool s_bRegistered = CPageView::RegisterWndClass();
}  // namespace

CPageView* CPageView::FromWindow(HWND hwnd) { return dynamic_cast<CPageView*>(CWnd::FromHandlePermanent(hwnd)); }

BEGIN_MESSAGE_MAP(CPageView, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_TIMER()
ON_MESSAGE(WM_PAGEWORK, OnPageWork)
END_MESSAGE_MAP()

CPageView::CPageView() { (void)s_bRegistered; }

CPageView::~CPageView() {
  // Members die in reverse order of declaration, which would take the timers and queues before the
  // document that refers to this view. Resetting the document first keeps them alive during its
  // teardown.
  m_pDocument.reset();
  m_timers.clear();
}

BOOL CPageView::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  RegisterWndClass();
  return CWnd::Create(kClassName, "", dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

void CPageView::PostNcDestroy() {
  if (m_bAutoDelete) delete this;
}

bool CPageView::SetRoot(const std::string& folder) {
  std::string error;
  if (!m_root.SetRoot(folder, &error)) {
    m_sLastError = error;
    return false;
  }
  return true;
}

bool CPageView::Navigate(const std::string& address) {
  // Queued navigations point into the old document tree, so they go together with it.
  m_navigations.clear();
  m_pDocument.reset();
  m_sLastError.clear();
  auto doc = std::make_unique<CPageDocument>(*this, nullptr);
  std::string error;
  // m_pDocument stays null during Load, so PageChanged does nothing for scripts run by it and
  // layout happens once, below.
  if (!doc->Load(address, std::string(), 0, &error)) {
    m_sLastError = error;
    QueueEvent(EventKind::ScriptError, error);
    Invalidate();
    return false;
  }
  m_pDocument = std::move(doc);
  LayoutDocument();
  QueueEvent(EventKind::DownloadComplete, {});
  Invalidate();
  return true;
}

void CPageView::LayoutDocument() {
  if (!m_pDocument) return;
  RECT client{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  // Without a window, or with an empty one, the page is laid out at 800x600.
  if (client.right <= client.left) client.right = client.left + 800;
  if (client.bottom <= client.top) client.bottom = client.top + 600;
  m_pDocument->Layout(client);
}

void CPageView::QueueEvent(EventKind kind, std::string text) {
  // Only events queued inside a run use up its budget. Errors are exempt, so the report of dropped
  // events always gets through: 1500 status changes give 1000 events and one error.
  if (m_nRunDepth > 0 && kind != EventKind::ScriptError) {
    if (m_nRunEvents >= kMaxEventsPerRun) {
      ++m_nRunDropped;
      return;
    }
    ++m_nRunEvents;
  }
  m_events.push_back(Event{kind, std::move(text)});
  PostWork();
}

void CPageView::BeginRun() {
  // Nested runs share the budget of the outermost one.
  if (m_nRunDepth++ == 0) m_nRunEvents = m_nRunDropped = 0;
}

void CPageView::EndRun() {
  if (--m_nRunDepth > 0) return;
  if (m_nRunDropped > 0)
    QueueEvent(EventKind::ScriptError, "A script queued more than " + std::to_string(kMaxEventsPerRun) +
                                           " events; " + std::to_string(m_nRunDropped) + " were dropped.");
  m_nRunDropped = 0;
  PageChanged();
}

void CPageView::PageChanged() {
  if (m_hWnd && m_pDocument) {
    LayoutDocument();
    Invalidate(FALSE);
  }
}

void CPageView::PostWork() {
  // At most one work message is outstanding. If posting fails the flag stays false, and the next
  // event tries again.
  if (m_bWorkPosted || !m_hWnd) return;
  m_bWorkPosted = ::PostMessage(m_hWnd, WM_PAGEWORK, 0, 0) != FALSE;
}

LRESULT CPageView::OnPageWork(WPARAM, LPARAM) {
  // Cleared before the work, so anything queued meanwhile can post a new message.
  m_bWorkPosted = false;
  DeliverEvents();
  RunNavigations();
  return 0;
}

void CPageView::DeliverEvents() {
  if (m_bDelivering) return;  // a handler that pumps messages delivers nothing twice
  m_bDelivering = true;
  while (!m_events.empty()) {
    // The event leaves the queue before the handler runs, because handlers may queue more. The
    // loop delivers those too.
    Event e = std::move(m_events.front());
    m_events.pop_front();
    if (!m_pEvents) continue;
    switch (e.kind) {
      case EventKind::Status: m_pEvents->OnStatusTextChange(e.text); break;
      case EventKind::Title: m_pEvents->OnTitleChange(e.text); break;
      case EventKind::DownloadComplete: m_pEvents->OnDownloadComplete(); break;
      case EventKind::ScriptError: m_pEvents->OnScriptError(e.text); break;
    }
  }
  m_bDelivering = false;
}

// Compares addresses and never dereferences doc, so a pointer to a deleted document may be passed.
bool CPageView::Contains(const CPageDocument* doc) const {
  std::vector<const CPageDocument*> stack;
  if (m_pDocument) stack.push_back(m_pDocument.get());
  while (!stack.empty()) {
    const CPageDocument* d = stack.back();
    stack.pop_back();
    if (d == doc) return true;
    for (int i = 0; i < d->GetFrameCount(); ++i) stack.push_back(d->GetFrame(i));
  }
  return false;
}

void CPageView::RequestNavigate(CPageDocument* from, const std::string& address) {
  m_navigations.push_back(Navigation{from, address});
  PostWork();
}

void CPageView::RunNavigations() {
  while (!m_navigations.empty()) {
    // Copied and erased first, since Navigate clears the whole queue.
    Navigation n = m_navigations.front();
    m_navigations.erase(m_navigations.begin());
    if (!Contains(n.from)) continue;
    // Addresses are checked before anything is dropped: a refused one leaves the page.
    std::string path, error;
    if (!m_root.Resolve(n.address, n.from->GetPath(), &path, &error)) {
      QueueEvent(EventKind::ScriptError, error);
      continue;
    }
    if (CPageDocument* parent = n.from->GetParent()) {
      if (parent->ReplaceFrame(n.from, path)) {
        LayoutDocument();
        Invalidate(FALSE);
      }
    } else {
      Navigate(path);
    }
  }
  DeliverEvents();
}

void CPageView::AddTimer(CPageDocument* doc, int id, int ms, bool repeat) {
  const int interval = std::max<int>(ms, int(kMinTimerMs));
  m_timers[id] = Timer{doc, interval, repeat, std::chrono::steady_clock::now() + std::chrono::milliseconds(interval)};
  // One window timer, ticking every kMinTimerMs, polls all script timers. A timeout of 0 is raised
  // to 10 ms.
  if (!m_bTimerRunning && m_hWnd) m_bTimerRunning = SetTimer(kTimerId, kMinTimerMs) != 0;
}

void CPageView::RemoveTimer(int id) { m_timers.erase(id); }

void CPageView::RemoveTimersOf(const CPageDocument* doc) {
  std::erase_if(m_timers, [doc](const auto& t) { return t.second.doc == doc; });
}

void CPageView::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kTimerId) return;
  RunTimers();
  if (m_timers.empty() && m_bTimerRunning) {
    KillTimer(kTimerId);
    m_bTimerRunning = false;
  }
}

void CPageView::RunTimers() {
  const auto now = std::chrono::steady_clock::now();
  // Ids are collected first because FireTimer may add or remove timers. Each is looked up again,
  // as an earlier one may have cleared it.
  std::vector<int> due;
  for (const auto& [id, t] : m_timers)
    if (t.due <= now) due.push_back(id);
  for (int id : due) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) continue;
    CPageDocument* doc = it->second.doc;
    // Rescheduled or erased before firing, so a script can clear its own interval. Counting from
    // now means missed ticks are not made up.
    if (it->second.repeat)
      it->second.due = now + std::chrono::milliseconds(it->second.ms);
    else
      m_timers.erase(it);
    doc->FireTimer(id);
  }
}

void CPageView::OnPaint() {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(m_hWnd, &ps);
  if (m_pDocument) {
    m_pDocument->Paint(hdc, ps.rcPaint);
  } else {
    FillRect(hdc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  EndPaint(m_hWnd, &ps);
}

BOOL CPageView::OnEraseBkgnd(CDC*) { return TRUE; }

void CPageView::OnSize(UINT, int, int) {
  LayoutDocument();
  Invalidate(FALSE);
}

void CPageView::OnLButtonUp(UINT, CPoint point) {
  if (!m_pDocument) return;
  const POINT pt{point.x, point.y};
  m_pDocument->DocumentAt(pt)->Click(pt);
}

void CPageView::OnMouseMove(UINT, CPoint point) {
  if (!m_pDocument) return;
  const POINT pt{point.x, point.y};
  m_pDocument->DocumentAt(pt)->MouseMove(pt);
}

BOOL CPageView::OnMouseWheel(UINT, short zDelta, CPoint pt) {
  if (!m_pDocument) return FALSE;
  POINT p{pt.x, pt.y};
  ::ScreenToClient(m_hWnd, &p);
  // The wheel reports screen coordinates, hence the conversion above. One notch up (120) scrolls
  // by -48, two down (-240) by 96.
  m_pDocument->DocumentAt(p)->ScrollBy(-zDelta / 120 * 48);
  return TRUE;
}
