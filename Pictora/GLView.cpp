/*
 * Fills a document view with a grid of CGLFrame children and paints the background behind them.
 * OnInitialUpdate creates a single frame through InitLayout, and later size changes reach the
 * frames through OnSize and CalcLayout. Screen painting and OnDraw share Draw, which paints only
 * the background.
 */
#include "GLView.h"

#include "GLConfig.h"
#include "GLFrame.h"

IMPLEMENT_DYNCREATE(CGLView, CView)

BEGIN_MESSAGE_MAP(CGLView, CView)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEWHEEL()
ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_PREVIEW, OnFilePrintPreview)
END_MESSAGE_MAP()

CGLView::CGLView() = default;

CGLView::~CGLView() { m_arrFrames.RemoveAll(); }

BOOL CGLView::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID, void* pContext) {
  // WS_CLIPCHILDREN keeps the background fill in Draw from painting over the child frames.
  return CView::Create(lpszClassName, lpszWindowName, dwStyle | WS_CLIPCHILDREN, rect, pParentWnd, nID, pContext);
}

BOOL CGLView::PreCreateWindow(CREATESTRUCT& cs) { return CView::PreCreateWindow(cs); }

void CGLView::OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) {
  CView::OnActivateView(bActivate, pActivateView, pDeactiveView);
}

void CGLView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  InitLayout(1, 1);
}

int CGLView::InitLayout(int nCols, int nRows) {
  if (nCols < 1 || nRows < 1) return 0;
  CRect client;
  if (m_hWnd) GetClientRect(&client);
  // Whole-pixel cells: a client 1000 wide in 3 columns gives 333 each, leaving one pixel at the
  // right edge uncovered.
  const int w = client.Width() / nCols;
  const int h = client.Height() / nRows;
  // Columns run outermost, so in a fresh array the frame at column c and row r has index c * nRows
  // + r.
  for (int c = 0; c < nCols; c++) {
    for (int r = 0; r < nRows; r++) {
      auto* pFrame = new CGLFrame(nullptr, 0);
      pFrame->SetOwned(TRUE);
      pFrame->Create(this, CRect(c * w, r * h, (c + 1) * w, (r + 1) * h));
      pFrame->SetLayout(0, 0);
      m_arrFrames.Add(pFrame);
    }
  }
  return 1;
}

void CGLView::CalcLayout(int cx, int cy) {
  for (int i = 0; i < m_arrFrames.GetSize(); i++)
    if (CGLFrame* pFrame = m_arrFrames.GetAt(i)) pFrame->SetSize(cx, cy);
}

void CGLView::Draw(CDC* pDC) {
  if (!pDC || !m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  pDC->FillSolidRect(&client, CGLConfig::Get().GetViewBkgndColor());
}

void CGLView::OnDraw(CDC* pDC) { Draw(pDC); }

BOOL CGLView::OnPreparePrinting(CPrintInfo* pInfo) { return DoPreparePrinting(pInfo); }
void CGLView::OnBeginPrinting(CDC*, CPrintInfo*) {}
void CGLView::OnEndPrinting(CDC*, CPrintInfo*) {}

void CGLView::OnSize(UINT nType, int cx, int cy) {
  CView::OnSize(nType, cx, cy);
  // A WM_SIZE during creation comes before InitLayout and finds the array empty, so nothing is
  // resized.
  CalcLayout(cx, cy);
}

void CGLView::OnPaint() {
  // CPaintDC validates the update region even if Draw returns early; without it Windows would keep
  // sending WM_PAINT.
  CPaintDC dc(this);
  Draw(&dc);
}

// Claims the erase as done because Draw fills the whole client area, which avoids painting it
// twice.
BOOL CGLView::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CGLView::OnMouseWheel(UINT, short, CPoint) { return 0; }
