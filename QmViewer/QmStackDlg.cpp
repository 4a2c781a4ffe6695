/*
 * Controls cine play and paging of a series through one tool kit. A rate goes to the kit as the x
 * of a vector, while wrap goes straight to the series. The window's controls pass a null token,
 * whereas command codes act on the token handed in. In the other direction, the kit's refresh
 * message rewrites the slider, the info text and the wrap box.
 */
#include "QmStackDlg.h"

#include "GLMenu.h"
#include "GLSeries.h"
#include "GLSync.h"
#include "GLToken.h"
#include "GTStackKit.h"

#include "controls/CommCtrl.h"
#include "framework/ControlWrappers.h"
#include "framework/DataExchange.h"

#include <cstdlib>

namespace {

constexpr int kSlider = 1060, kInfo = 1020, kWrap = 1022, kCine = 1010, kPaging = 1016;

// The rate buttons and their frames per second.
struct RateButton {
  int nID;
  int nRate;
};
constexpr RateButton kRateButtons[] = {{1093, 0}, {1088, 0}, {1089, 4}, {1092, 8}, {1091, 12}, {1057, 16}, {141, 24}};

// The sub-functions that set a rate, in the menu's order after the stop.
struct RateItem {
  int nFunction;
  int nRate;
  const char* pszText;
};
constexpr RateItem kRates[] = {{11, 1, "Animate 1 fps"},  {12, 2, "Animate 2 fps"},   {13, 3, "Animate 3 fps"},
                               {2, 4, "Animate 4 fps"},   {3, 8, "Animate 8 fps"},    {4, 12, "Animate 12 fps"},
                               {5, 16, "Animate 16 fps"}, {6, 24, "Animate 24 fps"}};

}  // namespace

IMPLEMENT_DYNAMIC(CQmStackDlg, CQmToolDlg)

BEGIN_MESSAGE_MAP(CQmStackDlg, CQmToolDlg)
ON_MESSAGE(WM_TOOLKIT_REFRESH, OnKitRefresh)
ON_MESSAGE(WM_VSCROLL, OnSlider)
ON_COMMAND_RANGE(141, 1093, OnRate)
ON_BN_CLICKED(kWrap, OnWrap)
ON_COMMAND(kCine, OnCine)
ON_COMMAND(kPaging, OnPaging)
END_MESSAGE_MAP()

CQmStackDlg::CQmStackDlg(CWnd* pOwner) : CQmToolDlg(IDD, pOwner) {
  // These tool codes are what HasCommand compares against. The base deletes the kit made here.
  m_aCodes.Add(0x70000);
  m_aCodes.Add(0x60000);
  m_pKit = new CGTStackKit;
}

void CQmStackDlg::DoDataExchange(CDataExchange* pDX) {
  CQmToolDlg::DoDataExchange(pDX);
  DDX_Text(pDX, kInfo, m_strInfo);
  DDX_Check(pDX, kWrap, m_bWrap);
}

BOOL CQmStackDlg::OnInitDialog() {
  CQmToolDlg::OnInitDialog();
  // The low word is masked off, so mode 0x60003 counts as 0x60000. Posting leaves the command in
  // the queue until initialisation has returned.
  const UINT nTool = UINT(GetProcessMode()) & 0xFFFF0000u;
  if (nTool == 0x60000) PostMessage(WM_COMMAND, kCine);
  else if (nTool == 0x70000) PostMessage(WM_COMMAND, kPaging);
  return TRUE;
}

void CQmStackDlg::OnCine() {
  if (m_pKit) m_pKit->SelectTool(0x60000);
}

void CQmStackDlg::OnPaging() {
  if (m_pKit) m_pKit->SelectTool(0x70000);
}

LRESULT CQmStackDlg::OnKitRefresh(WPARAM, LPARAM) {
  if (!m_pKit) return 0;
  CGLVector value;
  m_pKit->GetValue(value, 0, nullptr);
  CQmDlgItem<CSliderCtrl> wndSlider(this, kSlider);
  if (CSliderCtrl* pSlider = wndSlider ? &wndSlider : nullptr) {
    pSlider->SetRange(int(value.y), int(value.z), FALSE);
    // The position is mirrored: in a range of 0 to 30, rate 12 puts the thumb at 18, and OnSlider
    // turns 18 back into 12.
    pSlider->SetPos(int(value.z - value.x));  // the top is the fastest
  }
  m_strInfo = m_pKit->GetInfo(0);
  CGLSeries* pSeries = GetSeries(nullptr);
  m_bWrap = pSeries && pSeries->GetWrapMode() ? TRUE : FALSE;
  // Copies m_strInfo and m_bWrap to the controls, so both must be set before it.
  UpdateData(FALSE);
  return 0;
}

LRESULT CQmStackDlg::OnSlider(WPARAM, LPARAM) {
  CQmDlgItem<CSliderCtrl> wndSlider(this, kSlider);
  CSliderCtrl* pSlider = wndSlider ? &wndSlider : nullptr;
  if (m_pKit && pSlider) {
    const int nMax = pSlider->GetRangeMax(), nMin = pSlider->GetRangeMin();
    m_pKit->SetValue(CGLVector(nMax - pSlider->GetPos(), nMin, nMax), 0, nullptr);
  }
  Default();
  return 0;
}

// An id that the table lacks changes nothing.
void CQmStackDlg::OnRate(UINT nID) {
  if (!m_pKit) return;
  for (const auto& button : kRateButtons) {
    if (button.nID != int(nID)) continue;
    m_pKit->SetValue(CGLVector(button.nRate, 0, 0), 0, nullptr);
    m_pKit->Refresh();
    return;
  }
}

void CQmStackDlg::OnWrap() {
  CGLSeries* pSeries = GetSeries(nullptr);
  if (!m_pKit || !pSeries) return;
  // Fetches the box's new state; without it the series would get the old m_bWrap.
  UpdateData(TRUE);
  pSeries->SetWrapMode(m_bWrap ? 1 : 0);
}

// Uses m_pKit untested, so callers check it first.
void CQmStackDlg::SetRate(CGLToken* pToken, int nRate) {
  m_pKit->SetValue(CGLVector(nRate, 0, 0), 0, pToken);
  m_pKit->Refresh();
}

// Works on the low byte alone: 0x6000a gives function 10 and turns wrap on. Functions handled here
// return FALSE, so the window is not shown; other codes go to the base, which attaches the kit.
BOOL CQmStackDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) {
  const int nFunction = nCode & 0xFF;
  if (nFunction == 9 || nFunction == 10) {
    if (CGLSeries* pSeries = GetSeries(pToken)) pSeries->SetWrapMode(nFunction == 10 ? 1 : 0);
    return FALSE;
  }
  if (nFunction == 1) {
    if (m_pKit) SetRate(pToken, 0);
    return FALSE;
  }
  for (const auto& item : kRates)
    if (item.nFunction == nFunction) {
      if (m_pKit) SetRate(pToken, item.nRate);
      return FALSE;
    }
  return CQmToolDlg::InvokeToolKit(nCode, pToken, pIcon);
}

void CQmStackDlg::CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) {
  CGLMenu* pMenu = ToolMenu(pBar, pIcon);
  CGLSync* pSync = pSeries ? pSeries->GetSync() : nullptr;
  // ToolMenu has already emptied the menu, so a series without a sync leaves it blank.
  if (!pMenu || !pSync) return;
  const int nRate = pSync->GetRate();
  if (nRate != 0) {
    if (pSeries->GetWrapMode()) pMenu->AddItem("Wave mode", 0x60009, static_cast<HBITMAP>(nullptr));
    else pMenu->AddItem("Wrap mode", 0x6000a, static_cast<HBITMAP>(nullptr));
    pMenu->AddItem("Stop animate", 0x60001, static_cast<HBITMAP>(nullptr));
  }
  // The current rate is left out whatever its sign: at -8 there is no "Animate 8 fps". The code
  // for 1 fps is 0x60000 | 11 = 0x6000b.
  for (const auto& item : kRates)
    if (item.nRate != std::abs(nRate)) pMenu->AddItem(item.pszText, 0x60000 | item.nFunction, static_cast<HBITMAP>(nullptr));
}
