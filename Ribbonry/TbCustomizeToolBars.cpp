// The customise page, its button palette and the library's sheet.
#include "TbCustomizeToolBars.h"

#include "framework/DockBar.h"
#include "framework/FrameWnd.h"
#include "framework/WinApp.h"
#include "kernel/Environment.h"
#include "kernel/Module.h"
#include "kernel/Path.h"
#include "kernel/Profile.h"
#include "ui/Input.h"
#include "ui/System.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

// Lets the user manage the toolbars while the program runs. The page keeps a CTbControl pointer in
// each list row, and its handlers go from the selected row to the bar, mostly through
// GetSelectedToolBar, which also applies the row's check box. The palette draws a strip of button
// images in a scrolling grid and starts drags: a press fills the static drag state of CToolBarEx,
// mouse moves go to its DragMove, and the release inserts a button into the bar found there as
// drop target. OnReset must run once the page has its window, since it lays out the controls,
// loads the palette and fills the list.
constexpr char kProductText[] = "KavoTarsel (Version 3.1.10.0, Build 3.1.10.01)";
constexpr int kScrollStep = 7;

// Strips spaces only, not tabs or line ends; a text of nothing but spaces gives an empty string.
std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// ---- palette metrics

CTbDrawMetrics CTbDrawMetrics::Compute(CSize client, CSize image, int count) {
  // Example: a 200 x 100 client with 16 x 16 images and 20 buttons has 32-pixel cells, so 6
  // columns, 3 visible rows and margins of 4 and 2. Both margins are too thin, so one column and
  // one row are given up: 5 columns, 2 visible rows, 4 rows in total, margins 20 and 18.
  CTbDrawMetrics m;
  const int cellX = image.cx + m.gapX, cellY = image.cy + m.gapY;
  // Keeps the divisions below from dividing by zero; the result then has no columns or rows, which
  // callers must expect.
  if (cellX <= 0 || cellY <= 0) return m;
  auto rowsFor = [&](int columns) { return columns > 0 ? (count + columns - 1) / columns : 0; };
  m.columns = client.cx / cellX;
  m.visibleRows = client.cy / cellY;
  m.totalRows = rowsFor(m.columns);
  m.xMargin = (client.cx - m.columns * cellX) / 2;
  m.yMargin = (client.cy - m.visibleRows * cellY) / 2;
  if (m.xMargin < 8 && m.columns > 0) {
    --m.columns;
    // Fewer columns can mean more rows, so the total is worked out again; dropping a visible row
    // does not change it.
    m.totalRows = rowsFor(m.columns);
    m.xMargin = (client.cx - m.columns * cellX) / 2;
  }
  if (m.yMargin <= 7 && m.visibleRows > 0) {
    --m.visibleRows;
    m.yMargin = (client.cy - m.visibleRows * cellY) / 2;
  }
  return m;
}

// ---- palette

CTbButtonsControl::~CTbButtonsControl() {
  // The palette owns its bitmap; LoadButtons and the colour change handler delete the old one when
  // they replace it.
  if (m_hBitmap) ::DeleteObject(m_hBitmap);
}

UINT CTbButtonsControl::GetCommand(int nIndex) const {
  return (nIndex >= 0 && nIndex < GetButtonCount()) ? m_commands[size_t(nIndex)] : 0;
}

// Fetches both the bitmap and the commands before touching any member, so a failed load leaves the
// previous palette as it was.
BOOL CTbButtonsControl::LoadButtons(UINT nBitmapID, UINT nToolBarID) {
  HBITMAP bitmap = QorLoadSysColorBitmap(nBitmapID);
  if (!bitmap) return FALSE;
  std::vector<UINT> commands = CTbControl::ReadToolBarCommands(nToolBarID, AfxGetMainWnd() ? AfxGetMainWnd() : this);
  if (commands.empty()) {
    ::DeleteObject(bitmap);
    return FALSE;
  }
  if (m_hBitmap) ::DeleteObject(m_hBitmap);
  m_hBitmap = bitmap;
  m_nBitmapID = nBitmapID;
  BITMAP bm{};
  ::GetObject(bitmap, sizeof bm, &bm);
  // The bitmap is a horizontal strip of square images, so its height gives both sides of one
  // image.
  m_sizeImage = CSize(bm.bmHeight, bm.bmHeight);
  m_commands = std::move(commands);
  // Also callable before the window exists; the scroll bar and the painting then have to wait.
  if (m_hWnd) {
    UpdateScrollBar();
    if (m_pPrompt && m_pPrompt->m_hWnd) m_pPrompt->ShowWindow(SW_SHOW);
    Invalidate();
  }
  return TRUE;
}

CTbDrawMetrics CTbButtonsControl::GetMetrics() const {
  CRect client;
  GetClientRect(&client);
  return CTbDrawMetrics::Compute(client.Size(), m_sizeImage, GetButtonCount());
}

// Brings the first row back into range after a change of size or button count, then shows it on
// the scroll bar.
void CTbButtonsControl::UpdateScrollBar() {
  const CTbDrawMetrics m = GetMetrics();
  const bool needed = m.visibleRows < m.totalRows;
  ::ShowScrollBar(m_hWnd, SB_VERT, needed);
  if (!needed) {
    m_nFirstRow = 0;
    return;
  }
  // std::clamp needs its lower bound not above the upper one; the return above guarantees that, as
  // rows are hidden here.
  m_nFirstRow = std::clamp(m_nFirstRow, 0, m.totalRows - m.visibleRows);
  // With a page of 1 the thumb can reach the maximum itself: 4 rows with 2 visible give the
  // positions 0, 1 and 2.
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, m.totalRows - m.visibleRows, 1, m_nFirstRow, 0};
  ::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
}

void CTbButtonsControl::ScrollTo(int nRow) {
  const CTbDrawMetrics m = GetMetrics();
  // The outer max comes last because the inner limit is negative when more rows fit than exist;
  // the result is then 0.
  m_nFirstRow = std::max(0, std::min(nRow, m.totalRows - m.visibleRows));
  UpdateScrollBar();
  Invalidate();
}

int CTbButtonsControl::IndexAt(CPoint point) const {
  const CTbDrawMetrics m = GetMetrics();
  if (m.columns <= 0 || m.visibleRows <= 0) return -1;
  const int cellX = m_sizeImage.cx + m.gapX, cellY = m_sizeImage.cy + m.gapY;
  // A point in the left or top margin counts as the first column or row, while one past the last
  // column or row finds nothing.
  const int column = std::max(0, point.x - m.xMargin) / cellX;
  const int row = std::max(0, point.y - m.yMargin) / cellY;
  if (column >= m.columns || row >= m.visibleRows) return -1;
  // With 5 columns and first row 1, column 2 of visible row 1 is index 2 + (1 + 1) * 5 = 12.
  const int index = column + (row + m_nFirstRow) * m.columns;
  return index < GetButtonCount() ? index : -1;
}

void CTbButtonsControl::Paint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const CTbDrawMetrics m = GetMetrics();
  // Too narrow for a column: only the face colour.
  if (m.columns <= 0 || m.visibleRows <= 0 || !m_hBitmap) {
    dc.FillSolidRect(&client, face);
    return;
  }
  dc.FillSolidRect(&client, face);
  CDC source;
  source.CreateCompatibleDC(&dc);
  HGDIOBJ old = ::SelectObject(source, m_hBitmap);
  const int cellX = m_sizeImage.cx + m.gapX, cellY = m_sizeImage.cy + m.gapY;
  // A gap of 16 gives a frame 4 pixels thick. The cell reaches 8 pixels beyond the image, so the
  // frame does not touch it.
  const int frames = std::max(m.gapX / 4, 2);
  for (int r = 0; r < m.visibleRows; ++r)
    for (int c = 0; c < m.columns; ++c) {
      const int index = c + m.columns * (m_nFirstRow + r);
      const int x = m.xMargin + c * cellX, y = m.yMargin + r * cellY;
      CRect cell(x - m.gapX / 2, y - m.gapY / 2, x + m_sizeImage.cx + m.gapX / 2, y + m_sizeImage.cy + m.gapY / 2);
      if (index >= GetButtonCount()) {
        dc.FillSolidRect(&cell, face);
        continue;
      }
      // Image n starts n widths into the strip, for example at x = 48 for index 3 and 16-pixel
      // images.
      dc.BitBlt(x, y, m_sizeImage.cx, m_sizeImage.cy, &source, index * m_sizeImage.cx, 0, SRCCOPY);
      // Unselected cells get a frame in the face colour, so they look unframed.
      const COLORREF frame = ::GetSysColor(index == m_nSelected ? COLOR_BTNTEXT : COLOR_BTNFACE);
      for (int k = 0; k < frames; ++k) {
        dc.Draw3dRect(&cell, frame, frame);
        cell.DeflateRect(1, 1);
      }
    }
  ::SelectObject(source, old);
}

// Selects the button, shows its prompt and starts a drag. The drag state is static in CToolBarEx
// and shared with the bars, but m_nDragButton holds a palette index here; m_bPaletteDrag marks the
// drag as this window's own.
void CTbButtonsControl::OnPress(CPoint point) {
  const int index = IndexAt(point);
  if (index < 0) return;
  m_nSelected = index;
  if (m_pPrompt && m_pPrompt->m_hWnd) {
    CString prompt;
    prompt.LoadString(GetCommand(index));
    // Only the part before the line break is shown as the prompt.
    const int newline = prompt.Find('\n');
    if (newline >= 0) prompt = prompt.Left(newline);
    m_pPrompt->SetWindowText(prompt);
  }
  Invalidate();
  CToolBarEx::CreateDragCursors();
  // Without the capture, moves and the release outside the palette would not arrive here, and the
  // drop happens over another window.
  SetCapture();
  SetFocus();
  CToolBarEx::m_hOrigCursor = ::SetCursor(CToolBarEx::m_hDragCursor);
  CToolBarEx::m_nDragButton = index;
  CToolBarEx::m_bDragging = TRUE;
  CToolBarEx::m_bDragCursor = TRUE;
  // Starts without a target, so a release before a bar has been found inserts nothing.
  CToolBarEx::m_pDropBar = nullptr;
  m_bPaletteDrag = TRUE;
}

// Takes the target and the index into locals and clears the shared drag state first, so that it is
// already reset while the target bar is being changed.
void CTbButtonsControl::OnRelease(CPoint screen) {
  CToolBarEx::SetMarker(nullptr, CPoint());
  if (CToolBarEx::m_hOrigCursor) ::SetCursor(CToolBarEx::m_hOrigCursor);
  CToolBarEx::m_hOrigCursor = nullptr;
  CToolBarEx::DestroyDragCursors();
  CToolBarEx* target = CToolBarEx::m_pDropBar;
  const int index = CToolBarEx::m_nDragButton;
  m_bPaletteDrag = FALSE;
  CToolBarEx::m_bDragging = FALSE;
  CToolBarEx::m_nDragButton = -1;
  CToolBarEx::m_pDropBar = nullptr;
  if (target && index >= 0 && index < GetButtonCount()) {
    TBBUTTON button{};
    // The palette index serves as the image index, so the target bar's images must be in the same
    // order as the palette strip.
    button.iBitmap = index;
    button.idCommand = int(GetCommand(index));
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = TBSTYLE_BUTTON;
    button.iString = -1;
    // A drop position of -1 means the end of the bar. The target may still refuse the button
    // through DoQueryInsert, and then nothing changes.
    const int at = target->FindDropButton(screen);
    if (target->DoQueryInsert(button, at == -1 ? target->GetCount() : at)) {
      target->GetToolBarCtrl().InsertButton(at == -1 ? target->GetCount() : at, &button);
      target->RecalcLayout();
    }
  }
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}

LRESULT CTbButtonsControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: Paint(); return 0;
    // Paint fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return TRUE;
    case WM_NCHITTEST: {
      CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      ScreenToClient(&point);
      CRect client;
      GetClientRect(&client);
      // Claims the client area so that presses there arrive as client messages whatever the
      // subclassed control would answer; points outside count as the scroll bar.
      return client.PtInRect(point) ? HTCLIENT : HTVSCROLL;
    }
    case WM_SIZE: UpdateScrollBar(); break;
    case WM_VSCROLL: {
      const CTbDrawMetrics m = GetMetrics();
      switch (LOWORD(wParam)) {
        case SB_LINEUP: ScrollTo(m_nFirstRow - 1); break;
        case SB_LINEDOWN: ScrollTo(m_nFirstRow + 1); break;
        case SB_PAGEUP: ScrollTo(m_nFirstRow - m.visibleRows); break;
        case SB_PAGEDOWN: ScrollTo(m_nFirstRow + m.visibleRows); break;
        case SB_THUMBPOSITION:
        // The position travels in the high word as 16 bits; ScrollTo limits it to the valid rows.
        case SB_THUMBTRACK: ScrollTo(short(HIWORD(wParam))); break;
        default: break;
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      const CTbDrawMetrics m = GetMetrics();
      // One row per whole notch, and turning towards the user is negative: a delta of -240 gives
      // -2, and subtracting that moves the first row down by 2.
      const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      if (notches < 0) {
        if (m.totalRows >= m.visibleRows) ScrollTo(std::min(m_nFirstRow - notches, m.totalRows - m.visibleRows));
      } else if (notches > 0) {
        ScrollTo(std::max(m_nFirstRow - notches, 0));
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      CRect client;
      GetClientRect(&client);
      if (client.PtInRect(point)) OnPress(point);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (m_bPaletteDrag && ::GetCapture() == m_hWnd) {
        // Under capture the pointer can be left of or above the window, so the coordinates must be
        // read as signed.
        CPoint screen(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        ClientToScreen(&screen);
        CToolBarEx::DragMove(screen);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (m_bPaletteDrag) {
        CPoint screen(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        ClientToScreen(&screen);
        OnRelease(screen);
        return 0;
      }
      break;
    case WM_SYSCOLORCHANGE:
      if (m_nBitmapID) {
        // The images are mapped to the system colours and must be loaded again; if that fails, the
        // old bitmap stays in use.
        if (HBITMAP bitmap = QorLoadSysColorBitmap(m_nBitmapID)) {
          if (m_hBitmap) ::DeleteObject(m_hBitmap);
          m_hBitmap = bitmap;
          Invalidate();
        }
      }
      break;
    default: break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// ---- page

BEGIN_MESSAGE_MAP(CTbCustomizeToolBars, CPropertyPage)
ON_LBN_SELCHANGE(IDC_TB_LIST, OnSelChange)
ON_LBN_DBLCLK(IDC_TB_LIST, OnDblClk)
ON_BN_CLICKED(IDC_TB_NEW, OnNew)
ON_BN_CLICKED(IDC_TB_DELETE, OnDelete)
ON_BN_CLICKED(IDC_TB_UPDATE, OnUpdateName)
ON_MESSAGE(WM_VSCROLL, OnVScrollMessage)
END_MESSAGE_MAP()

CTbCustomizeToolBars::CTbCustomizeToolBars(UINT nBitmapID, UINT nToolBarID, CFrameWnd* pFrame)
    : CPropertyPage(IDD_TB_CUSTOMIZE_TOOLBARS), m_nBitmapID(nBitmapID), m_nToolBarID(nToolBarID), m_pFrame(pFrame) {}

// Ends the customise mode that OnReset switched on, and destroys the window while the member
// controls attached to its children still exist.
CTbCustomizeToolBars::~CTbCustomizeToolBars() {
  CToolBarEx::m_CustomizeMode = FALSE;
  if (m_hWnd) DestroyWindow();
}

// Tries the profile file first, then the bracketed text in Relnote.txt. The server part is added
// only when both version and build were found.
CString CTbCustomizeToolBars::VersionLine(LPCSTR pszRootPath) {
  CString line(kProductText);
  if (!pszRootPath || !*pszRootPath) return line;
  const std::string root = pszRootPath;
  char version[256] = {}, build[256] = {};
  const std::string profile = root + "/RelnoteCurrent.txt";
  ::GetPrivateProfileString("Vondra", "Version", "", version, sizeof version, profile.c_str());
  if (*version) ::GetPrivateProfileString("Vondra", "BuildNo", "", build, sizeof build, profile.c_str());
  std::string v = version, b = build;
  // If either value is missing both are dropped, so a version from one file is never paired with a
  // build from the other.
  if (v.empty() || b.empty()) {
    v.clear();
    b.clear();
    std::ifstream in(qor::kernel::ResolvePath(root + "/Relnote.txt"), std::ios::binary);
    char text[256] = {};
    // Reads one byte less than the zeroed buffer holds, so the text stays terminated. A shorter
    // file is fine, as the bytes read so far are kept.
    if (in) in.read(text, 255);
    const std::string t(text);
    const size_t open = t.find('['), close = open == std::string::npos ? open : t.find(']', open);
    if (open != std::string::npos && close != std::string::npos) {
      std::string part = t.substr(open, close - open + 1);
      // Makes the search for BUILD independent of case; letters in the version come out in upper
      // case as well.
      std::transform(part.begin(), part.end(), part.begin(), [](unsigned char c) { return char(std::toupper(c)); });
      const size_t at = part.find("BUILD");
      if (at != std::string::npos) {
        const std::string before = TrimBlanks(part.substr(0, at));
        const size_t blank = before.find_last_of(' ');
        // From "[Server 3.2 Build17 x]" the last word before BUILD gives version 3.2, and the text
        // up to the next blank gives build 17.
        v = blank == std::string::npos ? before : before.substr(blank + 1);
        const std::string after = part.substr(at + 5);
        const size_t end = after.find(' ');
        // The number must follow BUILD directly and end at a blank; otherwise the build stays
        // empty and no server part is added.
        b = (end == std::string::npos || end == 0) ? std::string() : TrimBlanks(after.substr(0, end));
      }
    }
  }
  if (!v.empty() && !b.empty()) {
    CString server;
    server.Format(" Currently using server version %s (Build %s).", v.c_str(), b.c_str());
    line += server;
  }
  return line;
}

BOOL CTbCustomizeToolBars::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_listToolBars.SubclassDlgItem(IDC_TB_LIST, this);
  m_listToolBars.SetCheckStyle(BS_AUTOCHECKBOX);
  m_editName.SubclassDlgItem(IDC_TB_NAME, this);
  m_sliderSize.SubclassDlgItem(IDC_TB_SLIDER, this);
  m_staticPrompt.SubclassDlgItem(IDC_TB_PROMPT, this);
  m_wndButtons.SubclassDlgItem(IDC_TB_BUTTONS, this);
  m_wndButtons.SetPromptWindow(&m_staticPrompt);
  if (m_staticVersion.SubclassDlgItem(IDC_TB_VERSION, this)) {
    char root[261] = {};
    // The call returns 0 for an unset variable and the needed size when the buffer is too small;
    // both cases lead to the product text alone.
    const DWORD n = ::GetEnvironmentVariable("QOR_ROOT_PATH", root, sizeof root);
    m_staticVersion.SetWindowText(VersionLine(n > 0 && n < sizeof root ? root : ""));
  }
  return TRUE;
}

BOOL CTbCustomizeToolBars::AddToolBar(CTbControl* pBar) {
  CString name = pBar->GetName();
  if (m_listToolBars.GetCount() == 0 && name.IsEmpty()) name = "Main Toolbar";
  const int index = m_listToolBars.AddString(name);
  if (index < 0) return FALSE;
  // The row only refers to the bar and does not own it, so the row must go when the bar is
  // deleted.
  m_listToolBars.SetItemDataPtr(index, pBar);
  m_listToolBars.SetCheck(index, (pBar->GetStyle() & WS_VISIBLE) ? 1 : 0);
  return TRUE;
}

void CTbCustomizeToolBars::ShowBar(CTbControl* pBar, BOOL bShow) {
  // The bar's own frame comes first; the page's frame serves a bar that has none.
  CFrameWnd* frame = pBar->GetFrame() ? pBar->GetFrame() : m_pFrame;
  if (frame) frame->ShowControlBar(pBar, bShow, FALSE);
}

// Lays out the page, loads the palette and rebuilds the list from the managed bars, so it can run
// again at any time after the window exists.
void CTbCustomizeToolBars::OnReset() {
  CWnd* parent = GetParent();
  if (parent && m_hWnd) {
    CRect area;
    parent->GetClientRect(&area);
    // Over the whole client area, above the sheet's own controls.
    SetWindowPos(reinterpret_cast<const CWnd*>(HWND_TOP), area.left, area.top, area.Width(), area.Height(),
                 SWP_NOACTIVATE);
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    CRect version;
    int versionHeight = 0;
    if (m_staticVersion.m_hWnd) {
      m_staticVersion.GetWindowRect(&version);
      versionHeight = version.Height();
    }
    const int left = int(w * 0.3);
    if (CWnd* group = GetDlgItem(IDC_TB_GROUP)) group->MoveWindow(0, 0, left, h - versionHeight);
    const int paletteBottom = int(0.9 * h) - versionHeight;
    m_wndButtons.MoveWindow(left + 5, 0, w - left - 5, paletteBottom);
    m_staticPrompt.MoveWindow(left + 5, paletteBottom + 5, w - left - 5, h - versionHeight - paletteBottom - 5);
    if (m_staticVersion.m_hWnd) m_staticVersion.MoveWindow(0, h - versionHeight, version.Width(), versionHeight);
  }
  m_wndButtons.LoadButtons(m_nBitmapID, m_nToolBarID);
  if (m_staticPrompt.m_hWnd) {
    LOGFONT lf{};
    if (CFont* font = m_staticPrompt.GetFont(); font && font->GetLogFont(&lf)) {
      lf.lfWeight = FW_BOLD;
      CFont bold;
      bold.CreateFontIndirect(&lf);
      // The control gets the new font before the old one is deleted, and Detach hands the font to
      // the member, because the control uses it without owning it.
      m_staticPrompt.SetFont(&bold);
      m_fontPrompt.DeleteObject();
      m_fontPrompt.Attach(bold.Detach());
    }
  }
  if (m_listToolBars.m_hWnd) {
    m_listToolBars.ResetContent();
    for (int i = 0; i < CTbControl::GetCount(); ++i)
      if (CTbControl* bar = CTbControl::GetItem(i)) AddToolBar(bar);
    int low = 0, high = 0;
    if (CTbBuilder* builder = CTbControl::GetToolBarBuilder()) builder->GetSizeRange(low, high);
    m_sliderSize.SetRange(low, high, TRUE);
    // Without a factory the range is 0 to 0 and the slider is disabled, which OnSelChange also
    // checks.
    m_sliderSize.EnableWindow(low != high);
    m_listToolBars.SetCurSel(0);
    // SetCurSel sends no selection message, so the handler is called directly.
    OnSelChange();
  }
  CToolBarEx::m_CustomizeMode = TRUE;
  CPropertyPage::OnReset();
}

// More than a getter: it first applies the selected row's check box to the bar's visibility, then
// returns the bar, or null if bUserOnly is set and the bar is not a user bar. Handlers that call
// it therefore also carry out a pending show or hide.
CTbControl* CTbCustomizeToolBars::GetSelectedToolBar(BOOL bUserOnly) {
  const int selected = m_listToolBars.GetCurSel();
  if (selected < 0) return nullptr;
  // Counted before any change. With one bar visible, unchecking it is ignored, while checking a
  // second, hidden bar still shows that one.
  int visible = 0;
  for (int i = 0; i < m_listToolBars.GetCount(); ++i) {
    auto* bar = static_cast<CTbControl*>(m_listToolBars.GetItemDataPtr(i));
    if (bar && bar->m_hWnd && (bar->GetStyle() & WS_VISIBLE)) ++visible;
  }
  auto* bar = static_cast<CTbControl*>(m_listToolBars.GetItemDataPtr(selected));
  if (!bar || !bar->m_hWnd) return nullptr;
  const BOOL checked = m_listToolBars.GetCheck(selected) != 0;
  const BOOL shown = (bar->GetStyle() & WS_VISIBLE) != 0;
  // The last visible bar can never be hidden from the list.
  if ((visible > 1 || (visible == 1 && checked)) && checked != shown) ShowBar(bar, checked);
  // Sets the check boxes from the real visibility again, so a refused change jumps back in the
  // list.
  for (int i = 0; i < m_listToolBars.GetCount(); ++i) {
    auto* each = static_cast<CTbControl*>(m_listToolBars.GetItemDataPtr(i));
    m_listToolBars.SetCheck(i, each && each->m_hWnd && (each->GetStyle() & WS_VISIBLE) ? 1 : 0);
  }
  if (bUserOnly && !bar->GetState(CTbControl::STATE_USER)) return nullptr;
  return bar;
}

void CTbCustomizeToolBars::OnSelChange() {
  CTbControl* bar = GetSelectedToolBar(FALSE);
  if (!bar) return;
  m_editName.SetWindowText(bar->GetName());
  const BOOL user = bar->GetState(CTbControl::STATE_USER);
  // Only user bars may be renamed or deleted.
  for (UINT id : {IDC_TB_DELETE, IDC_TB_UPDATE, IDC_TB_NAME})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(user);
  if (m_sliderSize.IsWindowEnabled()) {
    const float step = CTbControl::GetToolBarBuilder() ? CTbControl::GetToolBarBuilder()->GetStep() : 1.0f;
    // The inverse of OnVScrollMessage: with step 0.25, a stretch of 1.25 is position 5.
    if (step != 0) m_sliderSize.SetPos(int(bar->GetStretchValue() / step));
  }
}

// Reads the row directly instead of through GetSelectedToolBar, because a double click always
// means show, whatever the check box says.
void CTbCustomizeToolBars::OnDblClk() {
  const int selected = m_listToolBars.GetCurSel();
  if (selected < 0) return;
  auto* bar = static_cast<CTbControl*>(m_listToolBars.GetItemDataPtr(selected));
  if (!bar) return;
  ShowBar(bar, TRUE);
  m_listToolBars.SetCheck(selected, 1);
}

void CTbCustomizeToolBars::OnNew() {
  CTbControl* bar = CTbControl::CreateToolBar();
  if (!bar) return;
  // Marks the bar as a user bar; without this GetSelectedToolBar(TRUE) would refuse it and it
  // could be neither renamed nor deleted.
  bar->SetState(CTbControl::STATE_USER, TRUE);
  if (!m_pFrame || !CTbControl::CreateToolControl(bar, m_pFrame, CBRS_ALIGN_ANY, -1)) {
    delete bar;
    return;
  }
  bar->SetButtons(nullptr, 1);
  bar->AddButton(0, ID_TB_QUIT, 0, nullptr);
  m_pFrame->FloatControlBar(bar, CPoint(100, 100), CBRS_ALIGN_TOP);
  bar->EnableDocking(CBRS_ALIGN_ANY);
  // A bar without a row could not be managed from this page, so it is deleted again.
  if (!AddToolBar(bar)) {
    delete bar;
    return;
  }
  m_listToolBars.SetCurSel(m_listToolBars.GetCount() - 1);
  OnSelChange();
}

// The order matters: the stored entries and the row go while the bar still exists, and the frame
// is read before the delete because its layout is renewed afterwards.
void CTbCustomizeToolBars::OnDelete() {
  CTbControl* bar = GetSelectedToolBar(TRUE);
  if (!bar) return;
  bar->DeleteNodeEntries();
  m_listToolBars.DeleteString(UINT(m_listToolBars.GetCurSel()));
  CFrameWnd* frame = bar->GetFrame();
  delete bar;
  if (frame) frame->RecalcLayout();
  if (m_listToolBars.GetCount() > 0) {
    m_listToolBars.SetCurSel(0);
    if (auto* first = static_cast<CTbControl*>(m_listToolBars.GetItemDataPtr(0))) {
      first->RecalcLayout();
      // If only one bar is left and it is hidden, it is shown, so the user does not end up without
      // a toolbar.
      if (m_listToolBars.GetCount() == 1 && !(first->GetStyle() & WS_VISIBLE)) ShowBar(first, TRUE);
    }
    OnSelChange();
  }
}

void CTbCustomizeToolBars::OnUpdateName() {
  CTbControl* bar = GetSelectedToolBar(TRUE);
  if (!bar) return;
  const int selected = m_listToolBars.GetCurSel();
  CString name;
  m_editName.GetWindowText(name);
  const int check = m_listToolBars.GetCheck(selected);
  // A list box cannot rename a row, so it is removed and inserted at the same index. The new row
  // starts without pointer, check and selection, which are all set again.
  m_listToolBars.DeleteString(UINT(selected));
  m_listToolBars.InsertString(selected, name);
  m_listToolBars.SetItemDataPtr(selected, bar);
  m_listToolBars.SetCheck(selected, check);
  m_listToolBars.SetCurSel(selected);
  bar->SetName(name);
}

LRESULT CTbCustomizeToolBars::OnVScrollMessage(WPARAM, LPARAM) {
  if (m_listToolBars.GetCurSel() < 0) return 0;
  if (CTbControl* bar = GetSelectedToolBar(FALSE)) {
    const float step = CTbControl::GetToolBarBuilder() ? CTbControl::GetToolBarBuilder()->GetStep() : 1.0f;
    // Position times step gives the stretch, for example 5 * 0.25 = 1.25.
    bar->ChangeToolBarSize(step * float(m_sliderSize.GetPos()));
  }
  return Default();
}

// ---- sheet

CTbCustomizeDlg::CTbCustomizeDlg(CWnd* pParent) : CPropertySheet(IDS_TB_CUSTOMIZE, pParent) {}

// Creates the sheet with its page and returns it, or null after freeing both when the window
// cannot be created.
CTbCustomizeDlg* CTbCustomizeDlg::CreateCustomizeDlg(UINT nBitmapID, UINT nToolBarID, CFrameWnd* pFrame) {
  const HINSTANCE saved = AfxGetResourceHandle();
  // The dialog resources are looked up in Ribbonry.dll only while the sheet is being built; the
  // caller's handle is back before OnReset runs.
  AfxSetResourceHandle(::GetModuleHandle("Ribbonry.dll"));
  auto* sheet = new CTbCustomizeDlg(pFrame);
  sheet->m_pPage = new CTbCustomizeToolBars(nBitmapID, nToolBarID, pFrame);
  sheet->AddPage(sheet->m_pPage);
  const BOOL created = sheet->Create(pFrame);
  AfxSetResourceHandle(saved);
  if (!created) {
    delete sheet->m_pPage;
    delete sheet;
    return nullptr;
  }
  // While this is set, the toolbar context menu greys its size, clone and show commands.
  CTbControl::m_bRunningCustomizationPageFlag = 1;
  sheet->m_pPage->OnReset();
  sheet->m_pPage->LoadButtons(nBitmapID, nToolBarID);
  return sheet;
}

// Deletes the page only after the base class has handled the destruction, and lets the context
// menu offer its commands again.
void CTbCustomizeDlg::OnDestroy() {
  CPropertySheet::OnDestroy();
  CTbControl::m_bRunningCustomizationPageFlag = 0;
  delete m_pPage;
  m_pPage = nullptr;
}

// The sheet frees itself after its window is gone, so it must come from new, and callers must not
// keep or delete the pointer after that.
void CTbCustomizeDlg::PostNcDestroy() { delete this; }

// Builds the page for a sheet of the caller's own. No pointer is kept here, and OnReset is left to
// the host.
CTbCustomizeToolBars* CTbControl::CreateCustomizationPage(UINT nBitmapID, UINT nToolBarID, CFrameWnd* pFrame) {
  auto* page = new CTbCustomizeToolBars(nBitmapID, nToolBarID, pFrame);
  m_bRunningCustomizationPageFlag = 1;
  return page;
}

CTbCustomizeDlg* CTbControl::Customize(UINT nBitmapID, UINT nToolBarID, CFrameWnd* pFrame) {
  return CTbCustomizeDlg::CreateCustomizeDlg(nBitmapID, nToolBarID, pFrame);
}
