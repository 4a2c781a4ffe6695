/*
 * Lays a magnifying glass over an image cell while the cursor is captured. CaptureCursor finds or
 * creates the glass, sizes it from the configuration and makes the cell its owner; ProcessData
 * then turns drags and wheel steps into moves, zoom, size, filter or level changes; ReleaseCursor
 * takes it off the cell. The glass object outlives a release, because the kit keeps its reference
 * until the destructor. That makes the owner, not the pointer, the sign that a glass is showing.
 * Whatever alters the glass drops its cached output before the redraw.
 */
#include "GTGlassKit.h"

#include "GLBuffer.h"
#include "GLCommand.h"
#include "GLConfig.h"
#include "GLGlass.h"
#include "GLHist.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLToken.h"
#include "GLTruncate.h"
#include "GLRegionArray.h"
#include "GLWindow.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_DYNAMIC(CGTGlassKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTGlassKit, CGTToolKit)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

// The glass lives in the kit's buffers as kinds 1 (pixels), 4 (table).
constexpr int kPixels = 1, kTable = 4;

// Null when the region has no table buffer or holds one of another type, so callers test the
// result; the region itself must not be null.
CGLLUT* TableOf(CGLRegion* pRegion) { return dynamic_cast<CGLLUT*>(pRegion->GetBuffer(kTable, -1)); }

}  // namespace

CGTGlassKit::CGTGlassKit() = default;

CGTGlassKit::~CGTGlassKit() {
  if (m_pGlass) {
    // Never left over a cell, hidden or shown.
    m_pGlass->SetOwner(nullptr);
    // Pairs with the Attach in PrepareGlass, which is called both for an adopted glass and for a
    // new one.
    m_pGlass->Release();
    m_pGlass = nullptr;
  }
  int nMode = 0;
  CGLToolKit::Release(nMode, nullptr);
}

void CGTGlassKit::Attach(int& nMode, CGLToken* pToken) { AttachCurrentCell(nMode, pToken); }

// Only x is applied; y and z are merely compared, in the layout GetValue fills: factor, minimum,
// maximum.
int CGTGlassKit::SetValue(CGLVector value, int, CGLToken* pToken) {
  // A NaN fails the range test as an inverted range does.
  if (GetToken(pToken) && value.z > value.y && m_pGlass && !std::isnan(value.x)) {
    m_pGlass->SetFilterFactor(value.x);
    DropGlassOutput();
    m_pGlass->Refresh(nullptr, -1, -1, CRect());
  }
  return 0;
}

int CGTGlassKit::GetValue(CGLVector& value, int, CGLToken*) {
  value = CGLVector(m_pGlass ? m_pGlass->GetFilterFactor() : 0.0, FILTER_MIN, FILTER_MAX);
  return 0;
}

CString CGTGlassKit::GetInfo(int) { return CString(); }

// Needs a glass: every caller tests m_pGlass or has just prepared it.
void CGTGlassKit::DropGlassOutput() {
  m_pGlass->SetOutput(nullptr);
  m_pGlass->SetBitmap(nullptr);
}

int CGTGlassKit::Execute(int nCommand, int nArgument) {
  m_nCommand = nCommand;
  CGLToken* pCell = GetToken(nullptr);
  if (!pCell || !m_pGlass) return 0;
  if (nCommand == CMD_COPY_TABLE) {
    if (CGLLUT* pTable = TableOf(m_pGlass)) {
      // The cell receives a new table built from the glass's one, not the glass's own object,
      // which LevelStep goes on changing.
      pCell->SetBuffer(new CGLLUT(pTable));
      pCell->SetBitmap(nullptr);
      pCell->Refresh(nullptr, -1, -1, CRect());
    }
    // A nonzero argument makes every later ReleaseCursor repeat the copy; zero ends that.
    m_bCopyOnRelease = nArgument;
  } else if (nCommand == CMD_AUTO_LEVEL) {
    AutoLevel();
    // The table is levelled once right away; the flag decides whether ProcessData also levels it
    // again after each step.
    m_bAutoLevel = nArgument;
  }
  return 0;
}

void CGTGlassKit::AutoLevel() {
  CGLLUT* pTable = TableOf(m_pGlass);
  CGLBuffer* pPixels = m_pGlass->GetBuffer(kPixels, -1);
  if (!pTable || !pPixels) return;
  CGLHist hist;
  hist.Attach();
  hist.Create(pPixels, m_pGlass->GetOrgRect(), 0, 256);
  int m = 0, M = 0;
  hist.GetEstimatedRange(m, M);
  double dLow, dHigh;
  // The estimate is widened by a tenth and 8 at both ends: 100 to 200 becomes 82 to 228. When m is
  // not below M the margins swap ends, so 100 and 100 give 118 and 82, a table that runs
  // downwards.
  if (m < M) {
    dLow = Truncate(0.9 * m - 8);
    dHigh = Truncate(1.1 * M + 8);
  } else {
    dLow = Truncate(1.1 * m + 8);
    dHigh = Truncate(0.9 * M - 8);
  }
  pTable->SetRange(dLow, dHigh);
  DropGlassOutput();
  m_pGlass->Refresh(nullptr, -1, -1, CRect());
}

// The side is nFactor percent of the cell's shorter side: 30 in an 800 by 600 cell gives 180.
// Centred on x = 790 it spans 700 to 880 and is pushed back to 620 to 800. Left and top are
// corrected last, so they win if both sides overrun. Finally neither dimension may exceed half the
// cell: factor 60 gives 360 by 360, cut to 360 by 300.
CRect CGTGlassKit::GlassRect(CRect cell, CPoint point, int nFactor) {
  const int s = std::min(cell.Width(), cell.Height());
  const int nSide = nFactor * s / 100;
  // A cell too small for a glass of one pixel gets none.
  if (nSide < 1) return CRect();
  const int nHalf = nFactor * s / 200;
  CRect rect(point.x - nHalf, point.y - nHalf, point.x - nHalf + nSide, point.y - nHalf + nSide);
  if (rect.right > cell.right) rect.OffsetRect(cell.right - rect.right, 0);
  if (rect.bottom > cell.bottom) rect.OffsetRect(0, cell.bottom - rect.bottom);
  if (rect.left < cell.left) rect.OffsetRect(cell.left - rect.left, 0);
  if (rect.top < cell.top) rect.OffsetRect(0, cell.top - rect.top);
  if (cell.Width() < 2 * rect.Width()) rect.right = rect.left + cell.Width() / 2;
  if (cell.Height() < 2 * rect.Height()) rect.bottom = rect.top + cell.Height() / 2;
  rect.IntersectRect(&rect, &cell);
  return rect;
}

// Answers 0 only when the base class refuses the capture; a cell without a suitable image still
// counts as captured, just without a glass.
int CGTGlassKit::CaptureCursor(CPoint point, UINT nFlags) {
  if (!CGLToolKit::CaptureCursor(point, nFlags)) return 0;
  CGLToken* pCell = m_pToken;
  if (!pCell) return 1;
  CGLToken* c = pCell->GetToken(-1);
  CGLImage* pImage = c ? c->GetImage(-1) : nullptr;
  CGLBuffer* pPixels = pImage ? pImage->GetBuffer(kPixels, -1) : nullptr;
  if (!pPixels || pPixels->GetBitsPerUnit() <= 8) return 1;
  if (c->GetZoom() > 1.0) {
    c->SetZoom(1.0, 0);
    c->Zoom(0.0);
    c->Refresh(nullptr, 0x200, -1, CRect());
  }
  // GlassRect compares the point with the cell's rectangle, so it is converted from screen
  // coordinates first.
  c->ScrToOut(point);
  CGLConfig& config = CGLConfig::Get();
  // std::clamp requires ordered bounds; the inner max supplies them even when the configured
  // maximum lies below the minimum.
  const int nFactor = std::clamp(config.GetGlassFactor(), config.GetGlassMinFactor(),
                                 std::max(config.GetGlassMinFactor(), config.GetGlassMaxFactor()));
  const CRect rect = GlassRect(c->GetRect(), point, nFactor);
  if (rect.IsRectEmpty() || !PrepareGlass(c, rect)) return 1;
  if (m_pGlass->GetOwner() != c) m_pGlass->SetOwner(c);
  m_pGlass->SetRect(rect, CSize(0, 0));
  m_pGlass->SetZoom(0.0, 0);
  DropGlassOutput();
  m_pGlass->Refresh(nullptr, -1, -1, CRect());
  if (c != pCell) pCell->Refresh(nullptr, -1, -1, CRect());
  return 1;
}

// Reuses the kit's glass, else adopts one already in region 0, else creates one. The rectangle
// must not be empty, since its sides are divisors.
bool CGTGlassKit::PrepareGlass(CGLToken* c, CRect rect) {
  if (m_pGlass) return true;
  if (auto* pOld = dynamic_cast<CGLGlass*>(c->GetRegion(0))) {
    pOld->Attach();
    m_pGlass = pOld;
    return true;
  }
  const CRect out = c->GetOutRect();
  // An 800 by 600 output with a 200 by 200 glass gives 4 + 3 = 7, used for the lower zoom limit
  // and as the fallback magnification.
  const double dRatios = double(out.Width()) / rect.Width() + double(out.Height()) / rect.Height();
  auto* pGlass = new CGLGlass(c->GetWindow());
  pGlass->Attach();
  pGlass->SetZoomRange(dRatios * c->GetZoom(), 128.0);
  CGLConfig& config = CGLConfig::Get();
  double dMagnify = config.GetGlassZoomFactor();
  // Written as a negated range test so that a NaN from the configuration also takes the fallback.
  if (!(dMagnify > 0.0 && dMagnify < 128.0)) {
    dMagnify = dRatios;
    config.SetGlassZoomFactor(dMagnify);
  }
  pGlass->SetZoom(dMagnify, 0);
  m_pGlass = pGlass;
  return true;
}

void CGTGlassKit::ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) {
  if (m_pGlass) {
    CGLData* pOwner = m_pGlass->GetOwner();
    auto* pCell = dynamic_cast<CGLRegion*>(pOwner);
    if (pCell && pCell->GetRegion(0) == m_pGlass) pCell->SetRegion(0, nullptr);
    if (pCell) {
      // Read while the glass still has its owner and window, both of which are removed below.
      const CRect screen = m_pGlass->GetScrRect();
      if (!screen.IsRectEmpty()) SetCursorRet(screen.CenterPoint());
    }
    // A drawing of the glass still waiting in the panel's queue would paint
    // it again after the cell: it leaves the queue and the window.
    CGLWindow* pWindow = m_pGlass->GetWindow();
    m_pGlass->SetOwner(nullptr);
    if (pWindow) pWindow->GetDrawQueue()->Clear(m_pGlass);
    m_pGlass->SetWindow(nullptr);
    if (pCell) pCell->Refresh(nullptr, -1, -1, CRect());
  }
  CGLToolKit::ReleaseCursor(point, nFlags, bReleaseCapture);
  if (m_bCopyOnRelease) Execute(CMD_COPY_TABLE, 1);
}

// Control wins over Shift, and Shift over the left button; with none of them the wheel changes
// nothing. A resize is written back to rect, because the caller positions the glass from it.
void CGTGlassKit::WheelStep(CGLToken* c, CRect& rect, double dy, UINT nFlags) {
  CGLConfig& config = CGLConfig::Get();
  const double dDelta = config.GetWheelDelta(Truncate(dy));
  if (nFlags & MK_CONTROL) {
    m_pGlass->Zoom(dDelta * 0.1);
    config.SetGlassZoomFactor(m_pGlass->GetZoom());
  } else if (nFlags & MK_SHIFT) {
    const CRect cell = c->GetRect();
    const int nSide = std::min(cell.Width(), cell.Height());
    const int nGrow = Truncate(dDelta * 4);
    const bool bGrow = dDelta > 0 && rect.Width() < config.GetGlassMaxFactor() * nSide / 100;
    const bool bShrink = dDelta < 0 && rect.Width() > config.GetGlassMinFactor() * nSide / 100;
    // Each side moves by nGrow, so the width changes by twice that: a delta of 2 adds 16. The last
    // two tests keep a shrinking step from collapsing the rectangle.
    if ((bGrow || bShrink) && rect.Width() + 2 * nGrow > 0 && rect.Height() + 2 * nGrow > 0) {
      rect.InflateRect(nGrow, nGrow);
      m_pGlass->SetRect(rect, CSize(0, 0));
      m_pGlass->SetZoom(0.0, 0);
    }
  } else if (nFlags & MK_LBUTTON) {
    m_pGlass->SetFilterFactor(m_pGlass->GetFilterFactor() + dDelta);
  }
}

// Answers false only when the cell has no pixels; a glass without a table is left as it is and the
// step continues.
bool CGTGlassKit::LevelStep(CGLToken* c, double dx, double dy) {
  CGLLUT* pTable = TableOf(m_pGlass);
  CGLBuffer* pPixels = c->GetBuffer(kPixels, -1);
  if (!pPixels) return false;
  if (!pTable) return true;
  double R = std::ldexp(1.0, pPixels->GetBitsPerUnit()), dSpan = R;
  if (CGLBuffer* pHist = c->GetBuffer(5, -1)) {
    R = pHist->GetMaxValue();
    dSpan = pHist->GetMaxValue() - pHist->GetMinValue();
  }
  CGLConfig& config = CGLConfig::Get();
  const double a = config.GetMouseDelta(Truncate(dx)), b = config.GetMouseDelta(Truncate(dy));
  // Horizontal movement shifts both ends alike, vertical movement drives them apart. With a span
  // of 4000, a = 1 adds 80 to both, while b = 1 takes 80 from the low end and adds 80 to the high
  // end.
  double dLow = pTable->GetMinValue() + Truncate((a - b) * dSpan * 0.02);
  double dHigh = pTable->GetMaxValue() + Truncate((a + b) * dSpan * 0.02);
  // The low end stays in [-R, R], the high end in [0, 2R], whichever way the
  // table runs.
  double& dLower = dLow < dHigh ? dLow : dHigh;
  double& dUpper = dLow < dHigh ? dHigh : dLow;
  dLower = std::clamp(dLower, -std::fabs(R), std::fabs(R));
  dUpper = std::clamp(dUpper, 0.0, 2 * std::fabs(R));
  pTable->SetRange(dLow, dHigh);
  return true;
}

int CGTGlassKit::ProcessData(int& nMode, CGLToken* pToken, CPoint&, double dx, double dy, UINT nFlags) {
  // Only a glass that is shown over a cell moves.
  auto* c = m_pGlass ? dynamic_cast<CGLToken*>(m_pGlass->GetOwner()) : nullptr;
  if (!pToken || !c) return 0;
  if (int(UINT(nMode) & 0xFFFF0000u) != GL_CMD_GLASS) {
    Refresh();
    return 1;
  }
  // Held from reading the rectangle until the stale output is dropped; the early return must
  // unlock too, and drawing waits until after the unlock.
  c->Lock(INFINITE);
  const CRect before = m_pGlass->GetRect();
  CRect rect = before;
  if (nFlags & GT_FLAG_WHEEL) {
    WheelStep(c, rect, dy, nFlags);
  } else if (nFlags & MK_SHIFT) {
    m_pGlass->SetFilterFactor(m_pGlass->GetFilterFactor() + dy * 0.01);
  } else if (nFlags & MK_CONTROL) {
    if (!LevelStep(c, dx, dy)) {
      c->Unlock();
      return 0;
    }
  } else {
    rect.OffsetRect(Truncate(dx * 4), Truncate(dy * 4));
  }
  m_pGlass->SetPos(rect.left, rect.top);
  // Follows SetPos because the levels are measured from the image area under the glass's new
  // position.
  if (m_bAutoLevel) FollowLevel();
  DropGlassOutput();
  c->Unlock();
  DrawUnion(c, before);
  Refresh();
  return 1;
}

void CGTGlassKit::FollowLevel() {
  CGLLUT* pTable = TableOf(m_pGlass);
  CGLBuffer* pPixels = m_pGlass->GetBuffer(kPixels, -1);
  if (!pTable || !pPixels) return;
  // The estimate counts in a histogram of its own, so that the image's
  // histogram keeps its values.
  const CRect source = m_pGlass->GetOrgRect();
  CGLHist hist;
  hist.Attach();
  hist.Create(pPixels, source, 0, 256);
  if (!hist.Estimate(pPixels, source, 0, 256)) return;
  const double dLow = Truncate(hist.GetMinValue()), dHigh = Truncate(hist.GetMaxValue());
  double dSmall = std::min(dLow, dHigh), dLarge = std::max(dLow, dHigh);
  // Keeps the table's direction: an estimate of 300 to 900 is set as 300, 900 on a rising table
  // and as 900, 300 otherwise.
  if (pTable->GetMaxValue() > pTable->GetMinValue()) pTable->SetRange(dSmall, dLarge);
  else pTable->SetRange(dLarge, dSmall);
}

void CGTGlassKit::DrawUnion(CGLToken* c, CRect before) {
  const CRect after = m_pGlass->GetRect();
  CRect area;
  // Covers the place the glass left as well as the new one, so no trace stays behind: 100 to 300
  // and 140 to 340 redraw 100 to 340.
  area.UnionRect(&before, &after);
  CGLRgnBox box = c->CopyRgnBox();
  box.m_nFlags = 0x7000;
  box.m_rectUpdate = area;
  CRgn update;
  update.CreateRectRgnIndirect(&area);
  c->Draw(&update, box, nullptr);
}
