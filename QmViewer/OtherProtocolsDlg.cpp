/*
 * Fills a list box with the caller's texts and keeps the choice as an index into the caller's
 * arrays, not as a row position. Each change of row re-reads that index and enables OK and Delete
 * to match. Deleting drops the row first and then the store's nodes, and leaves the caller's
 * arrays as they were, so the indexes held by the other rows stay valid.
 */
#include "OtherProtocolsDlg.h"

#include "CfItem.h"
#include "FxConfig.h"
#include "QmConfig.h"
#include "QmScriptStore.h"

#include "framework/ControlWrappers.h"
#include "framework/DataExchange.h"

#include <exception>

namespace {

constexpr int kList = 1190, kDelete = 1250;

CString Upper(CString strText) {
  strText.MakeUpper();
  return strText;
}

}  // namespace

BEGIN_MESSAGE_MAP(COtherProtocolsDlg, CDialog)
ON_LBN_SELCHANGE(kList, OnSelectionChange)
ON_LBN_DBLCLK(kList, OnDoubleClick)
ON_BN_CLICKED(kDelete, OnDelete)
END_MESSAGE_MAP()

COtherProtocolsDlg::COtherProtocolsDlg(CStringArray* pTexts, CStringArray* pHeaders, CWnd* pParent)
    : CDialog(IDD, pParent), m_pTexts(pTexts), m_pHeaders(pHeaders) {}

void COtherProtocolsDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kList, m_wndList);
  CListBox* pList = &m_wndList;
  if (pDX->m_bSaveAndValidate) {
    const int nPosition = pList->GetCurSel();
    // The item data, not the row, is the index into the caller's lists; -1 stands for no row
    // selected.
    m_nSelection = nPosition >= 0 ? static_cast<int>(pList->GetItemData(nPosition)) : -1;
  } else {
    for (int i = 0; i < pList->GetCount(); ++i)
      if (static_cast<int>(pList->GetItemData(i)) == m_nSelection) pList->SetCurSel(i);
  }
}

BOOL COtherProtocolsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CListBox* pList = &m_wndList;
  // AddString returns the row where the text landed, which in a sorted list can differ from i, so
  // i is stored with the row.
  for (int i = 0; m_pTexts && i < m_pTexts->GetSize(); ++i)
    pList->SetItemData(pList->AddString(m_pTexts->GetAt(i)), static_cast<DWORD_PTR>(i));
  // Selects the row that holds index m_nSelection, initially 0: the caller's first text, wherever
  // it was sorted to.
  UpdateData(FALSE);
  OnSelectionChange();
  return TRUE;
}

bool COtherProtocolsDlg::IsDeletable(const CString& strHeader) {
  // Without a configuration this gives false, so DeleteFromStore is not reached from OnDelete and
  // can use the pointer unchecked.
  CCfItem* pItem = CFxConfig::Get() ? qmscript::NodeItem(strHeader) : nullptr;
  return pItem && (pItem->GetLevel() == 1 || pItem->IsChanged());
}

void COtherProtocolsDlg::OnSelectionChange() {
  const bool bSelected = m_wndList.GetCurSel() >= 0;
  if (CWnd* pOk = GetDlgItem(IDOK)) pOk->EnableWindow(bSelected);
  UpdateData(TRUE);
  const bool bDeletable = bSelected && m_pHeaders && m_nSelection >= 0 && m_nSelection < m_pHeaders->GetSize() &&
                          IsDeletable(m_pHeaders->GetAt(m_nSelection));
  if (CWnd* pDelete = GetDlgItem(kDelete)) pDelete->EnableWindow(bDeletable);
}

void COtherProtocolsDlg::OnDoubleClick() { OnOK(); }

void COtherProtocolsDlg::OnDelete() {
  if (!AfxGetMainWnd()) return;
  UpdateData(TRUE);
  if (!m_pHeaders || m_nSelection < 0 || m_nSelection >= m_pHeaders->GetSize()) return;
  const CString strHeader = m_pHeaders->GetAt(m_nSelection);
  if (!IsDeletable(strHeader)) return;
  CListBox* pList = &m_wndList;
  const int nPosition = pList->GetCurSel();
  pList->DeleteString(nPosition);
  const int nCount = pList->GetCount();
  // Selects the row that moved up, or the new last one: after deleting row 2 of three, two are
  // left and row 1 is selected.
  if (nCount > 0) pList->SetCurSel(nPosition < nCount ? nPosition : nCount - 1);
  // SetCurSel sends no LBN_SELCHANGE, so m_nSelection and the buttons are brought up to date by
  // hand.
  OnSelectionChange();
  DeleteFromStore(strHeader);
}

void COtherProtocolsDlg::DeleteFromStore(const CString& strHeader) {
  try {
    CFxConfig* pConfig = CFxConfig::Get();
    // Both values are read before DeleteNode removes the header that holds them.
    const CString strOrigin = pConfig->GetValue(strHeader, "Origin", "");
    const CString strBody = pConfig->GetValue(strHeader, "Node", "");
    pConfig->DeleteNode(strHeader, -1);
    // A damaged header naming no body, or one of the store's roots, loses
    // only itself.
    if (strBody.Find('`') > 0 && Upper(strHeader).Find(Upper(strBody)) != 0) pConfig->DeleteNode(strBody, -1);
    const CString strOriginNode = "Display`Study`" + strOrigin;
    CStringArray arrChildren;
    if (!strOrigin.IsEmpty()) pConfig->GetNodeList(strOriginNode, nullptr, arrChildren);
    // A reference can sit in a child itself or one level below it; only the matching "Node" leaf
    // is removed, compared without regard to case.
    for (int i = 0; i < arrChildren.GetSize(); ++i) {
      if (Upper(pConfig->GetValue(arrChildren[i], "Node", "")) == Upper(strHeader))
        pConfig->DeleteLeaf(arrChildren[i], "Node", -1);
      CStringArray arrEntries;
      pConfig->GetNodeList(arrChildren[i], nullptr, arrEntries);
      for (int j = 0; j < arrEntries.GetSize(); ++j)
        if (Upper(pConfig->GetValue(arrEntries[j], "Node", "")) == Upper(strHeader))
          pConfig->DeleteLeaf(arrEntries[j], "Node", -1);
    }
    if (auto* pQmConfig = dynamic_cast<CQmConfig*>(pConfig)) pQmConfig->SaveFile();
  } catch (const std::exception&) {
  }
}
