// CWebBrowser2: the page host's handle on its browser control, the page
// engine's view (a "QorPageView" child of the dialog, control 1000).
#pragma once

#include "PageView.h"

#include <string>

class CWebBrowser2 {
 public:
  // Takes the view of the control window; false when it is no page view.
  bool Attach(HWND hwndControl);
  CPageView* GetView() const { return m_pView; }
  HWND GetSafeHwnd() const { return m_pView ? m_pView->GetSafeHwnd() : nullptr; }

  // The folder the page may read.
  bool SetRoot(const std::string& folder);
  // Loads the page at the address (a path or a "file://" address). The
  // flags, target frame, post data and headers are not used.
  void Navigate(const std::string& URL, long Flags = 0, const char* TargetFrameName = nullptr,
                const char* PostData = nullptr, const char* Headers = nullptr);
  // The loaded document, or null.
  CPageDocument* GetDocument() const;
  void SetWidth(long width);
  void SetHeight(long height);

 private:
  CPageView* m_pView = nullptr;
};
