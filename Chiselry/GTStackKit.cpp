/*
 * Turns drag and wheel steps into paging, cine range and cine speed changes of a stacked series,
 * and builds the side view. ProcessData picks the operation from the high word of the mode and
 * hands a scaled vertical delta to one of the private helpers. Those write straight to the series
 * or its synchroniser, which hold the index, range and speed; the kit itself keeps only the side
 * view and its strip position. The view is built at the first GetBuffer and kept until Attach,
 * SetBuffer or the destructor drops it.
 */
#include "GTStackKit.h"

#include "GLBuffer.h"
#include "GLCommand.h"
#include "GLConfig.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLSeries.h"
#include "GLSync.h"
#include "GLToken.h"
#include "GLTruncate.h"
#include "GLWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

IMPLEMENT_DYNAMIC(CGTStackKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTStackKit, CGTToolKit)
ON_WM_PAINT()
END_MESSAGE_MAP()

CGTStackKit::CGTStackKit() = default;
CGTStackKit::~CGTStackKit() { SetBuffer(nullptr); }

void CGTStackKit::Attach(int& nMode, CGLToken* pToken) {
  // The token is swapped for the current series of its window; without a window or series the
  // given token is bound as it is.
  if (pToken)
    if (CGLWindow* pWindow = pToken->GetWindow())
      if (CGLSeries* pSeries = pWindow->GetSeries(-1)) pToken = pSeries;
  CGLToolKit::Attach(nMode, pToken);
  // The cached view shows the series bound before, and GetBuffer would go on returning it.
  SetBuffer(nullptr);
}

int CGTStackKit::SetValue(CGLVector value, int, CGLToken* pToken) {
  CGLSeries* pSeries = GetSeries(pToken);
  CGLSync* pSync = pSeries ? pSeries->GetSync() : nullptr;
  // A NaN speed would stop nothing and mean nothing: it is ignored.
  if (pSync && !std::isnan(value.x)) pSync->SetSpeed(value.x, 1);
  return 0;
}

int CGTStackKit::GetValue(CGLVector& value, int, CGLToken* pToken) {
  CGLSeries* pSeries = GetSeries(pToken);
  CGLSync* pSync = pSeries ? pSeries->GetSync() : nullptr;
  value = CGLVector(pSync ? pSync->GetSpeed() : 0.0, 0.0, 24.0);
  return 0;
}

CString CGTStackKit::GetInfo(int) {
  CString strInfo;
  CGLSeries* pSeries = GetSeries(nullptr);
  CGLSync* pSync = pSeries ? pSeries->GetSync() : nullptr;
  if (!pSync) return strInfo;
  // The measured rate is fractional: it is shown rounded.
  const double dReached = pSync->MeasureRate();
  // Rounding comes before Truncate, so a measured 24.6 shows as 25 and not 24.
  strInfo.Format("Rate %2d(%2d)fps", pSync->GetRate(), Truncate(std::round(dReached)));
  return strInfo;
}

void CGTStackKit::DoubleClick(CPoint point, UINT) {
  CGLToken* c = GetToken(nullptr);
  if (!c) return;
  if (CGLToken* pCurrent = c->GetToken(-1)) pCurrent->ChangeFrameMode(0, 0x40000);
  c->Link(nullptr, nullptr, 4, CGLVector(point.x, point.y, 0), nullptr);
}

// The base gets 1 whatever the caller passes.
void CGTStackKit::ReleaseCursor(CPoint point, UINT nFlags, int) { CGLToolKit::ReleaseCursor(point, nFlags, 1); }

void CGTStackKit::SetBuffer(CGLBuffer* pBuffer) {
  // The new buffer is attached before the old one is released, so setting the buffer already held
  // cannot drop its last reference.
  if (pBuffer) pBuffer->Attach();
  if (m_pSideView) m_pSideView->Release();
  m_pSideView = pBuffer;
}

// The pointer returned rests on the kit's own reference: a caller that keeps it beyond the next
// Attach or SetBuffer needs a reference of its own.
CGLBuffer* CGTStackKit::GetBuffer(int) {
  if (m_pSideView) return m_pSideView;
  return BuildSideView();
}

// The view is as wide as the current image is high and has one row per image. A null answer is not
// cached, so the next request tries again.
CGLBuffer* CGTStackKit::BuildSideView() {
  CGLSeries* pSeries = GetSeries(nullptr);
  if (!pSeries || pSeries->GetImageCount() < 1) return nullptr;
  CGLImage* pCurrent = pSeries->GetImage(-1);
  CGLBuffer* pPixels = pCurrent ? pCurrent->GetBuffer(1, -1) : nullptr;
  if (!pPixels || pPixels->GetHeight() < 1) return nullptr;
  const int H = pPixels->GetHeight();
  const int nBits = pPixels->GetBitsPerUnit();
  const int n = pSeries->GetImageCount();
  auto* pView = new CGLBuffer;
  if (n >= SIDE_VIEW_MIN_IMAGES) {
    if (m_dStripPos < 0.0) m_dStripPos = H / 2;
    pView->SetSize(H, n, nBits);
    const int nSize = pView->GetSize();
    // Zeroed memory, because an image without pixels copies nothing and leaves its row as
    // allocated.
    void* pUnits = std::calloc(size_t(nSize), 1);
    pView->SetData(pUnits, UINT(nSize), 1, FALSE);
    const int x = Truncate(m_dStripPos);
    // The list itself: the series' GetImage also fetches the images around
    // each one, which for a whole stack would cost its square. A swapped
    // image's pixels still load on demand.
    CGLImageArray* pImages = pSeries->GetImages();
    // Rows fill from the bottom up: with 12 images, image 0 goes to row 11 and image 11 to row 0.
    for (int i = 0; i < n; i++) {
      auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(i));
      CGLBuffer* pSource = pImage ? pImage->GetBuffer(1, -1) : nullptr;
      // Each image gives its own full height; a column outside an image
      // copies nothing.
      if (pSource) pView->Strip(pSource, CRect(x, 0, x + 1, pSource->GetHeight()), n - 1 - i, nullptr);
    }
  }
  // The view is cached even when the stack is too small to fill it, so small stacks are not
  // rebuilt at each request.
  SetBuffer(pView);
  return m_pSideView;
}

int CGTStackKit::ProcessData(int& nMode, CGLToken* pToken, CPoint&, double, double dy, UINT nFlags) {
  CGLSeries* pSeries = GetSeries(pToken);
  // Only a cell that is a stacked series itself.
  if (!pSeries || pSeries != pToken) return 0;
  const double d = CGLConfig::Get().GetMouseDelta(Truncate(dy));
  // With Shift only the token bound to the kit takes the step; the answer 0 makes OnMouseMove end
  // the drag.
  if ((nFlags & MK_SHIFT) && pToken != m_pToken) return 0;
  // The low word is masked off before the comparison: 0x60005 selects MODE_PAGE.
  const int nCode = int(UINT(nMode) & 0xFFFF0000u);
  const bool bModifier = (nFlags & (MK_SHIFT | MK_CONTROL)) != 0;
  switch (nCode) {
    case MODE_PAGE:
      if (bModifier) MoveRange(pSeries, d, nFlags);
      else Page(pSeries, d);
      break;
    case MODE_SPEED:
      if (nFlags & (MK_LBUTTON | MK_RBUTTON | MK_CONTROL)) {
        MoveRange(pSeries, d, nFlags);
      } else if (pSeries->GetSync()) {
        // A speed step changes no image or range, so it leaves without the Redraw below.
        ChangeSpeed(pSeries, d);
        return 1;
      } else {
        Page(pSeries, d);
      }
      break;
    case MODE_RANGE_START: MoveRangeEnd(pSeries, d, true); break;
    case MODE_RANGE_END: MoveRangeEnd(pSeries, d, false); break;
    case MODE_RANGE_MOVE: MoveRange(pSeries, d, nFlags); break;
    // An unknown function answers 1, which keeps the drag alive without a redraw.
    default: return 1;
  }
  Redraw();
  return 1;
}

// Moves the current image and lets it push the range when it leaves it. With a range of 10 to 20,
// a new index of 8 gives 8 to 18, and 23 gives 13 to 23. The second end is computed from the first
// one read back, so the length holds even if the setter adjusts its argument.
void CGTStackKit::Page(CGLSeries* pSeries, double d) {
  const double dFirst = pSeries->GetFirstImage(), dLast = pSeries->GetLastImage();
  const double dSpan = dLast - dFirst;
  const int nStep = pSeries->GetImageStep();
  const double dNew = pSeries->ChangeIndex(pSeries->GetImageIndex(), d, nStep, nStep);
  // The cine range is dragged along, keeping its length.
  if (dNew < dFirst) {
    pSeries->SetFirstImage(dNew);
    pSeries->SetLastImage(pSeries->GetFirstImage() + dSpan);
  } else if (dNew > dLast) {
    pSeries->SetLastImage(dNew);
    pSeries->SetFirstImage(pSeries->GetLastImage() - dSpan);
  }
  pSeries->SetIndex(dNew, CPoint(0, 0), 0x4000000);
}

void CGTStackKit::ChangeSpeed(CGLSeries* pSeries, double d) {
  CGLSync* pSync = pSeries->GetSync();
  // The caller has checked that the series has a synchroniser.
  pSync->SetSpeed(pSync->GetSpeed() + d, 1);
}

// Shift moves both ends by the delta, Ctrl moves them in opposite directions, and without either
// the start moves through ChangeIndex and the end follows at the same distance. The first two read
// the ends back, so SetPage gets what the series accepted.
void CGTStackKit::MoveRange(CGLSeries* pSeries, double d, UINT nFlags) {
  double dFirst = pSeries->GetFirstImage(), dLast = pSeries->GetLastImage();
  if (nFlags & MK_SHIFT) {
    pSeries->SetFirstImage(dFirst + d);
    pSeries->SetLastImage(dLast + d);
    dFirst = pSeries->GetFirstImage();
    dLast = pSeries->GetLastImage();
  } else if (nFlags & MK_CONTROL) {
    // Narrowing stops both ends at the current image.
    const double dStep = pSeries->GetImageStep() * d;
    const double dCurrent = pSeries->GetImageIndex();
    // With a range of 10 to 20, current image 12 and a dStep of 3, the start stops at 12 instead
    // of 13 and the end goes to 17.
    pSeries->SetFirstImage(std::min(dFirst + dStep, dCurrent));
    pSeries->SetLastImage(std::max(dLast - dStep, dCurrent));
    dFirst = pSeries->GetFirstImage();
    dLast = pSeries->GetLastImage();
  } else {
    const double dSpan = dLast - dFirst;
    dFirst = pSeries->ChangeIndex(dFirst, d, -1.0, pSeries->GetTokenStep());
    dLast = dFirst + dSpan;
  }
  pSeries->SetPage(dFirst, dLast - dFirst);
}

void CGTStackKit::MoveRangeEnd(CGLSeries* pSeries, double d, bool bStart) {
  const int nStep = pSeries->GetTokenStep();
  if (bStart) pSeries->SetFirstImage(pSeries->ChangeIndex(pSeries->GetFirstImage(), d, -1.0, nStep));
  else pSeries->SetLastImage(pSeries->ChangeIndex(pSeries->GetLastImage(), d, -1.0, nStep));
  CGLSync* pSync = pSeries->GetSync();
  const double dIndex = pSeries->GetImageIndex();
  const double dFirst = pSeries->GetFirstImage(), dLast = pSeries->GetLastImage();
  // With cine stopped the current image is pulled into the range.
  if (pSync && pSync->GetSpeed() == 0.0 && (dIndex < dFirst || dIndex > dLast)) {
    // The nearer end is taken: in a range of 10 to 20, index 8 becomes 10 and index 25 becomes 20.
    pSeries->SetImageIndex(dIndex < dFirst ? dFirst : dLast, 1);
    pSeries->SetLayout(0, 0);
    pSeries->SetImages(-1, 1);
    pSeries->Refresh(nullptr, -1, -1, CRect());
  }
  pSeries->SetCaption();
}
