// CGLMenu: the engine's own popup menu, an owner-drawn list box in a small
// topmost window without owner. It is the submenu of a tool-bar button and
// is held by icons. Each line has a text, an optional bitmap, a command and
// an integer value (a CGLMenuItem kept as the line's item data). While open
// it follows the mouse and the wheel, ends on a click, and ignores the
// button release of the click that opened it (0.25 s). Its font is the
// desktop's menu font from the settings store.
//
// CGLMenuArray (GLArray.h) is the list of menus that deletes them.
#pragma once

#include "GLArray.h"

#include "framework/ControlWrappers.h"

#include <memory>
#include <vector>

class CGLBitmap;

class AFX_EXT_CLASS CGLMenuItem {
 public:
  CGLMenuItem() = default;
  // A copy holds its own reference on the bitmap.
  CGLMenuItem(const CGLMenuItem& item);
  CGLMenuItem& operator=(const CGLMenuItem& item);
  // Drops the reference on the bitmap.
  ~CGLMenuItem();

  int GetCommand() const { return m_nCommand; }
  void SetCommand(int nCommand) { m_nCommand = nCommand; }
  int GetIntValue() const { return m_nIntValue; }
  void SetIntValue(int nValue) { m_nIntValue = nValue; }
  CGLBitmap* GetBitmap() const { return m_pBitmap; }
  // Takes a reference on the new bitmap before dropping the old one.
  void SetBitmap(CGLBitmap* pBitmap);
  // A raw handle (not owned), used when there is no CGLBitmap.
  void SetBitmapHandle(HBITMAP hBitmap) { m_hBitmap = hBitmap; }
  // The CGLBitmap's handle when there is one, else the raw handle.
  HBITMAP GetBitmapHandle() const;

 private:
  int m_nCommand = 0;
  int m_nIntValue = 0;
  CGLBitmap* m_pBitmap = nullptr;
  HBITMAP m_hBitmap = nullptr;
};

class AFX_EXT_CLASS CGLMenu : public CListBox {
 public:
  // Builds the menu font; the window is made by Create.
  CGLMenu();
  // Destroys the window, the lines' data (their bitmap references) and the font.
  ~CGLMenu() override;

  // --- owner drawing (the list box's slots) ---

  // One line, double-buffered: highlight colours when selected, else the
  // menu colours; the bitmap as a square of the line's height at the left
  // (inverted when selected), the text right of it.
  void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
  // Nothing: Open sets the line height.
  void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) override;

  // --- virtual operations (their order is fixed for derived libraries) ---

  // Ends the loop and hides the window; answers 0.
  virtual int Close();
  // Point in client coordinates: outside the client area the selection is
  // cleared and 0 answered; inside, the line under the point is selected
  // (none below the last line) and 1 answered.
  virtual int SelectItem(CPoint point);
  // Sizes the window to its lines and shows it at point without activation,
  // moved up to end at its monitor's bottom, and left of limit (when not 0)
  // rather than past the monitor's right; starts tracking and running and
  // takes the open time. Answers 1 (0 without a window).
  virtual int Open(CPoint point, int nLimit);
  // Opens at (x, y) (-1 keeps the window's left or top), captures the mouse
  // and runs the menu's loop until a click ends it or the thread is told to
  // quit (the quit is posted again for the loop outside). Hides the menu and
  // answers the selected line (-1 for none) with the flags of the click.
  virtual int Show(UINT& nFlags, int x, int y);
  // For an owner that drives an open menu: while running, handles messages
  // until one mouse move was handled, the menu ended or the thread is told
  // to quit; answers whether it still runs.
  virtual int Track(UINT& nFlags);
  // The parent is not used: a hidden, topmost top-level window without owner
  // (made as a child of the thread's main window first, which keeps owner
  // drawing and notifications). FALSE when the window could not be made.
  virtual BOOL Create(CWnd* pParent, CRect rect);
  // The line's data, created empty on first request; a negative index or one
  // past the end means the last line; null for an empty menu.
  virtual CGLMenuItem* GetMenuItem(int nIndex);
  // Text height of the menu font times 1.3, or the tallest line bitmap.
  virtual int GetMaxItemHeight();
  // The widest line text plus twice the system's edge width.
  virtual int GetMaxItemWidth();
  // The setters work on the line GetMenuItem names; the getters take a
  // negative index as the selected line and answer -1, null or 0 without a
  // line or its data.
  virtual int SetItemCommand(int nCommand, int nIndex);
  virtual int GetItemCommand(int nIndex);
  virtual int SetItemBitmap(CGLBitmap* pBitmap, int nIndex);
  virtual CGLBitmap* GetItemBitmap(int nIndex);
  virtual int SetItemIntValue(int nValue, int nIndex);
  virtual int GetItemIntValue(int nIndex);
  // Moves the selection by -nStep lines (a positive step moves up); with no
  // selection a step of 0 or more selects the last line and a negative one
  // the first. Past either end the selection is cleared and 0 answered.
  virtual int SetNextItem(int nStep);
  // Appends a line; answers its index (-1 without a window).
  virtual int AddItem(const char* pszText, int nCommand, HBITMAP hBitmap);
  virtual int AddItem(const char* pszText, int nCommand, CGLBitmap* pBitmap);
  // Stores the flags, ends the loop, releases the capture; a point (client
  // coordinates) outside the window clears the selection.
  virtual void Release(UINT nFlags, CPoint point);
  // Posts WM_COMMAND (command, 0) to the thread's main window.
  virtual int Command(int nCommand, int nIgnored);

  // The desktop's menu font: the face name (from the "MenuFont" record, whose
  // name is UTF-16 from byte 28) and the answer, the size in tenths of a
  // point from "MenuHeight"; an empty name and 0 when an entry is missing or
  // cannot be read.
  static int ReadMenuFont(CString& strFaceName);
  CFont* GetMenuFont() { return &m_font; }

 protected:
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnRButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void OnRButtonUp(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
  BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;
  void OnCaptureChanged(CWnd* pWnd) override;
  DECLARE_MESSAGE_MAP()

 private:
  // A press ends the menu; so does a release after the guard time.
  void ButtonDown(UINT nFlags, CPoint point);
  void ButtonUp(UINT nFlags, CPoint point);
  // One message from the queue; false when the thread is told to quit (the
  // quit is posted again and the loop ends).
  bool HandleOneMessage(UINT& nFlags, bool& bMoved);
  // The line's data without creating it.
  CGLMenuItem* ItemData(int nIndex) const;

  double m_dOpenTime = 0.0;
  int m_bTracking = 0;
  int m_bRunning = 0;
  UINT m_nFlags = 0;
  CFont m_font;
  std::vector<std::unique_ptr<CGLMenuItem>> m_arrItems;  // every line's data
};
