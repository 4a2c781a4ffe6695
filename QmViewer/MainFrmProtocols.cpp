// The main window's display-protocol command: the popup menu under its
// toolbar button and the commands it offers for the active frame's study
// (apply, make default, save, delete, move to the other protocols).
#include "CfItem.h"
#include "DefaultProtocolDlg.h"
#include "OtherProtocolsDlg.h"
#include "PriorRule.h"
#include "PriorStudyDlg.h"
#include "ProtocolSaveOptions.h"
#include "SaveProtocolDlg.h"
#include "CfList.h"
#include "ErrorBox.h"
#include "FxConfig.h"
#include "FxFrame.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLMenu.h"
#include "MainFrm.h"
#include "QmConfig.h"
#include "QmDesk.h"
#include "QmScript.h"
#include "framework/Dialog.h"
#include "framework/FormatMessage.h"

#include <algorithm>

namespace {

// Path parts are joined with a backtick, so modality CT with code X1 gives "Display`Study`CT`X1".
constexpr const char* kStudyRoot = "Display`Study";
// String resources whose %1 is replaced with the protocol's name.
constexpr UINT kDeleteQuestion = 61451;
constexpr UINT kMoveQuestion = 61462;

CString Upper(CString strText) {
  strText.MakeUpper();
  return strText;
}

// The item text of a protocol offered for the study: its name, its header
// path in parentheses when it has none, in brackets when it is the one
// recorded for the study.
CString ProtocolItemText(const CString& strHeader, const CString& strRecorded) {
  CString strText = CFxConfig::Get()->GetValue(strHeader, "Name", "");
  // The parentheses go on before the brackets, so a recorded protocol H without a name reads
  // "[(H)]".
  if (strText.IsEmpty()) strText = "(" + strHeader + ")";
  if (strHeader == strRecorded) strText = "[" + strText + "]";
  return strText;
}

// Every "Node" of a grandchild of the node that names the header (upper
// case): deleted; each deletion is announced first.
template <typename BeforeDelete>
void RemoveListEntries(const CString& strNode, const CString& strHeader, BeforeDelete beforeDelete) {
  CFxConfig* pConfig = CFxConfig::Get();
  // Looks exactly two levels down: the children of the node, then the entries of each child. The
  // stored text is raised to upper case for the comparison but strHeader is not, so a caller
  // passing lower case letters would match nothing.
  CStringArray arrChildren;
  pConfig->GetNodeList(strNode, nullptr, arrChildren);
  for (int i = 0; i < arrChildren.GetSize(); ++i) {
    CStringArray arrEntries;
    // The entries are gathered before the first deletion, so the loop runs over a fixed list while
    // the configuration changes.
    pConfig->GetNodeList(arrChildren[i], nullptr, arrEntries);
    for (int j = 0; j < arrEntries.GetSize(); ++j) {
      if (Upper(pConfig->GetValue(arrEntries[j], "Node", "")) != strHeader) continue;
      beforeDelete();
      pConfig->DeleteLeaf(arrEntries[j], "Node", -1);
    }
  }
}

}  // namespace

// Follows the chain from desk to frame to study to its information. Every pointer is set, and
// those after the first missing link are null, so a caller may ignore the result and test just the
// pointers it needs. A non-null study implies a desk and a frame.
BOOL CMainFrame::ProtocolContext(CQmDesk*& pDesk, CFxFrame*& pFrame, CFxStudy*& pStudy, CFxStudyInfo*& pInfo) {
  pDesk = GetDesk(-1);
  pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  return pDesk && pFrame && pStudy && pInfo;
}

// The main window's own script goes before that of the desk; null when neither exists.
CQmScript* CMainFrame::ProtocolScript(CQmDesk* pDesk) {
  if (m_pScript) return m_pScript;
  return pDesk ? pDesk->GetScript() : nullptr;
}

// Fills the menu and also the caller's list, which RunProtocolCommand receives later, so the list
// has to outlive the menu. The item commands are the case numbers of that method's switch and must
// be kept in step with it.
void CMainFrame::BuildProtocolMenu(CGLMenu& menu, CCfList& list) {
  CQmDesk* pDesk = nullptr;
  CFxFrame* pFrame = nullptr;
  CFxStudy* pStudy = nullptr;
  CFxStudyInfo* pInfo = nullptr;
  ProtocolContext(pDesk, pFrame, pStudy, pInfo);
  CQmScript* pScript = ProtocolScript(pDesk);
  menu.AddItem("Make Default for...", 1, static_cast<HBITMAP>(nullptr));
  // Save is withheld for a read-only script, while Save As stays on offer.
  if (!pScript || !pScript->GetReadOnly()) menu.AddItem("Save...", 3, static_cast<HBITMAP>(nullptr));
  menu.AddItem("Save As...", 4, static_cast<HBITMAP>(nullptr));
  menu.AddItem("Move to Others", 9, static_cast<HBITMAP>(nullptr));
  menu.AddItem("Delete...", 5, static_cast<HBITMAP>(nullptr));
  int nError = 0;
  if (pScript && pDesk && pStudy) pScript->GetStudyProtocols(nError, pDesk, pStudy, &list);
  if (list.GetSize() > 0) {
    // A spacer: command 7 has no case in RunProtocolCommand, so choosing it does nothing.
    menu.AddItem("  ", 7, static_cast<HBITMAP>(nullptr));
    const char* pszRecorded = pFrame ? pDesk->GetStudyProtocolNode(pFrame) : nullptr;
    const CString strRecorded = pszRecorded ? pszRecorded : "";
    for (int i = 0; i < list.GetSize(); ++i) {
      CCfItem* pItem = list.GetAt(i);
      if (!pItem) continue;
      menu.AddItem(ProtocolItemText(pItem->GetNode(), strRecorded), 8, static_cast<HBITMAP>(nullptr));
      menu.SetItemIntValue(i, -1);
    }
  }
  menu.AddItem("Others...", 6, static_cast<HBITMAP>(nullptr));
}

// Works in three steps: build the menu, place it under the button beneath the cursor, then run the
// chosen command. It does nothing without a study in the active frame or without a button at the
// cursor.
void CMainFrame::OnDisplayProtocol() {
  CQmDesk* pDesk = nullptr;
  CFxFrame* pFrame = nullptr;
  CFxStudy* pStudy = nullptr;
  CFxStudyInfo* pInfo = nullptr;
  ProtocolContext(pDesk, pFrame, pStudy, pInfo);
  if (!pInfo) return;
  CPoint cursor;
  ::GetCursorPos(&cursor);
  CRect anchor;
  GetToolBarButtonRect(cursor, &anchor);
  if (anchor.IsRectEmpty()) return;
  // Moves the button's rectangle down by its own height, so its top left corner becomes the menu's
  // starting point.
  anchor.OffsetRect(0, anchor.Height());

  CGLMenu menu;
  if (!menu.Create(this, CRect(anchor.TopLeft(), CSize(200, 200)))) return;
  CCfList list;
  BuildProtocolMenu(menu, list);
  CPoint origin = anchor.TopLeft();
  CRect monitor;
  CQmConfig::GetCursorMonitorRect(monitor);
  // The width is known only now that the items are in. A menu 200 wide starting at 1800 on a
  // monitor ending at 1920 has an excess of 80 and moves to 1720.
  const int nExcess = origin.x + menu.GetMaxItemWidth() - monitor.right;
  if (nExcess > 0) origin.x -= nExcess;
  else if (origin.x < monitor.left) origin.x = monitor.left;

  UINT nFlags = 0;
  const int nChosen = m_pfnShowMenu ? m_pfnShowMenu(menu, origin.x, origin.y) : menu.Show(nFlags, origin.x, origin.y);
  if (nChosen < 0) return;
  // Command and value are read before Close; the list is a local of this method and remains valid
  // for the command.
  const int nCommand = menu.GetItemCommand(nChosen);
  const int nValue = menu.GetItemIntValue(nChosen);
  menu.Close();
  RunProtocolCommand(nCommand, nValue, list);
}

// Looks up the desk, frame and study afresh instead of relying on what was active when the menu
// was built, and does nothing if one is missing.
void CMainFrame::RunProtocolCommand(int nCommand, int nValue, CCfList& list) {
  CQmDesk* pDesk = nullptr;
  CFxFrame* pFrame = nullptr;
  CFxStudy* pStudy = nullptr;
  CFxStudyInfo* pInfo = nullptr;
  if (!ProtocolContext(pDesk, pFrame, pStudy, pInfo)) return;
  const CString strModality = pInfo->GetModality();
  // The handlers get pointers to local copies, so nothing they do to these arrays reaches the
  // study's own.
  CStringArray arrCodes;
  arrCodes.Copy(pInfo->GetProcedureCodes());
  CStringArray arrProcedures;
  arrProcedures.Copy(pInfo->GetProcedures());
  CString strProcedure = pInfo->GetProcedure();
  switch (nCommand) {
    case 1: MakeDefaultProtocol(strModality, &arrCodes, &arrProcedures); break;
    case 3:
    // Save and Save As share one path and differ by the last argument.
    case 4: SaveProtocol(strModality, &arrCodes, &arrProcedures, &strProcedure, nCommand == 4); break;
    case 5: DeleteProtocol(strModality, &arrCodes); break;
    case 6: ShowOtherProtocols(strModality, &arrProcedures); break;
    case 8:
      if (nValue >= 0 && nValue < list.GetSize()) ApplyProtocol(list.GetAt(nValue));
      break;
    case 9: MoveProtocolToOthers(strModality, &arrCodes); break;
    default: break;
  }
}

// Gives the frame a protocol again after DeleteProtocol or MoveProtocolToOthers has removed
// entries, by asking the script for the study's list anew and taking the first. With an empty list
// nothing is applied.
void CMainFrame::ApplyFirstStudyProtocol() {
  CQmDesk* pDesk = nullptr;
  CFxFrame* pFrame = nullptr;
  CFxStudy* pStudy = nullptr;
  CFxStudyInfo* pInfo = nullptr;
  ProtocolContext(pDesk, pFrame, pStudy, pInfo);
  CQmScript* pScript = ProtocolScript(pDesk);
  if (!pScript || !pStudy) return;
  CCfList list;
  int nError = 0;
  pScript->GetStudyProtocols(nError, pDesk, pStudy, &list);
  if (list.GetSize() > 0) ApplyProtocol(list.GetAt(0));
}

// Refuses base protocols, asks the user, removes the entries and then applies the first protocol
// the script still offers. The order matters: applying before the removal could pick the deleted
// protocol again.
void CMainFrame::DeleteProtocol(CString strModality, CStringArray* pCodes) {
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  const char* pszName = pFrame ? pDesk->GetStudyProtocolName(pFrame) : nullptr;
  const char* pszHeader = pFrame ? pDesk->GetStudyProtocolNode(pFrame) : nullptr;
  // The texts are copied at once, so the question and the removal do not depend on the desk's own
  // strings.
  const CString strName = pszName ? pszName : "";
  const CString strHeader = pszHeader ? pszHeader : "";
  // Without a recorded protocol there is nothing to delete.
  if (strHeader.IsEmpty()) return;
  CQmScript* pScript = ProtocolScript(pDesk);
  if (pScript && pScript->IsBaseProtocol(strHeader)) {
    CString strText;
    strText.Format("You may not delete the protocol '%s' because it is a base protocol for a modality.",
                   strName.GetString());
    ZuErrorBox("QOR Vondra ZU", strText, "");
    return;
  }
  CString strQuestion;
  AfxFormatString1(strQuestion, kDeleteQuestion, strName);
  // No, Cancel and closing the box all leave the protocol in place.
  if (AfxMessageBox(strQuestion, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  RemoveProtocolEntries(Upper(strHeader), strModality, pCodes);
  ApplyFirstStudyProtocol();
}

// Clears the references below each procedure code first and below the modality afterwards. A null
// code array skips the first part. The header is raised to upper case because RemoveListEntries
// compares in that form.
void CMainFrame::RemoveProtocolEntries(CString strHeader, CString strModality, CStringArray* pCodes) {
  strHeader.MakeUpper();
  const CString strModalityNode = CString(kStudyRoot) + "`" + strModality;
  for (int i = 0; pCodes && i < pCodes->GetSize(); ++i)
    RemoveListEntries(strModalityNode + "`" + pCodes->GetAt(i), strHeader, [] {});
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  // For the modality's lists the desk's DeleteProtocol runs before each matching entry goes, as
  // long as a frame is active. The lists of the codes above pass an empty callback, so a match
  // there does not call the desk.
  RemoveListEntries(strModalityNode, strHeader, [&] {
    if (pFrame) pDesk->DeleteProtocol(pFrame, strModality, pCodes);
  });
}

// Removes the same list entries as RemoveProtocolEntries but never calls the desk's
// DeleteProtocol: the protocol is taken off the lists of this modality and its codes, not deleted
// through the desk.
void CMainFrame::MoveProtocolToOthers(CString strModality, CStringArray* pCodes) {
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  const char* pszName = pFrame ? pDesk->GetStudyProtocolName(pFrame) : nullptr;
  const char* pszHeader = pFrame ? pDesk->GetStudyProtocolNode(pFrame) : nullptr;
  const CString strName = pszName ? pszName : "";
  const CString strHeader = Upper(pszHeader ? pszHeader : "");
  if (strHeader.IsEmpty()) return;
  CString strQuestion;
  AfxFormatString1(strQuestion, kMoveQuestion, strName);
  if (AfxMessageBox(strQuestion, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return;
  const CString strModalityNode = CString(kStudyRoot) + "`" + strModality;
  for (int i = 0; pCodes && i < pCodes->GetSize(); ++i)
    RemoveListEntries(strModalityNode + "`" + pCodes->GetAt(i), strHeader, [] {});
  RemoveListEntries(strModalityNode, strHeader, [] {});
  ApplyFirstStudyProtocol();
}

// Records the active frame's protocol as the default for the whole modality or for one procedure.
// Cancelling the dialog changes nothing.
void CMainFrame::MakeDefaultProtocol(CString strModality, CStringArray* pCodes, CStringArray* pProcedures) {
  CDefaultProtocolDlg dialog(strModality, pProcedures, this);
  if (RunDialog(dialog) != IDOK) return;
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  if (!pFrame) return;
  CString strCode;
  // The dialog lists procedures, but its index is used on the codes, so it is checked against
  // their count. Any other choice leaves the code empty, which means the modality as a whole.
  if (dialog.m_nChoice == 1 && pCodes && dialog.m_nIndex >= 0 && dialog.m_nIndex < pCodes->GetSize())
    strCode = pCodes->GetAt(dialog.m_nIndex);
  CString strPath;
  BuildConfigPath(strPath, kStudyRoot, strModality, strCode, "`");
  pDesk->SetDefaultProtocol(pFrame, strModality, strCode, strPath);
}

// Gathers what the dialog needs, runs it, turns the answers into save options, and has the desk
// save the protocol and record it for the frame. Nothing is saved if the dialog is cancelled.
void CMainFrame::SaveProtocol(CString strModality, CStringArray* pCodes, CStringArray* pProcedures,
                              CString* pProcedure, BOOL bSaveAs) {
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  if (!pInfo) return;
  const char* pszRecorded = pDesk->GetStudyProtocolName(pFrame);
  const CString strRecorded = pszRecorded ? pszRecorded : "";
  // Save proposes the recorded name. Save As proposes "Untitled" if a protocol is recorded, and an
  // empty name otherwise.
  const CString strProposed = bSaveAs && !strRecorded.IsEmpty() ? CString("Untitled") : strRecorded;

  BOOL bHasDescription = FALSE;
  for (int i = 0; i < pStudy->GetSeriesCount(); ++i) {
    CFxSeries* pSeries = pStudy->GetSeries(i);
    CFxSeriesInfo* pSeriesInfo = pSeries ? pSeries->GetSeriesInfo() : nullptr;
    if (pSeriesInfo && !pSeriesInfo->GetDescription().IsEmpty()) bHasDescription = TRUE;
  }
  const int nProcedureCount = pProcedures ? static_cast<int>(pProcedures->GetSize()) : 0;
  // The count itself stands for "not found": with three procedures and no match the index is 3,
  // one past the last.
  int nProcedureIndex = nProcedureCount;
  for (int i = 0; pProcedure && i < nProcedureCount; ++i)
    if (pProcedures->GetAt(i) == *pProcedure) {
      nProcedureIndex = i;
      break;
    }
  // The study's own rule is edited in place; a new one lives for this save.
  auto* pStudyRule = dynamic_cast<CPriorRule*>(pInfo->GetAuxInfo());
  CPriorRule newRule;
  CPriorRule* pRule = pStudyRule ? pStudyRule : &newRule;
  const BOOL bLoad = pStudyRule ? pStudyRule->m_nLoad : 0;

  CSaveProtocolDlg dialog(strModality, pProcedures, strProposed, bSaveAs, bSaveAs, nProcedureIndex, bHasDescription,
                          bLoad, pRule, pInfo->GetPrimaryStudy(), this);
  // The rule editor is supplied from here and tells the dialog whether the user confirmed. It
  // captures strProposed by reference, which is sound because the dialog is a local that goes
  // before the string does.
  dialog.m_pfnEditRule = [this, &strProposed](CPriorRule& rule) {
    CPriorStudyDlg editor(strProposed, &rule, this);
    return RunDialog(editor) == IDOK;
  };
  if (RunDialog(dialog) != IDOK) return;

  CProtocolSaveOptions options;
  options.m_nForProcedure = dialog.m_nChoice == 1;
  options.m_nMakeDefault = dialog.m_nDefault;
  options.m_nRememberLevel = dialog.m_nLevel;
  options.m_nRememberZoomPan = dialog.m_nZoomPan;
  options.m_nRememberRotation = dialog.m_nRotation;
  options.m_nRememberPlacement = dialog.m_nPlacement;
  // The two flags are opposites: Save overwrites, Save As does not.
  options.m_nSaveAs = bSaveAs ? 1 : 0;
  options.m_nOverwrite = bSaveAs ? 0 : 1;
  options.m_strModality = strModality;
  const int nIndex = dialog.m_nProcedureIndex;
  // An index equal to the count, meaning no match, fails this test, and the code stays empty.
  if (options.m_nForProcedure && pCodes && nIndex >= 0 && nIndex < pCodes->GetSize())
    options.m_strCode = pCodes->GetAt(nIndex);
  // Written after the dialog is confirmed. If the study has a rule, this changes the study's own
  // object.
  pRule->m_nLoad = dialog.m_nLoadAutomatically;
  // The rule may be the local newRule, so the pointer in the options is good only until this
  // method returns and must not be kept.
  options.m_pRule = pRule;
  const CString strName = dialog.GetName();
  pDesk->SaveProtocol(pFrame, strName, 0, &options);
  // The header in the options is not filled in here, so it has to be read after SaveProtocol,
  // which was given the options by pointer.
  pDesk->SetStudyProtocol(pFrame, strName, options.m_strHeader);
}

// Offers the protocols below "Protocol" that the script does not already list for the study, then
// adds the chosen one to the study and applies it. It relies on the main window's own script and
// does nothing without it, even if the desk has one.
void CMainFrame::ShowOtherProtocols(CString strModality, CStringArray*) {
  CQmDesk* pDesk = GetDesk(-1);
  CFxFrame* pFrame = pDesk ? pDesk->GetActiveFrame() : nullptr;
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  if (!m_pScript || !pInfo) return;
  CCfList own;
  int nError = 0;
  m_pScript->GetStudyProtocols(nError, pDesk, pStudy, &own);
  CFxConfig* pConfig = CFxConfig::Get();
  CStringArray arrChildren;
  pConfig->GetNodeList("Protocol", nullptr, arrChildren);
  CStringArray arrTexts;
  CStringArray arrHeaders;
  for (int i = 0; i < arrChildren.GetSize(); ++i) {
    bool bOwn = false;
    for (int j = 0; j < own.GetSize() && !bOwn; ++j) bOwn = own.GetAt(j) && own.GetAt(j)->GetNode() == arrChildren[i];
    if (bOwn) continue;
    CString strText;
    strText.Format("(%s) %s", pConfig->GetValue(arrChildren[i], "Origin", "").GetString(),
                   pConfig->GetValue(arrChildren[i], "Name", "").GetString());
    // Texts and headers grow together, so the position chosen in the dialog is also the index of
    // the header.
    arrTexts.Add(strText);
    arrHeaders.Add(arrChildren[i]);
  }
  if (arrHeaders.GetSize() == 0) {
    ZuErrorBox("Error", "There are no other protocols available.", "Foo");
    return;
  }
  COtherProtocolsDlg dialog(&arrTexts, &arrHeaders, this);
  if (RunDialog(dialog) != IDOK) return;
  const int nChosen = dialog.GetSelection();
  if (nChosen < 0 || nChosen >= arrHeaders.GetSize()) return;
  CCfItem* pItem = pConfig->GetItem(arrHeaders[nChosen], nullptr, "Node");
  // The item is fetched before the study is changed, so a header that yields none leaves no new
  // entry behind.
  if (!pItem) return;
  const CStringArray& arrCodes = pInfo->GetProcedureCodes();
  // The first code is used if the study has both procedures and codes; otherwise the entry is
  // added with an empty code.
  const CString strCode = pInfo->GetProcedures().GetSize() > 0 && arrCodes.GetSize() > 0 ? arrCodes[0] : CString();
  m_pScript->AddProtocolEntry(pStudy, strModality, strCode, arrHeaders[nChosen]);
  ApplyProtocol(pItem);
}
