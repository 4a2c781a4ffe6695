/*
 * Fills two list boxes from the caller's string arrays and lets the user move entries between them
 * by button or double-click. Each entry is one Item that keeps the side it started on, while the
 * list box holding its pointer tells the side it is on now. OnOK compares the two to build the
 * four result arrays, so a cancel fills none of them. m_items owns the Items for the life of the
 * dialog, and the list boxes only borrow them.
 */
#include "SelectItemsDlg.h"

#include "framework/DataExchange.h"

namespace {

constexpr int kPrompt = 1209, kLeft = 1216, kRight = 1217, kAdd = 1057, kRemove = 1218, kRemoveAll = 1219;
constexpr int kFromRight = 1, kFromLeft = 2;

}  // namespace

BEGIN_MESSAGE_MAP(CSelectItemsDlg, CDialog)
ON_BN_CLICKED(kAdd, OnAdd)
ON_BN_CLICKED(kRemove, OnRemove)
ON_BN_CLICKED(kRemoveAll, OnRemoveAll)
ON_LBN_DBLCLK(kLeft, OnAdd)
ON_LBN_DBLCLK(kRight, OnRemove)
ON_LBN_SELCHANGE(kLeft, UpdateButtons)
ON_LBN_SELCHANGE(kRight, UpdateButtons)
END_MESSAGE_MAP()

CSelectItemsDlg::CSelectItemsDlg(CString strCaption, CString strPrompt, CStringArray* pAvailable,
                                 CStringArray* pChosen, CWnd* pParent)
    : CDialog(IDD, pParent),
      m_strCaption(strCaption),
      m_strPrompt(strPrompt),
      m_pAvailableIn(pAvailable),
      m_pChosenIn(pChosen) {}

CSelectItemsDlg::~CSelectItemsDlg() = default;

void CSelectItemsDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kLeft, m_wndLeft);
  DDX_Control(pDX, kRight, m_wndRight);
}

// AddString returns the place the entry really got, which in a sorted list box need not be the
// end, so the pointer is attached at that index.
void CSelectItemsDlg::AddItem(CListBox& list, Item* pItem) {
  const int nIndex = list.AddString(pItem->strText);
  list.SetItemDataPtr(nIndex, pItem);
}

BOOL CSelectItemsDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches m_wndLeft and m_wndRight, so filling them
  // has to wait for it.
  CDialog::OnInitDialog();
  SetWindowText(m_strCaption);
  SetDlgItemText(kPrompt, m_strPrompt);
  auto Fill = [this](CStringArray* pTexts, CListBox& list, int nOrigin) {
    for (int i = 0; pTexts && i < pTexts->GetSize(); ++i) {
      m_items.push_back(std::make_unique<Item>(Item{nOrigin, pTexts->GetAt(i)}));
      AddItem(list, m_items.back().get());
    }
  };
  Fill(m_pAvailableIn, m_wndLeft, kFromLeft);
  Fill(m_pChosenIn, m_wndRight, kFromRight);
  UpdateButtons();
  return TRUE;
}

void CSelectItemsDlg::UpdateButtons() {
  if (CWnd* p = GetDlgItem(kRemove)) p->EnableWindow(m_wndRight.GetSelCount() > 0);
  if (CWnd* p = GetDlgItem(kRemoveAll)) p->EnableWindow(m_wndRight.GetCount() > 0);
  if (CWnd* p = GetDlgItem(kAdd)) p->EnableWindow(m_wndLeft.GetSelCount() > 0);
}

void CSelectItemsDlg::MoveSelected(CListBox& from, CListBox& to) {
  // Runs from the last index down because DeleteString shifts the entries behind it; with A, B and
  // C selected, C is moved first, then B, then A.
  for (int i = from.GetCount() - 1; i >= 0; --i) {
    if (from.GetSel(i) <= 0) continue;
    auto* pItem = static_cast<Item*>(from.GetItemDataPtr(i));
    from.DeleteString(i);
    AddItem(to, pItem);
  }
  UpdateButtons();
}

void CSelectItemsDlg::OnAdd() { MoveSelected(m_wndLeft, m_wndRight); }

void CSelectItemsDlg::OnRemove() { MoveSelected(m_wndRight, m_wndLeft); }

void CSelectItemsDlg::OnRemoveAll() {
  for (int i = 0; i < m_wndRight.GetCount(); ++i) m_wndRight.SetSel(i, TRUE);
  MoveSelected(m_wndRight, m_wndLeft);
}

void CSelectItemsDlg::OnOK() {
  m_arrChosen.RemoveAll();
  m_arrAdded.RemoveAll();
  m_arrAvailable.RemoveAll();
  m_arrRemoved.RemoveAll();
  for (int i = 0; i < m_wndRight.GetCount(); ++i) {
    const auto* pItem = static_cast<const Item*>(m_wndRight.GetItemDataPtr(i));
    m_arrChosen.Add(pItem->strText);
    // The origin is never rewritten, so an item moved over and back counts as neither added nor
    // removed.
    if (pItem->nOrigin == kFromLeft) m_arrAdded.Add(pItem->strText);
  }
  for (int i = 0; i < m_wndLeft.GetCount(); ++i) {
    const auto* pItem = static_cast<const Item*>(m_wndLeft.GetItemDataPtr(i));
    m_arrAvailable.Add(pItem->strText);
    if (pItem->nOrigin == kFromRight) m_arrRemoved.Add(pItem->strText);
  }
  CDialog::OnOK();
}
