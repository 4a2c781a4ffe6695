// Wrappers of the common controls: each member sends the control its
// message. Create makes the control as a child (WS_CHILD added); a control
// of a dialog is bound with DDX_Control or SubclassDlgItem instead.
#pragma once

#include "controls/CommCtrl.h"
#include "controls/Menu.h"
#include "controls/RichEdit.h"
#include "framework/Controls.h"
#include "framework/ImageList.h"

#include <vector>

// Gives the standard controls typed classes over their window messages, and scroll bars and menus
// over the matching system calls. A call is synchronous and the control holds the data, so an
// object is of use just while a window is created or bound to it. CCheckListBox is the exception
// that keeps item data of its own, which its WindowProc matches to the list. CMenu is no window:
// it owns a handle and destroys it. The macros at the end turn scroll messages into handler calls
// that receive these classes.
class CEdit : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_EDIT, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // SetSel(0, -1) selects the whole text, and a start of -1 removes the selection. EM_SETSEL alone
  // does not scroll, hence the second message.
  void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE) {
    SendMessage(EM_SETSEL, WPARAM(nStartChar), LPARAM(nEndChar));
    if (!bNoScroll) SendMessage(EM_SCROLLCARET);
  }
  // Uses the pointer form of the message because its return value packs both positions in 16 bits
  // each. The end is the position after the last selected character; equal values mean just a
  // caret.
  void GetSel(int& nStartChar, int& nEndChar) const {
    DWORD start = 0, end = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    nStartChar = int(start);
    nEndChar = int(end);
  }
  // With nothing selected the text is inserted at the caret. By default the change cannot be taken
  // back with Undo; pass TRUE to allow it.
  void ReplaceSel(LPCSTR lpszNewText, BOOL bCanUndo = FALSE) {
    SendMessage(EM_REPLACESEL, WPARAM(bCanUndo), reinterpret_cast<LPARAM>(lpszNewText));
  }
  // 0 asks for the control's own maximum. The limit applies to what the user enters, not to text
  // already there or set by the program.
  void LimitText(int nChars = 0) { SendMessage(EM_LIMITTEXT, WPARAM(nChars)); }
  UINT GetLimitText() const { return UINT(SendMessage(EM_GETLIMITTEXT)); }
  BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return BOOL(SendMessage(EM_SETREADONLY, WPARAM(bReadOnly))); }
  BOOL GetModify() const { return BOOL(SendMessage(EM_GETMODIFY)); }
  void SetModify(BOOL bModified = TRUE) { SendMessage(EM_SETMODIFY, WPARAM(bModified)); }
  int GetLineCount() const { return int(SendMessage(EM_GETLINECOUNT)); }
  // Position of a line's first character; -1 means the line with the caret. A line past the end
  // answers -1.
  int LineIndex(int nLine = -1) const { return int(SendMessage(EM_LINEINDEX, WPARAM(nLine))); }
  int LineLength(int nLine = -1) const { return int(SendMessage(EM_LINELENGTH, WPARAM(nLine))); }
  // -1 asks for the line with the caret, or the line where the selection starts.
  int LineFromChar(int nIndex = -1) const { return int(SendMessage(EM_LINEFROMCHAR, WPARAM(nIndex))); }
  // The message takes the horizontal amount first, so the two arguments change places here.
  void LineScroll(int nLines, int nChars = 0) { SendMessage(EM_LINESCROLL, WPARAM(nChars), LPARAM(nLines)); }
  int GetFirstVisibleLine() const { return int(SendMessage(EM_GETFIRSTVISIBLELINE)); }
  // The cast through BYTE keeps a character above 127 from being sign-extended: where char is
  // signed, 0xB7 is -73 but goes out as 183. 0 shows the text plainly.
  void SetPasswordChar(char ch) { SendMessage(EM_SETPASSWORDCHAR, WPARAM(BYTE(ch))); }
  BOOL CanUndo() const { return BOOL(SendMessage(EM_CANUNDO)); }
  BOOL Undo() { return BOOL(SendMessage(EM_UNDO)); }
  void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
  void Cut() { SendMessage(WM_CUT); }
  void Copy() { SendMessage(WM_COPY); }
  void Paste() { SendMessage(WM_PASTE); }
  void Clear() { SendMessage(WM_CLEAR); }
};

// An owner-drawn list box (LBS_OWNERDRAWFIXED, LBS_OWNERDRAWVARIABLE) draws
// and measures its items through DrawItem and MeasureItem of its object,
// whatever its parent (see CButton).
class CListBox : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_LISTBOX, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetCount() const { return int(SendMessage(LB_GETCOUNT)); }
  // Returns the index where the string landed, which in a sorted list (LBS_SORT) need not be the
  // end; a negative value is an error.
  int AddString(LPCSTR lpszItem) { return int(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszItem))); }
  // -1 appends. The position is taken as given, even in a sorted list.
  int InsertString(int nIndex, LPCSTR lpszItem) {
    return int(SendMessage(LB_INSERTSTRING, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpszItem)));
  }
  // Returns how many strings are left, or LB_ERR. Later items move down by one, so delete from the
  // highest index when removing several.
  int DeleteString(UINT nIndex) { return int(SendMessage(LB_DELETESTRING, nIndex)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCurSel() const { return int(SendMessage(LB_GETCURSEL)); }
  // -1 clears the selection and then answers LB_ERR although nothing failed. The parent gets no
  // LBN_SELCHANGE for it.
  int SetCurSel(int nSelect) { return int(SendMessage(LB_SETCURSEL, WPARAM(nSelect))); }
  int GetSel(int nIndex) const { return int(SendMessage(LB_GETSEL, WPARAM(nIndex))); }
  // For multiple-selection lists. The flag goes in wParam and the index in lParam; index -1 means
  // the whole list.
  int SetSel(int nIndex, BOOL bSelect = TRUE) { return int(SendMessage(LB_SETSEL, WPARAM(bSelect), LPARAM(nIndex))); }
  // Both indices are packed in one lParam, 16 bits each, so items above 65535 cannot be named this
  // way.
  int SelItemRange(BOOL bSelect, int nFirstItem, int nLastItem) {
    return int(SendMessage(LB_SELITEMRANGE, WPARAM(bSelect), MAKELPARAM(nFirstItem, nLastItem)));
  }
  int GetSelCount() const { return int(SendMessage(LB_GETSELCOUNT)); }
  // rgIndex must have room for nMaxItems values; the result tells how many were written, or LB_ERR
  // for a single-selection list.
  int GetSelItems(int nMaxItems, LPINT rgIndex) const {
    return int(SendMessage(LB_GETSELITEMS, WPARAM(nMaxItems), reinterpret_cast<LPARAM>(rgIndex)));
  }
  // The buffer must hold GetTextLen(nIndex) + 1 characters; the message is given no size to check.
  int GetText(int nIndex, LPSTR lpszBuffer) const {
    return int(SendMessage(LB_GETTEXT, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)));
  }
  // Measures first, then copies into a buffer with room for the null. A bad index makes the length
  // LB_ERR and gives an empty string.
  void GetText(int nIndex, CString& rString) const {
    const int length = GetTextLen(nIndex);
    if (length < 0) {
      rString.Empty();
      return;
    }
    GetText(nIndex, rString.GetBuffer(length + 1));
    rString.ReleaseBuffer();
  }
  int GetTextLen(int nIndex) const { return int(SendMessage(LB_GETTEXTLEN, WPARAM(nIndex))); }
  // A bad index gives LB_ERR turned into an unsigned value, which looks the same as stored data of
  // -1.
  DWORD_PTR GetItemData(int nIndex) const { return DWORD_PTR(SendMessage(LB_GETITEMDATA, WPARAM(nIndex))); }
  int SetItemData(int nIndex, DWORD_PTR dwItemData) {
    return int(SendMessage(LB_SETITEMDATA, WPARAM(nIndex), LPARAM(dwItemData)));
  }
  void* GetItemDataPtr(int nIndex) const { return reinterpret_cast<void*>(GetItemData(nIndex)); }
  int SetItemDataPtr(int nIndex, void* pData) { return SetItemData(nIndex, reinterpret_cast<DWORD_PTR>(pData)); }
  // Matches the beginning of an item, ignoring case. The search starts after nStartAfter and wraps
  // round to it; -1 begins at the top.
  int FindString(int nStartAfter, LPCSTR lpszItem) const {
    return int(SendMessage(LB_FINDSTRING, WPARAM(nStartAfter), reinterpret_cast<LPARAM>(lpszItem)));
  }
  // Like FindString, but the whole text has to match, so "Red" does not find "Red wine".
  int FindStringExact(int nIndexStart, LPCSTR lpszFind) const {
    return int(SendMessage(LB_FINDSTRINGEXACT, WPARAM(nIndexStart), reinterpret_cast<LPARAM>(lpszFind)));
  }
  int SelectString(int nStartAfter, LPCSTR lpszItem) {
    return int(SendMessage(LB_SELECTSTRING, WPARAM(nStartAfter), reinterpret_cast<LPARAM>(lpszItem)));
  }
  int GetTopIndex() const { return int(SendMessage(LB_GETTOPINDEX)); }
  int SetTopIndex(int nIndex) { return int(SendMessage(LB_SETTOPINDEX, WPARAM(nIndex))); }
  int GetCaretIndex() const { return int(SendMessage(LB_GETCARETINDEX)); }
  int SetCaretIndex(int nIndex, BOOL bScroll = TRUE) {
    return int(SendMessage(LB_SETCARETINDEX, WPARAM(nIndex), LPARAM(bScroll)));
  }
  // The rectangle is in client coordinates. The result is LB_ERR for a bad index, and the
  // rectangle should not be used then.
  int GetItemRect(int nIndex, LPRECT lpRect) const {
    return int(SendMessage(LB_GETITEMRECT, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpRect)));
  }
  // The index matters for LBS_OWNERDRAWVARIABLE lists; in others the items share one height and 0
  // is passed.
  int GetItemHeight(int nIndex) const { return int(SendMessage(LB_GETITEMHEIGHT, WPARAM(nIndex))); }
  int SetItemHeight(int nIndex, UINT cyItemHeight) {
    return int(SendMessage(LB_SETITEMHEIGHT, WPARAM(nIndex), LPARAM(cyItemHeight)));
  }
  int GetHorizontalExtent() const { return int(SendMessage(LB_GETHORIZONTALEXTENT)); }
  // The width in pixels that can be scrolled to. The control does not work it out from its
  // strings; the caller has to measure them.
  void SetHorizontalExtent(int cxExtent) { SendMessage(LB_SETHORIZONTALEXTENT, WPARAM(cxExtent)); }
  int GetAnchorIndex() const { return int(SendMessage(LB_GETANCHORINDEX)); }
  void SetAnchorIndex(int nIndex) { SendMessage(LB_SETANCHORINDEX, WPARAM(nIndex)); }
  // The reply packs the index in the low word and the flag in the high word: 0x00010004 means item
  // 4 is nearest but the point lies outside.
  UINT ItemFromPoint(CPoint pt, BOOL& bOutside) const {
    const DWORD result = DWORD(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y)));
    bOutside = BOOL(HIWORD(result));
    return LOWORD(result);
  }

  // Owner drawing: both do nothing here.
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);

 protected:
  // WM_DRAWITEM for this list and WM_MEASUREITEM go to the two above.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// A list box whose items carry check boxes. The control must be owner-drawn
// with strings (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS); the object draws the
// items when its parent is a dialog, which hands WM_DRAWITEM to it. A click
// on an item's box or the space bar changes the check of an automatic box
// and sends CLBN_CHKCHANGE to the parent. Item data stays the caller's.
#define CLBN_CHKCHANGE 40

// Check states live in this object, not in the control, and come into being when a string is added
// through WindowProc. Bind the object before adding strings; otherwise the items have no state,
// and SetCheck and Enable ignore them.
class CCheckListBox : public CListBox {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    // Both styles are forced: without owner drawing DrawItem is not called, and without stored
    // strings it could not read the label.
    return CListBox::Create(dwStyle | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, rect, pParentWnd, nID);
  }
  // BS_CHECKBOX (the program sets the checks), BS_AUTOCHECKBOX, BS_AUTO3STATE or BS_3STATE.
  void SetCheckStyle(UINT nStyle) { m_nStyle = nStyle; }
  UINT GetCheckStyle() const { return m_nStyle; }
  // 0 is clear, 1 ticked and 2 grey; the value is stored unchecked. It works on disabled items
  // too, and an index out of range is ignored.
  void SetCheck(int nIndex, int nCheck);
  // LB_ERR for an index that has no state.
  int GetCheck(int nIndex) const;
  // A disabled item is drawn with grey text and ignores click and space bar. It can still be
  // selected in the list.
  void Enable(int nIndex, BOOL bEnabled = TRUE);
  // An index out of range counts as disabled, which Toggle relies on.
  BOOL IsEnabled(int nIndex) const;

  void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The defaults are what a newly added string starts with: unchecked and open to the user.
  struct ItemState {
    int check = 0;
    bool enabled = true;
  };
  int BoxSize() const;
  void Toggle(int nIndex);

  // With this default a click changes no check until SetCheckStyle picks an automatic style.
  UINT m_nStyle = BS_CHECKBOX;
  std::vector<ItemState> m_items;  // parallel to the list's items
};

// Item indices refer to the list part. The members about limits and edit selection concern the
// edit field, which a CBS_DROPDOWNLIST box does not have.
class CComboBox : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_COMBOBOX, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
  int AddString(LPCSTR lpszString) { return int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString))); }
  // -1 appends; the string is not sorted in, even with CBS_SORT.
  int InsertString(int nIndex, LPCSTR lpszString) {
    return int(SendMessage(CB_INSERTSTRING, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpszString)));
  }
  int DeleteString(UINT nIndex) { return int(SendMessage(CB_DELETESTRING, nIndex)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
  // -1 clears both the selection and the edit field. The parent is not sent CBN_SELCHANGE, so a
  // program that reacts to it must do that work itself.
  int SetCurSel(int nSelect) { return int(SendMessage(CB_SETCURSEL, WPARAM(nSelect))); }
  // The caller's buffer must hold GetLBTextLen(nIndex) + 1 characters.
  int GetLBText(int nIndex, LPSTR lpszText) const {
    return int(SendMessage(CB_GETLBTEXT, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpszText)));
  }
  // Same two steps as CListBox::GetText: measure, then copy, with an empty string for a bad index.
  // This reads the list, not what was typed in the edit field.
  void GetLBText(int nIndex, CString& rString) const {
    const int length = GetLBTextLen(nIndex);
    if (length < 0) {
      rString.Empty();
      return;
    }
    GetLBText(nIndex, rString.GetBuffer(length + 1));
    rString.ReleaseBuffer();
  }
  int GetLBTextLen(int nIndex) const { return int(SendMessage(CB_GETLBTEXTLEN, WPARAM(nIndex))); }
  DWORD_PTR GetItemData(int nIndex) const { return DWORD_PTR(SendMessage(CB_GETITEMDATA, WPARAM(nIndex))); }
  int SetItemData(int nIndex, DWORD_PTR dwItemData) {
    return int(SendMessage(CB_SETITEMDATA, WPARAM(nIndex), LPARAM(dwItemData)));
  }
  void* GetItemDataPtr(int nIndex) const { return reinterpret_cast<void*>(GetItemData(nIndex)); }
  int SetItemDataPtr(int nIndex, void* pData) { return SetItemData(nIndex, reinterpret_cast<DWORD_PTR>(pData)); }
  int FindString(int nStartAfter, LPCSTR lpszString) const {
    return int(SendMessage(CB_FINDSTRING, WPARAM(nStartAfter), reinterpret_cast<LPARAM>(lpszString)));
  }
  int FindStringExact(int nIndexStart, LPCSTR lpszFind) const {
    return int(SendMessage(CB_FINDSTRINGEXACT, WPARAM(nIndexStart), reinterpret_cast<LPARAM>(lpszFind)));
  }
  // Finds by beginning like FindString and, on a match, also selects the item and shows it in the
  // edit field. On CB_ERR the selection stays as it was.
  int SelectString(int nStartAfter, LPCSTR lpszString) {
    return int(SendMessage(CB_SELECTSTRING, WPARAM(nStartAfter), reinterpret_cast<LPARAM>(lpszString)));
  }
  BOOL LimitText(int nMaxChars) { return BOOL(SendMessage(CB_LIMITTEXT, WPARAM(nMaxChars))); }
  // Start in the low word, end in the high word: 0x00050002 is a selection from 2 up to 5.
  DWORD GetEditSel() const { return DWORD(SendMessage(CB_GETEDITSEL)); }
  // Positions are packed in 16 bits each. An end of -1 goes as 0xFFFF and means the end of the
  // text, so (0, -1) selects everything.
  BOOL SetEditSel(int nStartChar, int nEndChar) {
    return BOOL(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(nStartChar, nEndChar)));
  }
  void ShowDropDown(BOOL bShowIt = TRUE) { SendMessage(CB_SHOWDROPDOWN, WPARAM(bShowIt)); }
  BOOL GetDroppedState() const { return BOOL(SendMessage(CB_GETDROPPEDSTATE)); }
  // The rectangle is in screen coordinates, unlike most control rectangles; convert it before
  // placing something inside the parent.
  void GetDroppedControlRect(LPRECT lprect) const {
    SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(lprect));
  }
  // Index -1 asks for the height of the selection field, 0 for that of list items.
  int GetItemHeight(int nIndex) const { return int(SendMessage(CB_GETITEMHEIGHT, WPARAM(nIndex))); }
  int SetItemHeight(int nIndex, UINT cyItemHeight) {
    return int(SendMessage(CB_SETITEMHEIGHT, WPARAM(nIndex), LPARAM(cyItemHeight)));
  }
};

// Works through the system scroll calls with SB_CTL, which says the window is itself the bar.
// SB_HORZ or SB_VERT would mean bars on the edge of a window.
class CScrollBar : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_SCROLLBAR, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  // Returns the previous position. Moving the thumb this way sends no scroll message, so the
  // caller updates what is being scrolled.
  int SetScrollPos(int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, nPos, bRedraw); }
  void GetScrollRange(LPINT lpMinPos, LPINT lpMaxPos) const { ::GetScrollRange(m_hWnd, SB_CTL, lpMinPos, lpMaxPos); }
  void SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw = TRUE) {
    ::SetScrollRange(m_hWnd, SB_CTL, nMinPos, nMaxPos, bRedraw);
  }
  BOOL SetScrollInfo(LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE) {
    return ::SetScrollInfo(m_hWnd, SB_CTL, lpScrollInfo, bRedraw) != 0;
  }
  // Fills in size and mask, so the caller may pass an uninitialised structure. With SIF_ALL,
  // nTrackPos gives the full 32-bit position during a drag, where a scroll message carries 16
  // bits.
  BOOL GetScrollInfo(LPSCROLLINFO lpScrollInfo, UINT nMask = SIF_ALL) const {
    lpScrollInfo->cbSize = sizeof(SCROLLINFO);
    lpScrollInfo->fMask = nMask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, lpScrollInfo);
  }
  void ShowScrollBar(BOOL bShow = TRUE) { ::ShowScrollBar(m_hWnd, SB_CTL, bShow); }
};

// A row of column headings. The mask in HDITEM selects which fields a call reads or writes, so it
// has to be set before GetItem as well as SetItem.
class CHeaderCtrl : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_HEADER, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetItemCount() const { return int(SendMessage(HDM_GETITEMCOUNT)); }
  int InsertItem(int nPos, HDITEM* phdi) {
    return int(SendMessage(HDM_INSERTITEM, WPARAM(nPos), reinterpret_cast<LPARAM>(phdi)));
  }
  BOOL DeleteItem(int nPos) { return BOOL(SendMessage(HDM_DELETEITEM, WPARAM(nPos))); }
  BOOL GetItem(int nPos, HDITEM* pHeaderItem) const {
    return BOOL(SendMessage(HDM_GETITEM, WPARAM(nPos), reinterpret_cast<LPARAM>(pHeaderItem)));
  }
  BOOL SetItem(int nPos, HDITEM* pHeaderItem) {
    return BOOL(SendMessage(HDM_SETITEM, WPARAM(nPos), reinterpret_cast<LPARAM>(pHeaderItem)));
  }
  BOOL GetItemRect(int nIndex, LPRECT lpRect) const {
    return BOOL(SendMessage(HDM_GETITEMRECT, WPARAM(nIndex), reinterpret_cast<LPARAM>(lpRect)));
  }
  // Works out where the header belongs inside the given rectangle and writes that to the WINDOWPOS
  // in the structure. The window is not moved; the caller does that with the result.
  BOOL Layout(HDLAYOUT* pHeaderLayout) {
    return BOOL(SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(pHeaderLayout)));
  }
  // The caller sets the point; the control writes flags and item to the structure and answers -1
  // when no heading is hit.
  int HitTest(LPHDHITTESTINFO pHeaderHitTestInfo) {
    return int(SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(pHeaderHitTestInfo)));
  }
  // The image list replaced.
  HIMAGELIST SetImageList(CImageList* pImageList);

  // Owner drawing (TCS_OWNERDRAWFIXED): WM_DRAWITEM for this control's own
  // items, which its parent left, comes here; it does nothing here.
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Subitem 0 is the item's own text, subitems from 1 are the further columns in report view. LVITEM
// calls act just on the fields named in the mask.
class CListCtrl : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_LISTVIEW, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetItemCount() const { return int(SendMessage(LVM_GETITEMCOUNT)); }
  // For an ordinary list this merely reserves room ahead of many inserts. With LVS_OWNERDATA it
  // sets the real number of items.
  BOOL SetItemCount(int nItems) { return BOOL(SendMessage(LVM_SETITEMCOUNT, WPARAM(nItems))); }
  // Returns the index actually used, which sorting styles may change; use it, not the requested
  // one, for the SetItemText calls that follow. The structure must describe subitem 0.
  int InsertItem(const LVITEM* pItem) { return int(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(pItem))); }
  int InsertItem(int nItem, LPCSTR lpszItem);
  int InsertItem(int nItem, LPCSTR lpszItem, int nImage);
  BOOL DeleteItem(int nItem) { return BOOL(SendMessage(LVM_DELETEITEM, WPARAM(nItem))); }
  BOOL DeleteAllItems() { return BOOL(SendMessage(LVM_DELETEALLITEMS)); }
  BOOL GetItem(LVITEM* pItem) const { return BOOL(SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(pItem))); }
  BOOL SetItem(const LVITEM* pItem) { return BOOL(SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(pItem))); }
  // Returns text of whatever length by growing its buffer; a missing item gives an empty string.
  CString GetItemText(int nItem, int nSubItem) const;
  int GetItemText(int nItem, int nSubItem, LPSTR lpszText, int nLen) const;
  BOOL SetItemText(int nItem, int nSubItem, LPCSTR lpszText);
  DWORD_PTR GetItemData(int nItem) const;
  BOOL SetItemData(int nItem, DWORD_PTR dwData);
  // Answers just the bits asked for in nMask, so test the result against the same constants.
  UINT GetItemState(int nItem, UINT nMask) const {
    return UINT(SendMessage(LVM_GETITEMSTATE, WPARAM(nItem), LPARAM(nMask)));
  }
  // Bits outside nMask keep their value: to deselect, pass state 0 with mask LVIS_SELECTED. Item
  // -1 applies the change to the whole list.
  BOOL SetItemState(int nItem, UINT nState, UINT nMask);
  // The search leaves out nItem itself. Start with -1 and feed the result back until it is -1 to
  // walk, for instance, the items with LVNI_SELECTED.
  int GetNextItem(int nItem, int nFlags) const {
    return int(SendMessage(LVM_GETNEXTITEM, WPARAM(nItem), MAKELPARAM(nFlags, 0)));
  }
  UINT GetSelectedCount() const { return UINT(SendMessage(LVM_GETSELECTEDCOUNT)); }
  int GetSelectionMark() const { return int(SendMessage(LVM_GETSELECTIONMARK)); }
  // Sets the item from which a multiple selection extends and returns the old one. It selects
  // nothing.
  int SetSelectionMark(int iIndex) { return int(SendMessage(LVM_SETSELECTIONMARK, 0, LPARAM(iIndex))); }
  BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const {
    // The message reads the wanted part (LVIR_ constant) from left before it writes the rectangle
    // over it.
    lpRect->left = LONG(nCode);
    return BOOL(SendMessage(LVM_GETITEMRECT, WPARAM(nItem), reinterpret_cast<LPARAM>(lpRect)));
  }
  BOOL GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) const {
    // Input travels in the rectangle again: the subitem in top, the part in left. Both are
    // overwritten by the answer.
    ref.top = iSubItem;
    ref.left = nArea;
    return BOOL(SendMessage(LVM_GETSUBITEMRECT, WPARAM(iItem), reinterpret_cast<LPARAM>(static_cast<RECT*>(&ref))));
  }
  int HitTest(LVHITTESTINFO* pHitTestInfo) const {
    return int(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
  }
  // Saves the caller the structure. The result is -1 when no item is hit, and pFlags, if given,
  // then still tells where the point lay.
  int HitTest(CPoint pt, UINT* pFlags = nullptr) const;
  int SubItemHitTest(LVHITTESTINFO* pInfo) {
    return int(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(pInfo)));
  }
  BOOL EnsureVisible(int nItem, BOOL bPartialOK) {
    return BOOL(SendMessage(LVM_ENSUREVISIBLE, WPARAM(nItem), LPARAM(bPartialOK)));
  }
  BOOL Scroll(CSize size) { return BOOL(SendMessage(LVM_SCROLL, WPARAM(size.cx), LPARAM(size.cy))); }
  // Just marks the items for painting; they change on screen with the next WM_PAINT.
  BOOL RedrawItems(int nFirst, int nLast) { return BOOL(SendMessage(LVM_REDRAWITEMS, WPARAM(nFirst), LPARAM(nLast))); }
  BOOL Update(int nItem) { return BOOL(SendMessage(LVM_UPDATE, WPARAM(nItem))); }
  int GetTopIndex() const { return int(SendMessage(LVM_GETTOPINDEX)); }
  int GetCountPerPage() const { return int(SendMessage(LVM_GETCOUNTPERPAGE)); }
  // The item nStart is not itself examined; -1 starts from the first item.
  int FindItem(LVFINDINFO* pFindInfo, int nStart = -1) const {
    return int(SendMessage(LVM_FINDITEM, WPARAM(nStart), reinterpret_cast<LPARAM>(pFindInfo)));
  }
  // The callback receives the items' data values, not their indices, plus dwData. Give items
  // distinguishing data with SetItemData before sorting.
  BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    return BOOL(SendMessage(LVM_SORTITEMS, WPARAM(dwData), reinterpret_cast<LPARAM>(pfnCompare)));
  }
  int InsertColumn(int nCol, const LVCOLUMN* pColumn) {
    return int(SendMessage(LVM_INSERTCOLUMN, WPARAM(nCol), reinterpret_cast<LPARAM>(pColumn)));
  }
  // Width or subitem -1 means it is left to the control.
  int InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1, int nSubItem = -1);
  BOOL DeleteColumn(int nCol) { return BOOL(SendMessage(LVM_DELETECOLUMN, WPARAM(nCol))); }
  BOOL GetColumn(int nCol, LVCOLUMN* pColumn) const {
    return BOOL(SendMessage(LVM_GETCOLUMN, WPARAM(nCol), reinterpret_cast<LPARAM>(pColumn)));
  }
  BOOL SetColumn(int nCol, const LVCOLUMN* pColumn) {
    return BOOL(SendMessage(LVM_SETCOLUMN, WPARAM(nCol), reinterpret_cast<LPARAM>(pColumn)));
  }
  // The width of the text in the list's font, in pixels.
  int GetStringWidth(LPCSTR lpsz) const;
  int GetColumnWidth(int nCol) const { return int(SendMessage(LVM_GETCOLUMNWIDTH, WPARAM(nCol))); }
  // Just the low 16 bits of cx travel. LVSCW_AUTOSIZE, which is -1, goes as 0xFFFF there.
  BOOL SetColumnWidth(int nCol, int cx) {
    return BOOL(SendMessage(LVM_SETCOLUMNWIDTH, WPARAM(nCol), MAKELPARAM(cx, 0)));
  }
  CHeaderCtrl* GetHeaderCtrl() const {
    return static_cast<CHeaderCtrl*>(CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER))));
  }
  DWORD GetExtendedStyle() const { return DWORD(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  // The zero mask makes the message replace the whole set of extended styles. To add one, pass
  // GetExtendedStyle() combined with the new bit; the old set is returned.
  DWORD SetExtendedStyle(DWORD dwNewStyle) {
    return DWORD(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(dwNewStyle)));
  }
  COLORREF GetBkColor() const { return COLORREF(SendMessage(LVM_GETBKCOLOR)); }
  BOOL SetBkColor(COLORREF cr) { return BOOL(SendMessage(LVM_SETBKCOLOR, 0, LPARAM(cr))); }
  COLORREF GetTextColor() const { return COLORREF(SendMessage(LVM_GETTEXTCOLOR)); }
  BOOL SetTextColor(COLORREF cr) { return BOOL(SendMessage(LVM_SETTEXTCOLOR, 0, LPARAM(cr))); }
  COLORREF GetTextBkColor() const { return COLORREF(SendMessage(LVM_GETTEXTBKCOLOR)); }
  BOOL SetTextBkColor(COLORREF cr) { return BOOL(SendMessage(LVM_SETTEXTBKCOLOR, 0, LPARAM(cr))); }
  // The image list replaced.
  HIMAGELIST SetImageList(CImageList* pImageList, int nImageListType);
};

// Manages just the row of tabs. The pages are separate windows that the program shows, hides and
// places, using AdjustRect for the area.
class CTabCtrl : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_TABCONTROL, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetItemCount() const { return int(SendMessage(TCM_GETITEMCOUNT)); }
  LONG InsertItem(int nItem, TCITEM* pTabCtrlItem) {
    return LONG(SendMessage(TCM_INSERTITEM, WPARAM(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
  }
  LONG InsertItem(int nItem, LPCSTR lpszItem);
  LONG InsertItem(int nItem, LPCSTR lpszItem, int nImage);
  BOOL DeleteItem(int nItem) { return BOOL(SendMessage(TCM_DELETEITEM, WPARAM(nItem))); }
  BOOL DeleteAllItems() { return BOOL(SendMessage(TCM_DELETEALLITEMS)); }
  BOOL GetItem(int nItem, TCITEM* pTabCtrlItem) const {
    return BOOL(SendMessage(TCM_GETITEM, WPARAM(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
  }
  BOOL SetItem(int nItem, TCITEM* pTabCtrlItem) {
    return BOOL(SendMessage(TCM_SETITEM, WPARAM(nItem), reinterpret_cast<LPARAM>(pTabCtrlItem)));
  }
  BOOL GetItemRect(int nItem, LPRECT lpRect) const {
    return BOOL(SendMessage(TCM_GETITEMRECT, WPARAM(nItem), reinterpret_cast<LPARAM>(lpRect)));
  }
  int GetCurSel() const { return int(SendMessage(TCM_GETCURSEL)); }
  // Returns the tab selected before, or -1. TCN_SELCHANGE is not sent, so the caller has to switch
  // the page itself.
  int SetCurSel(int nItem) { return int(SendMessage(TCM_SETCURSEL, WPARAM(nItem))); }
  // The tab with the focus can differ from the selected one when the tabs have the button style.
  int GetCurFocus() const { return int(SendMessage(TCM_GETCURFOCUS)); }
  int GetRowCount() const { return int(SendMessage(TCM_GETROWCOUNT)); }
  int HitTest(TCHITTESTINFO* pHitTestInfo) const {
    return int(SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
  }
  // Changes the rectangle in place. FALSE turns the control's rectangle into the area left for a
  // page; TRUE goes from a page area to the control size it needs.
  void AdjustRect(BOOL bLarger, LPRECT lpRect) {
    SendMessage(TCM_ADJUSTRECT, WPARAM(bLarger), reinterpret_cast<LPARAM>(lpRect));
  }
  CSize SetItemSize(CSize size) {
    // Width goes in the low word and height in the high word, and the old size comes back the same
    // way: 80 by 20 is 0x00140050.
    const DWORD old = DWORD(SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy)));
    return CSize(LOWORD(old), HIWORD(old));
  }
  // The image list replaced.
  HIMAGELIST SetImageList(CImageList* pImageList);

  // Owner drawing (TCS_OWNERDRAWFIXED): WM_DRAWITEM for this control's own
  // items, which its parent left, comes here; it does nothing here.
  virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CSliderCtrl : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(TRACKBAR_CLASS, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetPos() const { return int(SendMessage(TBM_GETPOS)); }
  // TRUE redraws the thumb. The parent gets no scroll message for a position set by the program.
  void SetPos(int nPos) { SendMessage(TBM_SETPOS, TRUE, LPARAM(nPos)); }
  int GetRangeMin() const { return int(SendMessage(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return int(SendMessage(TBM_GETRANGEMAX)); }
  void GetRange(int& nMin, int& nMax) const {
    nMin = GetRangeMin();
    nMax = GetRangeMax();
  }
  void SetRangeMin(int nMin, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMIN, WPARAM(bRedraw), LPARAM(nMin)); }
  void SetRangeMax(int nMax, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMAX, WPARAM(bRedraw), LPARAM(nMax)); }
  // Both ends, each a full int (not packed in 16 bits).
  void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE) {
    // The lower end is set without redrawing, so that at most one redraw happens, after both ends
    // are in place.
    SetRangeMin(nMin, FALSE);
    SetRangeMax(nMax, bRedraw);
  }
  // Has an effect just with the TBS_AUTOTICKS style.
  void SetTicFreq(int nFreq) { SendMessage(TBM_SETTICFREQ, WPARAM(nFreq)); }
  int GetPageSize() const { return int(SendMessage(TBM_GETPAGESIZE)); }
  // The distance for Page Up, Page Down and a click in the channel; returns the old value. The
  // line size is the one for the arrow keys.
  int SetPageSize(int nSize) { return int(SendMessage(TBM_SETPAGESIZE, 0, LPARAM(nSize))); }
  int GetLineSize() const { return int(SendMessage(TBM_GETLINESIZE)); }
  int SetLineSize(int nSize) { return int(SendMessage(TBM_SETLINESIZE, 0, LPARAM(nSize))); }
  void GetThumbRect(LPRECT lprc) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(lprc)); }
  void GetChannelRect(LPRECT lprc) const { SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(lprc)); }
};

// Up and down arrows, often tied to an edit control as buddy. If the lower limit is greater than
// the upper one, the up arrow counts downwards.
class CSpinButtonCtrl : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(UPDOWN_CLASS, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // A 16-bit range; SetRange32 for a wider one.
  void SetRange(short nLower, short nUpper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(nUpper, nLower)); }
  void SetRange32(int nLower, int nUpper) { SendMessage(UDM_SETRANGE32, WPARAM(nLower), LPARAM(nUpper)); }
  // Asks with the 32-bit message and receives both limits through pointers, so it also reads a
  // range set by SetRange correctly.
  void GetRange(int& lower, int& upper) const {
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
  }
  int GetPos() const { return int(SendMessage(UDM_GETPOS32)); }
  // Returns the previous position; a value outside the range is moved to the nearer limit.
  int SetPos(int nPos) { return int(SendMessage(UDM_SETPOS32, 0, LPARAM(nPos))); }
  // Null separates the spin control from its buddy. What comes back is the former buddy, not the
  // new one.
  CWnd* SetBuddy(CWnd* pWndBuddy) {
    return CWnd::FromHandle(reinterpret_cast<HWND>(
        SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(pWndBuddy ? pWndBuddy->m_hWnd : nullptr))));
  }
  CWnd* GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
};

class CProgressCtrl : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(PROGRESS_CLASS, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // The lower limit goes in the low word here, the reverse of the spin button's message. Use
  // SetRange32 for limits beyond 16 bits.
  void SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
  void SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, WPARAM(nLower), LPARAM(nUpper)); }
  void GetRange(int& nLower, int& nUpper) const {
    PBRANGE range{};
    // The structure receives both limits. TRUE merely chooses which one is also the return value,
    // which is dropped.
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    nLower = range.iLow;
    nUpper = range.iHigh;
  }
  int GetPos() const { return int(SendMessage(PBM_GETPOS)); }
  int SetPos(int nPos) { return int(SendMessage(PBM_SETPOS, WPARAM(nPos))); }
  // Moves by an amount and, like SetPos, answers the position before the move.
  int OffsetPos(int nPos) { return int(SendMessage(PBM_DELTAPOS, WPARAM(nPos))); }
  int SetStep(int nStep) { return int(SendMessage(PBM_SETSTEP, WPARAM(nStep))); }
  // Advances by the SetStep amount, 10 unless changed. Past the upper limit it starts over from
  // the lower one, so it is not a way to stay at 100 per cent.
  int StepIt() { return int(SendMessage(PBM_STEPIT)); }
  COLORREF SetBarColor(COLORREF clrBar) { return COLORREF(SendMessage(PBM_SETBARCOLOR, 0, LPARAM(clrBar))); }
  COLORREF SetBkColor(COLORREF clrNew) { return COLORREF(SendMessage(PBM_SETBKCOLOR, 0, LPARAM(clrNew))); }
};

// A tool is known by its window and id together, so later calls must repeat the pWnd and nIDTool
// given to AddTool. Tools are added without TTF_SUBCLASS, so the control sees mouse messages for
// them just when the program passes them to RelayEvent.
class CToolTipCtrl : public CWnd {
 public:
  // A pop-up tool tip owned by pParentWnd.
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
  // A tool for a rectangle of pWnd (nIDTool) or, with an empty rectangle and
  // id 0, for the whole window; lpszText may be LPSTR_TEXTCALLBACK.
  BOOL AddTool(CWnd* pWnd, LPCSTR lpszText = LPSTR_TEXTCALLBACK, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
  // Loads the text from the string table into a local string and goes on to the other AddTool; the
  // string lasts until that call returns.
  BOOL AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
  void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
  // lpRect must not be null, as it is copied directly. This is for tools with an id; a
  // whole-window tool has no rectangle of its own.
  void SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect);
  void UpdateTipText(LPCSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
  // Gives at most 1023 characters, and an empty string when the control writes nothing for that
  // tool.
  void GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
  BOOL GetToolInfo(TOOLINFO* pToolInfo, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
  // The structure must be complete, size and key included; the simplest way is to change one
  // obtained from GetToolInfo.
  void SetToolInfo(TOOLINFO* pToolInfo) { SendMessage(TTM_SETTOOLINFO, 0, reinterpret_cast<LPARAM>(pToolInfo)); }
  int GetToolCount() const { return int(SendMessage(TTM_GETTOOLCOUNT)); }
  void Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, WPARAM(bActivate)); }
  // Call it for messages before they are dispatched, typically in the message loop, or tips do not
  // appear.
  void RelayEvent(LPMSG lpMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg)); }
  // One number for the three delays: TTDT_AUTOMATIC has the control derive the others from nDelay,
  // in milliseconds.
  void SetDelayTime(UINT nDelay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, LPARAM(nDelay)); }
  // Sets a single delay; dwDuration is not a time but the TTDT_ constant that picks it, and iTime
  // is the time.
  void SetDelayTime(DWORD dwDuration, int iTime) { SendMessage(TTM_SETDELAYTIME, dwDuration, LPARAM(iTime)); }
  int GetDelayTime(DWORD dwDuration) const { return int(SendMessage(TTM_GETDELAYTIME, dwDuration)); }
  // Setting a width also lets a tip break into several lines; -1 goes back to one line of free
  // length. Returns the former width.
  int SetMaxTipWidth(int iWidth) { return int(SendMessage(TTM_SETMAXTIPWIDTH, 0, LPARAM(iWidth))); }
  void Pop() { SendMessage(TTM_POP); }
  void Update() { SendMessage(TTM_UPDATE); }

 private:
  void FillInToolInfo(TOOLINFO& ti, CWnd* pWnd, UINT_PTR nIDTool) const;
};

class CDateTimeCtrl : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(DATETIMEPICK_CLASS, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // GDT_VALID with the time, GDT_NONE when the box is unchecked.
  DWORD GetTime(LPSYSTEMTIME pTimeDest) const {
    return DWORD(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(pTimeDest)));
  }
  // Null unchecks the box (DTS_SHOWNONE).
  BOOL SetTime(LPSYSTEMTIME pTimeNew = nullptr) {
    return BOOL(SendMessage(DTM_SETSYSTEMTIME, pTimeNew ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(pTimeNew)));
  }
  // pTimes points to two elements, earliest first. The returned GDTR_MIN and GDTR_MAX bits tell
  // which of them is valid; the other must not be read as a date.
  DWORD GetRange(LPSYSTEMTIME pTimes) const {
    return DWORD(SendMessage(DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(pTimes)));
  }
  // The flags say which of the two elements to apply; a limit whose bit is missing is not
  // enforced.
  BOOL SetRange(DWORD flags, LPSYSTEMTIME pTimes) {
    return BOOL(SendMessage(DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(pTimes)));
  }
  // Null goes back to the format of the control's style.
  BOOL SetFormat(LPCSTR pstrFormat) {
    return BOOL(SendMessage(DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(pstrFormat)));
  }
};

class CRichEditCtrl : public CWnd {
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(RICHEDIT_CLASS, nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // The callback in es runs repeatedly during this call, until it delivers no more data or reports
  // an error. Check es.dwError afterwards; the result is the number of characters read.
  long StreamIn(int nFormat, EDITSTREAM& es) {
    return long(SendMessage(EM_STREAMIN, WPARAM(nFormat), reinterpret_cast<LPARAM>(&es)));
  }
  // CHARRANGE holds 32-bit positions, so long documents need no special care.
  void GetSel(CHARRANGE& cr) const { SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr)); }
  void SetSel(CHARRANGE& cr) { SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr)); }
  // (0, -1) selects the whole text. The local range suffices, as the message is handled before the
  // call returns.
  void SetSel(long nStartChar, long nEndChar) {
    CHARRANGE cr{LONG(nStartChar), LONG(nEndChar)};
    SetSel(cr);
  }
  // Searches the range in chrg and writes the place found to chrgText. The result is the start of
  // the match, or -1.
  long FindText(DWORD dwFlags, FINDTEXTEX* pFindText) const {
    return long(SendMessage(EM_FINDTEXTEX, dwFlags, reinterpret_cast<LPARAM>(pFindText)));
  }
  // Reads the text from nFirst up to but not including nLast without touching the selection. A
  // reversed range empties the string.
  long GetTextRange(int nFirst, int nLast, CString& refString) const;
  void HideSelection(BOOL bHide, BOOL bPerm) { SendMessage(EM_HIDESELECTION, WPARAM(bHide), LPARAM(bPerm)); }
  DWORD GetEventMask() const { return DWORD(SendMessage(EM_GETEVENTMASK)); }
  // Replaces the whole mask and returns the old one. Rich edit sends notifications such as
  // EN_CHANGE just when their bit is set here, so combine new bits with GetEventMask().
  DWORD SetEventMask(DWORD dwEventMask) { return DWORD(SendMessage(EM_SETEVENTMASK, 0, LPARAM(dwEventMask))); }
  // With bSysColor nonzero the system window colour is used and cr is ignored. Returns the former
  // colour.
  COLORREF SetBackgroundColor(BOOL bSysColor, COLORREF cr) {
    return COLORREF(SendMessage(EM_SETBKGNDCOLOR, WPARAM(bSysColor), LPARAM(cr)));
  }
  void LimitText(long nChars = 0) { SendMessage(EM_EXLIMITTEXT, 0, LPARAM(nChars)); }
  long LineFromChar(long nIndex) const { return long(SendMessage(EM_EXLINEFROMCHAR, 0, LPARAM(nIndex))); }
  int GetLineCount() const { return int(SendMessage(EM_GETLINECOUNT)); }
  int GetFirstVisibleLine() const { return int(SendMessage(EM_GETFIRSTVISIBLELINE)); }
  void LineScroll(int nLines, int nChars = 0) { SendMessage(EM_LINESCROLL, WPARAM(nChars), LPARAM(nLines)); }
  void SetReadOnly(BOOL bReadOnly = TRUE) { SendMessage(EM_SETREADONLY, WPARAM(bReadOnly)); }
  void Copy() { SendMessage(WM_COPY); }
};

// A menu object over an HMENU: a menu it creates or loads is destroyed with
// it; one attached to an existing menu only when it was attached so.
class CMenu : public CObject {
 public:
  CMenu() = default;
  // Destroys whatever handle the object still holds, an attached one included. Call Detach first
  // if the menu has to outlive the object, for example after it was handed to a window.
  ~CMenu() override { DestroyMenu(); }
  // A copy would hold the same handle, and the second destructor would destroy a menu already
  // gone.
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  HMENU m_hMenu = nullptr;
  // Lets the object be passed where an HMENU is expected. Ownership stays with the object.
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }

  // A temporary wrapper of the thread, freed at idle time like CWnd's.
  static CMenu* FromHandle(HMENU hMenu);
  BOOL Attach(HMENU hMenu);
  // Gives up the menu without destroying it; the caller becomes responsible for the handle, which
  // is null if there was none.
  HMENU Detach();

  // A failed creation reaches Attach as null, so it is reported as FALSE.
  BOOL CreateMenu() { return Attach(::CreateMenu()); }
  BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
  BOOL DestroyMenu();

  // With MF_POPUP, nIDNewItem is the handle of a submenu. That submenu then belongs to this menu
  // and goes with it, so Detach it from its own CMenu.
  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr) {
    return ::AppendMenu(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
  }
  BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr) {
    return ::InsertMenu(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
  }
  // Replaces the item's text, id and state together; what is not repeated in the call is lost.
  BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr) {
    return ::ModifyMenu(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
  }
  // nPosition is a command id unless nFlags has MF_BYPOSITION. A submenu opened by the item is
  // destroyed with it.
  BOOL DeleteMenu(UINT nPosition, UINT nFlags) { return ::DeleteMenu(m_hMenu, nPosition, nFlags); }
  // Takes the item out but leaves its submenu alive, so keep the handle beforehand and attach or
  // destroy it.
  BOOL RemoveMenu(UINT nPosition, UINT nFlags) { return ::RemoveMenu(m_hMenu, nPosition, nFlags); }
  // Returns the previous state; a missing item gives -1, which is 0xFFFFFFFF as UINT.
  UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    return UINT(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
  }
  UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck) { return UINT(::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck)); }
  UINT GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }
  // An invalid menu answers -1, which becomes 0xFFFFFFFF here; a loop up to this count should
  // check for it.
  UINT GetMenuItemCount() const { return UINT(::GetMenuItemCount(m_hMenu)); }
  // An item that opens a submenu has no command id and answers 0xFFFFFFFF.
  UINT GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
  int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
  // Null when the item at this position opens no submenu. The result is a temporary wrapper that
  // does not own the menu; fetch it again rather than store it.
  CMenu* GetSubMenu(int nPos) const { return FromHandle(::GetSubMenu(m_hMenu, nPos)); }
  BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE) { return ::SetMenuDefaultItem(m_hMenu, uItem, UINT(fByPos)); }
  // x and y are screen coordinates. pWnd receives the chosen command; with TPM_RETURNCMD the
  // result is the command id instead of success, and 0 means nothing was chosen.
  BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr) {
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd ? pWnd->GetSafeHwnd() : nullptr, lpRect);
  }
};

// Scroll messages from scroll bars and sliders:
// void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar), the bar
// null for a window's own scroll bar.
#ifndef ON_WM_HSCROLL
#define ON_WM_HSCROLL()                                                                                      \
  QOR_MSG_ENTRY(WM_HSCROLL, 0, 0, 0,                                                                         \
                self->OnHScroll(UINT(LOWORD(wParam)), UINT(short(HIWORD(wParam))),                           \
                                static_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))); \
                return 0;)
// The position passes through short so that a negative one survives: 0xFFFB becomes -5, and
// int(nPos) in the handler gives -5 again. It has a meaning just for the thumb codes. The guard
// tests ON_WM_HSCROLL alone, so code that defines that macro before this header has to supply this
// one as well.
#define ON_WM_VSCROLL()                                                                                      \
  QOR_MSG_ENTRY(WM_VSCROLL, 0, 0, 0,                                                                         \
                self->OnVScroll(UINT(LOWORD(wParam)), UINT(short(HIWORD(wParam))),                           \
                                static_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))); \
                return 0;)
#endif
