/*
 * Turns drag steps, clicks and set values into zoom, shift and lookup table changes of a cell, and
 * reports its zoom as text. A drag step enters through ProcessData, which picks an action from the
 * mode and the modifier keys and leaves level changes and zoom-mode zooming to two helpers. Clicks
 * in the kit's window are mapped to buffer coordinates before they centre the cell. Cell changes
 * come first and the Refresh calls that show them follow.
 */
#include "GTZoomKit.h"

#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GTLevelKit.h"
#include "ui/Window.h"

#include <cmath>

IMPLEMENT_DYNAMIC(CGTZoomKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTZoomKit, CGTToolKit)
ON_WM_PAINT()
END_MESSAGE_MAP()

CGTZoomKit::CGTZoomKit() = default;
CGTZoomKit::~CGTZoomKit() = default;

void CGTZoomKit::Attach(int& nMode, CGLToken* pToken) { AttachCurrentCell(nMode, pToken); }
int CGTZoomKit::GetValue(CGLVector& value, int, CGLToken*) { return GetZoomValue(value); }
int CGTZoomKit::CaptureCursor(CPoint point, UINT nFlags) { return CaptureConfiguredDrawing(point, nFlags); }
void CGTZoomKit::ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) {
  ReleaseRestoringDrawMode(point, nFlags, bReleaseCapture);
}

int CGTZoomKit::SetValue(CGLVector value, int, CGLToken* pToken) {
  CGLToken* pTarget = GetToken(pToken);
  // A NaN fails the test as an inverted range does.
  if (pTarget && value.z > value.y) {
    pTarget->SetZoom(value.x, 0);
    CGLToken* pOwn = GetToken(nullptr);
    pTarget->SetRect(pOwn ? pOwn->GetRect() : pTarget->GetRect(), CSize(0, 0));
    pTarget->Refresh(nullptr, -1, -1, CRect());
  }
  return 0;
}

CString CGTZoomKit::GetInfo(int) {
  CString strInfo;
  CGLToken* pCell = GetToken(nullptr);
  if (!pCell) return strInfo;
  auto* pImage = dynamic_cast<CGLBox*>(pCell->GetBuffer(0, -1));
  const CRect org = pCell->GetOrgRect(), out = pCell->GetOutRect();
  const int ow = org.Width(), oh = org.Height();
  if (!pImage || !CGLGlobal::Get()->GetMonitor(0) || ow == 0 || oh == 0) return strInfo;
  // The mean of both ratios in percent, rounded: a 100 x 100 part shown at 200 x 300 gives (2 + 3)
  // * 50 = 250.
  const int nZoom = int((double(out.Width()) / ow + double(out.Height()) / oh) * 50.0 + 0.5);
  const CRect image = pImage->GetRect();
  const CGLVector space = pImage->GetSpace();
  if (space.x != 0.0 && space.y != 0.0 && image.Width() != 0 && image.Height() != 0) {
    // Image size over space is pixels per millimetre: 512 over 256 is 2, so a part 100 pixels wide
    // reads 50.0 mm.
    strInfo.Format("Zoom%5d%%\nW:%6.1fmm\nH:%6.1fmm", nZoom, ow / (image.Width() / space.x),
                   oh / (image.Height() / space.y));
  } else {
    strInfo.Format("Zoom%5d%%\nW:%d pixels\nH:%d pixels", nZoom, ow, oh);
  }
  return strInfo;
}

CPoint CGTZoomKit::MapToBuffer(CRect buffer, CRect rect, CPoint point) {
  if (rect.Width() == 0 || rect.Height() == 0) return CPoint(0, 0);
  // Multiplying first matters in integers: 64 of 256 in a 512 buffer gives 512 * 64 / 256 = 128,
  // while dividing first would give 0.
  return CPoint(buffer.Width() * (point.x - rect.left) / rect.Width(),
                buffer.Height() * (point.y - rect.top) / rect.Height());
}

void CGTZoomKit::ButtonClick(CPoint point, UINT nFlags) {
  if (m_hWnd) ::ScreenToClient(m_hWnd, &point);
  CRect client;
  // Without a window the rectangle stays empty, so PtInRect fails and nothing is centred.
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  CGLToken* pCell = GetToken(nullptr);
  if (pCell && client.PtInRect(point)) {
    const CPoint target = MapToBuffer(pCell->GetBufRect(), client, point);
    pCell->Center(target.x, target.y);
    pCell->Refresh(nullptr, -1, -1, CRect());
    Refresh();
  }
  CGLToolKit::ButtonClick(point, nFlags);
}

void CGTZoomKit::DoubleClick(CPoint point, UINT nFlags) {
  CGLToken* pCell = GetToken(nullptr);
  CGLSeries* pSeries = pCell ? GetSeries(pCell) : nullptr;
  if (pSeries && !(nFlags & (MK_SHIFT | MK_CONTROL))) {
    CRect window;
    if (m_hWnd) ::GetWindowRect(m_hWnd, &window);
    // The target is found before the zoom changes, because ScrToOrg depends on the current view.
    CPoint target = point;
    if (window.PtInRect(point)) target = MapToBuffer(pCell->GetBufRect(), window, point);
    else pCell->ScrToOrg(target);
    // A zoom of 2 also returns to 1, as only values below 1.5 go to 3.
    pCell->SetZoom(pCell->GetZoom() < 1.5 ? 3.0 : 1.0, 0);
    pCell->Center(target.x, target.y);
    // Read back after centring, so that the series gets the shift belonging to the new zoom.
    pSeries->SetZoom(pCell->GetZoom(), 0);
    pSeries->SetShift(pCell->GetShift());
    pSeries->Refresh(nullptr, 0x200, -1, CRect());
  }
  Refresh();
}

int CGTZoomKit::Execute(int nCommand, int) {
  if (nCommand != CMD_APPLY_SERIES) return 0;
  return ApplyViewToSeries();
}

int CGTZoomKit::StepLevel(CGLToken* q, double dx, double dy) {
  if (auto* pTable = dynamic_cast<CGLLUT*>(q->GetBuffer(4, -1))) {
    CGLBuffer* pPixels = q->GetBuffer(1, -1);
    if (!pPixels) return 0;
    // Without a histogram the range follows the bit depth, 0 to 65536 for 16 bits.
    double dLow = 0.0, dHigh = std::ldexp(1.0, pPixels->GetBitsPerUnit());
    if (CGLBuffer* pHist = q->GetBuffer(5, -1)) {
      dLow = pHist->GetMinValue();
      dHigh = pHist->GetMaxValue();
    }
    CGLConfig& config = CGLConfig::Get();
    const double a = config.GetMouseDelta(int(dx)), b = config.GetMouseDelta(int(dy));
    // Horizontal motion enters both deltas alike, vertical motion with opposite signs: a = 4 and b
    // = 1 give 3 and 5.
    CGTLevelKit::ChangeLUT(pTable, dLow, dHigh, a - b, a + b);
  }
  q->Refresh(nullptr, 0x100, -1, CRect());
  return 1;
}

void CGTZoomKit::ZoomAboutStart(CGLToken* q, double dy) {
  // Both copies start at the same screen point; converted before and after the zoom, their
  // difference is the shift that undoes the drift.
  CPoint before = m_ptCursorRet, after = m_ptCursorRet;
  q->ScrToOrg(before);
  q->Zoom(CGLConfig::Get().GetWheelDelta(int(dy)) * -0.2);
  q->ScrToOrg(after);
  q->Shift(before.x - after.x, before.y - after.y);
  q->Refresh(nullptr, -1, -1, CRect());
}

int CGTZoomKit::ProcessData(int& nMode, CGLToken* pToken, CPoint&, double dx, double dy, UINT nFlags) {
  if (!pToken) return 0;
  CGLToken* q = pToken->GetToken(-1);
  if (!q || !GetSeries(q)) return 0;
  // Drops the low 16 bits, so 0x20003 still counts as pan mode.
  const int nCode = int(UINT(nMode) & 0xFFFF0000u);
  if (nCode != MODE_ZOOM && nCode != MODE_PAN) {
    Refresh();
    return 1;
  }
  // A wheel step matches no branch below, so it changes neither zoom nor shift here.
  const bool bWheel = (nFlags & GT_FLAG_WHEEL) != 0;
  const bool bShift = (nFlags & MK_SHIFT) != 0, bCtrl = (nFlags & MK_CONTROL) != 0;
  bool bViewRedraw = nCode == MODE_ZOOM;  // zoom mode ends every path with 0x200
  if (bCtrl && !bWheel) {
    if (!StepLevel(q, dx, dy)) return 0;
  } else if (!bWheel && ((nCode == MODE_ZOOM && bShift) || (nCode == MODE_PAN && !bShift && !bCtrl))) {
    // The sign flips between the navigator and the image; int() truncates, so a step of 4 shifts
    // nothing and 10 shifts by 2.
    const double k = (nFlags & GT_FLAG_KITWND) ? 0.2 : -0.2;
    q->Shift(int(dx * k), int(dy * k));
    bViewRedraw = true;
  } else if (nCode == MODE_ZOOM && !bWheel) {
    ZoomAboutStart(q, dy);
  } else if (nCode == MODE_PAN && bShift && !bWheel) {
    // Moving right and moving up act alike, since both lower dy - dx.
    q->Zoom(CGLConfig::Get().GetMouseDelta(int(dy - dx)) * 0.2);
    bViewRedraw = true;
  }
  if (bViewRedraw) q->Refresh(nullptr, 0x200, -1, CRect());
  Refresh();
  return 1;
}
