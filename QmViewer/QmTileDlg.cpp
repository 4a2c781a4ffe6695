/*
 * Offers the layout presets and display protocols that fit a study, and applies a chosen preset to
 * the active frame's panel. RebuildLists is the one place that fills the lists; the menu, the
 * kit's refresh message and ApplyPreset all call it. A preset is known by its index in m_aPresets,
 * which the menu position, the combo box's item data and m_nPreset share. The menu must therefore
 * keep the order of the vector.
 */
#include "QmTileDlg.h"

#include "FxConfig.h"
#include "FxFrame.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLFrame.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLMenu.h"
#include "GLMonitor.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GTTileKit.h"
#include "QmDesk.h"
#include "QmScript.h"
#include "SeriesTabCtrl.h"

#include "framework/DataExchange.h"
#include "ui/Input.h"

#include <algorithm>

namespace {

constexpr int kLayoutList = 1098, kProtocolList = 1107, kLayoutMode = 1052;

// The configuration's pair reader gives 0 for what does not parse; a grid
// has 1 to 16 columns and rows.
int ClampGrid(int n) { return std::clamp(n, 1, 16); }

}  // namespace

IMPLEMENT_DYNAMIC(CQmTileDlg, CQmToolDlg)

BEGIN_MESSAGE_MAP(CQmTileDlg, CQmToolDlg)
ON_WM_RBUTTONDBLCLK()
ON_MESSAGE(WM_TOOLKIT_REFRESH, OnKitRefresh)
ON_MESSAGE(WM_TOOLKIT_RESET, OnKitReset)
ON_COMMAND(kLayoutMode, OnLayoutMode)
END_MESSAGE_MAP()

CQmTileDlg::CQmTileDlg(CWnd* pOwner) : CQmToolDlg(IDD, pOwner) {
  m_aCodes.Add(0x80000);
  m_pKit = new CGTTileKit;
}

CQmTileDlg::~CQmTileDlg() { m_listProtocols.RemoveAll(FALSE); }

void CQmTileDlg::DoDataExchange(CDataExchange* pDX) {
  CQmToolDlg::DoDataExchange(pDX);
  DDX_Control(pDX, kLayoutList, m_wndLayouts);
  DDX_Control(pDX, kProtocolList, m_wndProtocols);
}

BOOL CQmTileDlg::OnInitDialog() {
  CQmToolDlg::OnInitDialog();
  // Posted, so the layout mode is selected only after initialisation has returned.
  PostMessage(WM_COMMAND, kLayoutMode);
  return FALSE;
}

void CQmTileDlg::OnLayoutMode() {
  if (m_pKit) m_pKit->SelectTool(0x50000);
}

// Clears the presets and both combo boxes before any test, so a FALSE result leaves no old entries
// on offer. The m_hWnd tests let it run before DoDataExchange has attached the controls.
BOOL CQmTileDlg::RebuildLists() {
  m_aPresets.clear();
  if (m_wndLayouts.m_hWnd) m_wndLayouts.ResetContent();
  if (m_wndProtocols.m_hWnd) m_wndProtocols.ResetContent();

  // (0, 0) stands for the cursor, so the study is the one on the monitor under the mouse.
  CFxFrame* pFrame = GetFrameAt(0, 0);
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  CQmDesk* pDesk = GetDesk();
  if (!pInfo || !pDesk) return FALSE;

  CFxConfig* pConfig = CFxConfig::Get();
  m_listProtocols.RemoveAll(FALSE);
  if (CQmScript* pScript = pDesk->GetScript()) {
    int nError = 0;
    pScript->GetStudyProtocols(nError, pDesk, pStudy, &m_listProtocols);
  }
  for (int i = 0; i < m_listProtocols.GetSize(); i++) {
    const CString strNode = m_listProtocols.GetAt(i)->GetNode();
    CString strName = pConfig->GetString(strNode, nullptr, "Name", "");
    // A protocol without a "Name" entry is listed by its node path.
    if (m_wndProtocols.m_hWnd) m_wndProtocols.AddString(strName.IsEmpty() ? strNode : strName);
  }

  // A modality that could name another node (or none) reads no presets.
  const CString strModality = pInfo->GetModality();
  bool bUsable = !strModality.IsEmpty();
  for (int i = 0; i < strModality.GetLength(); i++) {
    // The cast keeps bytes above 0x7F from turning negative where char is signed, which would make
    // them fail the test against 0x20.
    const unsigned char c = static_cast<unsigned char>(strModality[i]);
    if (c == '`' || c == '=' || c < 0x20) bUsable = false;
  }
  // Still TRUE, since the protocols are already listed; only the presets stay empty.
  if (!bUsable) return TRUE;
  CCfList list;
  pConfig->GetEntryList("Preset", strModality, "Layout", list);
  for (int i = 0; i < list.GetSize(); i++) {
    const CString strNode = list.GetAt(i)->GetNode();
    LAYOUT_PRESET preset;
    preset.nType = pConfig->GetIndex(strNode, nullptr, "Type", 0);
    const CSize layout = pConfig->GetSize(strNode, nullptr, "Layout", CSize(0, 0));
    preset.nCols = layout.cx;
    preset.nRows = layout.cy;
    // Keeps the part after the last separator: "Preset`CT`Chest" gives "Chest". Without a
    // separator ReverseFind gives -1 and the whole string is kept.
    preset.strName = strNode.Mid(strNode.ReverseFind('`') + 1);
    m_aPresets.push_back(preset);
    if (m_wndLayouts.m_hWnd) {
      const int nItem = m_wndLayouts.AddString(preset.strName);
      // The item data carries the index into m_aPresets, because a sorting combo box may place the
      // item elsewhere.
      m_wndLayouts.SetItemData(nItem, DWORD_PTR(i));
      if (i == m_nPreset) m_wndLayouts.SetCurSel(nItem);
    }
  }
  list.RemoveAll(FALSE);
  return TRUE;
}

// Takes the preset from the menu's selected position, since every preset item carries the same
// command code. Nothing is changed until the series, the script and the index have been checked.
// The result is FALSE in each case, as the window need not be shown.
BOOL CQmTileDlg::ApplyPreset(CGLIcon* pIcon) {
  CGLMenu* pMenu = pIcon ? pIcon->GetMenu() : nullptr;
  const int nIndex = pMenu ? pMenu->GetCurSel() : -1;
  if (nIndex < 0) return FALSE;
  CQmDesk* pDesk = GetDesk();
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  CGLPanel* pPanel = pFrame ? pFrame->GetPanel(-1) : nullptr;
  CGLSeries* pSeries = pPanel ? pPanel->GetSeries(-1) : nullptr;
  CFxScript* pScript = pFrame ? pFrame->GetScript() : nullptr;
  if (!pSeries || !pScript) return FALSE;

  int nMonitors = 0;
  if (CGLGlobal* pGlobal = CGLGlobal::Get()) {
    CRect rect;
    pPanel->GetWindowRect(&rect);
    CGLMonitor* pMonitor = nullptr;
    // The loop does not change i itself; it relies on GetMonitor to advance it and to fail after
    // the last monitor.
    for (int i = -1; pGlobal->GetMonitor(rect, i, pMonitor);) nMonitors++;
  }
  nMonitors = std::max(nMonitors, 1);
  if (size_t(nIndex) >= m_aPresets.size()) return FALSE;
  // A copy, which stays valid if a later call rebuilds m_aPresets.
  const LAYOUT_PRESET preset = m_aPresets[size_t(nIndex)];
  const int nCols = ClampGrid(preset.nCols), nRows = ClampGrid(preset.nRows);

  // The panel's layout flag: a panel of a frame lays out its grid and its
  // series; a panel shown inside a window does not.
  if (!pPanel->IsInWindow()) {
    pPanel->SetLayout(CSize(nCols, nRows));
    pSeries->SetImageIndex(0.0, 1);
    // The series gets the columns of all monitors the panel covers: 3 by 2 on two monitors makes 6
    // by 2, while the panel itself keeps 3 by 2.
    pSeries->SetLayout(nCols * nMonitors, nRows);
    pSeries->Redraw(0, CRect());
  }
  int nError = 0;
  pScript->ApplyPanelSettings(nError, pPanel, pSeries, nullptr, nullptr, TRUE, preset.nType);
  // Set before the rebuild, which selects this index again in the combo box.
  m_nPreset = nIndex;
  RebuildLists();
  return FALSE;
}

BOOL CQmTileDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) {
  if ((nCode & 0xFF) == 1) {
    ApplyPreset(pIcon);
    return FALSE;
  }
  return CQmToolDlg::InvokeToolKit(nCode, pToken, pIcon);
}

void CQmTileDlg::CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) {
  const BOOL bListed = RebuildLists();
  if (!bListed || !pBar || !pIcon || !pSeries) return;
  CGLMenu* pMenu = ToolMenu(pBar, pIcon);
  if (!pMenu) return;
  for (const auto& preset : m_aPresets) pMenu->AddItem(preset.strName, 0x80001, static_cast<HBITMAP>(nullptr));
}

LRESULT CQmTileDlg::OnKitRefresh(WPARAM, LPARAM) {
  RebuildLists();
  return 0;
}

LRESULT CQmTileDlg::OnKitReset(WPARAM, LPARAM) {
  // No index equals -1, so later rebuilds select nothing.
  m_nPreset = -1;
  if (m_wndLayouts.m_hWnd) m_wndLayouts.SetCurSel(-1);
  return 0;
}

// Toggles the folder preview of the tab control under the mouse. The first double click stores the
// tab's edges in m_nPlaceMode before previewing; the next one leaves the preview and activates the
// tab with the stored value.
void CQmTileDlg::OnRButtonDblClk(UINT, CPoint point) {
  ClientToScreen(&point);
  CQmDesk* pDesk = GetDesk();
  CSeriesTabCtrl* pTab = pDesk ? pDesk->GetTabControlAt(point.x, point.y) : nullptr;
  CGLMonitor* pMonitor = GetMonitorAt(point.x, point.y);
  // pFrame stays null without a tab or monitor, so the single test below covers both.
  CFxFrame* pFrame = pTab && pMonitor ? pDesk->GetFrameForRect(pMonitor->GetRect()) : nullptr;
  if (!pFrame) return;
  if (pTab->GetPreviewFrame() && pTab->GetShownFrame() == pTab->GetPreviewFrame()) {
    pTab->ShowFrame(nullptr);
    pTab->Activate(m_nPlaceMode);
  } else {
    m_nPlaceMode = pTab->GetFrameEdges();
    pTab->PreviewFolder(pFrame);
  }
}

// Does not call the base handler, which would end the dialog; the window is only hidden and can be
// shown again.
void CQmTileDlg::OnOK() {
  InvokeSelectTool();
  ShowWindow(SW_HIDE);
  int nMode = 0;
  if (m_pKit) m_pKit->Release(nMode, nullptr);
}
