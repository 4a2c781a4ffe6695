/*
 * Forwards the host's browser calls to the page view found behind a window handle. Attach must
 * succeed first; without a view the calls do nothing and report false or null. The view is
 * borrowed and never deleted here.
 */
#include "WebBrowser2.h"

#include "ui/Window.h"

bool CWebBrowser2::Attach(HWND hwndControl) {
  m_pView = hwndControl ? CPageView::FromWindow(hwndControl) : nullptr;
  return m_pView != nullptr;
}

bool CWebBrowser2::SetRoot(const std::string& folder) { return m_pView && m_pView->SetRoot(folder); }

void CWebBrowser2::Navigate(const std::string& URL, long, const char*, const char*, const char*) {
  if (m_pView) m_pView->Navigate(URL);
}

CPageDocument* CWebBrowser2::GetDocument() const { return m_pView ? m_pView->GetDocument() : nullptr; }

void CWebBrowser2::SetWidth(long width) {
  if (!m_pView) return;
  // The current height is passed back unchanged, and SWP_NOMOVE makes the zero position ignored.
  RECT r{};
  ::GetWindowRect(m_pView->GetSafeHwnd(), &r);
  ::SetWindowPos(m_pView->GetSafeHwnd(), nullptr, 0, 0, int(width), r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWebBrowser2::SetHeight(long height) {
  if (!m_pView) return;
  RECT r{};
  ::GetWindowRect(m_pView->GetSafeHwnd(), &r);
  ::SetWindowPos(m_pView->GetSafeHwnd(), nullptr, 0, 0, r.right - r.left, int(height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
