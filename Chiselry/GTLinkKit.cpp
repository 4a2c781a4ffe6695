/*
 * Moves a series' link offset with the wheel and passes a double-clicked point to the other series
 * of its link. For a wheel step ProcessData asks NeighbourStep for the vector to the next image
 * position, adds a share of it to the origin of the object OffsetHolder picks, and then tells the
 * link. NeighbourStep relies on FindOther, which skips images of another orientation or at the
 * same place. Images and link owners taken along the way are released again by the function that
 * took them.
 */
#include "GTLinkKit.h"

#include "GLBuffer.h"
#include "GLConfig.h"
#include "GLDataArray.h"
#include "GLImage.h"
#include "GLLink.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GLTruncate.h"

#include <cmath>

IMPLEMENT_DYNAMIC(CGTLinkKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTLinkKit, CGTToolKit)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

// The box that carries an image's geometry: its pixel buffer, else itself.
CGLBox* GeometryOf(CGLImage* pImage) {
  // The result belongs to the image, so it may be used only until the image is released.
  if (auto* pPixels = dynamic_cast<CGLBox*>(pImage->GetBuffer(1, -1))) return pPixels;
  return pImage;
}

bool SameOrientation(CGLBox* a, CGLBox* b) {
  const CGLVector &ar = a->GetCosX(), &ac = a->GetCosY(), &br = b->GetCosX(), &bc = b->GetCosY();
  // The second test accepts row and column axes that have changed places, as the images still lie
  // in parallel planes. Reversed axes do not match.
  return (ar.Equal(br, 0.001) && ac.Equal(bc, 0.001)) || (ar.Equal(bc, 0.001) && ac.Equal(br, 0.001));
}

// The first position from nIndex on in the direction that differs from p,
// among the images of the same orientation as pCurrent.
bool FindOther(CGLSeries* pSeries, int nIndex, int nDirection, CGLBox* pCurrent, const CGLVector& p,
               CGLVector& found) {
  const int n = pSeries->GetImageCount();
  // The direction must not be 0, or the index would never move.
  for (int i = nIndex + nDirection; i >= 0 && i < n; i += nDirection) {
    CGLImage* pImage = pSeries->TakeImage(i, 0);
    if (!pImage) break;
    CGLBox* pBox = GeometryOf(pImage);
    // Images at the same position are passed over, so duplicates cannot yield a step of zero
    // length.
    const bool bFound = SameOrientation(pBox, pCurrent) && !pBox->GetOrigin().Equal(p, 1e-9);
    // Copied before the release below, which may end the box's life.
    if (bFound) found = pBox->GetOrigin();
    pImage->Release();
    if (bFound) return true;
  }
  return false;
}

// Where the series keeps its link offset: its owner when the owner shares
// one offset for the link, else the series.
CGLData* OffsetHolder(CGLSeries* pSeries) {
  CGLData* pOwner = pSeries->GetOwner();
  return pOwner && (pOwner->GetFlag() & GL_FLAG_SHARED_OFFSET) ? pOwner : pSeries;
}

}  // namespace

CGTLinkKit::CGTLinkKit() = default;
CGTLinkKit::~CGTLinkKit() = default;

void CGTLinkKit::Attach(int& nMode, CGLToken* pToken) { AttachCurrentCell(nMode, pToken); }
int CGTLinkKit::SetValue(CGLVector, int, CGLToken*) { return 0; }
int CGTLinkKit::GetValue(CGLVector& value, int, CGLToken*) { return GetZoomValue(value); }
int CGTLinkKit::CaptureCursor(CPoint point, UINT nFlags) { return CaptureConfiguredDrawing(point, nFlags); }
void CGTLinkKit::ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) {
  ReleaseRestoringDrawMode(point, nFlags, bReleaseCapture);
}
int CGTLinkKit::Execute(int, int) { return 0; }

CString CGTLinkKit::GetInfo(int) {
  CString strInfo;
  CGLSeries* pSeries = GetSeries(nullptr);
  if (!pSeries) return strInfo;
  const CGLVector& v = pSeries->GetOrigin();
  strInfo.Format("Offset\nX:%4.1f\nY:%4.1f\nZ:%4.1f", v.x, v.y, v.z);
  return strInfo;
}

void CGTLinkKit::ButtonClick(CPoint point, UINT nFlags) {
  // The series gets its command only in click mode or with Ctrl; the base class handles the click
  // in either case.
  if ((GetProcessMode() & 0xFF) == FUNC_CLICK || (nFlags & MK_CONTROL))
    if (CGLSeries* pSeries = GetSeries(nullptr)) pSeries->Execute(CMD_SERIES_CLICK, 1, point, nFlags);
  CGLToolKit::ButtonClick(point, nFlags);
}

void CGTLinkKit::DoubleClick(CPoint point, UINT) {
  CGLToken* pCell = GetToken(nullptr);
  CGLSeries* pSeries = pCell ? GetSeries(pCell) : nullptr;
  CGLLink* pLink = pSeries ? pSeries->GetLink() : nullptr;
  if (pLink) {
    pCell->ChangeFrameMode(0, 0x40000);
    // The owners are walked between HoldData and FreeData, so no return may be added in between.
    pLink->HoldData();
    int nPos = 0;
    while (CGLData* pOwner = pLink->TakeOwner(&nPos)) {
      // The clicked series is left out, but it still reaches the Release at the end of the loop,
      // as does an owner that is no region.
      if (pOwner != pSeries)
        if (auto* pRegion = dynamic_cast<CGLRegion*>(pOwner)) {
          // A scratch list for this one call: it is emptied and its reference dropped before the
          // next owner.
          auto* pList = new CGLDataArray;
          pList->UseEmptyList(FALSE);
          pList->Attach();
          pRegion->Link(pList, pSeries, 1028, CGLVector(point.x, point.y, 0), nullptr);
          pList->RemoveAll();
          pList->Release();
        }
      pOwner->Release();
    }
    pLink->FreeData();
  }
  Refresh();
}

CGLVector CGTLinkKit::NeighbourStep(CGLSeries* pSeries, int nIndex, int nDirection) {
  CGLImage* pImage = pSeries->TakeImage(nIndex, 0);
  if (!pImage) return CGLVector();
  CGLBox* pCurrent = GeometryOf(pImage);
  CGLVector p = pCurrent->GetOrigin(), q;
  if (!FindOther(pSeries, nIndex, nDirection, pCurrent, p, q)) {
    // At an end: the spacing behind the image, continued in the direction.
    CGLVector r;
    // Example: at the last image, z = 50, going forward with the previous one at z = 45, p becomes
    // 45 and q 50, so the step is +5 and continues the stack.
    if (FindOther(pSeries, nIndex, -nDirection, pCurrent, p, r)) {
      q = p;
      p = r;
    } else {
      // No other position exists, so the step is the image's normal, turned by the direction.
      q = p + pCurrent->GetCosZ() * double(nDirection);
    }
  }
  pImage->Release();
  return q - p;
}

int CGTLinkKit::ProcessData(int& nMode, CGLToken* pToken, CPoint&, double, double dy, UINT nFlags) {
  if (!pToken) return 0;
  CGLToken* pCell = pToken->GetToken(-1);
  CGLSeries* pSeries = pCell ? GetSeries(pCell) : nullptr;
  if (!pSeries) return 0;
  // Ctrl and Shift steps count as handled but do nothing, not even a refresh.
  if (nFlags & (MK_CONTROL | MK_SHIFT)) return 1;
  if (!(nFlags & GT_FLAG_WHEEL) || (nMode & 0xFF) != FUNC_OFFSET) {
    Refresh();
    return 1;
  }
  pCell->ChangeFrameMode(0, 0x40000);
  // A wheel value of zero or below goes towards higher image indices.
  const int nDirection = dy <= 0 ? 1 : -1;
  const CGLVector step = NeighbourStep(pSeries, Truncate(pSeries->GetImageIndex()), nDirection);
  // Only the size counts here, because the step already carries the direction; a signed delta
  // would cancel it.
  const double dDelta = std::fabs(double(Truncate(CGLConfig::Get().GetWheelDelta(Truncate(dy)))));
  CGLData* pHolder = OffsetHolder(pSeries);
  // With a delta of 2 and images 5 apart the offset moves by 0.25 * 2 * 5 = 2.5.
  pHolder->SetOrigin(pHolder->GetOrigin() + step * (0.25 * dDelta));
  // The link is told after the origin is set, so that it finds the new offset.
  pSeries->Link(nullptr, nullptr, 1035, CGLVector(), pSeries->GetName().GetString());
  return 0;
}
