/*
 * Edits the display range of an image as window and level, by typing, by preset or from a tool
 * button's menu. Most changes go to a CGTLevelKit as a low and a high value, then through
 * ApplyAcrossSeries, which spreads them when the check box is set, and RebuildPresets, which
 * renews the list. Menu functions bypass the kit and write the range straight into the display
 * tables. The kit's messages bring its values back into the edit boxes, and m_bTyping keeps them
 * from overwriting text the user is still entering.
 */
#include "QmLevelDlg.h"

#include "FxConfig.h"
#include "FxImageInfo.h"
#include "GLBuffer.h"
#include "GLIcon.h"
#include "GLImage.h"
#include "GLMenu.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GLTokenArray.h"
#include "GTLevelKit.h"
#include "LevelPresetDlg.h"

#include "framework/DataExchange.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kWindowEdit = 1079, kLevelEdit = 1080, kPresetList = 1081, kApplyAll = 1095, kSaveAs = 1106,
              kDelete = 1057;
// Indexes for GetBuffer: kBufPixels gives depth, slope and intercept, kBufTable the range now
// displayed, kBufHist the range used by menu function 2.
constexpr int kBufPixels = 1, kBufTable = 4, kBufHist = 5;


CFxImageInfo* InfoOf(CGLImage* pImage) {
  return pImage ? dynamic_cast<CFxImageInfo*>(pImage->GetBuffer(7, -1)) : nullptr;
}

// Whole units, halves away from zero.
int RoundHalfAway(double d) { return int(std::lround(d)); }

// The display range of a token, and of every token of its series when the
// series applies the tool to all its images.
void SetDisplayRange(CGLToken* pToken, CGLSeries* pSeries, double dLow, double dHigh) {
  auto setOne = [&](CGLToken* pEach) {
    CGLBuffer* pTable = pEach ? pEach->GetBuffer(kBufTable, -1) : nullptr;
    if (!pTable) return;
    // Fresh copies for each token, so nothing SetRange does to its arguments can reach the next
    // one.
    double lo = dLow, hi = dHigh;
    pTable->SetRange(lo, hi);
    pEach->Refresh(nullptr, 0x100, -1, CRect());
  };
  setOne(pToken);
  if (pSeries && (pSeries->GetProcessFlag() & 1)) {
    if (CGLTokenArray* pTokens = pSeries->GetTokens())
      for (int i = 0; i < pTokens->GetSize(); i++)
        if (pTokens->GetToken(i) != pToken) setOne(pTokens->GetToken(i));
  }
}

}  // namespace

IMPLEMENT_DYNAMIC(CQmLevelDlg, CQmToolDlg)

BEGIN_MESSAGE_MAP(CQmLevelDlg, CQmToolDlg)
ON_MESSAGE(WM_TOOLKIT_CAPTURE, OnKitCapture)
ON_MESSAGE(WM_TOOLKIT_RELEASE, OnKitRelease)
ON_MESSAGE(WM_TOOLKIT_REFRESH, OnKitRefresh)
ON_CBN_SELCHANGE(kPresetList, OnPresetChosen)
ON_EN_CHANGE(kWindowEdit, OnWindowChanged)
ON_EN_CHANGE(kLevelEdit, OnLevelChanged)
ON_BN_CLICKED(kApplyAll, OnApplyAll)
ON_BN_CLICKED(kSaveAs, OnSaveAs)
ON_BN_CLICKED(kDelete, OnDelete)
END_MESSAGE_MAP()

CQmLevelDlg::CQmLevelDlg(CWnd* pOwner) : CQmToolDlg(IDD, pOwner) {
  m_aCodes.Add(0x30000);
  m_pKit = new CGTLevelKit;
}

CQmLevelDlg::~CQmLevelDlg() = default;

// --- presets ---

CString CQmLevelDlg::ModalityOf(CGLToken* pToken) {
  const CQmTakenImage image(pToken);
  CFxImageInfo* pInfo = InfoOf(image.get());
  return pInfo ? CString(pInfo->GetModality().GetTag()) : CString();
}

bool CQmLevelDlg::IsNodeNameUsable(const CString& strText) {
  if (strText.IsEmpty()) return false;
  for (int i = 0; i < strText.GetLength(); i++) {
    // Unsigned, because a plain char may be signed: 0xC4 would then be negative, fall below 0x20
    // and be refused as a control character.
    const unsigned char c = static_cast<unsigned char>(strText[i]);
    if (c == '`' || c == '=' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Row i of the combo box must stay m_aPresets[i], since GetSelectedPreset uses the row as an
// index; the box must therefore not sort. Before the dialog has its controls only the array is
// rebuilt, which is enough for the tool menu. Pointers into the old array are dead afterwards.
void CQmLevelDlg::RebuildPresets(CGLToken* pToken) {
  CGLToken* pCell = m_pKit ? m_pKit->GetToken(pToken) : pToken;
  if (!pCell) return;
  if (m_wndPresets.m_hWnd) m_wndPresets.ResetContent();
  m_aPresets.clear();
  m_aPresets.push_back({CODE_ORIGINAL, 0.0, 0.0, "Original", ""});
  m_aPresets.push_back({CODE_ESTIMATE, 0.0, 0.0, "Estimate", ""});
  m_aPresets.push_back({CODE_INVERT, 0.0, 0.0, "Invert", ""});

  const CString strModality = ModalityOf(pCell);
  // A modality that could not name a node of its own offers the built-in
  // presets only (it would read another modality's or a nested node).
  if (IsNodeNameUsable(strModality)) {
    CFxConfig* pConfig = CFxConfig::Get();
    CCfList list;
    pConfig->GetEntryList(CString("LEVEL`") + strModality, nullptr, "Range", list);
    for (int i = 0; i < list.GetSize(); i++) {
      const CString strNode = list.GetAt(i)->GetNode();
      const CSize range = pConfig->GetSize(strNode, nullptr, "Range", CSize(0, 0));
      // Two zeros are also the default passed above, so an entry without a range is dropped here.
      if (range.cx == 0 && range.cy == 0) continue;
      // The name is what follows the last separator: "LEVEL`CT`Lung" shows as "Lung". Without a
      // separator nSep is -1 and the whole text is used.
      const int nSep = strNode.ReverseFind('`');
      m_aPresets.push_back({CODE_CONFIGURED, double(range.cx), double(range.cy), strNode.Mid(nSep + 1), strNode});
    }
    list.RemoveAll(FALSE);  // the items belong to the store
  }
  if (m_wndPresets.m_hWnd)
    for (const auto& preset : m_aPresets) m_wndPresets.AddString(preset.strName);
  SelectPresetMatchingDisplay(pCell, strModality);
}

// For CT the presets are first turned into stored pixel values: with slope 1 and intercept -1024,
// -160 to 240 becomes 864 to 1264. Both ends may then differ from the display by up to 2, which
// also absorbs the cast below rounding negative numbers differently from RoundHalfAway. If several
// presets match, the last one stays selected.
void CQmLevelDlg::SelectPresetMatchingDisplay(CGLToken* pCell, const CString& strModality) {
  CGLBuffer* pTable = pCell->GetBuffer(kBufTable, -1);
  if (!pTable || !m_wndPresets.m_hWnd) return;
  const int nLow = RoundHalfAway(pTable->GetMinValue()), nHigh = RoundHalfAway(pTable->GetMaxValue());
  CGLBuffer* pPixels = pCell->GetBuffer(kBufPixels, -1);
  const bool bRescale = strModality == "CT" && pPixels && pPixels->GetSlope() != 0.0;
  for (size_t i = 0; i < m_aPresets.size(); i++) {
    double dLow = m_aPresets[i].dLow, dHigh = m_aPresets[i].dHigh;
    if (bRescale) {
      dLow = (dLow - pPixels->GetIntercept()) / pPixels->GetSlope();
      dHigh = (dHigh - pPixels->GetIntercept()) / pPixels->GetSlope();
    }
    if (std::abs(int(dLow + 0.5) - nLow) <= 2 && std::abs(int(dHigh + 0.5) - nHigh) <= 2)
      m_wndPresets.SetCurSel(int(i));
  }
}

// The pointer leads into m_aPresets and is good only until the next RebuildPresets; copy the
// preset if it is needed longer.
const LEVEL_PRESET* CQmLevelDlg::GetSelectedPreset() const {
  if (!m_wndPresets.m_hWnd) return nullptr;
  const int nIndex = m_wndPresets.GetCurSel();
  return nIndex >= 0 && size_t(nIndex) < m_aPresets.size() ? &m_aPresets[size_t(nIndex)] : nullptr;
}

BOOL CQmLevelDlg::SelectPreset(const CString& strName) {
  for (size_t i = 0; i < m_aPresets.size(); i++)
    if (m_aPresets[i].strName == strName) {
      // SetCurSel sends no CBN_SELCHANGE, so selecting here doesn't apply the preset again.
      if (m_wndPresets.m_hWnd) m_wndPresets.SetCurSel(int(i));
      return TRUE;
    }
  return FALSE;
}

BOOL CQmLevelDlg::IsTrueColor(CGLToken* pToken) {
  if (!m_pKit) return TRUE;
  CGLToken* pCell = pToken ? pToken : m_pKit->GetToken(nullptr);
  const CQmTakenImage image(pCell);
  CGLImage* pImage = image.get();
  CGLBuffer* pFirst = pImage ? pImage->GetBuffer(kBufPixels, -1) : nullptr;
  if (!pFirst) return TRUE;
  // The depth is rounded up to whole bytes: 12 bits count as 16 and are gray, 8 or fewer as 8 and
  // are gray, 24 is color.
  const int nBits = (pFirst->GetDepth() + 7) / 8 * 8;
  return nBits != 16 && nBits > 8;
}

// --- the kit and the series ---

void CQmLevelDlg::GiveKitRange(double dLow, double dHigh, int nCode) {
  if (m_pKit) m_pKit->SetValue(CGLVector(0.0, dLow, dHigh), nCode, nullptr);
}

// bKeepOnImage counts only while the check box is clear; it then has the kit apply its range to
// the cell. Typing passes false, while a finished drag or a chosen preset passes true.
void CQmLevelDlg::ApplyAcrossSeries(bool bKeepOnImage) {
  if (!m_pKit) return;
  CGLSeries* pSeries = GetSeries(nullptr);
  if (m_bApplyAll) {
    if (pSeries) pSeries->ChangeProcessFlag(0, 1);
    if (!IsTrueColor(nullptr)) m_pKit->Execute(CGTLevelKit::CMD_APPLY_SERIES, 0);
  } else {
    if (pSeries) pSeries->ChangeProcessFlag(1, 0);
  }
  if (!m_bApplyAll && bKeepOnImage) m_pKit->Execute(CGTLevelKit::CMD_APPLY_CELL, 0);
}

void CQmLevelDlg::ApplyTyped() {
  // Level 40 and window 400 give -160 to 240. Both members must be set before the call.
  GiveKitRange(m_nLevel - m_nWindow * 0.5, m_nLevel + m_nWindow * 0.5, 4);
  ApplyAcrossSeries(false);
  RebuildPresets(nullptr);
}

// --- messages ---

void CQmLevelDlg::DoDataExchange(CDataExchange* pDX) {
  CQmToolDlg::DoDataExchange(pDX);
  DDX_Control(pDX, kPresetList, m_wndPresets);
  DDX_Check(pDX, kApplyAll, m_bApplyAll);
  // Exchanged as text, since an integer exchange would put up a message box for a lone "-" or an
  // empty field.
  DDX_Text(pDX, kLevelEdit, m_strLevel);
  DDV_MaxChars(pDX, m_strLevel, 6);
  DDX_Text(pDX, kWindowEdit, m_strWindow);
  DDV_MaxChars(pDX, m_strWindow, 6);
}

BOOL CQmLevelDlg::OnInitDialog() {
  CQmToolDlg::OnInitDialog();
  m_wndPresets.SetWindowText("");
  // FALSE keeps Windows from setting the focus to a control of this window.
  return FALSE;
}

LRESULT CQmLevelDlg::OnKitCapture(WPARAM, LPARAM) {
  m_bTyping = FALSE;
  return 0;
}

LRESULT CQmLevelDlg::OnKitRelease(WPARAM, LPARAM) {
  ApplyAcrossSeries(true);
  RebuildPresets(nullptr);
  return 0;
}

LRESULT CQmLevelDlg::OnKitRefresh(WPARAM, LPARAM) {
  if (!m_pKit) return 0;
  RebuildPresets(nullptr);
  CGLVector value;
  m_pKit->GetValue(value, 0, nullptr);
  // y is the low end and z the high one. An inverted range of 240 to -160 gives level 40 and
  // window -400; the box shows 400, while m_nWindow keeps the sign and so the inversion.
  m_nLevel = RoundHalfAway((value.y + value.z) / 2.0);
  m_nWindow = RoundHalfAway(value.z - value.y);
  m_bApplyAll = AppliesToSeries(GetSeries(nullptr));
  m_strWindow.Format("%d", std::abs(m_nWindow));
  m_strLevel.Format("%d", m_nLevel);
  if (!m_bTyping && m_hWnd) UpdateData(FALSE);
  return 0;
}

void CQmLevelDlg::OnPresetChosen() {
  const LEVEL_PRESET* pPreset = GetSelectedPreset();
  if (!pPreset || !m_pKit) return;
  const LEVEL_PRESET preset = *pPreset;  // the rebuild below replaces the list
  GiveKitRange(preset.dLow, preset.dHigh, preset.nCode);
  ApplyAcrossSeries(true);
  RebuildPresets(nullptr);
}

void CQmLevelDlg::OnWindowChanged() { OnTextChanged(false); }
void CQmLevelDlg::OnLevelChanged() { OnTextChanged(true); }

void CQmLevelDlg::OnTextChanged(bool bLevel) {
  // SetDlgItemText raises EN_CHANGE before it returns, so each correction would otherwise enter
  // here again.
  if (m_bInTextChange) return;  // our own corrections below
  m_bInTextChange = true;
  // Stays set while the range is applied, so a refresh coming in meanwhile leaves the text alone.
  // It also stays set after an unfinished entry such as "-".
  m_bTyping = TRUE;
  UpdateData(TRUE);
  bool bApply = true;
  if (!bLevel) {
    // Text that yields no number, an empty field included, becomes "0"; "12a" passes and counts as
    // 12.
    if (std::atoi(m_strWindow) == 0 && m_strWindow != "0") {
      m_strWindow = "0";
      SetDlgItemText(kWindowEdit, m_strWindow);
    }
  } else if (std::atoi(m_strLevel) == 0 && m_strLevel != "0") {
    if (m_strLevel == "-" || m_strLevel.IsEmpty()) {
      bApply = false;  // more typing to come
    } else if (m_strLevel == "-0") {
      // A minus typed in front of a lone 0 leaves "-0"; it is cut to "-" with the caret behind it,
      // ready for the digits.
      m_strLevel = "-";
      SetDlgItemText(kLevelEdit, m_strLevel);
      ::SendDlgItemMessage(m_hWnd, kLevelEdit, EM_SETSEL, 1, 1);
      bApply = false;
    } else {
      m_strLevel = "0";
      SetDlgItemText(kLevelEdit, m_strLevel);
    }
  }
  if (bApply) {
    m_nWindow = std::abs(std::atoi(m_strWindow));
    m_nLevel = std::atoi(m_strLevel);
    ApplyTyped();
    m_bTyping = FALSE;
  }
  m_bInTextChange = false;
}

void CQmLevelDlg::OnApplyAll() {
  UpdateData(TRUE);
  m_nWindow = std::abs(std::atoi(m_strWindow));
  m_nLevel = std::atoi(m_strLevel);
  ApplyAcrossSeries(false);
}

void CQmLevelDlg::OnSaveAs() {
  CGLToken* pCell = m_pKit ? m_pKit->GetToken(nullptr) : nullptr;
  const CString strModality = ModalityOf(pCell);
  // The modality becomes part of a node name, so one that RebuildPresets would refuse to read is
  // refused here too.
  if (!pCell || strModality.IsEmpty() || !IsNodeNameUsable(strModality)) {
    AfxMessageBox("Could not save value(s)");
    return;
  }
  CLevelPresetDlg dlg(this);
  dlg.m_strModality = strModality;
  dlg.m_nLevel = m_nLevel;
  dlg.m_nWindow = m_nWindow;
  dlg.m_strName = "New value";
  dlg.m_strPrompt = "Please enter a name for your new " + strModality + " window-level preset...";
  if (const LEVEL_PRESET* pPreset = GetSelectedPreset()) {
    dlg.m_strName = pPreset->strName;
    dlg.m_nWindow = int(pPreset->dHigh - pPreset->dLow);
    dlg.m_nLevel = int((pPreset->dHigh + pPreset->dLow) / 2);
  }
  if (dlg.DoModal() != IDOK) return;
  RebuildPresets(nullptr);
  m_bTyping = FALSE;
  ApplyTyped();
  // Must come last, because ApplyTyped ends in a rebuild that empties the list and with it the
  // selection.
  SelectPreset(dlg.m_strName);
}

void CQmLevelDlg::OnDelete() {
  const LEVEL_PRESET* pPreset = GetSelectedPreset();
  if (!pPreset || m_aPresets.empty()) return;
  // Only a configured preset has a node: the one it was read from.
  if (pPreset->nCode == CODE_CONFIGURED && !pPreset->strNode.IsEmpty())
    CFxConfig::Get()->DeleteNode(pPreset->strNode, -1);
  // RebuildPresets puts the original range first, so that is what the display falls back to, even
  // when a built-in preset was selected and nothing was deleted. The copy survives the rebuild.
  const LEVEL_PRESET original = m_aPresets.front();
  GiveKitRange(original.dLow, original.dHigh, original.nCode);
  ApplyAcrossSeries(true);
  RebuildPresets(nullptr);
}

// Hides the window without calling the base class, so it can be shown again later.
void CQmLevelDlg::OnOK() {
  if (m_pKit) m_pKit->Execute(CGTLevelKit::CMD_APPLY_CELL, 0);
  InvokeSelectTool();
  m_bTyping = FALSE;
  ShowWindow(SW_HIDE);
}

void CQmLevelDlg::OnCancel() {
  if (m_pKit) m_pKit->Execute(CGTLevelKit::CMD_RESTORE, 0);
}

// --- the tool's commands ---

void CQmLevelDlg::CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) {
  if (!pBar || !pIcon || !pSeries) return;
  CGLMenu* pMenu = ToolMenu(pBar, pIcon);
  if (!pMenu) return;
  RebuildPresets(pSeries);
  for (const auto& preset : m_aPresets) pMenu->AddItem(preset.strName, preset.nCode, static_cast<HBITMAP>(nullptr));
}

// Sets the range directly in the tables, not through the kit. FALSE means that something needed
// was absent and the display is unchanged.
BOOL CQmLevelDlg::ApplyMenuPreset(CGLToken* pCell, int nFunction, CGLIcon* pIcon) {
  CGLBuffer* pTable = pCell->GetBuffer(kBufTable, -1);
  const CQmTakenImage image(pCell);
  CGLImage* pImage = image.get();
  CGLBuffer* pFirst = pImage ? pImage->GetBuffer(kBufPixels, -1) : pCell->GetBuffer(kBufPixels, -1);
  if (!pTable) return FALSE;
  double dLow = 0.0, dHigh = 0.0;
  switch (nFunction) {
    case 1:
      if (!pFirst) return FALSE;
      dLow = pFirst->GetMinValue();
      dHigh = pFirst->GetMaxValue();
      break;
    case 2: {
      CGLBuffer* pHist = pImage ? pImage->GetBuffer(kBufHist, -1) : nullptr;
      if (!pHist) return FALSE;
      dLow = pHist->GetMinValue();
      dHigh = pHist->GetMaxValue();
      break;
    }
    case 3:
      // Swapping the ends inverts the image, and a second call swaps them back: 864 to 1264
      // becomes 1264 to 864.
      dLow = pTable->GetMaxValue();
      dHigh = pTable->GetMinValue();
      break;
    default: {
      CGLMenu* pMenu = pIcon ? pIcon->GetMenu() : nullptr;
      // The menu row is used as an index into m_aPresets, built-in presets included, so the array
      // must have the order CreateToolMenu filled the menu from.
      const int nIndex = pMenu ? pMenu->GetCurSel() : -1;
      if (nIndex < 0 || size_t(nIndex) >= m_aPresets.size()) return FALSE;
      dLow = m_aPresets[size_t(nIndex)].dLow;
      dHigh = m_aPresets[size_t(nIndex)].dHigh;
      // Presets are in rescaled units, the table in stored ones: with slope 2 and intercept -1000,
      // -160 to 240 becomes 420 to 620. A zero slope can't be divided by and leaves the values as
      // they are.
      if (pFirst && pFirst->GetSlope() != 0.0) {
        dLow = (dLow - pFirst->GetIntercept()) / pFirst->GetSlope();
        dHigh = (dHigh - pFirst->GetIntercept()) / pFirst->GetSlope();
      }
      break;
    }
  }
  SetDisplayRange(pCell, GetSeries(pCell), dLow, dHigh);
  return TRUE;
}

// The low byte of nCode picks the function: 0x30002 is function 2. Functions 1 to 4 change the
// display and return FALSE, so the desk doesn't bring up the window; other codes attach the tool
// and return TRUE. True color images are attached whatever the function, since no range is set for
// them.
BOOL CQmLevelDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) {
  if (!pToken) return FALSE;
  CGLToken* pCell = pToken->GetToken(-1);
  if (!pCell) pCell = pToken;
  if (IsTrueColor(pCell)) {
    Attach(nCode, pCell);
    RebuildPresets(pCell);
    return TRUE;
  }
  // Needed before ApplyMenuPreset, which looks the menu row up in the list of this cell.
  RebuildPresets(pCell);
  const int nFunction = nCode & 0xFF;
  if (nFunction >= 1 && nFunction <= 4) {
    ApplyMenuPreset(pCell, nFunction, pIcon);
    return FALSE;
  }
  Attach(nCode, pCell);
  RebuildPresets(pCell);
  return TRUE;
}
