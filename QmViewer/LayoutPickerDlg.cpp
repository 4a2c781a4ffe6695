/*
 * Runs the picker as a modal sweep over a grid with the mouse captured. Mouse moves and arrow keys
 * end in SetPick, which clamps the pick, invalidates the affected area and updates the text; a
 * pick with a zero column or row means cancel. Finish lets the capture go before it closes the
 * dialog. OnPaint draws the whole grid into a bitmap kept between paints and copies it to the
 * window, so no erase is needed.
 */
#include "LayoutPickerDlg.h"

#include "GLConfig.h"

#include "framework/FormatMessage.h"
#include "gdi/Gdi.h"
#include "ui/Input.h"
#include "ui/System.h"

#include <algorithm>

namespace {

constexpr int kTextId = 1038;
constexpr COLORREF kCellFill = RGB(0x60, 0x60, 0x60);

}  // namespace

BEGIN_MESSAGE_MAP(CLayoutPickerDlg, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

CLayoutPickerDlg::CLayoutPickerDlg(CWnd* pParent) : CDialog(IDD, pParent) {}

CLayoutPickerDlg::~CLayoutPickerDlg() {
  if (m_hOffscreen) DeleteObject(m_hOffscreen);
}

// Counts cells together with the gap to their right. With gap 1, cell 25 and 3 columns, x = 26
// gives 25 / 26 + 1 = 1, x = 27 gives 2, and x = 79 gives 4, which becomes 0. Division rounds
// towards zero, so x = 0 still gives column 1.
int CLayoutPickerDlg::HitColumn(int x) const {
  const int nColumn = (x - m_cxGap) / (m_cxGap + m_cxCell) + 1;
  return nColumn > m_nMaxCols ? 0 : nColumn;
}

int CLayoutPickerDlg::HitRow(int y) const {
  const int nRow = (y - m_cyGap) / (m_cyGap + m_cyCell) + 1;
  return nRow > m_nMaxRows ? 0 : nRow;
}

void CLayoutPickerDlg::SetPick(int nCols, int nRows) {
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
  nCols = std::clamp(nCols, 0, std::max(m_nMaxCols, 0));
  nRows = std::clamp(nRows, 0, std::max(m_nMaxRows, 0));
  if (nCols == m_nCols && nRows == m_nRows) return;
  // Comes before the new pick is stored, as the old one is needed to wipe its outline.
  if (m_hWnd) {
    // The area of the larger pick, outline included.
    const int nCols2 = std::max(nCols, m_nCols), nRows2 = std::max(nRows, m_nRows);
    // Going from 2 x 1 to 1 x 3 repaints 2 columns by 3 rows: 1 + 2 * 26 + 1 = 54 by 1 + 3 * 26 +
    // 1 = 80 pixels.
    CRect area(0, 0, m_cxGap + nCols2 * (m_cxGap + m_cxCell) + 1, m_cyGap + nRows2 * (m_cyGap + m_cyCell) + 1);
    InvalidateRect(&area, FALSE);
  }
  m_nCols = nCols;
  m_nRows = nRows;
  CString strText;
  if (m_nCols == 0 || m_nRows == 0) {
    strText.LoadString(IDS_CANCEL);
  } else {
    CString strFormat;
    strFormat.LoadString(IDS_PANELS);
    strText = qor::framework::FormatInserts(strFormat, m_nCols, m_nRows);
  }
  if (m_pText) m_pText->SetWindowText(strText);
}

BOOL CLayoutPickerDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Sets the cell and gap sizes anew, whatever they were before DoModal; the grid maximum and the
  // anchor stay the caller's.
  m_cxCell = 25;
  m_cyCell = 25;
  m_cxGap = 1;
  m_cyGap = 1;
  m_pText = GetDlgItem(kTextId);
  int nTextHeight = 0;
  if (m_pText) {
    CRect text;
    m_pText->GetWindowRect(&text);
    nTextHeight = text.Height();
  }
  const int cxGrid = m_cxGap + (m_cxGap + m_cxCell) * m_nMaxCols;
  const int cyGrid = (m_cyCell + m_cyGap) * m_nMaxRows + m_cyGap;
  const int cx = cxGrid + 2 * ::GetSystemMetrics(SM_CXDLGFRAME);
  const int cy = cyGrid + nTextHeight + 2 * ::GetSystemMetrics(SM_CYDLGFRAME);
  int y = m_rcAnchor.bottom;
  if (y + cy >= ::GetSystemMetrics(SM_CYFULLSCREEN)) y = m_rcAnchor.top - cy;
  SetWindowPos(nullptr, m_rcAnchor.left, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  if (m_pText) m_pText->SetWindowPos(nullptr, 0, cyGrid, cxGrid, nTextHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  // With the capture, clicks outside the picker arrive here too, and OnLButtonDown can cancel on
  // them.
  SetCapture();
  return TRUE;
}

void CLayoutPickerDlg::Finish(bool bAccept) {
  m_bButtonDown = FALSE;
  if (::GetCapture() == m_hWnd) {
    // Our own release: OnCaptureChanged must not end the dialog a second time.
    m_bFinishing = true;
    ::ReleaseCapture();
    m_bFinishing = false;
  }
  // Accepting an empty pick still answers IDCANCEL, so IDOK means at least one column and one row.
  EndDialog(bAccept && m_nCols > 0 && m_nRows > 0 ? IDOK : IDCANCEL);
}

bool CLayoutPickerDlg::HandleKey(UINT nChar) {
  switch (nChar) {
    case VK_RETURN: Finish(true); break;
    case VK_CONTROL:
    case VK_ESCAPE: Finish(false); break;
    case VK_LEFT: SetPick(m_nCols - 1, m_nRows); break;
    case VK_UP: SetPick(m_nCols, m_nRows - 1); break;
    // From an empty pick the right arrow gives 1 x 1, as a column without a row would still mean
    // cancel.
    case VK_RIGHT: SetPick(m_nCols + 1, m_nRows == 0 ? 1 : m_nRows); break;
    case VK_DOWN: SetPick(m_nCols == 0 ? 1 : m_nCols, m_nRows + 1); break;
    default: break;  // swallowed
  }
  return true;
}

BOOL CLayoutPickerDlg::PreTranslateMessage(MSG* pMsg) {
  const bool bOurs = pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd);
  // HandleKey answers true for any key, so the dialog's own handling of Enter, Escape and the
  // arrows does not run as well.
  if (bOurs && pMsg->message == WM_KEYDOWN) return HandleKey(UINT(pMsg->wParam));
  if (bOurs && (pMsg->message == WM_SYSKEYDOWN || pMsg->message == WM_SYSCHAR)) {
    Finish(false);
    return TRUE;
  }
  if (bOurs && (pMsg->message == WM_CHAR || pMsg->message == WM_KEYUP || pMsg->message == WM_SYSKEYUP)) return TRUE;
  return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CLayoutPickerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CANCELMODE) {
    Finish(false);
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CLayoutPickerDlg::OnCaptureChanged(CWnd*) {
  // The capture went to another window (or away): the pick is cancelled.
  if (!m_bFinishing && m_hWnd) Finish(false);
}

void CLayoutPickerDlg::OnMouseMove(UINT, CPoint point) {
  CRect client;
  GetClientRect(&client);
  // Under capture the point may lie outside the client area, even at negative coordinates; that
  // empties the pick.
  if (client.PtInRect(point)) SetPick(HitColumn(point.x), HitRow(point.y));
  else SetPick(0, 0);
}

void CLayoutPickerDlg::OnLButtonDown(UINT, CPoint point) {
  m_bButtonDown = TRUE;
  CRect client;
  GetClientRect(&client);
  if (!client.PtInRect(point) || HitRow(point.y) == 0) Finish(false);
}

void CLayoutPickerDlg::OnLButtonUp(UINT, CPoint) {
  // A release without a press seen here, such as the end of the click that opened the picker, is
  // ignored.
  if (!m_bButtonDown) return;
  Finish(true);
}

BOOL CLayoutPickerDlg::OnEraseBkgnd(CDC*) { return TRUE; }

void CLayoutPickerDlg::OnPaint() {
  PAINTSTRUCT ps;
  HDC hdc = ::BeginPaint(m_hWnd, &ps);
  CRect client;
  GetClientRect(&client);
  HDC mem = ::CreateCompatibleDC(hdc);
  BITMAP info{};
  if (m_hOffscreen && (!::GetObject(m_hOffscreen, sizeof(info), &info) || info.bmWidth != client.Width() ||
                       info.bmHeight != client.Height())) {
    ::DeleteObject(m_hOffscreen);
    m_hOffscreen = nullptr;
  }
  // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible with
  // it would lose the colours.
  if (!m_hOffscreen) m_hOffscreen = ::CreateCompatibleBitmap(hdc, client.Width(), client.Height());
  HGDIOBJ oldBitmap = ::SelectObject(mem, m_hOffscreen);
  DrawGrid(mem, client);
  ::BitBlt(hdc, 0, 0, client.Width(), client.Height(), mem, 0, 0, SRCCOPY);
  ::SelectObject(mem, oldBitmap);
  ::DeleteDC(mem);
  ::EndPaint(m_hWnd, &ps);
}

void CLayoutPickerDlg::DrawGrid(HDC hdc, const CRect& client) {
  CGLConfig& config = CGLConfig::Get();
  const COLORREF dark = config.GetToolDarkColor();
  const COLORREF light = config.GetToolLightColor();
  HBRUSH background = ::CreateSolidBrush(config.GetToolBkgrndColor());
  ::FillRect(hdc, &client, background);
  ::DeleteObject(background);

  HPEN darkPen = ::CreatePen(PS_SOLID, 1, dark);
  HBRUSH cellBrush = ::CreateSolidBrush(kCellFill);
  HGDIOBJ oldPen = ::SelectObject(hdc, darkPen);
  HGDIOBJ oldBrush = ::SelectObject(hdc, cellBrush);
  for (int row = 0; row < m_nMaxRows; row++)
    for (int column = 0; column < m_nMaxCols; column++) {
      const int x = m_cxGap + column * (m_cxGap + m_cxCell), y = m_cyGap + row * (m_cyGap + m_cyCell);
      ::Rectangle(hdc, x, y, x + m_cxCell, y + m_cyCell);
    }
  ::SelectObject(hdc, ::GetStockObject(NULL_BRUSH));
  // The pick, around its cells.
  HPEN lightPen = ::CreatePen(PS_SOLID, 1, light);
  if (m_nCols > 0 && m_nRows > 0) {
    ::SelectObject(hdc, lightPen);
    ::Rectangle(hdc, 0, 0, m_cxGap + m_nCols * (m_cxGap + m_cxCell) + 1, m_cyGap + m_nRows * (m_cyGap + m_cyCell) + 1);
  }
  // The caller's current layout.
  HPEN currentPen = ::CreatePen(PS_SOLID, 4, COLORREF((DWORD(dark) + DWORD(light)) >> 1));
  // Drawn last, so it covers the pick's outline where they meet; zero counts, the default, draw
  // nothing.
  if (m_nCurCols > 0 && m_nCurRows > 0) {
    ::SelectObject(hdc, currentPen);
    ::Rectangle(hdc, 0, 0, m_cxGap + m_nCurCols * (m_cxGap + m_cxCell) + 1,
                m_cyGap + m_nCurRows * (m_cyGap + m_cyCell) + 1);
  }
  ::SelectObject(hdc, oldPen);
  ::SelectObject(hdc, oldBrush);
  ::DeleteObject(darkPen);
  ::DeleteObject(lightPen);
  ::DeleteObject(currentPen);
  ::DeleteObject(cellBrush);
}
