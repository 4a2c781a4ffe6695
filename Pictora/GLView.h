// CGLView: a document/view application's view that shows engine frames.
//
// When first updated it fills its client area with one CGLFrame, keeps its
// frames sized to the view and paints its background in the configuration's
// view background colour. It is dynamically creatable, so that a document
// template can create it by its run-time class.
#pragma once

#include "GLArray.h"

#include "framework/View.h"

class AFX_EXT_CLASS CGLView : public CView {
  DECLARE_DYNCREATE(CGLView)

 public:
  CGLView();
  ~CGLView() override;

  BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID,
              void* pContext = nullptr) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnInitialUpdate() override;
  void OnDraw(CDC* pDC) override;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // Fills the client area with cols x rows new frames (column by column);
  // 0 when either count is below 1.
  virtual int InitLayout(int nCols, int nRows);
  // Every frame gets the size.
  virtual void CalcLayout(int cx, int cy);
  virtual void Draw(CDC* pDC);

  CGLFrameArray* GetFrames() { return &m_arrFrames; }

 protected:
  void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) override;
  BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
  void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  void OnSize(UINT nType, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* pDC) override;
  BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
  DECLARE_MESSAGE_MAP()

  CGLFrameArray m_arrFrames;
};
