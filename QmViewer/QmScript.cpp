// The display script's store operations: the protocols offered for a study,
// the preview body, base protocols and path depth.
#include "QmScript.h"

#include "CfItem.h"
#include "CfList.h"
#include "FxConfig.h"
#include "FxFrame.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "QmDesk.h"
#include "QmScriptStore.h"

namespace qmscript {

CFxConfig* Config() { return CFxConfig::Get(); }

bool ContainsNoCase(const CString& strText, const CString& strPart) {
  CString strUpperText = strText;
  CString strUpperPart = strPart;
  strUpperText.MakeUpper();
  strUpperPart.MakeUpper();
  return strUpperText.Find(strUpperPart) >= 0;
}

// Config paths separate their nodes with a backquote: "A" and "B" join to "A`B".
CString Join(const CString& strNode, const char* pszChild) {
  CString strPath = strNode;
  strPath += '`';
  strPath += pszChild;
  return strPath;
}

// The item found may lie in another node than the one asked for, so callers that need a node's own
// value must compare GetNode() as CollectDefaults does.
CCfItem* NodeItem(const CString& strNode) { return Config()->GetItem(strNode, nullptr, "Node"); }

CString NodeValue(const CString& strNode) { return Config()->GetValue(strNode, "Node", ""); }

void Write(const CString& strNode, const char* pszEntry, const CString& strValue) {
  Config()->SetValue(strNode, pszEntry, strValue, TRUE);
}

void WriteInt(const CString& strNode, const char* pszEntry, int nValue) {
  CString strValue;
  strValue.Format("%d", nValue);
  Write(strNode, pszEntry, strValue);
}

CString ModalityNode(const CString& strModality, const CString& strCode) {
  CString strPath;
  return BuildConfigPath(strPath, kStudyRoot, strModality, strCode, "`");
}

// The desk's assignment for the study goes before the frame's own, which serves when there is no
// desk or the desk has none.
CFxSeriesAssignment* StudyAssignment(CQmDesk* pDesk, CFxFrame* pFrame) {
  if (!pFrame) return nullptr;
  CFxSeriesAssignment* pAssignment = pDesk ? pDesk->GetSeriesAssignment(pFrame->GetStudy()) : nullptr;
  return pAssignment ? pAssignment : pFrame->GetSeriesAssignment();
}

}  // namespace qmscript

using namespace qmscript;

namespace {

// The defaults of the study in order: those of its procedure codes, then
// the modality's. Each counts only when the item found lies in its own node.
void CollectDefaults(const CString& strModalityNode, const CStringArray& arrCodes, CStringArray& arrDefaults) {
  for (int i = 0; i < arrCodes.GetSize(); ++i) {
    CString strCode = arrCodes[i];
    strCode.Trim();
    if (strCode.IsEmpty()) continue;
    const CString strCodeNode = Join(strModalityNode, strCode);
    CCfItem* pDefault = NodeItem(Join(strCodeNode, "Default"));
    if (pDefault && ContainsNoCase(pDefault->GetNode(), strCodeNode)) arrDefaults.Add(pDefault->GetValue());
  }
  // Added last, so that a procedure code's default outranks the modality's when ChooseCandidate
  // looks for the first match.
  CCfItem* pDefault = NodeItem(Join(strModalityNode, "Default"));
  if (pDefault && ContainsNoCase(pDefault->GetNode(), strModalityNode)) arrDefaults.Add(pDefault->GetValue());
}

// The candidate that the first matching default names; 0 when no default
// names one, -1 without defaults.
int ChooseCandidate(const CCfList& candidates, const CStringArray& arrDefaults) {
  if (arrDefaults.GetSize() == 0) return -1;
  // The outer loop runs over the defaults, so their order outranks that of the candidates:
  // defaults X, Y with candidates Y, X give index 1.
  for (int d = 0; d < arrDefaults.GetSize(); ++d)
    for (int j = 0; j < candidates.GetSize(); ++j)
      if (candidates.GetAt(j)->GetValue() == arrDefaults[d]) return j;
  return 0;
}

bool ListsNode(const CCfList& list, const CString& strNode) {
  for (int i = 0; i < list.GetSize(); ++i)
    if (list.GetAt(i)->GetNode() == strNode) return true;
  return false;
}

}  // namespace

// Fills the list with protocol headers, the chosen one first and the others in candidate order:
// candidates A, B, C with default B give B, A, C. A null study sets error 1. Without a list, study
// info or modality the result is 0, and a given list has been emptied by then.
BOOL CQmScript::GetStudyProtocols(int& nError, CQmDesk*, CFxStudy* pStudy, CCfList* pList) {
  if (!pStudy) return SetError(nError, 1);
  if (pList) pList->RemoveAll(FALSE);
  CFxStudyInfo* pInfo = pStudy->GetInfo();
  if (!pList || !pInfo || pInfo->GetModality().IsEmpty()) return 0;

  const CString strModalityNode = ModalityNode(pInfo->GetModality(), "");
  CCfList modalityEntries;
  GetEntryItems(Join(strModalityNode, "Entry"), &modalityEntries, TRUE);

  CCfList candidates;
  const CStringArray& arrCodes = pInfo->GetProcedureCodes();
  for (int i = 0; i < arrCodes.GetSize(); ++i) {
    CString strCode = arrCodes[i];
    strCode.Trim();
    // No fallback here: a code without entries of its own adds nothing, instead of bringing in
    // inherited entries that the modality's list may already supply.
    if (!strCode.IsEmpty()) GetEntryItems(Join(Join(strModalityNode, strCode), "Entry"), &candidates, FALSE);
  }
  CStringArray arrDefaults;
  CollectDefaults(strModalityNode, arrCodes, arrDefaults);
  // The modality's entries follow those of the procedure codes, so the more specific protocols are
  // offered first and win when no default matches.
  for (int i = 0; i < modalityEntries.GetSize(); ++i) candidates.Add(modalityEntries.GetAt(i));

  const int nChosen = ChooseCandidate(candidates, arrDefaults);
  if (nChosen >= 0) {
    if (CCfItem* pHeader = NodeItem(candidates.GetAt(nChosen)->GetValue())) pList->Add(pHeader);
  }
  for (int j = 0; j < candidates.GetSize(); ++j) {
    if (j == nChosen) continue;
    CCfItem* pHeader = NodeItem(candidates.GetAt(j)->GetValue());
    // A protocol can be entered under several codes and the modality; comparing header nodes lists
    // it once. Entries whose header is not found are left out.
    if (pHeader && !ListsNode(*pList, pHeader->GetNode())) pList->Add(pHeader);
  }
  modalityEntries.RemoveAll(FALSE);
  candidates.RemoveAll(FALSE);
  return 1;
}

// Collects a node's entries, or the global ones when the lookup gives none. Whether they are
// inherited is judged by the first item alone: if its node does not contain the node asked for,
// the whole set is added only with bAllowFallback. The result is 1 even when nothing was added.
int CQmScript::GetEntryItems(CString strNode, CCfList* pList, BOOL bAllowFallback) {
  CCfList items;
  if (Config()->GetEntryList(strNode, nullptr, "Node", items) == 0)
    Config()->GetEntryList(kGlobalEntries, nullptr, "Node", items);
  const bool bInherited = items.GetSize() > 0 && !ContainsNoCase(items.GetAt(0)->GetNode(), strNode);
  if (pList && items.GetSize() > 0 && (bAllowFallback || !bInherited))
    for (int i = 0; i < items.GetSize(); ++i) pList->Add(items.GetAt(i));
  // pList now holds the same item pointers, so the local list is emptied without deleting the
  // items.
  items.RemoveAll(FALSE);
  return 1;
}

// Looks first for a node under the survey root made of modality and procedure, leaving out blank
// parts. Failing that, it derives a path from the modality's first protocol. With no study info
// the result is still 1 and *pNode is left untouched, so callers should set it beforehand.
BOOL CQmScript::GetSurveyNode(int& nError, CFxStudy* pStudy, CString* pNode) {
  if (!pStudy) return SetError(nError, 1);
  CFxStudyInfo* pInfo = pStudy->GetInfo();
  if (!pInfo || !pNode) return 1;

  CString strNode = kSurveyRoot;
  for (CString strPart : {pInfo->GetModality(), pInfo->GetProcedure()}) {
    strPart.TrimRight();
    if (!strPart.IsEmpty()) strNode = Join(strNode, strPart);
  }
  if (CCfItem* pItem = NodeItem(strNode)) {
    *pNode = pItem->GetValue();
    return 1;
  }

  // The modality's node is the answer of last resort; it stands unless an entry with an existing
  // header is found below.
  const CString strModalityNode = ModalityNode(pInfo->GetModality(), "");
  *pNode = strModalityNode;
  CCfList entries;
  GetEntryItems(Join(strModalityNode, "Entry"), &entries, TRUE);
  if (entries.GetSize() > 0) {
    if (CCfItem* pHeader = NodeItem(entries.GetAt(0)->GetValue())) {
      CString strBody = pHeader->GetValue();
      // The cut comes before the test, so a "`Survey" behind "`Stack" does not count:
      // "P`Stack`Survey" becomes "P" and then "P`Survey".
      const int nStack = strBody.Find("`Stack");
      if (nStack >= 0) strBody = strBody.Left(nStack);
      if (strBody.Find("`Survey") < 0) strBody += "`Survey";
      *pNode = strBody;
    }
  }
  entries.RemoveAll(FALSE);
  return 1;
}

int CQmScript::NoOperation(void*, void*, void*, void*) { return 0; }

// A base protocol is one whose item was found at config level 0; a header without an item is not
// one.
BOOL CQmScript::IsBaseProtocol(CString strHeader) {
  CCfItem* pItem = NodeItem(strHeader);
  return pItem && pItem->GetLevel() == 0;
}

// Counts separators plus one: "A`B`C" gives 3, and an empty path still gives 1.
int CQmScript::GetPathDepth(CString strPath) {
  int nDepth = 1;
  for (int i = 0; i < strPath.GetLength(); ++i)
    if (strPath[i] == '`') ++nDepth;
  return nDepth;
}
