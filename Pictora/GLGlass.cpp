/*
 * Floats a magnifying cell over an image cell and works out which square of source pixels it
 * shows. SetOwner hooks the glass into the cell and gives it a copy of the cell's lookup table.
 * SetPos holds the wanted place inside the owner's output and passes it to SetRect, which maps it
 * to the source rectangle m_rectOrg. Pipeline filters and stretches the input buffers. Filter 0
 * serves both the factor methods and the limits in SetPos.
 */
#include "GLGlass.h"

#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLFilter.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "framework/DC.h"
#include "kernel/Thread.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CGLGlass, CGLToken)

namespace {

// The owner cell the glass floats over, or null.
CGLRegion* OwnerRegion(CGLData* pOwner) {
  return pOwner && pOwner->IsKindOf(RUNTIME_CLASS(CGLRegion)) ? static_cast<CGLRegion*>(pOwner) : nullptr;
}

}  // namespace

CGLGlass::CGLGlass(CGLWindow* pWindow) : CGLToken(pWindow) {
  SetToolMask(0);
  ChangeFrameMode(0, 0x8000);
  SetText("Magic glass");
  m_box.m_rectRim = CRect(1, 1, 1, 1);
  AddFilter(new CGLFilter(CGLFilter::CONVOLVE));
}

CGLGlass::~CGLGlass() {
  // A glass deleted while its owner's list still holds it: the list's
  // reference is given back below, and must not delete it a second time.
  CGLData::Attach();
  SetOwner(nullptr);
}

void CGLGlass::SetOwner(CGLData* pOwner) {
  CGLData* pOld = TakeOwner();
  if (CGLRegion* pOldRegion = OwnerRegion(pOld); pOldRegion && pOld != pOwner) {
    // Slot 0 is cleared only while it still holds this glass, since another may have taken it
    // over.
    if (pOldRegion->GetRegion(0) == this) pOldRegion->SetRegion(0, nullptr);
  }
  if (pOld) pOld->Release();
  if (!pOwner) {
    CGLData::SetOwner(nullptr);
    return;
  }
  if (CGLRegion* pRegion = OwnerRegion(pOwner)) {
    pRegion->Lock();
    // The table is copied, so changing it on the glass leaves the owner's alone; the image buffer
    // below is passed on as it is.
    if (CGLBuffer* pTable = pRegion->GetBuffer(4, -1); pTable && pTable->IsKindOf(RUNTIME_CLASS(CGLLUT)))
      SetBuffer(new CGLLUT(static_cast<CGLLUT*>(pTable)));
    if (CGLBuffer* pImage = pRegion->GetBuffer(8, -1)) SetBuffer(pImage);
    SetWindow(pRegion->GetWindow());
    pRegion->SetRegion(0, this);
    pRegion->Unlock();
  }
  CGLData::SetOwner(pOwner);
  // Same rectangle, new source: SetRect asks TakeOwner, so it must come after the owner is stored.
  SetRect(GetRect(), CSize(0, 0));
}

void CGLGlass::SetImage(CGLImage* pImage, CGLToken* pToken) {
  CGLToken::SetImage(pImage, pToken);
  SetStretchMode(4);
  SetOverlayMode(0);
  SetOutputMode(0x10);
}

void CGLGlass::ChangeBuffer(CGLBuffer* pBuffer) {
  if (!pBuffer) return;
  // Only the low 16 bits count: a type of 0x10008 gives 8 and is used. Other kinds are ignored.
  const int nKind = pBuffer->GetType() & 0xFFFF;
  if (nKind == 1 || nKind == 8) SetBuffer(pBuffer);
}

double CGLGlass::GetFilterFactor() {
  CGLFilter* pFilter = GetFilter(0);
  return pFilter ? pFilter->GetFactor() : 0.0;
}

void CGLGlass::SetFilterFactor(double dFactor) {
  if (CGLFilter* pFilter = GetFilter(0)) pFilter->SetFactor(dFactor);
}

int CGLGlass::DrawFrame(CDC* pDC, CRgn* pRgn, CRect rect, int*) {
  if (!pDC || !(GetFrameMode() & 0x8000)) return 1;
  if (pRgn && pRgn->m_hObject) ::SelectClipRgn(pDC->m_hDC, *pRgn);
  const HPEN hPen = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  const HGDIOBJ hOld = ::SelectObject(pDC->m_hDC, hPen);
  ::MoveToEx(pDC->m_hDC, rect.left + 1, rect.top + 1, nullptr);
  ::LineTo(pDC->m_hDC, rect.right - 1, rect.top + 1);
  ::LineTo(pDC->m_hDC, rect.right - 1, rect.bottom - 1);
  ::LineTo(pDC->m_hDC, rect.left + 1, rect.bottom - 1);
  ::LineTo(pDC->m_hDC, rect.left + 1, rect.top + 1);
  ::SelectObject(pDC->m_hDC, hOld);
  ::DeleteObject(hPen);
  ::SelectClipRgn(pDC->m_hDC, nullptr);
  return 1;
}

int CGLGlass::SetPos(int x, int y) {
  Lock();
  const CRect box = GetRect();
  CRect rect(x, y, x + box.Width(), y + box.Height());
  CGLData* pOwner = TakeOwner();
  if (CGLRegion* pRegion = OwnerRegion(pOwner)) {
    CRect bounds = pRegion->GetOutRect();
    if (CGLFilter* pFilter = GetFilter(0)) pFilter->AdjustRect(bounds);
    if (rect.left < bounds.left) rect.OffsetRect(bounds.left - rect.left, 0);
    if (rect.top < bounds.top) rect.OffsetRect(0, bounds.top - rect.top);
    // With limits 0 to 400, a glass 100 wide at 350 moves back to 300. One 500 wide ends up at
    // -100 to 400, and the intersection cuts it to 0 to 400.
    if (rect.right > bounds.right) rect.OffsetRect(bounds.right - rect.right, 0);
    if (rect.bottom > bounds.bottom) rect.OffsetRect(0, bounds.bottom - rect.bottom);
    rect.IntersectRect(&rect, &bounds);
    SetRect(rect, CSize(0, 0));
  }
  if (pOwner) pOwner->Release();
  Invalidate(0x200);
  Unlock();
  return 1;
}

CRect CGLGlass::SetRect(CRect rect, CSize size) {
  const BOOL bLocked = Lock(10000);
  CGLData* pOwner = TakeOwner();
  if (CGLRegion* pRegion = OwnerRegion(pOwner)) {
    const CRect g = m_box.m_rectOrg;
    const CRect o = pRegion->GetOrgRect();
    const CRect t = pRegion->GetOutRect();
    // A glass as wide (high) as the owner's output cannot move along that
    // axis: its source stays at the start of the shown part there.
    const int nDivX = t.Width() - rect.Width();
    const int nDivY = t.Height() - rect.Height();
    // Source travel per pixel of glass travel. A source of 1000 with a square of 100, an output of
    // 500 and a glass 100 wide give 900 / 400 = 2.25, so a glass 200 from the left shows source
    // pixels from 450 on.
    const double kx = nDivX != 0 ? double(o.Width() - g.Width()) / nDivX : 0.0;
    const double ky = nDivY != 0 ? double(o.Height() - g.Height()) / nDivY : 0.0;
    // The source follows the owner's shown part, wherever it was zoomed or
    // panned to.
    const int sx = o.left + static_cast<int>((rect.left - t.left) * kx);
    const int sy = o.top + static_cast<int>((rect.top - t.top) * ky);
    const int m = std::min(g.Width(), g.Height());
    CRect org(sx, sy, sx + m, sy + m);
    CGLBuffer* pData = GetBuffer(0, -1);
    const CRect buf = pData ? pData->GetRect() : GetBufRect();
    // Shifted rather than cut, to keep the size of the source: with a buffer 512 wide, 480 to 580
    // becomes 412 to 512.
    if (org.left < 0) org.OffsetRect(-org.left, 0);
    if (org.top < 0) org.OffsetRect(0, -org.top);
    if (org.right > buf.right) org.OffsetRect(buf.right - org.right, 0);
    if (org.bottom > buf.bottom) org.OffsetRect(0, buf.bottom - org.bottom);
    m_box.m_rectOrg = org;
    const int s = std::min(rect.Width(), rect.Height());
    const CRect ownerBox = pRegion->GetRect();
    const int tMin = std::min(ownerBox.Width(), ownerBox.Height());
    // A percentage: a glass side of 150 on an owner side of 600 stores 25. An empty glass leaves
    // the stored value alone, and an empty owner would divide by zero.
    if (s != 0 && tMin > 0) CGLConfig::Get().SetGlassFactor(s * 100 / tMin);
  }
  if (pOwner) pOwner->Release();
  m_rgnClip.SetRectRgn(rect.left, rect.top, rect.right, rect.bottom);
  m_box.m_rectOut = rect;
  m_box.m_rectRgn = rect;
  CGLBox::SetRect(rect, size);
  if (bLocked) Unlock();
  return rect;
}

int CGLGlass::Pipeline(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*& pTable, int& nFlags,
                       int* pAbort) {
  if (!TakeInputs(pBuffer, pTable, TRUE)) return 0;
  // Without a buffer nothing is drawn, yet the result is still 1. The depth below is rounded up to
  // whole bytes: 12 bits count as 16 and are filtered, 24 are not.
  if (pBuffer) {
    // Colour data is magnified as it is.
    if (((pBuffer->GetBitsPerUnit() + 7) / 8) * 8 != 24)
      ApplyFilters(pDC, rectOrg, rectOut, pBuffer, pTable, nFlags, pAbort);
    StretchBuffer(pDC, rectOrg, rectOut, pBuffer, pTable, nFlags, pAbort);
  }
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  return 1;
}
