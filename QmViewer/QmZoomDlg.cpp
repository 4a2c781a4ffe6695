/*
 * Drives a CGTZoomKit from two mode buttons, a slider and an apply-to-series box, and carries out
 * the fixed zoom steps itself. Kit to window: OnKitRefresh reads the kit's value into the slider,
 * text and box. Window to kit: OnSlider writes the position back and posts WM_TOOLKIT_RELEASE,
 * whose handler applies the result to the series while m_bApplyAll is set. The codes
 * CreateToolMenu gives its items carry in their low byte the function number that InvokeToolKit
 * switches on, so the two must change together.
 */
#include "QmZoomDlg.h"

#include "FxConfig.h"
#include "FxImageInfo.h"
#include "GLConfig.h"
#include "GLImage.h"
#include "GLMenu.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GTZoomKit.h"

#include "controls/CommCtrl.h"
#include "framework/ControlWrappers.h"
#include "framework/DataExchange.h"

namespace {

constexpr int kZoom = 1005, kPan = 1006, kSlider = 1069, kInfo = 1020, kApplyAll = 1095;
constexpr int kApplySeries = 0x1070000;

}  // namespace

IMPLEMENT_DYNAMIC(CQmZoomDlg, CQmToolDlg)

BEGIN_MESSAGE_MAP(CQmZoomDlg, CQmToolDlg)
ON_MESSAGE(WM_TOOLKIT_RELEASE, OnKitRelease)
ON_MESSAGE(WM_TOOLKIT_REFRESH, OnKitRefresh)
ON_MESSAGE(WM_VSCROLL, OnSlider)
ON_BN_CLICKED(kZoom, OnZoomMode)
ON_BN_CLICKED(kPan, OnPanMode)
ON_BN_CLICKED(kApplyAll, OnApplyAll)
END_MESSAGE_MAP()

CQmZoomDlg::CQmZoomDlg(CWnd* pOwner) : CQmToolDlg(IDD, pOwner) {
  // The same two codes that OnZoomMode and OnPanMode pass to the kit's SelectTool.
  m_aCodes.Add(0x10000);
  m_aCodes.Add(0x20000);
  m_pKit = new CGTZoomKit;
}

void CQmZoomDlg::DoDataExchange(CDataExchange* pDX) {
  CQmToolDlg::DoDataExchange(pDX);
  DDX_Text(pDX, kInfo, m_strInfo);
  DDX_Check(pDX, kApplyAll, m_bApplyAll);
}

BOOL CQmZoomDlg::OnInitDialog() {
  CQmToolDlg::OnInitDialog();
  const bool bPan = CFxConfig::Get()->GetIndex("System`Tools", "Zoom", "Default", 0) != 0;
  CheckDlgButton(bPan ? kPan : kZoom, BST_CHECKED);
  // A WM_COMMAND with a zero high word reads as BN_CLICKED, so this reaches OnZoomMode or
  // OnPanMode. Being posted, it runs only after initialisation has returned.
  PostMessage(WM_COMMAND, bPan ? kPan : kZoom);
  return FALSE;
}

void CQmZoomDlg::SelectMode(int nButton, int nTool) {
  if (!m_pKit) return;
  CheckDlgButton(nButton, BST_CHECKED);
  CheckDlgButton(nButton == kZoom ? kPan : kZoom, BST_UNCHECKED);
  m_pKit->SelectTool(nTool);
}

void CQmZoomDlg::OnZoomMode() { SelectMode(kZoom, 0x10000); }
void CQmZoomDlg::OnPanMode() { SelectMode(kPan, 0x20000); }

LRESULT CQmZoomDlg::OnKitRefresh(WPARAM, LPARAM) {
  if (!m_pKit) return 0;
  CGLVector value;
  m_pKit->GetValue(value, 0, nullptr);
  CQmDlgItem<CSliderCtrl> wndSlider(this, kSlider);
  CSliderCtrl* pSlider = wndSlider ? &wndSlider : nullptr;
  if (pSlider) {
    // The slider holds whole numbers, so zooms are scaled by 256: x is the position, y and z the
    // range. A zoom of 1.5 becomes position 384.
    pSlider->SetRange(int(value.y * 256), int(value.z * 256), FALSE);
    pSlider->SetPos(int(value.x * 256));
  }
  m_strInfo = m_pKit->GetInfo(0);
  m_bApplyAll = AppliesToSeries(GetSeries(nullptr));
  UpdateData(FALSE);
  return 0;
}

LRESULT CQmZoomDlg::OnSlider(WPARAM, LPARAM) {
  CQmDlgItem<CSliderCtrl> wndSlider(this, kSlider);
  CSliderCtrl* pSlider = wndSlider ? &wndSlider : nullptr;
  if (m_pKit && pSlider) {
    // Reverses the scaling of OnKitRefresh: position 384 gives 1.5 again. The range goes back
    // unchanged beside it.
    m_pKit->SetValue(CGLVector(pSlider->GetPos() / 256.0, pSlider->GetRangeMin() / 256.0,
                               pSlider->GetRangeMax() / 256.0),
                     0, nullptr);
    m_pKit->Refresh();
  }
  Default();
  // Posted, so the series is updated after this scroll message is finished.
  PostMessage(WM_TOOLKIT_RELEASE);
  return 0;
}

LRESULT CQmZoomDlg::OnKitRelease(WPARAM, LPARAM) {
  if (m_bApplyAll && m_pKit) m_pKit->Execute(kApplySeries, 0);
  return 0;
}

void CQmZoomDlg::OnApplyAll() {
  // Must come first: until then m_bApplyAll still holds the state from before the click.
  UpdateData(TRUE);
  CGLSeries* pSeries = GetSeries(nullptr);
  if (!m_pKit || !pSeries) return;
  if (m_bApplyAll) {
    m_pKit->Execute(kApplySeries, 0);
    pSeries->ChangeProcessFlag(0, 1);
  } else {
    pSeries->ChangeProcessFlag(1, 0);
  }
}

float CQmZoomDlg::RealSizeZoom(CGLToken* pToken) {
  const CQmTakenImage image(pToken);
  CGLImage* pImage = image.get();
  // No image or an empty width gives 0, which also keeps the division below from dividing by zero.
  if (!pImage) return 0.0f;
  const int nWidth = pImage->GetRect().Width();
  if (nWidth <= 0) return 0.0f;
  return float(CGLConfig::Get().GetPixelToSizeRatio() * pImage->GetSpace().x / nWidth);
}

BOOL CQmZoomDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) {
  // Only the low byte selects the step: 0x10005 gives 5. Numbers outside 1 to 7 and 9 go to the
  // base class.
  const int nFunction = nCode & 0xFF;
  const bool bZoomStep = nFunction == 1 || nFunction == 2 || nFunction == 3 || (nFunction >= 4 && nFunction <= 7) ||
                         nFunction == 9;
  if (!bZoomStep) return CQmToolDlg::InvokeToolKit(nCode, pToken, pIcon);
  CGLToken* pCell = GetToken(pToken);
  CGLSeries* pSeries = GetSeries(pToken);
  if (!pCell) return FALSE;
  const bool bSeries = m_bApplyAll && pSeries;
  CGLRegion* pTarget = bSeries ? static_cast<CGLRegion*>(pSeries) : pCell;
  // The steps start from the cell's own zoom even when the target is the series, so the series
  // receives one common value.
  const double dZoom = pCell->GetZoom();
  switch (nFunction) {
    case 1:
      if (bSeries) pSeries->SetZoomToFit();
      else pCell->SetZoom(pCell->GetMinZoom(), 1);
      break;
    // This factor and the one in case 3 undo each other: 2.0 goes to 3.0 and back to 2.0.
    case 2: pTarget->SetZoom(dZoom * 1.5, 0); break;
    case 3: pTarget->SetZoom(dZoom * 2.0 / 3.0, 0); break;
    case 9: {
      const float fZoom = RealSizeZoom(pCell);
      if (bSeries) pSeries->SetRealZoom(TRUE);
      else pCell->SetRealZoom(TRUE);
      pTarget->SetZoom(fZoom, 1);
      break;
    }
    // Functions 4 to 7 are the fixed zooms 1 to 4: 5 - 3 = 2.
    default: pTarget->SetZoom(double(nFunction - 3), 1); break;
  }
  if (bSeries) pSeries->Redraw(0, CRect());
  pCell->Redraw(0, CRect());
  return FALSE;
}

void CQmZoomDlg::CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) {
  CGLMenu* pMenu = ToolMenu(pBar, pIcon);
  if (!pMenu) return;
  // Added before the cell is looked up, so the item is there even without a cell.
  pMenu->AddItem("Zoom In 50%", 0x10002, static_cast<HBITMAP>(nullptr));
  CGLToken* pCell = pSeries ? GetToken(pSeries) : nullptr;
  if (!pCell) return;
  const CQmTakenImage image(pCell);
  CGLImage* pImage = image.get();
  auto* pInfo = pImage ? dynamic_cast<CFxImageInfo*>(pImage->GetBuffer(7, -1)) : nullptr;
  if (pInfo && pInfo->GetIsRealSizeEnabled()) pMenu->AddItem("Real Size", 0x10009, static_cast<HBITMAP>(nullptr));
  const double dZoom = pCell->GetZoom();
  if (dZoom > 1.0) pMenu->AddItem("Zoom Out 50%", 0x10003, static_cast<HBITMAP>(nullptr));
  if (dZoom != 1.0) pMenu->AddItem("Zoom to Fit", 0x10001, static_cast<HBITMAP>(nullptr));
  const double dMin = pCell->GetMinZoom();
  const char* const kSteps[] = {"Zoom X1", "Zoom X2", "Zoom X3", "Zoom X4"};
  // A fixed step is offered only above the cell's minimum zoom: with a minimum of 1.5, X1 is left
  // out and X2 to X4 stay.
  for (int i = 0; i < 4; i++)
    if (dMin < i + 1) pMenu->AddItem(kSteps[i], 0x10004 + i, static_cast<HBITMAP>(nullptr));
}
