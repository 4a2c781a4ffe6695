/*
 * Changes how many columns and rows of images a series shows, by a click in the chooser, a wheel
 * step or a value. The kit stores no layout: Draw, GetInfo and GetValue read the counts back from
 * the series. The counts are doubles and can be fractional until ReleaseCursor makes them whole.
 * The click and the wheel note the image index before they touch the layout and set it again
 * afterwards, so the user stays at the same image.
 */
#include "GTTileKit.h"

#include "GLCommand.h"
#include "GLConfig.h"
#include "GLFrame.h"
#include "GLGlobal.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GLTruncate.h"
#include "framework/DC.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CGTTileKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTTileKit, CGTToolKit)
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

namespace {

// OnMouseWheel of the base adds GT_FLAG_KITWND itself, so a wheel step over the kit window passes
// this test without a key held.
constexpr UINT kLayoutKeys = MK_SHIFT | MK_CONTROL | GT_FLAG_KITWND;

// The whole part of a count, held to the grid's 1 to 8.
int ClampCount(double d, int nMax) { return std::clamp(Truncate(d), 1, nMax); }

}  // namespace

CGTTileKit::CGTTileKit() = default;
CGTTileKit::~CGTTileKit() = default;

void CGTTileKit::OnMouseMove(UINT nFlags, CPoint point) { CGTToolKit::OnMouseMove(nFlags, point); }

void CGTTileKit::Attach(int& nMode, CGLToken* pToken) {
  // Null is handed on as null, because GetSeries(nullptr) is how the kit asks for the series it
  // already has.
  CGLToolKit::Attach(nMode, pToken ? GetSeries(pToken) : nullptr);
}

void CGTTileKit::Capture(CPoint point, UINT nFlags, CGLRegion* pRegion, int nOption) {
  CaptureWithFunctionCursor(point, nFlags, pRegion, nOption);
}

int CGTTileKit::MonitorCount(CGLSeries* pSeries) {
  if (!pSeries) return 0;
  const CRect screen = pSeries->GetScrRect();
  // Nothing in the loop moves nIndex on, so it ends only because GetMonitor advances and finally
  // answers false. The count can be 0, which Draw and ButtonClick guard against before they use
  // it.
  int nIndex = -1, nCount = 0;
  CGLMonitor* pMonitor = nullptr;
  while (CGLGlobal::Get()->GetMonitor(screen, nIndex, pMonitor)) nCount++;
  return nCount;
}

int CGTTileKit::SetValue(CGLVector value, int, CGLToken* pToken) {
  CGLSeries* pSeries = GetSeries(pToken);
  // (0, 3, 2) has product 6 and sets 3 columns by 2 rows; (4, 0, 0) goes on to the frame with 4
  // panels. Without a series the frame is used whatever the product.
  if (pSeries && Truncate(value.z * value.y) != 0) {
    pSeries->SetRowOffset(0);
    pSeries->SetLayout(Truncate(value.y), Truncate(value.z));
    pSeries->SetImages(-1, 1);
    pSeries->SetCaption();
    pSeries->Refresh(nullptr, -1, -1, CRect());
    Refresh();
    return pSeries->GetScale();
  }
  if (CGLFrame* pFrame = GetFrame(nullptr)) pFrame->SetLayout(Truncate(value.x), 0);
  return 0;
}

int CGTTileKit::GetValue(CGLVector& value, int, CGLToken* pToken) {
  value = CGLVector(0.0, 1.0, 64.0);
  if (CGLSeries* pSeries = GetSeries(pToken)) {
    value.y = pSeries->GetColCount();
    value.z = pSeries->GetRowCount();
  }
  if (CGLFrame* pFrame = GetFrame(nullptr)) value.x = pFrame->GetPanelCount();
  return 0;
}

CString CGTTileKit::GetInfo(int) {
  CString strInfo;
  // The same 0.3 as in ReleaseCursor, so the text names the layout that the release will set.
  if (CGLSeries* pSeries = GetSeries(nullptr))
    strInfo.Format("%d x %d", Truncate(pSeries->GetColCount() + 0.3), Truncate(pSeries->GetRowCount() + 0.3));
  return strInfo;
}

void CGTTileKit::ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) {
  CGLToolKit::ReleaseCursor(point, nFlags, bReleaseCapture);
  if (CGLSeries* pSeries = GetSeries(nullptr)) {
    // Adding 0.3 before the truncation favours the lower count: 2.8 becomes 3, but 2.6 becomes 2.
    pSeries->SetLayout(Truncate(pSeries->GetColCount() + 0.3), Truncate(pSeries->GetRowCount() + 0.3));
    pSeries->Refresh(nullptr, -1, -1, CRect());
  }
  Refresh();
}

int CGTTileKit::ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) {
  CGLSeries* pSeries = GetSeries(pToken);
  if (!pSeries) return 0;
  // For other functions the step only refreshes the kit.
  if (int(UINT(nMode) & 0xFFFF0000u) == GL_CMD_TILE) {
    if ((nFlags & GT_FLAG_WHEEL) && (nFlags & kLayoutKeys)) {
      WheelLayout(pSeries, dy);
    } else {
      UINT nStepFlags = nFlags;
      pSeries->SelectData(nMode, nullptr, point, dx, dy, nStepFlags);
    }
  }
  Refresh();
  return 1;
}

// Adds the wheel delta to both counts. The offsets are first turned into fractions of a cell and
// counted in: with a width of 430, an offset of 30 and 2 columns, a cell is 200 wide and the
// offset adds 0.15. A delta of 1 then gives 0.15 + 2 + 1 + 0.3 = 3.45, so 3 columns.
void CGTTileKit::WheelLayout(CGLSeries* pSeries, double dy) {
  const int nIndex = Truncate(pSeries->GetTokenIndex());
  const CRect rect = pSeries->GetRect();
  const int co = pSeries->GetColOffset(), ro = pSeries->GetRowOffset();
  const double c = pSeries->GetColCount(), r = pSeries->GetRowCount();
  const int cw = c > 0 ? Truncate((rect.Width() - co) / c) : 0;
  const int rh = r > 0 ? Truncate((rect.Height() - ro) / r) : 0;
  // MouseWheel passes minus the wheel delta as dy; the sign is turned back here.
  const double w = CGLConfig::Get().GetWheelDelta(Truncate(-dy));
  // An offset whose cell size is 0 (a rectangle smaller than its grid) adds
  // nothing.
  const double dColTerm = cw != 0 ? double(co) / cw : 0.0;
  const double dRowTerm = rh != 0 ? double(ro) / rh : 0.0;
  // The clamp keeps at least one row: one row with a delta of -1 would come to 0.
  const int nRows = ClampCount(dRowTerm + r + w + 0.3, pSeries->GetMaxRowCount());
  const int nCols = ClampCount(dColTerm + c + w + 0.3, pSeries->GetMaxColCount());
  pSeries->SetRowOffset(0);
  pSeries->SetColOffset(0);
  pSeries->SetLayout(nCols, nRows);
  pSeries->SetRect(pSeries->GetRect(), CSize(0, 0));
  pSeries->SetImages(-1, 1);
  pSeries->SetImageIndex(nIndex, 1);
  pSeries->SetCaption();
  pSeries->Refresh(nullptr, -1, -1, CRect());
}

void CGTTileKit::Draw(CDC* pDC) {
  CGLSeries* pSeries = GetSeries(nullptr);
  if (!pSeries) {
    CGTToolKit::Draw(pDC);
    return;
  }
  if (!m_hWnd) return;
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  const int nWidth = client.Width(), nHeight = client.Height();
  // A pad without area shows no grid.
  if (nWidth <= 0 || nHeight <= 0) return;
  CClientDC ownDC(this);
  if (!pDC) pDC = &ownDC;
  // The grid is drawn in memory and copied in one step, so the window never shows it half drawn.
  CDC memDC;
  if (!memDC.CreateCompatibleDC(pDC)) return;
  CBitmap bitmap;
  if (!bitmap.CreateCompatibleBitmap(pDC, nWidth, nHeight)) return;
  CBitmap* pOldBitmap = memDC.SelectObject(&bitmap);
  CGLConfig& config = CGLConfig::Get();
  memDC.FillSolidRect(0, 0, nWidth, nHeight, config.GetToolBkgrndColor());
  const int nMaxC = pSeries->GetMaxColCount(), nMaxR = pSeries->GetMaxRowCount();
  // Fractional cell sizes spread the rounding over the pad: 100 pixels for 8 columns give 12.5,
  // with cells starting at 0, 12, 25 and 37.
  const double cw = double(nWidth) / nMaxC, rh = double(nHeight) / nMaxR;
  {
    CPen pen(PS_SOLID, 1, config.GetToolDarkColor());
    CBrush brush(RGB(0x60, 0x60, 0x60));
    CPen* pOldPen = memDC.SelectObject(&pen);
    CBrush* pOldBrush = memDC.SelectObject(&brush);
    for (int i = 0; i < nMaxC; i++)
      for (int j = 0; j < nMaxR; j++)
        memDC.Rectangle(Truncate(i * cw) + 1, Truncate(j * rh) + 1, Truncate((i + 1) * cw) - 1,
                        Truncate((j + 1) * rh) - 1);
    // The old objects go back in before the pen and brush are destroyed at the end of the block,
    // as GDI cannot delete a selected object.
    memDC.SelectObject(pOldBrush);
    memDC.SelectObject(pOldPen);
  }
  const int n = MonitorCount(pSeries);
  double w = pSeries->GetColCount() * cw;
  // The outline shows the columns per monitor, the reverse of the multiplication in ButtonClick: 8
  // columns over 2 monitors outline 4.
  if (n != 0) w /= n;
  const int x = Truncate(w), y = Truncate(pSeries->GetRowCount() * rh);
  CPen light(PS_SOLID, 1, config.GetToolLightColor());
  CPen* pOldPen = memDC.SelectObject(&light);
  memDC.MoveTo(1, 1);
  memDC.LineTo(x, 1);
  memDC.LineTo(x, y);
  memDC.LineTo(1, y);
  memDC.LineTo(1, 1);
  memDC.SelectObject(pOldPen);
  pDC->BitBlt(0, 0, nWidth, nHeight, &memDC, 0, 0, SRCCOPY);
  memDC.SelectObject(pOldBitmap);
}

void CGTTileKit::ButtonClick(CPoint point, UINT nFlags) {
  CRect client;
  if (m_hWnd) {
    ::ScreenToClient(m_hWnd, &point);
    ::GetClientRect(m_hWnd, &client);
  }
  // The point came in screen coordinates. Without a window the rectangle stays empty and the click
  // goes to the base; past this test width and height are positive, so the divisions below hold.
  if (!client.PtInRect(point)) {
    CGLToolKit::ButtonClick(point, nFlags);
    Reset();
    return;
  }
  if (CGLSeries* pSeries = GetSeries(nullptr)) {
    const double cw = double(client.Width()) / pSeries->GetMaxColCount();
    const double rh = double(client.Height()) / pSeries->GetMaxRowCount();
    const int nIndex = Truncate(pSeries->GetTokenIndex());
    // A series on no monitor is laid out as on one.
    const int n = std::max(1, MonitorCount(pSeries));
    // In a pad 160 wide with 8 columns a cell is 20 wide: a click at x = 70 gives 4.5, so 4
    // columns, or 8 on two monitors. Rows are not multiplied.
    const int nCols = Truncate(point.x / cw + 1) * n;
    const int nRows = Truncate(point.y / rh + 1);
    if (auto* pPanel = dynamic_cast<CGLPanel*>(pSeries->GetWindow())) pPanel->SetLayout(CSize(nCols, nRows));
    pSeries->SetImageIndex(nIndex, 1);
    pSeries->SetLayout(nCols, nRows);
    pSeries->Refresh(nullptr, -1, -1, CRect());
    Refresh();
  }
  Reset();
}
