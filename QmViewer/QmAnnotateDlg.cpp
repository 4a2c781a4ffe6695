/*
 * Runs the annotation tool window: it turns buttons, menu codes and settings into a working mode
 * for the annotate kit. Toolbar codes enter through InvokeToolKit and button clicks through
 * OnToolButton; both lead to ChooseTool, which updates the flags and controls and then gives the
 * kit its mode. Settings go to the shared configuration, and actions on images run through
 * ForEachCell over the panels of a frame. The kit also asks this window for the next vertebra
 * label, whose position is shared by all instances of the dialog. Closing the window hides it, so
 * its state lasts until it is shown again.
 */
#include "QmAnnotateDlg.h"

#include "FxConfig.h"
#include "FxFrame.h"
#include "GLConfig.h"
#include "GLMenu.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GLTokenArray.h"
#include "GTAnnotateKit.h"
#include "QmDesk.h"
#include "TbControl.h"

#include "controls/CommCtrl.h"
#include "framework/ControlWrappers.h"
#include "framework/DataExchange.h"
#include "kernel/MessageBox.h"

#include <cstdlib>
#include <functional>

namespace {

constexpr int kClose = IDOK, kPersistent = 1167, kScale = 1052, kUpdate = 1191, kMillimetres = 1173, kColour = 1164,
              kSizeDown = 1060, kSizeList = 1169, kSizeUp = 1059, kInfo = 1020, kLabelCaption = 1247,
              kLabelList = 1246, kUp = 1244, kDown = 1245, kApplyToAll = 1248, kMinMax = 1249, kStdDev = 1252,
              kNumPixels = 1253, kDeleteAllButton = 11;

// One tool: its sub-function, button, picture and texts.
struct AnnotTool {
  // Goes into the low byte of a tool code: 0xc0000 | 3 is the ROI tool.
  int nFunction;
  // The control id, which often differs from the function: button 7 is function 8, and buttons 12
  // and 13 stand for functions 13 and 12.
  int nButton;
  UINT nBitmap;
  const char* pszInfo;
  const char* pszMenu;
};
// There is no function 10, so ToolOf gives null for it and ChooseTool ignores it.
constexpr AnnotTool kTools[] = {
    {1, 3, 319, "Distance", "Distance"},
    {2, 4, 314, "Angle", "Angle"},
    {3, 5, 320, "ROI", "ROI"},
    {4, 6, 318, "Ellipse", "Ellipse"},
    {5, 10, 323, "Arrow", "Arrow"},
    {6, 8, 322, "Text", "Text"},
    {7, 1192, 315, "Calibrate", "Calibrate"},
    {8, 7, 316, "Delete", "Delete"},
    {9, 9, 321, "Show on all", "Show on all"},
    {11, 11, 317, "Delete All", "Delete all"},
    {12, 13, 353, "Text auto numbering", "Text auto"},
    {13, 12, 352, "Point Attenuation", "Point Attenuation"},
};
// The menu's order.
constexpr int kMenuOrder[] = {1, 2, 3, 13, 7, 5, 4, 6, 12, 9, 8, 11};

// CreateToolMenu uses the result without a test, so a function added to kMenuOrder needs a row in
// kTools as well.
const AnnotTool* ToolOf(int nFunction) {
  for (const auto& tool : kTools)
    if (tool.nFunction == nFunction) return &tool;
  return nullptr;
}

struct Colour {
  const char* pszName;
  COLORREF clr;
};
// COLORREF keeps red in the lowest byte, hence red is 0x0000FF and blue 0xFF0000. The combo box is
// read by position, so its rows must stay in this order.
constexpr Colour kColours[] = {{"Black", 0x000000}, {"White", 0xFFFFFF}, {"Red", 0x0000FF},  {"Magenta", 0xFF00FF},
                               {"Yellow", 0x00FFFF}, {"Green", 0x00FF00}, {"Cyan", 0xFFFF00}, {"Blue", 0xFF0000}};
// Point sizes in the order of the combo box rows; the configuration holds them times ten, so 12 is
// stored as 120.
constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// Indexed by function, 1 to 5; slot 0 is a filler. Text, function 6, has no key, and OnPersistent
// skips the write for it.
const char* const kPersistKeys[] = {nullptr, "AnnotPersistDistance", "AnnotPersistAngle", "AnnotPersistRoi",
                                    "AnnotPersistEllipse", "AnnotPersistArrow"};

// Every image cell of the frame's panels whose frame mode passes the test,
// with a reference held while the action runs; the series redrawn.
void ForEachCell(CGLFrame* pFrame, const std::function<bool(CGLToken*)>& pick,
                 const std::function<void(CGLToken*)>& act) {
  if (!pFrame) return;
  for (int i = 0; i < pFrame->GetPanelCount(); i++) {
    CGLPanel* pPanel = pFrame->GetPanel(i);
    CGLSeries* pSeries = pPanel ? pPanel->GetSeries(-1) : nullptr;
    CGLTokenArray* pTokens = pSeries ? pSeries->GetTokens() : nullptr;
    if (!pTokens) continue;
    // The size is read again on each pass, so the loop still ends correctly if an action shortens
    // the array.
    for (int j = 0; j < pTokens->GetSize(); j++) {
      CGLToken* pCell = pTokens->GetToken(j);
      if (!pCell || !pick(pCell)) continue;
      pCell->Attach();
      act(pCell);
      pCell->Release();
    }
    // One redraw per series after its cells are done, even when the test picked none of them.
    pSeries->Redraw(0, CRect());
  }
}

}  // namespace

// The empty string after L6 marks the upper end. NextLabel may land on it but does not count past
// it.
const char* const CQmAnnotateDlg::s_aLabels[LABEL_COUNT + 1] = {
    "C1", "C2", "C3", "C4",  "C5",  "C6",  "C7", "T1", "T2", "T3", "T4", "T5", "T6",
    "T7", "T8", "T9", "T10", "T11", "T12", "L1", "L2", "L3", "L4", "L5", "L6", ""};
// These three are static, so numbering, direction and the apply-to-all choice carry over from one
// dialog instance to the next.
int CQmAnnotateDlg::s_nNextLabel = 0;
BOOL CQmAnnotateDlg::s_bNumberUp = TRUE;
BOOL CQmAnnotateDlg::s_bApplyToAll = FALSE;

IMPLEMENT_DYNAMIC(CQmAnnotateDlg, CQmToolDlg)

BEGIN_MESSAGE_MAP(CQmAnnotateDlg, CQmToolDlg)
ON_WM_SHOWWINDOW()
ON_MESSAGE(WM_TOOLKIT_REFRESH, OnKitRefresh)
ON_COMMAND_RANGE(3, 13, OnToolButton)
ON_BN_CLICKED(1192, OnCalibrateButton)
ON_BN_CLICKED(kPersistent, OnPersistent)
ON_CBN_SELCHANGE(kColour, OnColour)
ON_CBN_SELCHANGE(kSizeList, OnSizeChosen)
ON_BN_CLICKED(kSizeUp, OnSizeUp)
ON_BN_CLICKED(kSizeDown, OnSizeDown)
ON_BN_CLICKED(kUpdate, OnUpdateScale)
ON_EN_CHANGE(kScale, OnScaleChanged)
ON_EN_KILLFOCUS(kScale, OnScaleLeft)
ON_BN_CLICKED(kMinMax, OnStatistics)
ON_BN_CLICKED(kStdDev, OnStatistics)
ON_BN_CLICKED(kNumPixels, OnStatistics)
ON_CBN_SELCHANGE(kLabelList, OnLabelChosen)
ON_BN_CLICKED(kUp, OnUp)
ON_BN_CLICKED(kDown, OnDown)
ON_BN_CLICKED(kApplyToAll, OnApplyToAll)
END_MESSAGE_MAP()

CQmAnnotateDlg::CQmAnnotateDlg(CWnd* pOwner) : CQmToolDlg(IDD, pOwner) {
  m_aCodes.Add(0xc0000);
  // The kit receives this window as its partner and is removed by DeleteKit in the destructor.
  m_pKit = new CGTAnnotateKit(this);
  m_nLabel = s_nNextLabel;
}

CQmAnnotateDlg::~CQmAnnotateDlg() {
  // The kit calls back into this window while it goes: it goes first.
  DeleteKit();
}

CGTAnnotateKit* CQmAnnotateDlg::GetAnnotateKit() const { return static_cast<CGTAnnotateKit*>(m_pKit); }

// --- the kit's questions ---

int CQmAnnotateDlg::ResetLabel() {
  // Picks up the shared position, which another instance may have moved since this one was built.
  m_nLabel = s_nNextLabel;
  return m_nLabel;
}

BOOL CQmAnnotateDlg::IsApplyToAll() { return s_bApplyToAll; }

// Returns the current label and moves on in the chosen direction. Going up, L6 is handed out and
// the index stops at the empty entry, so further calls beep and return an empty string. Going
// down, C1 is handed out and the index becomes -1, which the range test then turns into a beep and
// an empty string.
CString CQmAnnotateDlg::NextLabel() {
  if (m_nLabel < 0 || m_nLabel > LABEL_COUNT) {
    MessageBeep(0xFFFFFFFF);
    return CString();
  }
  const CString strLabel = s_aLabels[m_nLabel];
  if (s_bNumberUp) {
    if (!strLabel.IsEmpty()) m_nLabel++;
  } else {
    m_nLabel--;  // -1 below the lowest
  }
  if (strLabel.IsEmpty()) MessageBeep(0xFFFFFFFF);
  // Stored after the step, so a new dialog continues with the label that follows.
  s_nNextLabel = m_nLabel;
  ShowLabel();
  return strLabel;
}

void CQmAnnotateDlg::ShowLabel() {
  if (!m_hWnd) return;
  CQmDlgItem<CComboBox> wndList(this, kLabelList);
  CComboBox* pList = wndList ? &wndList : nullptr;
  if (!pList) return;
  // An index past either end clears the selection, showing that no label is left.
  pList->SetCurSel(m_nLabel >= 0 && m_nLabel < LABEL_COUNT ? m_nLabel : -1);
}

// At the first label the only way is up, and at the last one down, whatever was asked for.
// Pressing Down on C1 therefore turns the direction back to up, and the two buttons are redrawn to
// show it.
void CQmAnnotateDlg::ForceDirection() {
  if (m_nLabel <= 0) s_bNumberUp = TRUE;
  else if (m_nLabel == LABEL_COUNT - 1) s_bNumberUp = FALSE;
  if (m_hWnd) {
    CheckDlgButton(kUp, s_bNumberUp ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kDown, s_bNumberUp ? BST_UNCHECKED : BST_CHECKED);
  }
}

void CQmAnnotateDlg::OnLabelChosen() {
  CQmDlgItem<CComboBox> wndList(this, kLabelList);
  CComboBox* pList = wndList ? &wndList : nullptr;
  const int nChosen = pList ? pList->GetCurSel() : -1;
  // The row number serves as the label index, so the list must keep the order in which
  // OnInitDialog filled it. No selection counts as C1.
  m_nLabel = nChosen < 0 ? 0 : nChosen;
  s_nNextLabel = m_nLabel;
  ForceDirection();
}

void CQmAnnotateDlg::OnUp() {
  s_bNumberUp = TRUE;
  ForceDirection();
}

void CQmAnnotateDlg::OnDown() {
  s_bNumberUp = FALSE;
  ForceDirection();
}

void CQmAnnotateDlg::OnApplyToAll() { s_bApplyToAll = IsDlgButtonChecked(kApplyToAll) ? TRUE : FALSE; }

// --- choosing a tool ---

void CQmAnnotateDlg::CloseEditors() {
  CGTAnnotateKit* pKit = GetAnnotateKit();
  CQmDesk* pDesk = GetDesk();
  if (!pKit || !pDesk) return;
  // Covers the active frame only, and there just the cells whose frame mode is not 0.
  ForEachCell(
      pDesk->GetActiveFrame(), [](CGLToken* pCell) { return pCell->GetFrameMode() != 0; },
      [pKit](CGLToken* pCell) { pKit->CloseAnnotDialog(pCell); });
}

// Makes one tool current: flags, controls, persistence, then the kit's mode. Function 0 means
// Distance, and an unknown function returns before anything has changed. bFromInvoke tells a call
// by toolbar code from a click in this window.
void CQmAnnotateDlg::ChooseTool(int nFunction, bool bFromInvoke) {
  if (nFunction == 0) nFunction = 1;
  const AnnotTool* pTool = ToolOf(nFunction);
  if (!pTool) return;
  // Every flag is assigned, so the previous tool's button is released by the same pass that
  // presses the new one.
  m_bDistance = nFunction == 1;
  m_bAngle = nFunction == 2;
  m_bRoi = nFunction == 3;
  m_bEllipse = nFunction == 4;
  m_bArrow = nFunction == 5;
  m_bText = nFunction == 6;
  m_bCalibrate = nFunction == 7;
  m_bDelete = nFunction == 8;
  m_bShowOnAll = nFunction == 9;
  m_bTextAuto = nFunction == 12;
  m_bPointAttenuation = nFunction == 13;
  m_strInfo = pTool->pszInfo;

  CGLConfig& config = CGLConfig::Get();
  if (m_hWnd) {
    const bool bPersistOn = nFunction >= 1 && nFunction <= 5;
    // "Show on all" chosen by code leaves the persistence box as the tool before it had it; chosen
    // by a click it disables the box.
    const bool bPersistKeep = nFunction == 9 && bFromInvoke;
    if (!bPersistKeep) GetDlgItem(kPersistent)->EnableWindow(bPersistOn);
    for (int id : {kSizeUp, kSizeDown, kSizeList}) GetDlgItem(id)->EnableWindow(nFunction == 6 || nFunction == 12);
    for (int id : {kLabelList, kLabelCaption, kApplyToAll, kUp, kDown})
      GetDlgItem(id)->ShowWindow(nFunction == 12 ? SW_SHOW : SW_HIDE);
    for (int id : {kMinMax, kStdDev, kNumPixels}) GetDlgItem(id)->ShowWindow(nFunction == 3 ? SW_SHOW : SW_HIDE);
    GetDlgItem(kInfo)->ShowWindow(SW_SHOW);
    for (int id : {kScale, kUpdate, kMillimetres}) GetDlgItem(id)->ShowWindow(nFunction == 7 ? SW_SHOW : SW_HIDE);
    GetDlgItem(9)->EnableWindow(TRUE);
  }
  // The two text tools are persistent regardless of the configuration. Point attenuation, 13,
  // shares the ROI setting stored under 3. Delete and "Show on all" match no branch and keep the
  // value of the tool before them.
  if (nFunction == 6 || nFunction == 12) m_bPersistent = TRUE;
  else if (nFunction >= 1 && nFunction <= 5) m_bPersistent = config.GetAnnotPersistence(nFunction) ? TRUE : FALSE;
  else if (nFunction == 7) m_bPersistent = config.GetAnnotPersistence(7) ? TRUE : FALSE;
  else if (nFunction == 13) m_bPersistent = config.GetAnnotPersistence(3) ? TRUE : FALSE;
  // The flags reach the buttons here, so this must follow all the assignments above.
  if (m_hWnd) UpdateData(FALSE);
  CloseEditors();
  if (m_pKit) m_pKit->SetProcessMode(0xc0000 | nFunction);
  // OnPersistent reads this to know whose setting to change, and OnDeleteAllButton to know whether
  // the label controls should stay.
  m_nTool = nFunction;
}

// Takes the tool from the low byte of the code. "Delete All" is an action and not a lasting mode,
// so 0xc000b is changed to 0xc0001 in the caller's variable: the window attaches as Distance,
// deletes, and stays on Distance.
BOOL CQmAnnotateDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon*) {
  int nFunction = nCode & 0xFF;
  const bool bDeleteAll = nFunction == 11;
  if (bDeleteAll) {
    nCode = 0xc0001;
    nFunction = 1;
  }
  ChooseTool(nFunction, true);
  // Uses the code as changed above, so the attachment does not carry "Delete All".
  Attach(nCode, pToken);
  if (bDeleteAll) {
    DeleteAll();
    ChooseTool(1, true);
  }
  return TRUE;
}

void CQmAnnotateDlg::OnToolButton(UINT nID) {
  // Handled before the table search, which would find "Delete All" there and make it the current
  // tool.
  if (int(nID) == kDeleteAllButton) {
    OnDeleteAllButton();
    return;
  }
  for (const auto& tool : kTools)
    if (tool.nButton == int(nID)) {
      ChooseTool(tool.nFunction, false);
      return;
    }
}

// Its id 1192 lies outside the range 3 to 13 that the message map sends to OnToolButton, so it has
// a handler of its own.
void CQmAnnotateDlg::OnCalibrateButton() { ChooseTool(7, false); }

void CQmAnnotateDlg::OnDeleteAllButton() {
  m_strInfo = "Delete All";
  // The label controls belong to automatic numbering, function 12, and stay visible while that is
  // the current tool.
  if (m_hWnd && m_nTool != 12)
    for (int id : {kLabelList, kLabelCaption, kApplyToAll, kUp, kDown}) GetDlgItem(id)->ShowWindow(SW_HIDE);
  DeleteAll();
}

void CQmAnnotateDlg::DeleteAll() {
  CGTAnnotateKit* pKit = GetAnnotateKit();
  CQmDesk* pDesk = GetDesk();
  if (pKit && pDesk) {
    // Goes through all frames of the desk, not just the active one, and takes the cells whose
    // frame mode has bit 0x4000 set.
    for (int f = 0; f < pDesk->GetFrameCount(); f++)
      ForEachCell(
          pDesk->GetFrame(f), [](CGLToken* pCell) { return (pCell->GetFrameMode() & 0x4000) != 0; },
          [pKit](CGLToken* pCell) { pKit->DeleteAllAnotations(pCell); });
  }
  CloseEditors();
  if (m_hWnd) UpdateData(TRUE);
}

void CQmAnnotateDlg::CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) {
  if (!pSeries) return;
  CGLMenu* pMenu = ToolMenu(pBar, pIcon);
  if (!pMenu) return;
  // Adds the items with codes of the form that InvokeToolKit takes apart.
  for (int nFunction : kMenuOrder)
    pMenu->AddItem(ToolOf(nFunction)->pszMenu, 0xc0000 | nFunction, static_cast<HBITMAP>(nullptr));
}

void CQmAnnotateDlg::OnCloseStudy(CFxStudy* pStudy) {
  if (pStudy && GetAnnotateKit()) GetAnnotateKit()->PruneTheStudyForInvalidMarks(pStudy);
}

// --- closing ---

void CQmAnnotateDlg::CloseTool() {
  CGTAnnotateKit* pKit = GetAnnotateKit();
  // The question appears only when the kit counts marks without a valid scale. Any answer but Yes
  // leaves the window open with the tool still active.
  if (pKit && pKit->GetInvalidMarkCombinCount() > 0 &&
      ::MessageBox(m_hWnd,
                   "Warning: all the measurements that require a scale will NOT be saved!\nDo you want to continue?\n",
                   "WARNING", MB_YESNO) != IDYES)
    return;
  // Control goes back to the select tool before the window is hidden; hiding it makes OnShowWindow
  // drop selections and close editors.
  InvokeSelectTool();
  ShowWindow(SW_HIDE);
}

// Neither handler calls the base class, which would end the dialog; both Enter and Escape thus
// lead to CloseTool.
void CQmAnnotateDlg::OnOK() { CloseTool(); }
void CQmAnnotateDlg::OnCancel() { CloseTool(); }

BOOL CQmAnnotateDlg::PreTranslateMessage(MSG* pMsg) {
  // Enter in the scale edit updates the scale.
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN && ::GetDlgCtrlID(pMsg->hwnd) == kScale &&
      ::IsChild(m_hWnd, pMsg->hwnd)) {
    // Handled here because Enter would otherwise reach the dialog as IDOK and close the tool.
    OnUpdateScale();
    return TRUE;
  }
  return CQmToolDlg::PreTranslateMessage(pMsg);
}

// --- settings ---

void CQmAnnotateDlg::OnPersistent() {
  const int nKind = m_nTool;
  // Only functions 1 to 6 have a setting that can be switched here.
  if (nKind < 1 || nKind > 6) return;
  m_bPersistent = !m_bPersistent;
  // Function and state travel in one number: Distance is sent as 0x1001 when switched on and as 1
  // when switched off.
  CGLConfig::Get().SetAnnotPersistence(nKind + (m_bPersistent ? 0x1000 : 0));
  if (nKind <= 5) CFxConfig::Get()->SetValue("System`Annotation", kPersistKeys[nKind], m_bPersistent ? "1" : "0", TRUE);
  CheckDlgButton(kPersistent, m_bPersistent ? BST_CHECKED : BST_UNCHECKED);
}

void CQmAnnotateDlg::OnColour() {
  CQmDlgItem<CComboBox> wndList(this, kColour);
  CComboBox* pList = wndList ? &wndList : nullptr;
  const int nIndex = pList ? pList->GetCurSel() : -1;
  if (nIndex < 0 || nIndex >= int(std::size(kColours))) return;
  CGLConfig::Get().SetAnnotColor(kColours[nIndex].clr);
  UpdateData(FALSE);
  // Open editors are closed after the new colour is in the configuration.
  CloseEditors();
}

void CQmAnnotateDlg::OnSizeChosen() {
  CQmDlgItem<CComboBox> wndList(this, kSizeList);
  CComboBox* pList = wndList ? &wndList : nullptr;
  const int nIndex = pList ? pList->GetCurSel() : -1;
  if (nIndex < 0 || nIndex >= int(std::size(kSizes))) return;
  CGLConfig::Get().SetAnnotFontSize(kSizes[nIndex] * 10);
  CloseEditors();
  UpdateData(FALSE);
}

// Moves the selection by nStep rows and stops at the ends: at 72, row 15, a step up stays on row
// 15. No selection counts as row 0.
void CQmAnnotateDlg::StepSize(int nStep) {
  CQmDlgItem<CComboBox> wndList(this, kSizeList);
  CComboBox* pList = wndList ? &wndList : nullptr;
  if (!pList) return;
  int nIndex = pList->GetCurSel();
  if (nIndex < 0) nIndex = 0;
  nIndex = std::max(0, std::min(int(std::size(kSizes)) - 1, nIndex + nStep));
  pList->SetCurSel(nIndex);
  // Selecting a row from code sends no change notice, so OnSizeChosen does not run and the size
  // has to be stored here.
  CGLConfig::Get().SetAnnotFontSize(kSizes[nIndex] * 10);
  CloseEditors();
}

void CQmAnnotateDlg::OnSizeUp() { StepSize(1); }
void CQmAnnotateDlg::OnSizeDown() { StepSize(-1); }

void CQmAnnotateDlg::OnUpdateScale() {
  // Brings the typed text into m_fScale; without it the kit would get the value of the last
  // exchange.
  UpdateData(TRUE);
  if (m_fScale > 0 && GetAnnotateKit()) {
    GetAnnotateKit()->SetScale(m_fScale);
    CloseEditors();
  }
}

void CQmAnnotateDlg::OnScaleChanged() {
  CString strText;
  GetDlgItemText(kScale, strText);
  // Runs at each change of the text, so half-typed values are stored too; an empty field gives 0.
  // The kit gets its scale from OnUpdateScale or OnScaleLeft.
  CGLConfig::Get().SetAnnotScale(std::atof(strText));
}

void CQmAnnotateDlg::OnScaleLeft() {
  CString strText;
  GetDlgItemText(kScale, strText);
  // Reads the field directly instead of calling UpdateData, so leaving it brings up no range
  // message. A value of 0 or less does not reach the kit.
  const double dScale = std::atof(strText);
  if (dScale > 0 && GetAnnotateKit()) GetAnnotateKit()->SetScale(dScale);
}

// One handler serves the three check boxes, so it stores all three states whichever was clicked.
void CQmAnnotateDlg::OnStatistics() {
  CGLConfig& config = CGLConfig::Get();
  config.SetAnnotRoiShowMinMax(IsDlgButtonChecked(kMinMax) ? 1 : 0);
  config.SetAnnotRoiShowStdDev(IsDlgButtonChecked(kStdDev) ? 1 : 0);
  config.SetAnnotRoiShowNumPixels(IsDlgButtonChecked(kNumPixels) ? 1 : 0);
}

// --- the window ---

void CQmAnnotateDlg::DoDataExchange(CDataExchange* pDX) {
  CQmToolDlg::DoDataExchange(pDX);
  DDX_Text(pDX, kInfo, m_strInfo);
  DDX_Check(pDX, kPersistent, m_bPersistent);
  for (const auto& tool : kTools) {
    // "Delete All" has no pressed state, hence no flag to exchange.
    if (tool.nFunction == 11) continue;
    BOOL* pChecked = nullptr;
    switch (tool.nFunction) {
      case 1: pChecked = &m_bDistance; break;
      case 2: pChecked = &m_bAngle; break;
      case 3: pChecked = &m_bRoi; break;
      case 4: pChecked = &m_bEllipse; break;
      case 5: pChecked = &m_bArrow; break;
      case 6: pChecked = &m_bText; break;
      case 7: pChecked = &m_bCalibrate; break;
      case 8: pChecked = &m_bDelete; break;
      case 9: pChecked = &m_bShowOnAll; break;
      case 12: pChecked = &m_bTextAuto; break;
      case 13: pChecked = &m_bPointAttenuation; break;
      default: break;
    }
    if (pChecked) DDX_Check(pDX, tool.nButton, *pChecked);
  }
  // The scale is exchanged only while its field is shown. Otherwise a hidden value outside 1 to
  // 1000 would raise the range message whenever another tool's controls are read.
  if (GetDlgItem(kScale) && GetDlgItem(kScale)->IsWindowVisible()) {
    DDX_Text(pDX, kScale, m_fScale);
    DDV_MinMaxDouble(pDX, m_fScale, 1.0, 1000.0);
  }
}

// BM_SETIMAGE hands back the picture the button had before. The button does not free it, so it is
// deleted here; a picture that fails to load leaves the button as it is.
void CQmAnnotateDlg::LoadBitmaps() {
  for (const auto& tool : kTools) {
    HBITMAP hBitmap = QorLoadSysColorBitmap(tool.nBitmap);
    if (!hBitmap) continue;
    const HGDIOBJ hOld = reinterpret_cast<HGDIOBJ>(
        SendDlgItemMessage(tool.nButton, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
    if (hOld) ::DeleteObject(hOld);
  }
}

BOOL CQmAnnotateDlg::OnInitDialog() {
  CQmToolDlg::OnInitDialog();
  // Shrinks the kit's own window to nothing without moving it.
  if (m_pKit && m_pKit->m_hWnd) m_pKit->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  CGLConfig& config = CGLConfig::Get();
  m_nTool = 1;
  for (int id : {kSizeUp, kSizeDown, kSizeList}) GetDlgItem(id)->EnableWindow(FALSE);
  // These boxes are not part of DoDataExchange and have to be set by hand from the shared and
  // configured values.
  CheckDlgButton(kApplyToAll, s_bApplyToAll ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kUp, s_bNumberUp ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kDown, s_bNumberUp ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(kMinMax, config.GetAnnotRoiShowMinMax() ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kStdDev, config.GetAnnotRoiShowStdDev() ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kNumPixels, config.GetAnnotRoiShowNumPixels() ? BST_CHECKED : BST_UNCHECKED);
  CQmDlgItem<CComboBox> wndLabels(this, kLabelList);
  if (CComboBox* pLabels = wndLabels ? &wndLabels : nullptr) {
    for (int i = 0; i < LABEL_COUNT; i++) pLabels->AddString(s_aLabels[i]);
    ShowLabel();
  }
  m_strInfo = "Distance";
  for (int id : {kScale, kUpdate, kMillimetres}) GetDlgItem(id)->ShowWindow(SW_HIDE);
  CRect rect;
  GetWindowRect(&rect);
  // The full size is noted here because OnShowWindow restores it at each showing.
  m_cxFull = rect.Width();
  m_cyFull = rect.Height();
  CQmDlgItem<CComboBox> wndColours(this, kColour);
  if (CComboBox* pColours = wndColours ? &wndColours : nullptr) {
    // A configured colour that is not in the table leaves the list without a selection, while an
    // unknown font size falls back to the first row.
    int nSelected = -1;
    for (size_t i = 0; i < std::size(kColours); i++) {
      pColours->AddString(kColours[i].pszName);
      if (kColours[i].clr == config.GetAnnotColor()) nSelected = int(i);
    }
    pColours->SetCurSel(nSelected);
  }
  CQmDlgItem<CComboBox> wndSizes(this, kSizeList);
  if (CComboBox* pSizes = wndSizes ? &wndSizes : nullptr) {
    int nSelected = 0;
    for (size_t i = 0; i < std::size(kSizes); i++) {
      CString strSize;
      strSize.Format("%d", kSizes[i]);
      pSizes->AddString(strSize);
      if (kSizes[i] == config.GetAnnotFontSize() / 10) nSelected = int(i);
    }
    pSizes->SetCurSel(nSelected);
  }
  // Has to be set before the UpdateData below, which carries the members to the controls.
  m_fScale = float(config.GetAnnotScale());
  LoadBitmaps();
  UpdateData(FALSE);
  // FALSE tells the dialog manager not to set the focus itself.
  return FALSE;
}

void CQmAnnotateDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
  CQmToolDlg::OnShowWindow(bShow, nStatus);
  CGTAnnotateKit* pKit = GetAnnotateKit();
  if (bShow) {
    SetWindowPos(nullptr, 0, 0, m_cxFull, m_cyFull, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_nTool == 6) GetDlgItem(kPersistent)->EnableWindow(FALSE);
    const int nMode = GetProcessMode();
    // Takes the persistence of the kit's current mode from the configuration, unless no mode is
    // set or the low byte is 11, which is an action without such a setting.
    if ((nMode & 0xFF) != 11 && pKit && nMode) m_bPersistent = CGLConfig::Get().GetAnnotPersistence(nMode & 0xFF) ? TRUE : FALSE;
    UpdateData(FALSE);
    return;
  }
  // When the window is hidden, the marks in the active frame lose their selection and open editors
  // are closed, so nothing is left in an editing state.
  CQmDesk* pDesk = GetDesk();
  if (!pKit || !pDesk) return;
  ForEachCell(
      pDesk->GetActiveFrame(), [](CGLToken* pCell) { return pCell->GetFrameMode() != 0; },
      [pKit](CGLToken* pCell) {
        pKit->UnselectAnnotations(pCell);
        pKit->CloseAnnotDialog(pCell);
      });
}

LRESULT CQmAnnotateDlg::OnKitRefresh(WPARAM, LPARAM) {
  CGTAnnotateKit* pKit = GetAnnotateKit();
  // The message does nothing unless the kit has flagged a layout change; clearing the flag at the
  // end keeps a second message from repeating the redraw.
  if (!pKit || !pKit->GetLayoutUpdate()) return 0;
  CQmDesk* pDesk = GetDesk();
  CGLToken* pOwn = pKit->GetToken(nullptr);
  if (pDesk)
    for (int f = 0; f < pDesk->GetFrameCount(); f++)
      ForEachCell(
          pDesk->GetFrame(f), [pOwn](CGLToken* pCell) { return pCell != pOwn; },
          [](CGLToken* pCell) { pCell->Redraw(0, CRect()); });
  pKit->SetLayoutUpdate(0);
  return 0;
}
