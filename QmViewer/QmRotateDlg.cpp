/*
 * Turns and flips a series or changes its view mode, by two routes. The window's buttons act on
 * the series of the cell the kit currently holds, while tool codes arrive through InvokeToolKit
 * with the cell they are meant for. Both use the same kinds 1 to 5 for CGLSeries::Rotate. The
 * apply-to-series choice is read when the kit refreshes and acted on when it is released.
 */
#include "QmRotateDlg.h"

#include "GLGlobal.h"
#include "GLMenu.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GTRotateKit.h"
#include "QmMessages.h"
#include "QmViewerResources.h"

#include "controls/CommCtrl.h"
#include "framework/Resources.h"
#include "ui/Input.h"

namespace {

struct RotateButton {
  int nID;
  UINT nBitmap;
  int nKind;
};
// The buttons in the order of their kinds.
constexpr RotateButton kButtons[] = {{1057, 231, 1}, {1118, 237, 2}, {1117, 232, 3}, {1116, 234, 4}, {1115, 233, 5}};

struct RotateItem {
  const char* pszText;
  int nCode;
};
// The low byte is the kind given to Rotate, so "Flip Vertical" (0x90005) ends as Rotate(5). The
// rows are in display order, not code order; moving a row is harmless, but changing its code
// changes the action.
constexpr RotateItem kMenu[] = {{"Turn CW 90", 0x90001},
                                {"Turn 180", 0x90002},
                                {"Turn CCW 90", 0x90003},
                                {"Flip Vertical", 0x90005},
                                {"Flip Horizontal", 0x90004}};

constexpr int kApplySeries = 0x1070000;

}  // namespace

IMPLEMENT_DYNAMIC(CQmRotateDlg, CQmToolDlg)

BEGIN_MESSAGE_MAP(CQmRotateDlg, CQmToolDlg)
ON_MESSAGE(WM_TOOLKIT_RELEASE, OnKitRelease)
ON_MESSAGE(WM_TOOLKIT_REFRESH, OnKitRefresh)
ON_COMMAND_RANGE(1057, 1118, OnRotateButton)
END_MESSAGE_MAP()

CQmRotateDlg::CQmRotateDlg(CWnd* pOwner) : CQmToolDlg(IDD, pOwner) {
  m_aCodes.Add(0x90000);
  m_pKit = new CGTRotateKit;
}

CQmRotateDlg::~CQmRotateDlg() {
  // The pictures are ours; the buttons only show them.
  for (HBITMAP& hBitmap : m_hBitmaps) {
    if (hBitmap) ::DeleteObject(hBitmap);
    hBitmap = nullptr;
  }
}

BOOL CQmRotateDlg::OnInitDialog() {
  CQmToolDlg::OnInitDialog();
  HINSTANCE hResources = QmViewerResourceHandle();
  for (size_t i = 0; i < std::size(kButtons); i++) {
    m_hBitmaps[i] = ::LoadBitmap(hResources, MAKEINTRESOURCE(kButtons[i].nBitmap));
    if (m_hBitmaps[i])
      SendDlgItemMessage(kButtons[i].nID, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_hBitmaps[i]));
  }
  // FALSE tells the dialog manager not to set the keyboard focus itself.
  return FALSE;
}

// The message map sends every id from 1057 to 1118 here, though just five are buttons of this
// window; the others match no row and do nothing.
void CQmRotateDlg::OnRotateButton(UINT nID) {
  for (const auto& button : kButtons) {
    if (int(nID) != button.nID) continue;
    CGLToken* pCell = m_pKit ? m_pKit->GetToken(nullptr) : nullptr;
    CGLSeries* pSeries = pCell ? GetSeries(pCell) : nullptr;
    if (!pSeries) return;
    pSeries->Rotate(button.nKind, CGLVector());
    pSeries->Redraw(0, CRect());
    UpdateData(FALSE);
    return;
  }
}

LRESULT CQmRotateDlg::OnKitRefresh(WPARAM, LPARAM) {
  m_bApplyAll = AppliesToSeries(m_pKit ? m_pKit->GetToken(nullptr) : nullptr);
  return 0;
}

LRESULT CQmRotateDlg::OnKitRelease(WPARAM, LPARAM) {
  if (m_bApplyAll && m_pKit) m_pKit->Execute(kApplySeries, 0);
  return 0;
}

// The low byte of the code decides: 1 to 5 turn or flip, 0x10, 0x20 and 0x30 choose a view mode,
// and anything else goes to the base class. A cell without a series ends the call before anything
// is changed or refreshed.
BOOL CQmRotateDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) {
  const int nFunction = nCode & 0xFF;
  const bool bTurn = nFunction >= 1 && nFunction <= 5;
  const bool bView = nFunction == 0x10 || nFunction == 0x20 || nFunction == 0x30;
  if (!bTurn && !bView) return CQmToolDlg::InvokeToolKit(nCode, pToken, pIcon);
  CGLSeries* pSeries = GetSeries(pToken);
  if (!pSeries) return FALSE;
  if (bTurn) {
    HCURSOR hOld = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    pSeries->Rotate(nFunction, CGLVector());
    pSeries->Redraw(0, CRect());
    ::SetCursor(hOld);
  } else {
    // Maps 0x10, 0x20 and 0x30 to view modes 0, 1 and 2; for example 0x20 / 0x10 - 1 = 1.
    pSeries->SetViewMode(nFunction / 0x10 - 1);
    pSeries->SetImages(-1, 1);
    pSeries->SetLayout(0.0, 0.0);
    pSeries->Redraw(0, CRect());
  }
  // Sent after the redraw on both paths, so the panels are told about a series that already has
  // its new state.
  CGLGlobal::SendMessageMainWnd(WM_REFRESHPANELS, reinterpret_cast<WPARAM>(pSeries), 0);
  return FALSE;
}

void CQmRotateDlg::CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) {
  if (!pSeries) return;
  CGLMenu* pMenu = ToolMenu(pBar, pIcon);
  if (!pMenu) return;
  for (const auto& item : kMenu) pMenu->AddItem(item.pszText, item.nCode, static_cast<HBITMAP>(nullptr));
}
