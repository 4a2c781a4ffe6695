// CQmToolInfo: the patient-information control of the main toolbar. It
// keeps the current patient's caption and one item per other open patient;
// choosing an item runs the main window's patient command (base command id +
// the item's data). It shows the number of open patients, a picture and the
// caption; a click opens the list of the other patients.
#pragma once

#include "base/Collections.h"
#include "base/String.h"
#include "framework/ControlWrappers.h"
#include "framework/GdiObject.h"
#include "framework/Wnd.h"

#include <vector>

class CQmToolInfo : public CWnd {
  DECLARE_DYNCREATE(CQmToolInfo)

 public:
  CQmToolInfo() = default;
  ~CQmToolInfo() override = default;

  // Stores " " + text + " " and repaints.
  void SetText(const char* pszText);
  // Stores the base command id and empties the items.
  void ResetItems(UINT nBaseCommandId);
  void AddItem(const char* pszText, DWORD dwData);

  const CString& GetText() const { return m_strText; }
  UINT GetBaseCommandId() const { return m_nBaseCommandId; }
  int GetItemCount() const { return m_arrItemTexts.GetSize(); }
  CString GetItemText(int nIndex) const { return m_arrItemTexts.GetAt(nIndex); }
  DWORD GetItemData(int nIndex) const { return m_arrItemData[size_t(nIndex)]; }

  void SetBitmapIds(WORD nNormal, WORD nHover) {
    m_nBitmapId = nNormal;
    m_nHoverBitmapId = nHover;
  }
  // Both pictures from their ids, in the system's colours.
  void LoadBitmaps();
  // The list of the other patients at a point of the client area.
  void ShowMenu(CPoint point);
  // The items as a popup menu: one entry per item, command = base + data.
  void BuildMenu(CMenu& menu) const;
  // The number shown at the left: " %ld " with the open patients.
  CString NumberText() const;
  BOOL IsHovering() const { return m_bHover; }

  // Where the parts are drawn in a client area of that size; the text
  // area is empty when nothing is left for it.
  struct Layout {
    CRect rectNumber, rectPicture, rectText;
  };
  static Layout LayoutFor(const CRect& rectClient, int nNumberWidth);
  // The caption font's height and width for that text area (0 and 0 when
  // no font can be made: no text area or no text).
  static void FontSizeFor(int nClientHeight, int nTextAreaWidth, int nTextLength, int nConfiguredSize, int& nHeight,
                          int& nWidth);

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* pDC) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnRButtonDown(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnWindowPosChanging(WINDOWPOS* lpwndpos) override;
  LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
  LRESULT OnSysColorChange(WPARAM wParam, LPARAM lParam);

 private:
  void OnPress(CPoint point);
  void DrawCaption(CDC& dc, const CRect& rectText, const CRect& rectNumber);

  // Members, in their fixed order.
  CString m_strText;
  CStringArray m_arrItemTexts;
  std::vector<DWORD> m_arrItemData;
  UINT m_nBaseCommandId = 0;
  WORD m_nBitmapId = 0;
  WORD m_nHoverBitmapId = 0;
  CBitmap m_bitmap;
  CBitmap m_bitmapHover;
  BOOL m_bHover = FALSE;

  DECLARE_MESSAGE_MAP()
};
