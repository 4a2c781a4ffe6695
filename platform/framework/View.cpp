/*
 * Gives a document view its default behaviour: WM_PAINT becomes a call of the derived class's
 * OnDraw, activation takes the focus, and the print commands share one path. OnFilePrint and
 * OnFilePrintPreview each fill a fresh CPrintInfo and hand it to RunPrintJob. That asks
 * OnPreparePrinting first, whose default answer FALSE ends the job there.
 */
#include "framework/View.h"

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_PAINT()
ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_PREVIEW, OnFilePrintPreview)
END_MESSAGE_MAP()

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.style |= WS_CLIPSIBLINGS;
  return CWnd::PreCreateWindow(cs);
}

void CView::OnInitialUpdate() { Invalidate(TRUE); }

void CView::OnActivateView(BOOL bActivate, CView*, CView*) {
  if (bActivate && m_hWnd) SetFocus();
}

void CView::OnPaint() {
  CPaintDC dc(this);
  OnDraw(&dc);
}

BOOL CView::OnPreparePrinting(CPrintInfo* pInfo) { return DoPreparePrinting(pInfo); }
void CView::OnBeginPrinting(CDC*, CPrintInfo*) {}
void CView::OnEndPrinting(CDC*, CPrintInfo*) {}

BOOL CView::DoPreparePrinting(CPrintInfo*) { return FALSE; }

BOOL CView::RunPrintJob(CPrintInfo& info) {
  // The two notices below run as a pair, only after an override answers TRUE, and get a null CDC.
  if (!OnPreparePrinting(&info)) return FALSE;
  // A prepared job would print here; without printers it never is.
  OnBeginPrinting(nullptr, &info);
  OnEndPrinting(nullptr, &info);
  return TRUE;
}

void CView::OnFilePrint() {
  CPrintInfo info;
  RunPrintJob(info);
}

void CView::OnFilePrintPreview() {
  CPrintInfo info;
  info.m_bPreview = TRUE;
  RunPrintJob(info);
}
