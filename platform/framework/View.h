// CView: a child window that shows a document's data.
//
// A minimal view for document/view programs: dynamic creation by run-time
// class, OnInitialUpdate after creation, OnDraw for WM_PAINT, activation
// notices and the print commands (ID_FILE_PRINT, ID_FILE_PRINT_DIRECT,
// ID_FILE_PRINT_PREVIEW). There are no printers: DoPreparePrinting answers
// FALSE, so the print commands end before anything is drawn.
#pragma once

#include "framework/Wnd.h"

#ifndef ID_FILE_PRINT
#define ID_FILE_PRINT 0xE107
#endif
#ifndef ID_FILE_PRINT_DIRECT
#define ID_FILE_PRINT_DIRECT 0xE108
#endif
#ifndef ID_FILE_PRINT_PREVIEW
#define ID_FILE_PRINT_PREVIEW 0xE109
#endif

// What a print job is about: the page range and the current page.
struct CPrintInfo {
  BOOL m_bPreview = FALSE;
  BOOL m_bDirect = FALSE;
  UINT m_nFromPage = 1;
  UINT m_nToPage = 0xFFFF;
  UINT m_nCurPage = 1;
};

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)

 public:
  CView() = default;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  virtual void OnInitialUpdate();
  virtual void OnDraw(CDC* pDC) = 0;
  virtual void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView);

 protected:
  virtual BOOL OnPreparePrinting(CPrintInfo* pInfo);
  virtual void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo);
  virtual void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo);
  // Asks for a printer; there is none, so FALSE.
  BOOL DoPreparePrinting(CPrintInfo* pInfo);
  void OnFilePrint();
  void OnFilePrintPreview();
  void OnPaint() override;
  DECLARE_MESSAGE_MAP()

  // Runs a print job up to where it needs a printer; FALSE when it stops.
  BOOL RunPrintJob(CPrintInfo& info);
};
