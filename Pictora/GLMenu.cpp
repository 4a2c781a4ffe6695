// The engine's popup menu: its lines, its font, its placement and its loop.
#include "GLMenu.h"

#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLMonitor.h"
#include "GLSync.h"

#include "framework/WinApp.h"
#include "gdi/Gdi.h"
#include "kernel/Settings.h"
#include "ui/System.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

constexpr double kReleaseGuard = 0.25;  // seconds after Open in which a release is the opening click's
constexpr DWORD kFontRecordSize = 100;  // bytes of "MenuFont" read
constexpr DWORD kFaceNameOffset = 28;   // where the record's face name starts

// Appends one code point as UTF-8.
void AppendUtf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += char(c);
  } else if (c < 0x800) {
    text += char(0xC0 | (c >> 6));
    text += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += char(0xE0 | (c >> 12));
    text += char(0x80 | ((c >> 6) & 0x3F));
    text += char(0x80 | (c & 0x3F));
  } else {
    text += char(0xF0 | (c >> 18));
    text += char(0x80 | ((c >> 12) & 0x3F));
    text += char(0x80 | ((c >> 6) & 0x3F));
    text += char(0x80 | (c & 0x3F));
  }
}

// The face name of a font record: UTF-16 (little-endian) units from byte 28
// up to a zero unit or byte 100. False for a record too short to hold a name
// or one with a broken surrogate pair.
bool DecodeFaceName(const BYTE* pData, DWORD nSize, std::string& strName) {
  strName.clear();
  // Bytes past 100 are ignored, so a name without a zero unit ends after (100 - 28) / 2 = 36
  // units.
  nSize = std::min(nSize, kFontRecordSize);
  if (nSize < kFaceNameOffset + 2) return false;
  for (DWORD i = kFaceNameOffset; i + 1 < nSize; i += 2) {
    char32_t unit = char32_t(pData[i] | (pData[i + 1] << 8));
    if (unit == 0) break;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    // A high surrogate must be followed by a low one inside the record. D83D DE00 becomes 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600; the extra step of i skips the low half.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= nSize) return false;
      const char32_t low = char32_t(pData[i + 2] | (pData[i + 3] << 8));
      if (low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(strName, unit);
  }
  return true;
}

// "MenuHeight" as text: a whole number of reasonable size.
bool ParseMenuHeight(const char* pszText, long& nHeight) {
  errno = 0;
  char* pEnd = nullptr;
  nHeight = std::strtol(pszText, &pEnd, 10);
  if (errno || pEnd == pszText) return false;
  while (*pEnd == ' ') pEnd++;
  // Trailing blanks are accepted, other trailing text is not: "-285 " passes, "-285px" fails.
  return *pEnd == 0 && nHeight >= -32767 && nHeight <= 32767;
}

CRect DesktopRect() {
  CRect rect;
  ::GetWindowRect(::GetDesktopWindow(), &rect);
  return rect;
}

}  // namespace

// ---------------------------------------------------------------------------
// CGLMenuItem

CGLMenuItem::CGLMenuItem(const CGLMenuItem& item)
    : m_nCommand(item.m_nCommand), m_nIntValue(item.m_nIntValue), m_hBitmap(item.m_hBitmap) {
  SetBitmap(item.m_pBitmap);
}

CGLMenuItem& CGLMenuItem::operator=(const CGLMenuItem& item) {
  m_nCommand = item.m_nCommand;
  m_nIntValue = item.m_nIntValue;
  m_hBitmap = item.m_hBitmap;
  SetBitmap(item.m_pBitmap);
  return *this;
}

CGLMenuItem::~CGLMenuItem() { SetBitmap(nullptr); }

void CGLMenuItem::SetBitmap(CGLBitmap* pBitmap) {
  // When the same bitmap is passed again, attaching first keeps its count from reaching zero
  // between the two calls. Assigning an item to itself relies on this.
  if (pBitmap) pBitmap->Attach();
  if (m_pBitmap) m_pBitmap->Release();
  m_pBitmap = pBitmap;
}

HBITMAP CGLMenuItem::GetBitmapHandle() const { return m_pBitmap ? m_pBitmap->GetHandle() : m_hBitmap; }

// ---------------------------------------------------------------------------
// CGLMenu: font and window

BEGIN_MESSAGE_MAP(CGLMenu, CListBox)
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_SETCURSOR()
ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

int CGLMenu::ReadMenuFont(CString& strFaceName) {
  strFaceName.Empty();
  HKEY hKey = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics", 0, KEY_READ, &hKey) != ERROR_SUCCESS)
    return 0;
  BYTE record[kFontRecordSize] = {};
  DWORD nType = 0, nSize = sizeof record;
  const LONG nFont = RegQueryValueEx(hKey, "MenuFont", nullptr, &nType, record, &nSize);
  std::string strName;
  // A record longer than what is read still gives its first 100 bytes.
  const bool bFont = (nFont == ERROR_SUCCESS || nFont == ERROR_MORE_DATA) && nType == REG_BINARY &&
                     DecodeFaceName(record, nFont == ERROR_SUCCESS ? nSize : kFontRecordSize, strName);
  char szHeight[32] = {};
  // One byte less than the buffer is offered, so szHeight stays zero-terminated even if the stored
  // string has no terminator.
  nSize = sizeof szHeight - 1;
  long nHeight = 0;
  const bool bHeight = RegQueryValueEx(hKey, "MenuHeight", nullptr, &nType, reinterpret_cast<BYTE*>(szHeight),
                                       &nSize) == ERROR_SUCCESS &&
                       nType == REG_SZ && ParseMenuHeight(szHeight, nHeight);
  RegCloseKey(hKey);
  // A readable face name is handed out even when the height is not; the answer is then 0 and the
  // constructor makes the font with the default height.
  if (bFont) strFaceName = strName.c_str();
  if (!bFont || !bHeight) return 0;
  // "-285" gives 285 * 0.3582 + 20 = 122.09, cut to 122, which the constructor reads as 12.2
  // points.
  return int(std::labs(nHeight) * 0.3582089552238806 + 20);
}

CGLMenu::CGLMenu() {
  m_dOpenTime = CGLSync::GetClock();
  CString strFace;
  const int nPointSize = ReadMenuFont(strFace);
  int nHeight = 0;
  if (nPointSize > 0) {
    HDC hScreen = ::GetDC(nullptr);
    const int nDpi = hScreen && ::GetDeviceCaps(hScreen, LOGPIXELSY) > 0 ? ::GetDeviceCaps(hScreen, LOGPIXELSY) : 96;
    if (hScreen) ::ReleaseDC(nullptr, hScreen);
    // Tenths of a point over 720 are inches: 122 at 96 dots per inch gives 122 * 96 / 720 = 16, so
    // CreateFont gets -16. The minus sign asks for a character height instead of a cell height.
    nHeight = -(nPointSize * nDpi / 720);
  }
  m_font.CreateFont(nHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH, strFace);
}

// The window goes before the members: its lines point into m_arrItems and it uses m_font, and both
// are destroyed only after this body.
CGLMenu::~CGLMenu() {
  // While the object is still a menu, so that its handlers see the end.
  if (m_hWnd) DestroyWindow();
}

BOOL CGLMenu::Create(CWnd*, CRect rect) {
  if (m_hWnd) return FALSE;
  // LBS_HASSTRINGS makes the owner-drawn box keep the texts that GetText reads back for measuring
  // and drawing. LBS_NOINTEGRALHEIGHT stops Windows from trimming the height that Open computes.
  // Without LBS_SORT new lines stay in the order they were added.
  const DWORD dwStyle = LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT;
  CWnd* pMain = AfxGetMainWnd();
  HWND hMain = pMain && ::IsWindow(pMain->m_hWnd) ? pMain->m_hWnd : nullptr;
  if (!CreateEx(0, WC_LISTBOX, nullptr, dwStyle | (hMain ? WS_CHILD : WS_POPUP), rect.left, rect.top, rect.Width(),
                rect.Height(), hMain, nullptr))
    return FALSE;
  if (hMain) {
    ModifyStyle(WS_CHILD, WS_POPUP | WS_DLGFRAME);
    SetParent(nullptr);
  } else {
    ModifyStyle(0, WS_DLGFRAME);
  }
  SetWindowPos(reinterpret_cast<const CWnd*>(HWND_TOPMOST), 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_HIDEWINDOW | SWP_FRAMECHANGED);
  SetFont(&m_font, FALSE);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Lines

CGLMenuItem* CGLMenu::ItemData(int nIndex) const {
  if (!m_hWnd || nIndex < 0 || nIndex >= GetCount()) return nullptr;
  // A line that never got data answers 0 and so null, which tells GetMenuItem to create it; LB_ERR
  // must not be taken for a pointer.
  const DWORD_PTR nData = GetItemData(nIndex);
  return nData == DWORD_PTR(LB_ERR) ? nullptr : reinterpret_cast<CGLMenuItem*>(nData);
}

// The list box stores only a raw pointer, while m_arrItems owns the item. Each item is allocated
// on its own, so its address stays valid when the vector grows, and it lives until the menu is
// destroyed.
CGLMenuItem* CGLMenu::GetMenuItem(int nIndex) {
  const int nCount = m_hWnd ? GetCount() : 0;
  if (nCount <= 0) return nullptr;
  if (nIndex < 0 || nIndex >= nCount) nIndex = nCount - 1;
  if (CGLMenuItem* pItem = ItemData(nIndex)) return pItem;
  m_arrItems.push_back(std::make_unique<CGLMenuItem>());
  SetItemDataPtr(nIndex, m_arrItems.back().get());
  return m_arrItems.back().get();
}

int CGLMenu::SetItemCommand(int nCommand, int nIndex) {
  CGLMenuItem* pItem = GetMenuItem(nIndex);
  if (!pItem) return 0;
  pItem->SetCommand(nCommand);
  return 1;
}

int CGLMenu::GetItemCommand(int nIndex) {
  const CGLMenuItem* pItem = ItemData(nIndex < 0 && m_hWnd ? GetCurSel() : nIndex);
  return pItem ? pItem->GetCommand() : -1;
}

int CGLMenu::SetItemBitmap(CGLBitmap* pBitmap, int nIndex) {
  CGLMenuItem* pItem = GetMenuItem(nIndex);
  if (!pItem) return 0;
  pItem->SetBitmap(pBitmap);
  return 1;
}

CGLBitmap* CGLMenu::GetItemBitmap(int nIndex) {
  const CGLMenuItem* pItem = ItemData(nIndex < 0 && m_hWnd ? GetCurSel() : nIndex);
  return pItem ? pItem->GetBitmap() : nullptr;
}

int CGLMenu::SetItemIntValue(int nValue, int nIndex) {
  CGLMenuItem* pItem = GetMenuItem(nIndex);
  if (!pItem) return 0;
  pItem->SetIntValue(nValue);
  return 1;
}

int CGLMenu::GetItemIntValue(int nIndex) {
  const CGLMenuItem* pItem = ItemData(nIndex < 0 && m_hWnd ? GetCurSel() : nIndex);
  return pItem ? pItem->GetIntValue() : 0;
}

int CGLMenu::AddItem(const char* pszText, int nCommand, HBITMAP hBitmap) {
  if (!m_hWnd) return -1;
  const int nIndex = AddString(pszText ? pszText : "");
  if (nIndex < 0) return -1;
  CGLMenuItem* pItem = GetMenuItem(nIndex);
  pItem->SetCommand(nCommand);
  // The handle is only borrowed, so the caller must keep the bitmap alive as long as the line can
  // be drawn.
  pItem->SetBitmapHandle(hBitmap);
  return nIndex;
}

int CGLMenu::AddItem(const char* pszText, int nCommand, CGLBitmap* pBitmap) {
  if (!m_hWnd) return -1;
  const int nIndex = AddString(pszText ? pszText : "");
  if (nIndex < 0) return -1;
  CGLMenuItem* pItem = GetMenuItem(nIndex);
  pItem->SetCommand(nCommand);
  pItem->SetBitmap(pBitmap);
  return nIndex;
}

int CGLMenu::GetMaxItemHeight() {
  HDC hDC = ::CreateCompatibleDC(nullptr);
  HGDIOBJ hOld = ::SelectObject(hDC, m_font.m_hObject);
  TEXTMETRIC tm{};
  ::GetTextMetrics(hDC, &tm);
  ::SelectObject(hDC, hOld);
  ::DeleteDC(hDC);
  // The product is cut to a whole number: a text height of 16 gives 20, and a bitmap 24 high then
  // raises the result to 24.
  int nHeight = int(tm.tmHeight * 1.3);
  const int nCount = m_hWnd ? GetCount() : 0;
  for (int i = 0; i < nCount; i++) {
    const CGLMenuItem* pItem = ItemData(i);
    BITMAP bm{};
    if (pItem && pItem->GetBitmapHandle() && ::GetObject(pItem->GetBitmapHandle(), sizeof bm, &bm))
      nHeight = std::max(nHeight, int(bm.bmHeight));
  }
  return nHeight;
}

int CGLMenu::GetMaxItemWidth() {
  HDC hDC = ::CreateCompatibleDC(nullptr);
  HGDIOBJ hOld = ::SelectObject(hDC, m_font.m_hObject);
  int nWidth = 0;
  const int nCount = m_hWnd ? GetCount() : 0;
  for (int i = 0; i < nCount; i++) {
    CString strText;
    GetText(i, strText);
    SIZE size{};
    ::GetTextExtentPoint32(hDC, strText, strText.GetLength(), &size);
    nWidth = std::max(nWidth, int(size.cx));
  }
  ::SelectObject(hDC, hOld);
  ::DeleteDC(hDC);
  return nWidth + 2 * ::GetSystemMetrics(SM_CXEDGE);
}

// ---------------------------------------------------------------------------
// Selection

int CGLMenu::SelectItem(CPoint point) {
  if (!m_hWnd) return 0;
  CRect client;
  GetClientRect(&client);
  if (!client.PtInRect(point)) {
    SetCurSel(-1);
    return 0;
  }
  const int nHeight = std::max(1, GetItemHeight(0));
  const int nIndex = GetTopIndex() + point.y / nHeight;
  if (nIndex >= GetCount()) SetCurSel(-1);
  else if (nIndex != GetCurSel()) SetCurSel(nIndex);
  return 1;
}

int CGLMenu::SetNextItem(int nStep) {
  if (!m_hWnd) return 0;
  const int nCount = GetCount();
  const int nCurrent = GetCurSel();
  int nIndex = 0;
  if (nCurrent < 0) nIndex = nStep >= 0 ? nCount - 1 : 0;
  else nIndex = nCurrent - nStep;
  if (nIndex < 0 || nIndex >= nCount) {
    SetCurSel(-1);
    return 0;
  }
  SetCurSel(nIndex);
  return 1;
}

// ---------------------------------------------------------------------------
// Opening and the loop

int CGLMenu::Open(CPoint point, int nLimit) {
  if (!m_hWnd) return 0;
  const int nLineHeight = GetMaxItemHeight();
  SetItemHeight(0, UINT(std::max(1, nLineHeight)));
  const int nWidth = GetMaxItemWidth() + 4;

  // The monitor that holds the point, else the last one looked at, else the desktop.
  CRect monitor = DesktopRect();
  CGLMonitorArray* pMonitors = CGLGlobal::Get()->GetMonitors();
  for (int i = 0; i < pMonitors->GetSize(); i++) {
    if (CGLMonitor* pMonitor = pMonitors->GetAt(i)) {
      monitor = pMonitor->GetRect();
      if (monitor.PtInRect(point)) break;
    }
  }

  // Twice: the frame's size is known after the first placement.
  for (int nPass = 0; nPass < 2; nPass++) {
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    const int nFrame = window.Height() - client.Height();
    // Five lines of 20 plus a frame of 6 are 106 high; at y = 1000 on a monitor ending at 1080 the
    // top moves up to 974.
    const int nHeight = GetCount() * nLineHeight + nFrame;
    CPoint at = point;
    if (at.y + nHeight > monitor.bottom) at.y = monitor.bottom - nHeight;
    const int nWide = std::max(nWidth, window.Width());
    // With a limit the right edge is put at nLimit: a width of 150 and a limit of 1780 give x =
    // 1630. Show passes 0, so its menus are not shifted sideways.
    if (at.x + nWide > monitor.right && nLimit != 0) at.x = nLimit - nWide;
    SetWindowPos(nullptr, at.x, at.y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  // m_bTracking lets mouse moves select lines, and m_bRunning keeps Show and Track looping. The
  // clock is read after the window is shown, so the release guard counts from then.
  m_bTracking = 1;
  m_bRunning = 1;
  m_nFlags = 0;
  m_dOpenTime = CGLSync::GetClock();
  return 1;
}

// Messages of the thread's other windows are handled too, so the rest of the program goes on while
// the menu is open. Any of them may destroy the menu, which is why the loops test m_hWnd each
// time.
bool CGLMenu::HandleOneMessage(UINT& nFlags, bool& bMoved) {
  MSG msg{};
  bMoved = false;
  if (!::GetMessage(&msg, nullptr, 0, 0)) {
    ::PostQuitMessage(int(msg.wParam));
    m_bRunning = 0;
    return false;
  }
  ::TranslateMessage(&msg);
  ::DispatchMessage(&msg);
  bMoved = msg.message == WM_MOUSEMOVE;
  // Read after the dispatch, because the handlers it calls are what store the click's flags.
  nFlags = m_nFlags;
  return true;
}

int CGLMenu::Show(UINT& nFlags, int x, int y) {
  nFlags = 0;
  if (!m_hWnd) return -1;
  CRect window;
  GetWindowRect(&window);
  Open(CPoint(x == -1 ? window.left : x, y == -1 ? window.top : y), 0);
  // With the capture, clicks outside the window arrive here as well and can end the menu. Losing
  // the capture ends the loop through OnCaptureChanged.
  SetCapture();
  UINT nSeen = 0;
  bool bMoved = false, bQuit = false;
  while (m_bRunning && m_hWnd) {
    if (!HandleOneMessage(nSeen, bMoved)) {
      bQuit = true;
      break;
    }
  }
  m_bRunning = 0;
  if (!m_hWnd) return -1;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  ShowWindow(SW_HIDE);
  nFlags = m_nFlags;
  // A menu ended by a quit chooses nothing.
  return bQuit ? -1 : GetCurSel();
}

// Needs an earlier Open, since otherwise m_bRunning is 0 and it returns at once. nFlags is left as
// passed when no message is handled.
int CGLMenu::Track(UINT& nFlags) {
  bool bMoved = false;
  while (m_bRunning && m_hWnd && !bMoved && HandleOneMessage(nFlags, bMoved)) {}
  return m_bRunning;
}

int CGLMenu::Close() {
  m_bRunning = 0;
  if (m_hWnd) ShowWindow(SW_HIDE);
  return 0;
}

void CGLMenu::Release(UINT nFlags, CPoint point) {
  m_nFlags = nFlags;
  m_bRunning = 0;
  if (!m_hWnd) return;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  // The window rectangle is in screen coordinates, so the point is converted first. The frame
  // counts as inside here, unlike in SelectItem.
  ClientToScreen(&point);
  CRect window;
  GetWindowRect(&window);
  if (!window.PtInRect(point)) SetCurSel(-1);
}

int CGLMenu::Command(int nCommand, int) {
  CWnd* pMain = AfxGetMainWnd();
  return pMain && ::IsWindow(pMain->m_hWnd) ? ::PostMessage(pMain->m_hWnd, WM_COMMAND, WPARAM(nCommand), 0) : 0;
}

// ---------------------------------------------------------------------------
// Mouse

void CGLMenu::ButtonDown(UINT nFlags, CPoint point) {
  m_nFlags = nFlags;
  m_bRunning = 0;
  Release(nFlags, point);
}

void CGLMenu::ButtonUp(UINT nFlags, CPoint point) {
  // A release 0.1 s after Open is ignored and the menu stays open; one after 0.6 s, at the end of
  // a drag from the opening press, chooses the line selected by then.
  if (CGLSync::GetClock() - m_dOpenTime < kReleaseGuard) return;
  m_bTracking = 0;
  m_bRunning = 0;
  Release(nFlags, point);
}

// The flags of a release name the button that went up.
void CGLMenu::OnLButtonDown(UINT nFlags, CPoint point) { ButtonDown(nFlags, point); }
void CGLMenu::OnRButtonDown(UINT nFlags, CPoint point) { ButtonDown(nFlags, point); }
// Windows leaves the released button out of the flags, so it is added here and Show's caller can
// tell left from right.
void CGLMenu::OnLButtonUp(UINT nFlags, CPoint point) { ButtonUp(nFlags | MK_LBUTTON, point); }
void CGLMenu::OnRButtonUp(UINT nFlags, CPoint point) { ButtonUp(nFlags | MK_RBUTTON, point); }

void CGLMenu::OnMouseMove(UINT, CPoint point) {
  if (m_bTracking && GetCount() > 0) SelectItem(point);
}

BOOL CGLMenu::OnMouseWheel(UINT, short zDelta, CPoint) {
  SetNextItem(int(CGLConfig::Get().GetWheelDelta(zDelta)));
  return TRUE;
}

BOOL CGLMenu::OnSetCursor(CWnd*, UINT, UINT) {
  HCURSOR hCursor = CGLConfig::Get().GetToolCursor(0);
  ::SetCursor(hCursor ? hCursor : ::LoadCursor(nullptr, IDC_ARROW));
  return TRUE;
}

// Another window taking the mouse ends the menu. The menu's own ReleaseCapture calls also lead
// here, when m_bRunning is already 0.
void CGLMenu::OnCaptureChanged(CWnd*) { m_bRunning = 0; }

// ---------------------------------------------------------------------------
// Drawing

void CGLMenu::MeasureItem(LPMEASUREITEMSTRUCT) {}

void CGLMenu::DrawItem(LPDRAWITEMSTRUCT pDraw) {
  if (!pDraw || int(pDraw->itemID) < 0 || int(pDraw->itemID) >= GetCount()) return;
  const CRect item(pDraw->rcItem);
  const int cx = item.Width(), cy = item.Height();
  if (cx <= 0 || cy <= 0) return;
  const bool bSelected = (pDraw->itemState & ODS_SELECTED) != 0;

  HDC hMem = ::CreateCompatibleDC(pDraw->hDC);
  // Made from the target context, because a new memory context holds a monochrome bitmap and would
  // give a monochrome buffer.
  HBITMAP hBuffer = ::CreateCompatibleBitmap(pDraw->hDC, cx, cy);
  HGDIOBJ hOldBitmap = ::SelectObject(hMem, hBuffer);
  RECT fill{0, 0, cx, cy};
  ::FillRect(hMem, &fill, ::GetSysColorBrush(bSelected ? COLOR_HIGHLIGHT : COLOR_MENU));

  int nTextLeft = 0;
  const CGLMenuItem* pItem = ItemData(int(pDraw->itemID));
  if (HBITMAP hBitmap = pItem ? pItem->GetBitmapHandle() : nullptr) {
    BITMAP bm{};
    if (::GetObject(hBitmap, sizeof bm, &bm)) {
      HDC hSource = ::CreateCompatibleDC(pDraw->hDC);
      HGDIOBJ hOldSource = ::SelectObject(hSource, hBitmap);
      ::StretchBlt(hMem, 0, 0, cy, cy, hSource, 0, 0, bm.bmWidth, bm.bmHeight, bSelected ? SRCINVERT : SRCCOPY);
      ::SelectObject(hSource, hOldSource);
      ::DeleteDC(hSource);
    }
    nTextLeft = cy;
  }

  CString strText;
  GetText(int(pDraw->itemID), strText);
  HGDIOBJ hOldFont = ::SelectObject(hMem, m_font.m_hObject);
  ::SetBkMode(hMem, TRANSPARENT);
  ::SetTextColor(hMem, ::GetSysColor(bSelected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
  ::TextOut(hMem, nTextLeft, 0, strText, strText.GetLength());
  ::SelectObject(hMem, hOldFont);

  ::BitBlt(pDraw->hDC, item.left, item.top, cx, cy, hMem, 0, 0, SRCCOPY);
  ::SelectObject(hMem, hOldBitmap);
  ::DeleteObject(hBuffer);
  ::DeleteDC(hMem);
}
