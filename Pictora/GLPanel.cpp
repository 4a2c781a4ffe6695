/*
 * Ties one series, held as the window's region, to a window and a process object that draws it.
 * Images enter through AddImage, which first builds and installs a series if the panel has none. A
 * new size reaches the series through Resize and the hosted tool windows through OnSize. Hide
 * gives up the drawing thread, and the next OnSize with a positive size restores it. OnDestroy and
 * the destructor both close the tools, so those steps must bear being repeated.
 */
#include "GLPanel.h"

#include "GLConfig.h"
#include "GLFrame.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLPanelProcess.h"
#include "GLSeries.h"
#include "GLToolKit.h"

#include <algorithm>
#include <cstdlib>

IMPLEMENT_DYNAMIC(CGLPanel, CGLWindow)

BEGIN_MESSAGE_MAP(CGLPanel, CGLWindow)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_GLCLOSECONTROL, OnCloseControl)
ON_MESSAGE(WM_GL3DSNAPSHOTSAVED, On3DSnapshotSaveFinished)
END_MESSAGE_MAP()

CGLPanel::CGLPanel(CGLFrame* pFrame, int nValue, int bInWindow) : CGLWindow(pFrame, nValue), m_bInWindow(bInWindow) {
  m_rectGlb.SetRectEmpty();
  m_rectPresetOrg.SetRectEmpty();
}

CGLPanel::~CGLPanel() {
  OnQuit3DTool();
  Terminate();
  CloseNMTool();
  if (m_p3DTool) m_p3DTool->Release();
  m_p3DTool = nullptr;
  if (m_wnd3DTool.GetSafeHwnd()) m_wnd3DTool.DestroyWindow();
}

CGLFrame* CGLPanel::GetFrame() const { return static_cast<CGLFrame*>(m_pParent); }

BOOL CGLPanel::Create(CWnd* pParent, CRect rect) {
  LPCSTR pszClass = AfxRegisterWndClass(0, CGLConfig::Get().GetToolCursor(0),
                                        CGLFrame::GetBrush(CGLConfig::Get().GetPanelBkgndColor()), nullptr);
  if (!CWnd::Create(pszClass, "GL Panel", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, pParent, 0))
    return FALSE;
  // A process from an earlier Create is kept, so a repeated call does not start a second one.
  if (!m_pProcess) {
    auto* pProcess = new CGLPanelProcess(this);
    m_pProcess = pProcess;
    pProcess->Start(-1);
  }
  return TRUE;
}

CGLRegion* CGLPanel::GetRegion(int) { return GetSeries(-1); }

CGLSeries* CGLPanel::GetSeries(int) {
  CGLRegion* pRegion = m_pRegion;
  return pRegion && pRegion->IsKindOf(RUNTIME_CLASS(CGLSeries)) ? static_cast<CGLSeries*>(pRegion) : nullptr;
}

CGLSeries* CGLPanel::GetSeries(CPoint) { return GetSeries(-1); }

CGLSeries* CGLPanel::GetSeries(CGLSeries* pSeries) {
  // Series match by their image list, not by address: another series object over the same list
  // still finds the one shown here.
  if (!pSeries || !pSeries->IsKindOf(RUNTIME_CLASS(CGLSeries))) return nullptr;
  CGLSeries* pShown = GetSeries(-1);
  return pShown && pShown->GetImages() == pSeries->GetImages() ? pShown : nullptr;
}

void CGLPanel::Hide() {
  CGLWindow::Hide();
  if (!GetSeries(-1)) SetInfoPtr(nullptr);
  // Nothing of a hidden panel is on screen: its thread is given up until
  // the panel is placed again (OnSize).
  ReleaseDrawThread();
}

void CGLPanel::Resize(int cx, int cy) {
  if (CGLSeries* pSeries = GetSeries(-1)) {
    pSeries->SetSize(cx, cy);
    pSeries->Redraw(0x5200, CRect(0, 0, 0, 0));
  }
}

void CGLPanel::SetLayout(CSize grid) {
  // Zero and negative counts become 1 and large ones 16: a grid of 0 by 20 is stored as 1 by 16.
  auto clamp = [](LONG v) { return v >= 16 ? 16 : (v < 2 ? 1 : int(v)); };
  m_nTileCols = clamp(grid.cx);
  m_nTileRows = clamp(grid.cy);
}

int CGLPanel::AddImage(CGLImage* pImage) {
  CGLSeries* pSeries = GetSeries(-1);
  if (!pSeries) {
    auto* pNew = new CGLSeries(this);
    pNew->Attach();
    if (!pNew->Create(0, 1, nullptr)) {
      pNew->Release();
      return -1;
    }
    SetSeries(pNew);
    // The window holds its own reference now.
    pNew->Release();
    pSeries = GetSeries(-1);
    if (!pSeries) return -1;
  }
  const int nResult = pSeries->AddImage(pImage);
  pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
  return nResult;
}

int CGLPanel::CopyImage(CGLImage* pImage) {
  auto* pCopy = new CGLImage(pImage);
  // The reference held here keeps the copy alive for the whole of AddImage, whether or not that
  // succeeds.
  pCopy->Attach();
  const int nResult = AddImage(pCopy);
  pCopy->Release();
  return nResult;
}

void CGLPanel::SetSeries(CGLSeries* pSeries) {
  if (pSeries && !m_rectPresetOrg.IsRectEmpty()) pSeries->SetOrgRect(m_rectPresetOrg);
  SetRegion(pSeries);
}

int CGLPanel::InvokeToolKit(int& nCommand, CGLIcon* pIcon) {
  // The frame sees the command first, and its 0 ends the matter. Since nCommand is a reference,
  // the configuration gets whatever value the frame left in it.
  if (m_pParent && m_pParent->InvokeToolKit(nCommand, pIcon) == 0) return 0;
  return CGLConfig::Get().InvokeToolKit(nCommand, GetSeries(-1), pIcon);
}

int CGLPanel::ProcessData(int&, CGLRegion* pRegion, CPoint& point, double dx, double dy, UINT nFlags) {
  // Movement under 10 pixels on both axes since the button went down starts nothing: 9 across and
  // 9 down still returns 1, while 10 on either axis goes on.
  if (std::abs(point.x - m_ptButtonDown.x) < 10 && std::abs(point.y - m_ptButtonDown.y) < 10) return 1;
  if (!pRegion) pRegion = m_pRegion;
  if (nFlags & MK_LBUTTON) {
    point.x += static_cast<int>(dx);
    point.y += static_cast<int>(dy);
    if (!pRegion) return 0;
    CRect window;
    if (m_hWnd) ::GetWindowRect(m_hWnd, &window);
    if (!window.PtInRect(point)) return 0;
    CGLRegion* pDrag = pRegion->Drag(nullptr, pRegion);
    if (!pDrag) return 0;
    return CGLWindow::Drag(nullptr, pDrag) ? 1 : 0;
  }
  if (nFlags & MK_RBUTTON) {
    // Activate gets the point in client coordinates. The point is the caller's own, so it is
    // turned back to screen coordinates before the capture.
    if (m_hWnd) ::ScreenToClient(m_hWnd, &point);
    Activate(0x10E0000, 1, point, nFlags);
    if (m_hWnd) ::ClientToScreen(m_hWnd, &point);
    CGLConfig& config = CGLConfig::Get();
    if (CGLToolKit* pKit = config.GetToolKit(pRegion, config.GetDefaultProcessMode()))
      pKit->Capture(point, nFlags, pRegion, 1);
    m_nCaptureFlags = 0;
    return pRegion ? 1 : 0;
  }
  return pRegion ? 1 : 0;
}

void CGLPanel::OnSize(UINT nType, int cx, int cy) {
  CGLWindow::OnSize(nType, cx, cy);
  // A size with a zero side, as when minimised, shows nothing and so does not bring the drawing
  // thread back.
  if (cx > 0 && cy > 0) RestoreDrawThread();
  CGLRegion* pRegion = m_pRegion;
  if (!pRegion) return;
  const CRect rect = pRegion->GetRect();
  if (m_p3DTool && m_wnd3DTool.GetSafeHwnd()) m_wnd3DTool.MoveWindow(&rect, TRUE);
  if (m_wndNMTool.GetSafeHwnd()) m_wndNMTool.MoveWindow(&rect, TRUE);
}

void CGLPanel::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) { CGLWindow::OnKeyDown(nChar, nRepCnt, nFlags); }

void CGLPanel::OnDestroy() {
  // Only the interface is released here; the tool's window is a child and is destroyed by the
  // system along with the panel.
  if (m_pNMTool) m_pNMTool->Release();
  m_pNMTool = nullptr;
  OnQuit3DTool();
  CGLWindow::OnDestroy();
}

void CGLPanel::CloseNMTool() {
  if (m_pNMTool) m_pNMTool->Release();
  m_pNMTool = nullptr;
  if (m_wndNMTool.GetSafeHwnd()) m_wndNMTool.DestroyWindow();
}
