#include "FxFrame.h"

#include "FxFolder.h"
#include "FxPanelInfo.h"
#include "FxScript.h"
#include "GLPanel.h"
#include "GLSeries.h"

IMPLEMENT_DYNAMIC(CFxFrame, CGLFrame)

// Chains to the engine window's table: the engine frame's own entries are
// listed again here.
BEGIN_MESSAGE_MAP(CFxFrame, CGLWindow)
ON_MESSAGE(WM_DROPFILES, OnDropFilesMessage)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_PALETTECHANGED()
ON_WM_QUERYNEWPALETTE()
ON_MESSAGE(WM_GLCREATEPANEL, OnCreatePanel)
ON_MESSAGE(WM_GLDRAGREGION, OnDragRegion)
ON_MESSAGE(WM_GLDROPREGION, OnDropRegion)
ON_WM_SIZE()
ON_WM_NCPAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDBLCLK()
ON_WM_SETCURSOR()
ON_WM_DESTROY()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_SYSKEYDOWN()
ON_WM_CLOSE()
ON_WM_ACTIVATE()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CFxFrame::CFxFrame(CFxFolder* pFolder) : CGLFrame(nullptr, 0), m_pFolder(pFolder) {}

CFxFrame::~CFxFrame() = default;

CGLPanel* CFxFrame::AddPanel(CGLPanel* pPanel, CRect rect) {
  CGLPanel* pAdded = CGLFrame::AddPanel(pPanel, rect);
  if (!pAdded) return nullptr;
  if (!dynamic_cast<CFxPanelInfo*>(pAdded->GetInfoPtr())) pAdded->SetInfoPtr(new CFxPanelInfo);
  return pAdded;
}

CGLSeries* CFxFrame::AddSeries(CGLSeries* pSeries, CGLPanel* pPanel, int nType) {
  if (!pSeries) return nullptr;
  CFxScript* pScript = GetScript();
  if (!pScript) {
    pSeries->Attach();
    return pSeries;
  }
  // The script hands back a new display object holding a reference for
  // the caller; when it keeps the series it was given (it failed), the
  // frame takes that reference itself, as the engine frame's callers
  // release the series they get back.
  CGLSeries* pShown = pSeries;
  int nError = 0;
  pScript->CreateSeries(nError, pPanel, pShown, 0, nType);
  if (pShown == pSeries) pShown->Attach();
  pScript->PlaceSeries(nError, pPanel, pShown, this);
  return pShown;
}

int CFxFrame::InvokeToolKit(int, CGLToken*, CGLIcon*) { return 1; }

CFxSeriesAssignment* CFxFrame::GetSeriesAssignment() { return &m_assignment; }

CGLArray* CFxFrame::GetDelayedPlacement() { return &m_arrDelayed; }

CFxStudy* CFxFrame::GetStudy() const { return m_pFolder ? m_pFolder->GetStudy() : nullptr; }

CFxScript* CFxFrame::GetScript() const { return m_pFolder ? m_pFolder->GetScript() : nullptr; }

void CFxFrame::BeginModalState() {
  if (GetSafeHwnd()) EnableWindow(FALSE);
}

void CFxFrame::EndModalState() {
  if (GetSafeHwnd()) EnableWindow(TRUE);
}
