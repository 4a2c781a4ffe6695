// CGLCaption: the caption bar along the top edge of a series.
//
// From its start it shows a header button with the series' text, a link
// button that shows whether the series is linked, and a scroller with one
// cell per image coloured by the image's state (viewed, flagged), by the
// range of images on the current page and by the current image. The series
// feeds it counts and states, lays it out (Adjust), asks it what lies under a
// click (GetItemIndex, GetButtonID) and has it repaint (Draw, DrawScroller).
// The bar paints straight into its window through a memory bitmap; it is
// not queued on the window's draw queue.
//
// The side the bar lies on comes from the frame mode: 0x10 left, 0x20 top,
// 0x40 right, 0x80 bottom. Top and bottom bars run their cells along x,
// left and right bars along y.
#pragma once

#include "GLRegion.h"

#include "kernel/Sync.h"

#include <vector>

class CFont;

class AFX_EXT_CLASS CGLCaption : public CGLRegion {
 public:
  // Link pictures (bitmap resources of this library).
  static constexpr UINT IDB_LINK_OFF = 5546;
  static constexpr UINT IDB_LINK_ON = 5547;

  CGLCaption();
  ~CGLCaption() override;

  // --- operations replaced here ---

  // Sizes the bar for a series of size.x by size.y and adds its thickness to
  // the rim side it takes; always 1.
  int Adjust(CRect& rim, CPoint size) override;
  // Holds one reference on the picture drawn at the start of the bar.
  void SetBitmap(CGLBitmap* pBitmap) override;
  using CGLBox::Adjust;
  using CGLRegion::Draw;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // The item cell under pt, or -1; not bounded by the item count.
  virtual int GetItemIndex(CPoint pt);
  virtual void Draw(CGLWindow* pWindow);
  // Draws nothing.
  virtual void DrawToolBar(CGLWindow* pWindow);
  // Paints the whole bar into the window.
  virtual void DrawScroller(CGLWindow* pWindow);
  virtual CGLBitmap* GetBitmap();

  // --- plain operations ---

  void SetBkColor(COLORREF color) { m_clrBk = color; }
  void SetTextColor(COLORREF color) { m_clrText = color; }
  COLORREF GetBkColor() const { return m_clrBk; }
  COLORREF GetTextColor() const { return m_clrText; }
  void SetHeader(const char* pszHeader) { m_strHeader = pszHeader ? pszHeader : ""; }
  CString& GetHeader() { return m_strHeader; }
  int GetLink() const { return m_nLink; }
  // Stores the state and swaps the link picture; does not redraw.
  void SetLink(int bOn);
  void SetDisableLink(int bDisable) { m_bDisableLink = bDisable; }
  int GetDisableLink() const { return m_bDisableLink; }
  // The caption owns the font and deletes it.
  void SetFont(CFont* pFont);
  // A point font of that face, in tenths of a point.
  void SetFont(int nPointSize, CString strFace);
  CFont* GetFont() const { return m_pFont; }
  // Clears every item's state.
  void SetItemCount(int nCount);
  // More items at the end, cleared; the earlier items keep their states.
  void AddItems(int nCount);
  // The count, range and current item are read under the caption's lock.
  int GetItemCount() const;
  void SetItemStatusFlagged(int nItem, int bOn);
  void SetItemStatusViewed(int nItem);
  // Bit 0 flagged, bit 1 viewed; 0 outside the items.
  int GetItemStatus(int nItem);
  void SetItemIndex(int nIndex, int nSpan);
  int GetItemIndexFirst() const;
  int GetItemIndexSpan() const;
  void SetItemRange(int nFirst, int nLast);
  int GetRangeFirst() const;
  int GetRangeLast() const;
  // 1 header button, 2 link button, -1 neither.
  int GetButtonID(CPoint pt);
  // Has no effect.
  void SetTool(int) {}
  HBITMAP GetLinkPicture() const { return m_hLinkPicture; }
  // How many times a link picture was loaded.
  int GetLinkPictureLoads() const { return m_nLinkLoads; }

 private:
  int GetButtonSize();
  int GetItemPos();
  double GetItemSize();
  void LoadLinkPicture(UINT nID);
  // The side bit of the frame mode: 0x10, 0x20, 0x40, 0x80, or 0 for none
  // or more than one.
  int GetSide();

  COLORREF m_clrBk;
  COLORREF m_clrText;
  CFont* m_pFont = nullptr;
  int m_nItemCount = 0;
  int m_nIndex = 0;
  int m_nIndexSpan = 1;
  int m_nRangeFirst = 0;
  int m_nRangeLast = 0;
  CGLBitmap* m_pBitmap = nullptr;
  std::vector<BYTE> m_arrItemStatus;
  CString m_strHeader;
  int m_nLink = 0;
  int m_bDisableLink = 0;
  HBITMAP m_hLinkPicture = nullptr;
  // Guards the items, their count and states, the range and the current item.
  mutable CRITICAL_SECTION m_lock;
  // Reads one field under the lock.
  int ReadLocked(const int& nField) const;
  int m_nLinkLoads = 0;
};
