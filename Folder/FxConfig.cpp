/*
 * Keeps settings as text in m_List, addressed by a node path and an entry name, and converts them
 * to numbers, sizes and rectangles. The typed getters format their default as text, send it
 * through GetString or GetStringEx and parse what comes back, so defaults and stored values take
 * the same route. Init reads the setup mode, which decides whether a failed lookup also writes its
 * default, and Load relies on it. Load copies settings into members, so a later change made only
 * in the list does not show in the getters that return those members.
 */
#include "FxConfig.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace {

constexpr char kToolBarNode[] = "System`ToolBar";
constexpr char kGlassNode[] = "System`Series`Glass";

bool HasText(const char* psz) { return psz && *psz; }

// An empty or null subnode adds no separator, so optional parts can be chained without leaving a
// trailing one in the path.
CString JoinNode(const char* pszNode, const char* pszSubnode) {
  CString strNode(pszNode);
  if (HasText(pszSubnode)) {
    strNode += '`';
    strNode += pszSubnode;
  }
  return strNode;
}

// A decimal integer at the start of the text (after blanks); false when
// there is none. Values past the range of int are clamped.
bool ParseInt(const char* psz, int& nValue) {
  char* pszEnd = nullptr;
  errno = 0;
  const long nLong = std::strtol(psz, &pszEnd, 10);
  if (pszEnd == psz) return false;
  // The clamp matters where long is wider than int; a plain cast of 3000000000 would turn negative
  // there, while this gives INT_MAX.
  nValue = nLong > INT_MAX ? INT_MAX : (nLong < INT_MIN ? INT_MIN : static_cast<int>(nLong));
  return true;
}

// Text that does not start with a number gives 0, not the caller's default; the default only
// applies when the entry is missing.
int ToIndex(const CString& strValue) {
  int nValue = 0;
  return ParseInt(strValue, nValue) ? nValue : 0;
}

// Like ToIndex, this gives 0 for text without a number at its start.
double ToNumber(const CString& strValue) { return std::strtod(strValue, nullptr); }

// Comma-separated integers read field by field: a field that does not parse
// keeps the value it had.
void ParseFields(const CString& strValue, int* pFields, int nCount) {
  const char* psz = strValue;
  // The position moves on from comma to comma whether or not a field parsed. With the fields
  // preset to 1,2,3,4 the text "10,,30" gives 10,2,30,4: the empty second field and the absent
  // fourth keep their values.
  for (int i = 0; i < nCount && psz; i++) {
    ParseInt(psz, pFields[i]);
    const char* pszComma = std::strchr(psz, ',');
    psz = pszComma ? pszComma + 1 : nullptr;
  }
}

CString FormatIndex(int nValue) {
  CString str;
  str.Format("%d", nValue);
  return str;
}

// Six decimals are kept, and defaults pass through here too: a default of 0.0000001 becomes
// "0.000000" and is read back as 0.
CString FormatNumber(double dValue) {
  CString str;
  str.Format("%f", dValue);
  return str;
}

CString FormatSize(CSize size) {
  CString str;
  str.Format("%d,%d", size.cx, size.cy);
  return str;
}

CString FormatRect(const CRect& rect) {
  CString str;
  str.Format("%d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom);
  return str;
}

// The size passed in fills the fields that the text leaves out, so "300" with a default of 100,200
// gives 300,200.
CSize ToSize(const CString& strValue, CSize size) {
  int arrFields[2] = {size.cx, size.cy};
  ParseFields(strValue, arrFields, 2);
  return CSize(arrFields[0], arrFields[1]);
}

CRect ToRect(const CString& strValue, const CRect& rect) {
  int arrFields[4] = {rect.left, rect.top, rect.right, rect.bottom};
  ParseFields(strValue, arrFields, 4);
  return CRect(arrFields[0], arrFields[1], arrFields[2], arrFields[3]);
}

// Only the text asked for is converted to upper case; the array must already hold upper case
// entries, as LoadModalityList stores them. A null text is in no list.
bool Contains(const CStringArray& arrTexts, const char* pszText) {
  if (!pszText) return false;
  CString strUpper(pszText);
  strUpper.MakeUpper();
  for (const CString& str : arrTexts)
    if (str == strUpper) return true;
  return false;
}

// True when the item's node is the child's path or lies below it; names
// compare without regard to case, as the store compares them.
bool BelongsTo(const CString& strNode, const CString& strChild) {
  const int nLength = strChild.GetLength();
  if (strNode.GetLength() < nLength || strNode.Left(nLength).CompareNoCase(strChild) != 0) return false;
  // The character after the matched part must be the separator, otherwise a toolbar numbered 1
  // would also claim the items of one numbered 10.
  return strNode.GetLength() == nLength || strNode[nLength] == '`';
}

}  // namespace

CFxConfig::CFxConfig() = default;

// The list is closed here and not in Close, which leaves it untouched.
CFxConfig::~CFxConfig() { m_List.Close(); }

// The result is never null and stays owned by its provider. When the engine's configuration is of
// another class, each call returns the same static object.
CFxConfig* CFxConfig::Get() {
  // Folder's own configuration, never registered with the engine.
  static CFxConfig s_Config;
  auto* pConfig = dynamic_cast<CFxConfig*>(&CGLConfig::Get());
  return pConfig ? pConfig : &s_Config;
}

void CFxConfig::Init() {
  CGLConfig::Init();
  // The mode is cleared before its own lookup: with a value left from before, a missing entry
  // would make GetValue write the default 1 into the list while the mode is still being
  // determined.
  m_nSetupMode = 0;
  m_nSetupMode = GetIndex("Display`Setup", nullptr, "Mode", 1, nullptr);
}

void CFxConfig::Load(const char* pszName) {
  CGLConfig::Load(pszName);
  // The monitor text becomes the last part of the overlay node, so these four settings are kept
  // per monitor. The lookup has no fallback to the plain overlay node.
  const CString strMonitor = GetMonitorInfoA();
  m_nOverlayMode = GetIndex("System`Overlay", strMonitor, "Mode", 1, nullptr);
  m_nOverlayRulerMode = GetIndex("System`Overlay", strMonitor, "Scale", 1, nullptr);
  m_nOverlayRulerOffset = GetIndex("System`Overlay", strMonitor, "ScaleOffset", 50, nullptr);
  m_nOverlayOrientationMode = GetIndex("System`Overlay", strMonitor, "Orientation", 1, nullptr);
  m_nSeriesAutoNumberMode = GetIndex("System`Series", nullptr, "AutoNumber", 0, nullptr);
  m_nLiteralMonochromeMode = GetIndex("System`Series", nullptr, "LiteralMonochrome", 0, nullptr);
  m_nGlassFactor = GetIndex("System`Series", "Glass", "Factor", 20, nullptr);
  m_nGlassMaxFactor = GetIndex("System`Series", "Glass", "MaxFactor", 50, nullptr);
  m_nGlassMinFactor = GetIndex("System`Series", "Glass", "MinFactor", 10, nullptr);
  m_dGlassZoomFactor = GetNumber("System`Series", "Glass", "ZoomFactor", 0.0, nullptr);
  m_nMemoryFactor = GetIndex("System", nullptr, "MemoryFactor", 140, nullptr);
  m_nOverheadFactor = GetIndex("System", nullptr, "OverheadFactor", 200, nullptr);
  m_nMaxPatient = GetIndex("System", nullptr, "MaxStudy", 20, nullptr);
  LoadModalityList("AutoSplit", m_arrAutoSplitModalities);
  LoadModalityList("AutoScout", m_arrAutoScoutModalities);
  LoadModalityList("SuppressScout", m_arrSuppressScoutModalities);
  m_nPositionSort = GetIndex("System`Series", nullptr, "PositionSort", 1, nullptr);
  m_nAnnotationPersistAcrossSession = GetIndex("System`Annotation", nullptr, "Persist", 1, nullptr);
  // Here the member's present value serves as the default, as in several reads below, so loading
  // again without the entry keeps the current setting instead of resetting it to a constant.
  m_nEnableAutoOpenNextStudy =
      GetIndex("System", nullptr, "EnableAutoOpenNextStudy", m_nEnableAutoOpenNextStudy, nullptr);
  m_nDefaultStudyList = GetIndex("System", nullptr, "DefaultStudyList", m_nDefaultStudyList, nullptr);
  m_nSendEnabled = GetIndex("System", nullptr, "SendEnabled", 1, nullptr);
  m_nShowCrossRefLine = GetIndex("System", nullptr, "EnableCrossReferenceLines", m_nShowCrossRefLine, nullptr);
  m_nEnableDicomOverlays = GetIndex("System", nullptr, "EnableDicomOverlays", m_nEnableDicomOverlays, nullptr);
  m_nAlwaysCreateNew3DSeriesOnSave =
      GetIndex("System", nullptr, "AlwaysCreateNew3DSeriesOnSave", m_nAlwaysCreateNew3DSeriesOnSave, nullptr);
  // Scope 1 reads the shared node and then the one for this computer, whose value wins if both
  // exist.
  m_bIs3dToolEnabled = GetIndexEx("System", "Is3dToolEnabled", 0, 1);
  m_bIsNMToolEnabled = GetIndexEx("System", "IsNMToolEnabled", 0, 1);
}

// Fills the array with the names of the child nodes whose Mode is a nonzero number. The array is
// emptied first, so loading again does not leave duplicates or modalities that have since been
// switched off.
void CFxConfig::LoadModalityList(const char* pszSubnode, CStringArray& arrModalities) {
  arrModalities.RemoveAll();
  CStringArray arrChildren;
  GetNodeList("System`Series", pszSubnode, arrChildren);
  for (const CString& strChild : arrChildren) {
    // The child is passed as a complete path, without a subnode. A missing Mode reads as empty
    // text, hence 0, and the modality is left out.
    if (ToIndex(GetString(strChild, nullptr, "Mode", "", nullptr)) == 0) continue;
    const int nQuote = strChild.ReverseFind('`');
    if (nQuote < 0) continue;
    // The last part of the path is the modality. It is stored in upper case because Contains
    // compares exactly: a node ending in "ct" is kept as "CT".
    CString strModality = strChild.Mid(nQuote + 1);
    arrModalities.Add(strModality.MakeUpper());
  }
}

// Does nothing, so the list keeps its contents until the object is destroyed.
void CFxConfig::Close() {}

void CFxConfig::SetGlassFactor(int nFactor) {
  // A change of at most one step is dropped, neither applied nor stored: from 20, a request for 21
  // is ignored and 22 is taken. The difference is formed in long long because two distant int
  // values could overflow.
  const long long nChange = static_cast<long long>(nFactor) - GetGlassFactor();
  if (nChange >= -1 && nChange <= 1) return;
  CGLConfig::SetGlassFactor(nFactor);
  SetValue(kGlassNode, "Factor", FormatIndex(nFactor), TRUE);
}

void CFxConfig::SetGlassZoomFactor(double dFactor) {
  CGLConfig::SetGlassZoomFactor(dFactor);
  SetValue(kGlassNode, "ZoomFactor", FormatNumber(dFactor), TRUE);
}

// The qualifier is handed to GetValue as its subnode, so the path searched is node, subnode,
// qualifier, with empty parts skipped.
CString CFxConfig::GetString(const char* pszNode, const char* pszSubnode, const char* pszEntry, const char* pszDefault,
                             const char* pszQualifier) {
  return GetValue(JoinNode(pszNode, pszSubnode), pszEntry, pszDefault, pszQualifier);
}

// The default travels as text, so in setup mode a missing entry is written to the list in the same
// form in which it is later read.
int CFxConfig::GetIndex(const char* pszNode, const char* pszSubnode, const char* pszEntry, int nDefault,
                        const char* pszQualifier) {
  return ToIndex(GetString(pszNode, pszSubnode, pszEntry, FormatIndex(nDefault), pszQualifier));
}

double CFxConfig::GetNumber(const char* pszNode, const char* pszSubnode, const char* pszEntry, double dDefault,
                            const char* pszQualifier) {
  return ToNumber(GetString(pszNode, pszSubnode, pszEntry, FormatNumber(dDefault), pszQualifier));
}

// The default is used twice: as text when the entry is missing, and field by field when the stored
// text is incomplete.
CSize CFxConfig::GetSize(const char* pszNode, const char* pszSubnode, const char* pszEntry, CSize sizeDefault,
                         const char* pszQualifier) {
  return ToSize(GetString(pszNode, pszSubnode, pszEntry, FormatSize(sizeDefault), pszQualifier), sizeDefault);
}

CRect CFxConfig::GetRect(const char* pszNode, const char* pszSubnode, const char* pszEntry, CRect rectDefault,
                         const char* pszQualifier) {
  return ToRect(GetString(pszNode, pszSubnode, pszEntry, FormatRect(rectDefault), pszQualifier), rectDefault);
}

int CFxConfig::GetSendEnabled() { return m_nSendEnabled; }

void CFxConfig::SetShowCrossRefLine(int nMode) {
  CGLConfig::SetShowCrossRefLine(nMode);
  // The value written is the one the getter reports after the base class has taken the new mode,
  // so the list holds the mode in force.
  SetIndex("System", "EnableCrossReferenceLines", GetShowCrossRefLine());
}

int CFxConfig::GetOverlayMode() { return m_nOverlayMode; }
void CFxConfig::SetOverlayMode(int nMode) { m_nOverlayMode = nMode; }
int CFxConfig::GetOverlayRulerMode() { return m_nOverlayRulerMode; }
int CFxConfig::GetOverlayRulerOffset() { return m_nOverlayRulerOffset; }
int CFxConfig::GetOverlayOrientationMode() { return m_nOverlayOrientationMode; }
int CFxConfig::GetSeriesAutoNumberMode() { return m_nSeriesAutoNumberMode; }
int CFxConfig::GetLiteralMonochromeMode() { return m_nLiteralMonochromeMode; }
int CFxConfig::GetSeriesAutoSplitMode(const char* pszModality) {
  return Contains(m_arrAutoSplitModalities, pszModality) ? 1 : 0;
}
// Listed modalities give 0 and all others 1, the reverse of the auto split and scout lists. A null
// modality therefore gives 1.
int CFxConfig::GetSeriesAutoScoutMode(const char* pszModality) {
  return Contains(m_arrAutoScoutModalities, pszModality) ? 0 : 1;
}
int CFxConfig::GetSeriesScoutMode(const char* pszModality) {
  return Contains(m_arrSuppressScoutModalities, pszModality) ? 1 : 0;
}
int CFxConfig::GetPositionSort() { return m_nPositionSort; }
int CFxConfig::GetAnnotationPersistAcrossSession() { return m_nAnnotationPersistAcrossSession; }
int CFxConfig::GetMemoryFactor() { return m_nMemoryFactor; }
int CFxConfig::GetOverheadFactor() { return m_nOverheadFactor; }
int CFxConfig::GetMaxPatient() { return m_nMaxPatient; }
// Whatever nonzero number is stored, callers see 1.
int CFxConfig::GetEnableDicomOverlays() { return m_nEnableDicomOverlays ? 1 : 0; }
int CFxConfig::GetAlwaysCreateNew3DSeriesOnSave() { return m_nAlwaysCreateNew3DSeriesOnSave ? 1 : 0; }

// Looks only under the joined path; a value that exists just under the plain node is not found.
// Trailing blanks are cut from the node before the join, so they cannot end up in the middle of
// the path.
CString CFxConfig::GetValue(const char* pszNode, const char* pszEntry, const char* pszDefault, const char* pszSubnode) {
  CString strNode(pszNode);
  strNode.TrimRight();
  const CString strJoined = JoinNode(strNode, pszSubnode);
  CString strValue;
  if (m_List.GetValue(strJoined, pszEntry, strValue)) return strValue;
  // Without an entry name there is nothing to write the default to.
  if (m_nSetupMode && HasText(pszEntry)) {
    // In setup mode a missing entry is entered under the plain node and, with a subnode, under the
    // joined one as well. FALSE as the last argument separates these defaults from settings stored
    // through SetIndex, which passes TRUE.
    m_List.SetValue(strNode, pszEntry, pszDefault, FALSE);
    if (HasText(pszSubnode)) m_List.SetValue(strJoined, pszEntry, pszDefault, FALSE);
  }
  return CString(pszDefault);
}

CCfItem* CFxConfig::GetItem(const char* pszNode, const char* pszSubnode, const char* pszEntry) {
  return m_List.GetItem(JoinNode(pszNode, pszSubnode), pszEntry);
}

int CFxConfig::GetEntryList(const char* pszNode, const char* pszSubnode, const char* pszEntry, CCfList& list) {
  return m_List.GetEntryList(JoinNode(pszNode, pszSubnode), pszEntry, list);
}

int CFxConfig::GetNodeList(const char* pszNode, const char* pszSubnode, CStringArray& arrNodes) {
  if (pszNode && CString(pszNode) == kToolBarNode) {
    // Asking for the toolbars renumbers them first, so this read can change items in the list. The
    // children are fetched afterwards because the renaming may have altered their paths.
    RenameToolBarConfigEntries(pszNode);
    return m_List.GetNodeList(pszNode, arrNodes);
  }
  return m_List.GetNodeList(JoinNode(pszNode, pszSubnode), arrNodes);
}

// Without an explicit flag the change flag follows the setup mode; callers that need it set in
// either mode use the overload with four arguments.
void CFxConfig::SetValue(const char* pszNode, const char* pszEntry, const char* pszValue) {
  m_List.SetValue(pszNode, pszEntry, pszValue, m_nSetupMode ? TRUE : FALSE);
}

void CFxConfig::SetValue(const char* pszNode, const char* pszEntry, const char* pszValue, BOOL bChanged) {
  m_List.SetValue(pszNode, pszEntry, pszValue, bChanged);
}

int CFxConfig::DeleteNode(const char* pszNode, int nLevel) { return m_List.DeleteNode(pszNode, nLevel); }

int CFxConfig::DeleteLeaf(const char* pszNode, const char* pszEntry, int nLevel) {
  return m_List.DeleteLeaf(pszNode, pszEntry, nLevel);
}

int CFxConfig::SetEnableAutoOpenNextStudy(int nValue) {
  SetIndex("System", "EnableAutoOpenNextStudy", nValue);
  // The member is updated along with the list, so GetAutoOpenMode sees the new value without
  // another Load.
  m_nEnableAutoOpenNextStudy = nValue;
  return nValue;
}

// A nonzero auto open setting takes precedence and gives 9, whatever the default study list is.
int CFxConfig::GetAutoOpenMode() const { return m_nEnableAutoOpenNextStudy ? 9 : m_nDefaultStudyList; }

// Scope 0 is the node itself, 1 adds the computer name, 2 the monitor type, and 3 the computer
// name followed by the monitor type. Any other scope gives an empty path.
CString CFxConfig::GetScopedNode(const char* pszNode, int nScope) {
  switch (nScope) {
    case 0: return CString(pszNode);
    case 1: return JoinNode(pszNode, GetComputerNameA());
    case 2: return JoinNode(pszNode, GetMonitorType());
    case 3: return JoinNode(JoinNode(pszNode, GetComputerNameA()), GetMonitorType());
    default: return CString();
  }
}

int CFxConfig::GetValueEx(const char* pszNode, const char* pszEntry, CString& strValue) {
  return m_List.GetValue(pszNode, pszEntry, strValue);
}

// Reads the plain node first and then the scoped one, whose value replaces the first. With "a" in
// the plain node and "b" under the computer name, scope 1 gives "b" and scope 0 gives "a". A scope
// outside 0 to 3 looks nothing up and yields the default.
CString CFxConfig::GetStringEx(const char* pszNode, const char* pszEntry, const char* pszDefault, int nScope) {
  CString strValue;
  CString strLastNode(pszNode);
  // Success is tracked apart from the text, so an entry stored as empty text counts as found and
  // is not replaced by the default.
  bool bFound = false;
  if (nScope >= 0 && nScope <= 3) {
    bFound = GetValueEx(pszNode, pszEntry, strValue) != 0;
    if (nScope > 0) {
      strLastNode = GetScopedNode(pszNode, nScope);
      CString strScoped;
      if (GetValueEx(strLastNode, pszEntry, strScoped)) {
        strValue = strScoped;
        bFound = true;
      }
    }
  }
  if (bFound) return strValue;
  // The default goes to the most specific node tried, and only when neither node has the entry, so
  // an existing shared value is not hidden by a default.
  if (m_nSetupMode && HasText(pszEntry)) m_List.SetValue(strLastNode, pszEntry, pszDefault, FALSE);
  return CString(pszDefault);
}

int CFxConfig::GetIndexEx(const char* pszNode, const char* pszEntry, int nDefault, int nScope) {
  return ToIndex(GetStringEx(pszNode, pszEntry, FormatIndex(nDefault), nScope));
}

double CFxConfig::GetNumberEx(const char* pszNode, const char* pszEntry, double dDefault, int nScope) {
  return ToNumber(GetStringEx(pszNode, pszEntry, FormatNumber(dDefault), nScope));
}

CSize CFxConfig::GetSizeEx(const char* pszNode, const char* pszEntry, CSize sizeDefault, int nScope) {
  return ToSize(GetStringEx(pszNode, pszEntry, FormatSize(sizeDefault), nScope), sizeDefault);
}

CRect CFxConfig::GetRectEx(const char* pszNode, const char* pszEntry, CRect rectDefault, int nScope) {
  return ToRect(GetStringEx(pszNode, pszEntry, FormatRect(rectDefault), nScope), rectDefault);
}

void CFxConfig::SetStringEx(const char* pszNode, const char* pszEntry, const char* pszValue, int nScope) {
  // A scope outside 1 to 3 writes to the plain node.
  const CString strNode = nScope >= 1 && nScope <= 3 ? GetScopedNode(pszNode, nScope) : CString(pszNode);
  SetValue(strNode, pszEntry, pszValue);
}

void CFxConfig::SetIndex(const char* pszNode, const char* pszEntry, int nValue) {
  SetValue(pszNode, pszEntry, FormatIndex(nValue), TRUE);
}

// Renumbers the toolbar nodes from 0 without gaps, keeping their order in the child list. Returns
// 1 on success, also when a single toolbar leaves nothing to do, and 0 when there are no toolbars,
// more than nine, or no items for the first.
int CFxConfig::RenameToolBarConfigEntries(const char* pszNode) {
  m_List.SetOrder(1);
  m_List.Sort();
  // Every return after this point must go through restore, otherwise the list would stay in order
  // 1 for later callers.
  auto restore = [this](int nResult) {
    m_List.SetOrder(0);
    m_List.Sort();
    return nResult;
  };
  CStringArray arrChildren;
  const int nChildren = m_List.GetNodeList(pszNode, arrChildren);
  // The new index is written as one character counted up from '0', so the number of toolbars has
  // to stay within single digits.
  if (nChildren == 0 || nChildren > 9) return restore(0);
  if (nChildren == 1) return restore(1);

  // Each toolbar keeps its own items, however many each one has: the items
  // are gathered child by child before any is renamed.
  std::vector<std::vector<CCfItem*>> arrItems(static_cast<size_t>(nChildren));
  for (int i = 0; i < m_List.GetSize(); i++) {
    CCfItem* pItem = m_List.GetAt(i);
    for (int k = 0; k < nChildren; k++) {
      if (BelongsTo(pItem->GetNode(), arrChildren[k])) {
        // The pointers are borrowed from m_List, so no item may be removed from it until the
        // renaming below is done.
        arrItems[static_cast<size_t>(k)].push_back(pItem);
        break;
      }
    }
  }
  if (arrItems[0].empty()) return restore(0);

  // The k-th toolbar becomes toolbar k, the first one included: one whose
  // index is not 0 would otherwise take the next one's items.
  for (int k = 0; k < nChildren; k++) {
    const CString& strChild = arrChildren[k];
    // The path up to and including the last separator is kept and only the index after it is
    // replaced. Toolbars 2 and 5 become 0 and 1.
    CString strRenamed = strChild.Left(strChild.ReverseFind('`') + 1);
    strRenamed += static_cast<char>('0' + k);
    for (CCfItem* pItem : arrItems[static_cast<size_t>(k)]) {
      // What follows the toolbar's path is carried over, so an item deeper in toolbar 5 keeps its
      // place below the new index.
      const CString strNode = strRenamed + pItem->GetNode().Mid(strChild.GetLength());
      // Items already under the right index are passed over, so Change is called only for those
      // that really moved.
      if (strNode == pItem->GetNode()) continue;
      pItem->SetNode(strNode);
      pItem->Change(TRUE);
    }
  }
  return restore(1);
}
