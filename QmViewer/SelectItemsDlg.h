// CSelectItemsDlg: moves items between an "available" list (left) and a
// "chosen" list (right). After OK the four result lists tell what is chosen,
// what was added, what is left available and what was removed.
#pragma once

#include "base/Collections.h"
#include "framework/Afx.h"
#include "framework/ControlWrappers.h"
#include "framework/Dialog.h"

#include <memory>
#include <vector>

class CSelectItemsDlg : public CDialog {
 public:
  static constexpr UINT IDD = 305;

  CSelectItemsDlg(CString strCaption, CString strPrompt, CStringArray* pAvailable, CStringArray* pChosen,
                  CWnd* pParent = nullptr);
  ~CSelectItemsDlg() override;

  CStringArray* GetChosenItems() { return &m_arrChosen; }
  CStringArray* GetAddedItems() { return &m_arrAdded; }
  CStringArray* GetAvailableItems() { return &m_arrAvailable; }
  CStringArray* GetRemovedItems() { return &m_arrRemoved; }

  // Members, in their fixed order.
  CString m_strCaption;
  CString m_strPrompt;
  CStringArray* m_pAvailableIn = nullptr;  // not owned
  CStringArray* m_pChosenIn = nullptr;     // not owned
  CStringArray m_arrChosen;
  CStringArray m_arrAdded;
  CStringArray m_arrAvailable;
  CStringArray m_arrRemoved;
  CListBox m_wndLeft;   // list 1216
  CListBox m_wndRight;  // list 1217

  // Moves the selected items (the last selected first) to the other list.
  void MoveSelected(CListBox& from, CListBox& to);
  void UpdateButtons();

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  DECLARE_MESSAGE_MAP()

 private:
  // Where an item started: on the right (1) or on the left (2).
  struct Item {
    int nOrigin = 0;
    CString strText;
  };
  void AddItem(CListBox& list, Item* pItem);
  void OnAdd();
  void OnRemove();
  void OnRemoveAll();

  std::vector<std::unique_ptr<Item>> m_items;
};
