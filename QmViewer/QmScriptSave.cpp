// The display script's writers: saving a frame as a protocol with its prior
// rule, list entries, defaults and deleting a protocol.
#include "CfItem.h"
#include "CfList.h"
#include "ErrorBox.h"
#include "FxConfig.h"
#include "FxFrame.h"
#include "PriorRule.h"
#include "ProtocolSaveOptions.h"
#include "QmConfig.h"
#include "QmScript.h"
#include "QmScriptStore.h"
#include "framework/WinApp.h"

using namespace qmscript;

namespace {

void SaveConfiguration() {
  // The file is written only when the shared configuration object is really a CQmConfig; with
  // another type, or none, the call does nothing and reports nothing.
  if (auto* pConfig = dynamic_cast<CQmConfig*>(Config())) pConfig->SaveFile();
}

// Writes the list as "Node" of node`1, node`2, ... after removing the node.
void WriteNumberedList(const CString& strNode, const CStringArray& arrValues) {
  // Deleting first keeps a shorter list from inheriting old children: if five values were stored
  // and two come now, only `1 and `2 remain, not the former `3 to `5. An empty array just removes
  // the node.
  Config()->DeleteNode(strNode, -1);
  for (int i = 0; i < arrValues.GetSize(); ++i) {
    CString strChild;
    strChild.Format("%s%d", static_cast<const char*>(Join(strNode, "")), i + 1);
    Write(strChild, "Node", arrValues[i]);
  }
}

// The body node that deleting a header may remove with it: a path of at
// least two names that is neither the header nor one of its ancestors, so
// that a damaged header never takes "Panel", "System" or the whole tree.
bool IsDeletableBody(const CString& strBody, const CString& strHeader) {
  int nNames = 1;
  for (int i = 0; i < strBody.GetLength(); ++i)
    if (strBody[i] == '`') ++nNames;
  if (strBody.IsEmpty() || nNames < 2) return false;
  // The closing backquote makes whole names compare, so "Panel`1" does not count as an ancestor of
  // "Panel`12". For header "Protocol`7", body "Panel`7" is not found at position 0 and may be
  // deleted, while a body equal to the header is found there and is refused.
  CString strUpperHeader = strHeader + "`";
  CString strUpperBody = strBody + "`";
  strUpperHeader.MakeUpper();
  strUpperBody.MakeUpper();
  return strUpperHeader.Find(strUpperBody) != 0;
}

}  // namespace

BOOL CQmScript::SaveProtocol(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CString strName, int nUnused,
                             CProtocolSaveOptions* pOptions) {
  CWaitCursor wait;
  if (!pDesk || !pFrame || !pOptions) return 0;
  CString strHeader;
  // An empty body means the name was taken and the user has been told, so the save stops before
  // anything is written. Otherwise the returned pointer is copied into strBody at once, because it
  // points into a member that the next call overwrites.
  const CString strBody = ResolveProtocolName(pOptions->m_strModality, strName, pOptions->m_nOverwrite, &strHeader);
  if (strBody.IsEmpty()) return 0;
  SaveFrame(nError, pDesk, pFrame, strBody, nUnused, pOptions);
  SavePriorRule(strBody, pOptions);
  AddProtocolEntry(pFrame->GetStudy(), pOptions->m_strModality, pOptions->m_strCode, strHeader);
  // Hands the header path back to the caller through the options, after the entry has been listed
  // and before the default is set.
  pOptions->m_strHeader = strHeader;
  if (pOptions->m_nMakeDefault)
    Write(Join(ModalityNode(pOptions->m_strModality, pOptions->m_strCode), "Default"), "Node", strHeader);
  SaveConfiguration();
  return 1;
}

// Matches the name against the protocol headers ignoring case. A match with overwrite reuses its
// header and body; without overwrite it shows an error and returns an empty text. The result
// points into m_strResolvedBody and holds only until the next call.
const char* CQmScript::ResolveProtocolName(CString strOrigin, CString strName, BOOL bOverwrite, CString* pHeader) {
  CString strHeader;
  m_strResolvedBody.Empty();
  CStringArray arrHeaders;
  Config()->GetNodeList(kProtocolRoot, nullptr, arrHeaders);
  for (int i = 0; i < arrHeaders.GetSize(); ++i) {
    if (Config()->GetValue(arrHeaders[i], "Name", "").CompareNoCase(strName) != 0) continue;
    if (!bOverwrite) {
      CString strText;
      strText.Format("A protocol with the name '%s' already exists. Please specify a different name.",
                     static_cast<const char*>(strName));
      ZuErrorBox("Error", strText, "");
      if (pHeader) pHeader->Empty();
      return m_strResolvedBody;
    }
    m_strResolvedBody = NodeValue(arrHeaders[i]);
    strHeader = arrHeaders[i];
    break;
  }
  // Reached when no header has the name, and also when the matching header yields no body. Header
  // and body get the same unique name under their two roots, and "Node" links the first to the
  // second.
  if (m_strResolvedBody.IsEmpty()) {
    const CString strUnique = MakeUniqueName();
    strHeader = Join(kProtocolRoot, strUnique);
    m_strResolvedBody = Join(kPanelRoot, strUnique);
    Write(strHeader, "Name", strName);
    Write(strHeader, "Node", m_strResolvedBody);
    Write(strHeader, "Origin", strOrigin);
  }
  if (pHeader) *pHeader = strHeader;
  return m_strResolvedBody;
}

void CQmScript::SavePriorRule(CString strBody, CProtocolSaveOptions* pOptions) {
  const CString strPrior = Join(strBody, "Prior");
  const CPriorRule* pRule = pOptions ? pOptions->m_pRule : nullptr;
  // "Load" is written even without a rule, so that overwriting a protocol switches off a rule
  // saved earlier. With 0 the remaining values are left as they were.
  WriteInt(strPrior, "Load", pRule ? pRule->m_nLoad : 0);
  if (!pRule || pRule->m_nLoad == 0) return;
  WriteInt(strPrior, "Count", pRule->m_nCount);
  WriteInt(strPrior, "AllModality", pRule->m_nAllModality);
  // The list is written only when the rule does not take all modalities; otherwise an existing
  // list is not touched. Procedures follow the same pattern.
  if (pRule->m_nAllModality == 0) WriteNumberedList(Join(strPrior, "Modality"), pRule->m_arrModalities);
  WriteInt(strPrior, "AllProcedure", pRule->m_nAllProcedure);
  if (pRule->m_nAllProcedure == 0) WriteNumberedList(Join(strPrior, "Procedure"), pRule->m_arrProcedures);
  WriteInt(strPrior, "IgnoreUnreported", pRule->m_nIgnoreUnreported);
  WriteInt(strPrior, "IncludeSameDay", pRule->m_nIncludeSameDay);
  WriteInt(strPrior, "UseDateLimit", pRule->m_nUseDateLimit);
  Write(strPrior, "DateLimit", pRule->m_dateLimit.Format("%B %d, %Y"));
}

int CQmScript::AddProtocolEntry(CFxStudy*, const char* pszModality, const char* pszCode, const char* pszHeader) {
  const CString strUnique = MakeUniqueName();
  const CString strHeader = pszHeader ? pszHeader : "";
  const CString strPath = ModalityNode(pszModality ? pszModality : "", pszCode ? pszCode : "");
  CCfList items;
  Config()->GetEntryList(strPath, nullptr, "Node", items);
  bool bListed = false;
  // The loop ends at the first entry that already names this header, ignoring case, so saving a
  // protocol again does not list it twice.
  for (int i = 0; i < items.GetSize() && !bListed; ++i)
    bListed = items.GetAt(i)->GetValue().CompareNoCase(strHeader) == 0;
  items.RemoveAll(FALSE);
  if (!bListed) Write(strPath + "`Entry`" + strUnique, "Node", strHeader);
  return 0;
}

// Lists the protocol under the modality and code, then makes it the default of strPath, which the
// caller chooses separately. Unlike SaveProtocol and DeleteProtocol, it does not call
// SaveConfiguration.
BOOL CQmScript::SetDefaultProtocol(int& nError, CFxFrame* pFrame, CString, CString strHeader, CString strModality,
                                   CString strCode, CString strPath) {
  (void)nError;
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  if (!pStudy || strHeader.IsEmpty()) return 0;
  AddProtocolEntry(pStudy, strModality, strCode, strHeader);
  const CString strDefault = Join(strPath, "Default");
  Config()->DeleteLeaf(strDefault, "Node", -1);
  Write(strDefault, "Node", strHeader);
  return 1;
}

BOOL CQmScript::DeleteProtocol(int& nError, CFxFrame*, CString strModality, CStringArray*, CString,
                               CString strHeader) {
  (void)nError;
  if (strHeader.IsEmpty()) return 0;
  // The body path must be read before the header goes, since the header's "Node" value holds it.
  const CString strBody = NodeValue(strHeader);
  Config()->DeleteNode(strHeader, -1);
  if (IsDeletableBody(strBody, strHeader)) Config()->DeleteNode(strBody, -1);
  if (strBody != strHeader) {
    const CString strModalityNode = Join(kStudyRoot, strModality);
    const CString strDefault = Join(strModalityNode, "Default");
    Config()->DeleteNode(strDefault, -1);
    // With the default deleted, the lookup can still be answered by an ancestor. If that answer is
    // less than three levels deep, the modality's own node is written as its default.
    if (GetPathDepth(NodeValue(strDefault)) < 3) Write(strDefault, "Node", strModalityNode);
  }
  SaveConfiguration();
  return 1;
}
