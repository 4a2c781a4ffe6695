/*
 * Lays out, zooms, pans and draws one rectangular cell of a window, with the buffer it shows, its
 * sub-regions and its marks. Zooming and shifting change m_rectOrg, the part of the buffer on
 * view, and end in SetRect, which derives m_rectOut, the place of that part in the window's client
 * area, and the clip region. Invalidate clears validity flags, Queue hands requests to the
 * window's draw queue, and Draw turns flags and lost validity into the ordered steps of DrawPass.
 * The box, the buffer pointer and the validity flags are shared between threads under the region's
 * lock, which nested calls take again; m_bDrawing admits one drawing pass at a time.
 */
#include "GLRegion.h"

#include "GLBitmap.h"
#include "GLBuffer.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLLink.h"
#include "GLMark.h"
#include "GLMarkArray.h"
#include "GLMonitor.h"
#include "GLRegionArray.h"
#include "GLTruncate.h"
#include "GLWindow.h"
#include "kernel/Clock.h"
#include "kernel/Sync.h"

#include <algorithm>
#include <cmath>
#include <vector>

IMPLEMENT_DYNAMIC(CGLRegion, CGLBox)

namespace {

// The rectangles of a GDI region.
std::vector<CRect> RegionRects(HRGN hRgn) {
  std::vector<CRect> rects;
  if (!hRgn) return rects;
  // Called without a buffer, GetRegionData returns the number of bytes it needs, header included;
  // 0 means failure and gives an empty list.
  const DWORD nSize = ::GetRegionData(hRgn, 0, nullptr);
  if (nSize < sizeof(RGNDATAHEADER)) return rects;
  std::vector<BYTE> block(nSize);
  auto* pData = reinterpret_cast<RGNDATA*>(block.data());
  if (!::GetRegionData(hRgn, nSize, pData)) return rects;
  const auto* pRects = reinterpret_cast<const RECT*>(pData->Buffer);
  // The count in the header is held to what the block has room for: 80 bytes less the 32 of the
  // header leave 48, or three rectangles of 16 bytes.
  const DWORD nMax = DWORD((nSize - sizeof(RGNDATAHEADER)) / sizeof(RECT));
  for (DWORD i = 0; i < pData->rdh.nCount && i < nMax; i++) rects.emplace_back(pRects[i]);
  return rects;
}

// The buffer as an image, or null when it is of another kind: only an
// image carries the flagged-display state, so nothing else is read as one.
CGLImage* AsImage(CGLBuffer* pBuffer) { return dynamic_cast<CGLImage*>(pBuffer); }

// Truncating integer mapping of v from the extent [a0, a0 + na) to [b0, b0 + nb).
LONG MapAxis(LONG v, LONG a0, LONG na, LONG b0, LONG nb) {
  // The product is formed in 64 bits, before the division, so that large extents neither overflow
  // nor lose precision. The caller must see to it that na is not 0. Mapping 15 from [10, 20) to
  // [0, 5) gives 5 * 5 / 10 = 2.
  return static_cast<LONG>(static_cast<long long>(nb) * (v - a0) / na + b0);
}

// The owner a mark names, compared by identifier and creation stamp.
bool SameOwner(CGLMark* pMark, int nOwnerID, LONGLONG nOwnerStamp) {
  return pMark->GetOwnerID() == nOwnerID && pMark->GetOwnerStamp() == nOwnerStamp;
}

// A window's device context for the drawing steps, released on the way out.
class WindowDC {
 public:
  explicit WindowDC(HWND hWnd) : m_hWnd(hWnd) {
    // GetDC with a null window would return the context of the whole screen, so nothing is
    // attached then and Get returns null.
    if (hWnd) m_dc.Attach(::GetDC(hWnd));
  }
  ~WindowDC() {
    // Detach empties m_dc before the handle goes back to the system, so that m_dc no longer holds
    // it when it is destroyed itself.
    if (m_dc.m_hDC) ::ReleaseDC(m_hWnd, m_dc.Detach());
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  // Null when there was no window or no context to be had; the callers test for it before they
  // draw.
  CDC* Get() { return m_dc.m_hDC ? &m_dc : nullptr; }

 private:
  HWND m_hWnd;
  CDC m_dc;
};

}  // namespace

CGLRegion::CGLRegion() : CGLRegion(nullptr, CRect()) {}

CGLRegion::CGLRegion(CGLWindow* pWindow, CRect rect) : m_pWindow(pWindow) {
  const int nRim = CGLConfig::Get().GetRegionFrameWidth();
  // Not a rectangle but four widths: left, top, right and bottom each hold the thickness of the
  // rim on that side.
  m_box.m_rectRim = CRect(nRim, nRim, nRim, nRim);
  m_box.m_rectOrg = rect;
  m_box.m_rectOut = rect;
  m_box.m_rectRgn = rect;
  // The base's version on purpose: this class's SetRect would use m_rgnClip, which is created only
  // on the next line, and would empty m_rectOut because there is no buffer yet.
  CGLBox::SetRect(rect, CSize(0, 0));
  m_rgnClip.CreateRectRgn(0, 0, 0, 0);
  // DrawFrame paints nothing unless bit 0x8000 is set in the frame mode.
  ChangeFrameMode(0, 0x8000);
  SetTimeout(10000);
  SetType(9);
  SetText("Region");
}

CGLRegion::~CGLRegion() {
  // Gives back the reference that SetBuffer took.
  if (m_pBuffer) m_pBuffer->Release();
  m_pBuffer = nullptr;
  // The link record is released by the registry, which takes a dying object
  // out of every record it belongs to (its own included).
  m_pLink = nullptr;
  // The pointer is emptied before the array is touched, so whoever reads m_pRegions from here on
  // finds no sub-regions. Each sub-region then drops its owner, so that one which lives on keeps
  // no pointer to this object.
  if (CGLRegionArray* pRegions = m_pRegions.exchange(nullptr)) {
    for (int i = 0; i < pRegions->GetSize(); i++)
      if (CGLRegion* pSub = pRegions->GetRegion(i)) pSub->SetOwner(nullptr);
    delete pRegions;
  }
  delete m_pMarks;
  m_pMarks = nullptr;
}

// ---------------------------------------------------------------------------
// Plain fields

CGLLink* CGLRegion::GetLink() { return m_pLink; }
int CGLRegion::GetIndex() { return -1; }

int CGLRegion::SetClipRgn(CRect rect) {
  Lock();
  // This clip lasts until the next layout: SetRect sets m_rgnClip again from the output rectangle,
  // or to nothing without a buffer.
  m_rgnClip.SetRectRgn(rect.left, rect.top, rect.right, rect.bottom);
  Unlock();
  return 1;
}

CGLRgnBox CGLRegion::CopyRgnBox() {
  // The whole box is copied at once so that its rectangles belong to one layout. The getters below
  // take a copy each, so two of them called in a row may answer from different layouts.
  Lock();
  CGLRgnBox box = m_box;
  Unlock();
  return box;
}

CRect CGLRegion::GetRimRect() { return CopyRgnBox().m_rectRim; }
CRect CGLRegion::GetOrgRect() { return CopyRgnBox().m_rectOrg; }
CRect CGLRegion::GetOutRect() { return CopyRgnBox().m_rectOut; }
CRect CGLRegion::GetRgnRect() { return CopyRgnBox().m_rectRgn; }

void CGLRegion::SetOrgRect(CRect rect) {
  Lock();
  m_box.m_rectOrg = rect;
  Unlock();
}

CPoint CGLRegion::GetShift() { return GetOrgRect().TopLeft(); }

void CGLRegion::SetZoomRange(double dMin, double dMax) {
  // Applies from the next zoom on; the present m_dZoom is not adjusted here.
  m_dMinZoom = dMin;
  m_dMaxZoom = dMax;
}

void CGLRegion::GetZoomRange(double& dMin, double& dMax) {
  dMin = m_dMinZoom;
  dMax = m_dMaxZoom;
}

void CGLRegion::SetValid(BOOL bBitmap, BOOL bStretch, BOOL bOverlay, BOOL bBorder) {
  // A FALSE for bitmap, stretch or border makes the next pass do that step even if its request
  // does not name it, because ExpandFlags adds the matching flag.
  Lock();
  m_bBitmapValid = bBitmap;
  m_bStretchValid = bStretch;
  m_bOverlayValid = bOverlay;
  m_bBorderValid = bBorder;
  Unlock();
}

void CGLRegion::SetSync(CGLSync* pSync) {
  Lock();
  m_pSync = pSync;
  Unlock();
}

CGLWindow* CGLRegion::GetWindow() { return m_pWindow; }

void CGLRegion::SetWindow(CGLWindow* pWindow) {
  Lock();
  m_pWindow = pWindow;
  Unlock();
}

void CGLRegion::SetName(const char* pszName) {
  Lock();
  m_strName = pszName ? pszName : "";
  Unlock();
}

CString CGLRegion::GetName() {
  Lock();
  CString strName = m_strName;
  Unlock();
  return strName;
}

CGLData* CGLRegion::GetRgnOwner() { return GetOwner(); }

// ---------------------------------------------------------------------------
// Draw modes

int CGLRegion::SetModeBits(int nMask, int nMode) {
  // The exchange is repeated until no other thread has changed the word in between; a failed try
  // reloads nOld. Setters of different fields can thus run at the same time without undoing each
  // other.
  std::atomic_ref<int> mode(m_nDrawMode);
  int nOld = mode.load();
  int nNew = 0;
  do { nNew = (nOld & ~nMask) | (nMode & nMask); } while (!mode.compare_exchange_weak(nOld, nNew));
  return nNew;
}

int CGLRegion::InitDrawMode(int nMode) {
  SetDrawMode(nMode);
  return nMode;
}
// Each setter replaces one field and expects the value already in that field's position. With mode
// 0x123, SetOutputMode(0x50) gives 0x153, while SetOutputMode(5) gives 0x103, as the mask drops
// the 5.
int CGLRegion::SetStretchMode(int nMode) { return SetModeBits(0xF, nMode); }
int CGLRegion::SetOutputMode(int nMode) { return SetModeBits(0xF0, nMode); }
int CGLRegion::SetOverlayMode(int nMode) { return SetModeBits(0xF00, nMode); }
int CGLRegion::SetAnnotationMode(int nMode) { return SetModeBits(0xF000, nMode); }
int CGLRegion::SetRotateMode(int nMode) { return SetModeBits(0xF00000, nMode); }
int CGLRegion::SetViewMode(int nMode) { return SetModeBits(0xF000000, nMode); }

// ---------------------------------------------------------------------------
// Coordinate systems

void CGLRegion::OutToOrg(CPoint& point) {
  Lock();
  const CRect org = m_box.m_rectOrg;
  const CRect out = m_box.m_rectOut;
  // An empty output rectangle, as there is without a buffer, would mean dividing by 0; the point
  // is left unchanged then. With out 100..300 and org 0..400 on the x axis, 150 becomes 400 * 50 /
  // 200 = 100.
  if (out.Width() != 0 && out.Height() != 0) {
    point.x = MapAxis(point.x, out.left, out.Width(), org.left, org.Width());
    point.y = MapAxis(point.y, out.top, out.Height(), org.top, org.Height());
  }
  Unlock();
}

void CGLRegion::OrgToOut(CPoint& point) {
  if (!m_pWindow) return;
  Lock();
  const CRect org = m_box.m_rectOrg;
  const CRect out = m_box.m_rectOut;
  // The reverse of OutToOrg, but truncation makes a round trip inexact: from 400 buffer pixels to
  // 200 on the window, 101 goes to 50, and 50 comes back as 100.
  if (org.Width() != 0 && org.Height() != 0) {
    point.x = MapAxis(point.x, org.left, org.Width(), out.left, out.Width());
    point.y = MapAxis(point.y, org.top, org.Height(), out.top, out.Height());
  }
  Unlock();
}

void CGLRegion::ScrToOut(CPoint& point) {
  CGLWindow* pWindow = m_pWindow;
  if (!pWindow) return;
  ::ScreenToClient(pWindow->GetSafeHwnd(), &point);
}

void CGLRegion::OutToScr(CPoint& point) {
  CGLWindow* pWindow = m_pWindow;
  if (!pWindow) return;
  // The point counts from the corner of the output rectangle here, whereas ScrToOut delivers
  // client coordinates, so one does not undo the other.
  point += GetOutRect().TopLeft();
  ::ClientToScreen(pWindow->GetSafeHwnd(), &point);
}

void CGLRegion::ScrToOrg(CPoint& point) {
  if (!m_pWindow) return;
  ScrToOut(point);
  OutToOrg(point);
}

void CGLRegion::OrgToScr(CPoint& point) {
  CGLWindow* pWindow = m_pWindow;
  if (!pWindow) return;
  // The result is already in client coordinates, so no corner is added as OutToScr does.
  OrgToOut(point);
  ::ClientToScreen(pWindow->GetSafeHwnd(), &point);
}

CRect CGLRegion::GetScrRect() {
  CGLWindow* pWindow = m_pWindow;
  // Gives up when the lock is not obtained in time; the caller then gets an empty rectangle, the
  // same as without a window.
  if (!pWindow || !Lock(GetTimeout())) return CRect();
  CRect rect = m_box.m_rectOut;
  Unlock();
  CPoint origin(0, 0);
  ::ClientToScreen(pWindow->GetSafeHwnd(), &origin);
  rect.OffsetRect(origin);
  return rect;
}

CRect CGLRegion::GetBufRect() {
  Lock();
  // Without a buffer the region's own rectangle stands in, so the zoom and shift calculations
  // still have an extent to work with.
  const CRect rect = m_pBuffer ? m_pBuffer->GetRect() : GetRect();
  Unlock();
  return rect;
}

// ---------------------------------------------------------------------------
// Buffers

void CGLRegion::SetBuffer(CGLBuffer* pBuffer) {
  if (pBuffer == m_pBuffer) return;
  // Kinds are compared by the low 16 bits of the type. A buffer of another kind does not replace
  // this region's own and is only passed on to the sub-regions below. Null never counts as another
  // kind, so it always clears the buffer.
  const bool bOtherKind = pBuffer && m_pBuffer && (pBuffer->GetType() & 0xFFFF) != (m_pBuffer->GetType() & 0xFFFF);
  if (!bOtherKind) {
    Lock();
    // The new buffer is attached before the old one is released, in case the old one holds the
    // last other reference to it.
    if (pBuffer) pBuffer->Attach();
    if (m_pBuffer) m_pBuffer->Release();
    m_pBuffer = pBuffer;
    if (pBuffer) {
      if (CGLBox::Adjust(m_box.m_rectOrg, pBuffer->GetRect(), CPoint(0, 0))) SetZoom(m_dZoom, 0);
      if (!m_rgnClip.m_hObject) m_rgnClip.CreateRectRgn(0, 0, 0, 0);
      SetRect(GetRect(), CSize(0, 0));
    } else {
      // Only the output rectangle is emptied; m_rectOrg keeps the part on view as the starting
      // point for the next buffer.
      m_box.m_rectOut.SetRectEmpty();
    }
    Unlock();
  }
  // The sub-regions are told whether or not this region took the buffer. If the array's lock is
  // not obtained in time, they are not told at all.
  if (CGLRegionArray* pRegions = m_pRegions; pRegions && pRegions->Lock(GetTimeout())) {
    for (int i = 0; i < pRegions->GetSize(); i++)
      if (CGLRegion* pSub = pRegions->GetRegion(i)) pSub->ChangeBuffer(pBuffer);
    pRegions->Unlock();
  }
  // Marks bitmap, stretch and overlay as out of date but queues nothing; a caller that wants the
  // change on screen must ask for a draw.
  Invalidate(0x400);
}

int CGLRegion::AddBuffer(CGLBuffer* pBuffer) {
  Lock(10000);
  // The first buffer becomes the region's own; later ones are handed to that buffer.
  if (m_pBuffer) m_pBuffer->AddBuffer(pBuffer);
  else SetBuffer(pBuffer);
  Unlock();
  return 0;
}

int CGLRegion::SearchBuffer(CGLBuffer* pBuffer) { return m_pBuffer ? m_pBuffer->SearchBuffer(pBuffer) : -1; }
int CGLRegion::DeleteBuffer(CGLBuffer* pBuffer) { return m_pBuffer ? m_pBuffer->DeleteBuffer(pBuffer) : 0; }
CGLBuffer* CGLRegion::GetBuffer(int nKind, int nIndex) {
  return m_pBuffer ? m_pBuffer->GetBuffer(nKind, nIndex) : nullptr;
}

CGLBuffer* CGLRegion::TakeBuffer(int nKind, int nIndex) {
  // Search and Attach happen under the lock that SetBuffer holds while it releases the old buffer,
  // so the buffer cannot go in between. The caller owns the reference and must release it;
  // GetBuffer alone gives none.
  Lock();
  CGLBuffer* pBuffer = GetBuffer(nKind, nIndex);
  if (pBuffer) pBuffer->Attach();
  Unlock();
  return pBuffer;
}

CGLBuffer* CGLRegion::GetFirstImageBuffer() { return nullptr; }
CGLBuffer* CGLRegion::GetLastImageBuffer() { return nullptr; }
CGLBuffer* CGLRegion::GetFirstDisplayedImageBuffer() { return nullptr; }
CGLBuffer* CGLRegion::GetLastDisplayedImageBuffer() { return nullptr; }
void CGLRegion::ChangeBuffer(CGLBuffer*) {}
void CGLRegion::SetOutput(CGLBuffer*) {}
void CGLRegion::SetBitmap(CGLBitmap*) {}
CGLBitmap* CGLRegion::CreateBitmap(CDC*, CRect&, CRect&, int&, int*) { return nullptr; }
CGLBitmap* CGLRegion::TakeBitmap(CDC*, CRect, CRect, int) { return nullptr; }
// This version leaves both buffers null, so DrawBuffer passes no bitmap on to the window and the
// cell stays without a picture.
int CGLRegion::Pipeline(CDC*, CRect&, CRect&, CGLBuffer*&, CGLBuffer*&, int&, int*) { return 0; }

// ---------------------------------------------------------------------------
// Sub-regions

int CGLRegion::AddRegion(CGLRegion* pRegion) {
  Lock();
  const int nIndex = Regions()->Add(pRegion, GL_DRAW_LAYOUT, CRect());
  Unlock();
  return nIndex;
}

int CGLRegion::SetRegion(int nIndex, CGLRegion* pRegion) {
  Lock();
  Regions()->SetAt(nIndex, pRegion);
  Unlock();
  return nIndex;
}

CGLRegion* CGLRegion::GetRegion(int nIndex) {
  // A negative index means this region itself; one past the end gives null.
  if (nIndex < 0) return this;
  CGLRegionArray* pRegions = m_pRegions;
  if (!pRegions || nIndex >= pRegions->GetSize()) return nullptr;
  return pRegions->GetRegion(nIndex);
}

CGLRegionArray* CGLRegion::Regions() {
  // made once, under the lock; drawing threads read the pointer without it
  CGLRegionArray* pRegions = m_pRegions;
  if (!pRegions) m_pRegions = pRegions = new CGLRegionArray;
  return pRegions;
}

double CGLRegion::GetFirstRegion() { return 0.0; }
double CGLRegion::GetLastRegion() {
  // The last index, not the count: three sub-regions give 2.0 and none gives -1.0.
  CGLRegionArray* pRegions = m_pRegions;
  return pRegions ? pRegions->GetSize() - 1.0 : -1.0;
}

// ---------------------------------------------------------------------------
// Marks

int CGLRegion::AddMark(CGLMark* pMark) {
  if (!pMark) return -1;
  if (!m_pMarks) {
    Lock();
    // Tested again under the lock, so that two threads adding the first marks at the same moment
    // make one array between them.
    if (!m_pMarks) m_pMarks = new CGLMarkArray;
    Unlock();
  }
  return m_pMarks->Add(pMark);
}

int CGLRegion::SetMark(CGLMark* pMark, CGLData* pOwner) {
  // A null mark is a request to erase the marks of this owner, or of all owners when pOwner is
  // null as well.
  if (!pMark) return EraseMarksForOwner(pOwner);
  if (!m_pMarks) return AddMark(pMark);
  const int nOwnerID = pMark->GetOwnerID();
  const LONGLONG nOwnerStamp = pMark->GetOwnerStamp();
  m_pMarks->Lock();
  // The owner's old marks are only flagged here, since one that is on screen has to be taken off
  // by the next EraseMarker. If the old mark in slot 3 was drawn, the new one goes to Add and its
  // result is returned. If it was not drawn, the new mark takes over slot 3 and the result is -1.
  bool bReplaced = false;
  bool bUndrawn = false;
  for (int i = 0; i < m_pMarks->GetSize(); i++) {
    auto* pOld = static_cast<CGLMark*>(m_pMarks->GetAt(i));
    if (!pOld || pOld == pMark || !SameOwner(pOld, nOwnerID, nOwnerStamp)) continue;
    pOld->SetMode(CGLMark::MODE_ERASE, CGLMark::MODE_ERASE);
    if (!(pOld->GetMode() & CGLMark::MODE_DRAWN)) {
      bUndrawn = true;
      // A mark never shown is replaced in its slot by the new one.
      if (!bReplaced) {
        m_pMarks->SetAt(i, pMark);
        bReplaced = true;
      }
    }
  }
  const int nResult = bUndrawn ? -1 : m_pMarks->Add(pMark);
  m_pMarks->Unlock();
  return nResult;
}

int CGLRegion::EraseMarksForOwner(CGLData* pOwner) {
  if (!m_pMarks) return -1;
  m_pMarks->Lock();
  // Flags the marks but leaves them in their slots until EraseMarker runs; no draw is queued here.
  // A null owner matches every mark.
  for (int i = 0; i < m_pMarks->GetSize(); i++) {
    auto* pMark = static_cast<CGLMark*>(m_pMarks->GetAt(i));
    if (pMark && (!pOwner || SameOwner(pMark, pOwner->GetGlobalID(), pOwner->GetCreateTimeStamp())))
      pMark->SetMode(CGLMark::MODE_ERASE, CGLMark::MODE_ERASE);
  }
  m_pMarks->Unlock();
  return -1;
}

CGLMark* CGLRegion::GetMark(int nIndex) { return m_pMarks ? static_cast<CGLMark*>(m_pMarks->GetAt(nIndex)) : nullptr; }

CGLMark* CGLRegion::GetMark(CGLData* pOwner) {
  if (!m_pMarks || !pOwner) return nullptr;
  m_pMarks->Lock();
  // The search does not stop at a match, so the last one in the array wins. Marks flagged for
  // erasing are passed over, and the pointer comes without a reference.
  CGLMark* pFound = nullptr;
  for (int i = 0; i < m_pMarks->GetSize(); i++) {
    auto* pMark = static_cast<CGLMark*>(m_pMarks->GetAt(i));
    if (pMark && !(pMark->GetMode() & CGLMark::MODE_ERASE) &&
        SameOwner(pMark, pOwner->GetGlobalID(), pOwner->GetCreateTimeStamp()))
      pFound = pMark;
  }
  m_pMarks->Unlock();
  return pFound;
}

CGLMark* CGLRegion::TakeMark(CGLData* pOwner) {
  if (!m_pMarks) return nullptr;
  // Held from the search to the Attach, so that the mark cannot be dropped from the array between
  // the two. GetMark takes the same lock again inside. The caller must release the mark.
  m_pMarks->Lock();
  CGLMark* pMark = GetMark(pOwner);
  if (pMark) pMark->Attach();
  m_pMarks->Unlock();
  return pMark;
}

// ---------------------------------------------------------------------------
// Draw-queue feeding

int CGLRegion::Queue(int nFlags, CRect update, BOOL bWake, BOOL bAdd) {
  // The window is read under the region's lock, which its Terminate takes
  // to detach the region; its gate then keeps it from going while it is used.
  Lock();
  CGLWindow* pWindow = m_pWindow;
  // The gate is held through a shared pointer, so it can still be locked and asked if the window
  // goes away once the region's lock is released.
  const std::shared_ptr<CGLWindow::Gate> pGate = pWindow ? pWindow->GetGate() : nullptr;
  Unlock();
  if (!pWindow) return -1;
  // Shared, so several threads can queue at once, while whoever takes the gate's lock exclusively
  // must wait until they are through. A closed gate gives -1.
  std::shared_lock enter(pGate->lock);
  if (!pGate->bOpen) return -1;
  const int nIndex = bAdd ? pWindow->GetDrawQueue()->Add(this, nFlags, update) : 0;
  if (bWake) pWindow->Refresh();
  return nIndex;
}

int CGLRegion::Update(int nFlags, CRect rect) {
  if (!IsEnabled() || !m_pWindow) return 0;
  // Nothing to draw: only the drawing thread is woken.
  if (rect.IsRectEmpty() && nFlags == 0) return Queue(0, rect, TRUE, FALSE) >= 0;
  // The drawing thread is not woken here, unlike in Refresh and Redraw. Index 0 is a success too,
  // hence the test against 0 rather than for nonzero.
  return Queue(nFlags, rect, FALSE, TRUE) >= 0;
}

int CGLRegion::Redraw(int nFlags, CRect rect) {
  CRect meet;
  const CRect rgn = GetRgnRect();
  // An empty rectangle stands for the whole region. The given one only decides whether to draw:
  // the request itself goes out with an empty rectangle.
  if (!rect.IsRectEmpty() && !meet.IntersectRect(&rect, &rgn)) return 0;
  Queue(nFlags, CRect(), TRUE, TRUE);
  return 1;
}

int CGLRegion::Refresh(CGLData*, int nCode, int, CRect rect) {
  if (!IsEnabled() || !m_pWindow) return 0;
  Lock();
  // If stretch or bitmap is out of date, a partial update would show old pixels around it, so the
  // request grows to the whole region and gains the matching flag.
  if (!m_bStretchValid) {
    rect = GetRect();
    nCode |= GL_DRAW_STRETCH;
  }
  if (!m_bBitmapValid) {
    rect = GetRect();
    nCode |= GL_DRAW_BITMAP;
  }
  Unlock();
  return Queue(nCode, rect, TRUE, TRUE) >= 0;
}

void CGLRegion::ClearValid(int nFlags) {
  // The three picture bits are levels: 0x100 drops the bitmap, 0x200 the stretch too, and 0x400
  // the overlay as well. The border goes by its own flag.
  Lock();
  if (nFlags & 0x100) m_bBitmapValid = FALSE;
  if (nFlags & 0x200) m_bBitmapValid = m_bStretchValid = FALSE;
  if (nFlags & 0x400) m_bBitmapValid = m_bStretchValid = m_bOverlayValid = FALSE;
  if (nFlags & GL_DRAW_LAYOUT) m_bBorderValid = FALSE;
  Unlock();
}

int CGLRegion::Invalidate(int nFlags) {
  ClearValid(nFlags);
  // A pass running on another thread may set a validity flag again from old data. The flags are
  // therefore left for Draw, which clears them once more when the pass ends. Changes the drawing
  // thread makes itself belong to its pass and are not recorded.
  if (m_bDrawing && m_drawingThread.load() != std::this_thread::get_id())
    m_nStaleFlags.fetch_or(nFlags & (0x700 | GL_DRAW_LAYOUT));
  return 0;
}

// A code of -1 has every bit set, so each tick asks for a complete redraw.
int CGLRegion::Timer(int, int) { return Refresh(nullptr, -1, -1, CRect()); }

// ---------------------------------------------------------------------------
// Commands, tools and links

int CGLRegion::Execute(int nCommand, int nValue, CPoint, UINT) {
  const int nBefore = GetFrameMode();
  // The upper 16 bits choose the command; the lower ones are ignored here.
  switch (nCommand & 0xFFFF0000) {
    case 0xB0000:
      if (nValue) {
        ChangeFrameMode(0, 0x2000);
        if (CGLWindow* pWindow = m_pWindow; pWindow && pWindow->GetSafeHwnd()) {
          pWindow->SetActiveWindow();
          pWindow->SetFocus();
          ::SetWindowPos(pWindow->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
      } else {
        ChangeFrameMode(0x2000, 0);
      }
      break;
    // Toggles one bit: if 0x2000 is set the arguments are (0x2000, 0), otherwise (0, 0x2000).
    case 0x10C0000: ChangeFrameMode(nBefore & 0x2000, ~nBefore & 0x2000); break;
    case 0x10D0000:
      // Activation is left to CGLGlobal and returns at once, without the frame refresh at the end
      // of this method.
      if (nValue) {
        CGLGlobal::Get()->ActivateRegion(this);
        return 1;
      }
      ChangeFrameMode(0x4000, 0x40000);
      break;
    default: break;
  }
  // The frame is queued only when the mode really changed, so repeating a command costs no
  // drawing.
  if (GetFrameMode() != nBefore) Refresh(this, GL_DRAW_FRAME, -1, CRect());
  return 1;
}

CGLRegion* CGLRegion::Drag(CGLIcon*, CGLRegion*) { return this; }
int CGLRegion::SetCursor(CPoint) { return 0; }
int CGLRegion::IsToolActive(int) { return 0; }
int CGLRegion::CreateToolBar(int&, CGLToolBar*, CPoint, UINT&) { return 0; }
int CGLRegion::SelectData(int&, CGLToolKit*, CPoint, double, double, UINT&) { return 0; }
void CGLRegion::Close() {}
void CGLRegion::BeginDraw() {}
void CGLRegion::EndDraw() {}

int CGLRegion::Link(CGLDataArray*, CGLRegion* pOther, int nMode, CGLVector, const char*) {
  // The three bits are handled in turn and the last one present sets the result. 0x20 returns 1
  // only for a new link and 0x40 only for one it removed. 0xA0 links and then asks, so it returns
  // 1 for a link that existed before as well.
  int nResult = 0;
  const bool bOther = pOther && pOther != this;
  if (nMode & 0x20) {
    nResult = 0;
    Lock();
    if (bOther) {
      if (!m_pLink) {
        m_pLink = new CGLLink;
        // A new record takes this region as its first member, then the other one.
        m_pLink->Attach(this);
      }
      if (m_pLink->Search(pOther) < 0) {
        m_pLink->Attach(pOther);
        nResult = 1;
      }
    }
    Unlock();
  }
  if (nMode & 0x40) {
    nResult = 0;
    if (bOther) {
      Lock();
      if (m_pLink && m_pLink->Search(pOther) >= 0) {
        m_pLink->Release(pOther);
        nResult = 1;
      }
      Unlock();
    }
  }
  if (nMode & 0x80) {
    Lock();
    nResult = m_pLink && pOther && m_pLink->Search(pOther) >= 0 ? 1 : 0;
    Unlock();
  }
  return nResult;
}

// ---------------------------------------------------------------------------
// Zoom, pan and layout

double CGLRegion::GetMinZoom() {
  const CRect out = GetOutRect();
  const CRect buf = GetBufRect();
  // Also keeps the divisions below from dividing by 0.
  if (out.IsRectEmpty() || buf.IsRectEmpty()) return 1.0;
  // Window pixels per buffer pixel at which the whole buffer just fits: 512 x 512 in 1024 x 768
  // gives 2.0 and 1.5, so the result is 1.5. A zoom of 1.0 means this fit.
  const double dX = double(out.Width()) / buf.Width();
  const double dY = double(out.Height()) / buf.Height();
  return dX < dY ? dX : dY;
}

int CGLRegion::SetZoom(double dZoom, int bAbsolute) {
  // SetRect reads this as the true-size scale, and 0.0 makes it work the scale out again. A dZoom
  // of 0 or less leaves m_dZoom alone and only repeats the layout.
  m_dRequestedScale = dZoom;
  if (dZoom > 0.0) {
    const CRect out = GetOutRect();
    const CRect buf = GetBufRect();
    const bool bFitKnown = !out.IsRectEmpty() && !buf.IsRectEmpty();
    // An absolute zoom is in window pixels per buffer pixel and is converted to a multiple of the
    // fit: 3.0 with a fit of 1.5 becomes 2.0.
    const double dZoomed = bAbsolute && bFitKnown ? dZoom / GetMinZoom() : dZoom;
    // Held to the zoom range, widened so that true size always fits in it:
    // a zoom far outside would turn the source into nothing or overflow.
    const double dTrueSize = bFitKnown ? 1.0 / GetMinZoom() : 1.0;
    // Both bounds take in dTrueSize, so the lower one cannot exceed the upper one, which
    // std::clamp requires.
    m_dZoom = std::clamp(dZoomed, std::min(m_dMinZoom, dTrueSize), std::max(m_dMaxZoom, dTrueSize));
  }
  // The new zoom is already stored and will be used by a later call; without an area there is
  // nothing to lay out.
  if (GetRgnRect().IsRectEmpty()) return 0;
  if (!Lock(GetTimeout())) return 0;
  int nResult = 0;
  const CRect buf = GetBufRect();
  const int nBufW = buf.Width();
  const int nBufH = buf.Height();
  CRect& org = m_box.m_rectOrg;
  const double dScale = m_dZoom > 0.0 ? m_dZoom : 1.0;
  // Half the change in size goes to each side, which keeps the centre. For a 512 wide buffer at
  // zoom 2.0 the part should be 256 wide; from 0..512 dx is -128 and the part becomes 128..384.
  const int dx = static_cast<int>((nBufW / dScale - org.Width()) * 0.5);
  const int dy = static_cast<int>((nBufH / dScale - org.Height()) * 0.5);
  if (org.Width() < 8) org.right = org.left + 8;
  if (org.Height() < 8) org.bottom = org.top + 8;
  auto move = [&nResult, &org](int x, int y) {
    org.OffsetRect(x, y);
    nResult = 1;
  };
  // The part is moved before it grows, so that it does not grow over the edge. With 300..500 of
  // 512 and dx 28, the right side would reach 528; moved by -16 to 284..484, it grows to 256..512.
  if (org.right + dx > nBufW) move(nBufW - (org.right + dx), 0);
  if (org.left - dx < 0) move(dx - org.left, 0);
  if (org.bottom + dy > nBufH) move(0, nBufH - (org.bottom + dy));
  if (org.top - dy < 0) move(0, dy - org.top);
  org.InflateRect(dx, dy);
  // Cuts off what moving could not bring inside: at zoom 0.5 a 512 wide buffer asks for a part
  // 1024 wide, which ends as 0..512.
  auto clip = [&nResult](LONG& v, LONG nLow, LONG nHigh) {
    if (v < nLow || v > nHigh) {
      v = v < nLow ? nLow : nHigh;
      nResult = 1;
    }
  };
  clip(org.left, 0, nBufW);
  clip(org.right, 0, nBufW);
  clip(org.top, 0, nBufH);
  clip(org.bottom, 0, nBufH);
  // Derives the output rectangle and the clip from the new part; without this they would still
  // belong to the old one.
  SetRect(GetRect(), CSize(0, 0));
  Unlock();
  return nResult;
}

int CGLRegion::Zoom(double dFactor) {
  if (!Lock(GetTimeout())) return 0;
  // The factor is relative: 0.25 takes a zoom of 2.0 to 2.5, and -0.5 halves it. The plain range
  // applies here, without the widening for true size that SetZoom allows.
  double dZoom = (1.0 + dFactor) * m_dZoom;
  if (dZoom > m_dMaxZoom) dZoom = m_dMaxZoom;
  if (dZoom < m_dMinZoom) dZoom = m_dMinZoom;
  const int nResult = SetZoom(dZoom, 0);
  Unlock();
  return nResult;
}

int CGLRegion::SetShift(CPoint point) { return SetShift(point.x, point.y); }

int CGLRegion::SetShift(int x, int y) {
  if (!Lock()) return 0;
  const CRect buf = GetBufRect();
  CRect& org = m_box.m_rectOrg;
  int nResult = 0;
  // The far edge is tested before the near one, so a part wider than the buffer ends at 0: 600 on
  // 512 gives -88, then 0. A result of 1 means the position had to be limited, not that it
  // changed.
  if (x + org.Width() > buf.Width()) {
    x = buf.Width() - org.Width();
    nResult = 1;
  }
  if (x < 0) {
    x = 0;
    nResult = 1;
  }
  if (y + org.Height() > buf.Height()) {
    y = buf.Height() - org.Height();
    nResult = 1;
  }
  if (y < 0) {
    y = 0;
    nResult = 1;
  }
  if (nResult || x != org.left || y != org.top) {
    org.OffsetRect(x - org.left, y - org.top);
    Invalidate(GL_DRAW_LAYOUT | GL_DRAW_STRETCH);
  }
  // Zero keeps the zoom; the call is made for the new layout.
  SetZoom(0.0, 0);
  Unlock();
  return nResult;
}

int CGLRegion::Shift(int dx, int dy) {
  if (!Lock(GetTimeout())) return 0;
  Invalidate(GL_DRAW_STRETCH);
  const CRect buf = GetBufRect();
  CRect& org = m_box.m_rectOrg;
  int nResult = 0;
  if (org.right + dx > buf.Width()) {
    dx = buf.Width() - org.right;
    nResult = 1;
  }
  if (org.left + dx < 0) {
    dx = -org.left;
    nResult = 1;
  }
  if (org.bottom + dy > buf.Height()) {
    dy = buf.Height() - org.bottom;
    nResult = 1;
  }
  if (org.top + dy < 0) {
    dy = -org.top;
    nResult = 1;
  }
  org.OffsetRect(dx, dy);
  // In true size SetRect shows the whole buffer, which would undo the move, so that display ends
  // here, before the layout below.
  m_bRealSize = false;
  SetZoom(0.0, 0);
  if (nResult) Invalidate(GL_DRAW_STRETCH);
  Unlock();
  return nResult;
}

int CGLRegion::Center(int x, int y) {
  const CRect org = GetOrgRect();
  // The point is in buffer pixels: with a part of 200 x 100, Center(300, 300) shifts to (200,
  // 250), subject to the limits of SetShift.
  return SetShift(x - org.Width() / 2, y - org.Height() / 2);
}

int CGLRegion::SetPan(int x, int y) {
  Lock();
  // Unlike SetShift this neither holds the part inside the buffer nor lays out again; the output
  // rectangle stays as it is.
  m_box.m_rectOrg.OffsetRect(x - m_box.m_rectOrg.left, y - m_box.m_rectOrg.top);
  Invalidate(GL_DRAW_LAYOUT | GL_DRAW_STRETCH);
  Unlock();
  return 0;
}

int CGLRegion::SetPos(int x, int y) {
  CGLBox::SetPos(x, y);  // lays the region out again through SetRect
  Invalidate(GL_DRAW_STRETCH);
  return 0;
}

int CGLRegion::Rotate(int nMode, CGLVector v) {
  if (CGLBuffer* pBuffer = GetBuffer(0, -1)) pBuffer->Rotate(nMode, v);
  Invalidate(GL_DRAW_STRETCH);
  return 0;
}

// Stretch mode 0 shows buffer pixels one to one: on an axis where the inner
// rectangle is larger than the shown part, the whole buffer extent is shown,
// centred.
static void CentreAxis(LONG& nOrgLow, LONG& nOrgHigh, LONG& nOutLow, LONG& nOutHigh, LONG nInLow, LONG nInHigh,
                       LONG nBufLow, LONG nBufHigh) {
  const LONG nInner = nInHigh - nInLow;
  const LONG nBuffer = nBufHigh - nBufLow;
  if (nInner <= nOrgHigh - nOrgLow) return;
  nOrgLow = nBufLow;
  nOrgHigh = nBufHigh;
  // With inner 0..800 and a buffer of 512, the output becomes 144..656.
  nOutLow = nInLow + ((nInner - nBuffer) >> 1);
  nOutHigh = nOutLow + nBuffer;
}

void CGLRegion::LayoutNormal(CRect inner, CRect& out, CRect& org, CRect buf) {
  out = inner;
  const int nStretch = CopyDrawMode() & 0xF;
  if (nStretch == 0) {
    CentreAxis(org.left, org.right, out.left, out.right, inner.left, inner.right, buf.left, buf.right);
    CentreAxis(org.top, org.bottom, out.top, out.bottom, inner.top, inner.bottom, buf.top, buf.bottom);
    return;
  }
  // Without bit 0x1000 the part is stretched over the whole inner rectangle, whatever its
  // proportions. The size tests guard the divisions below.
  if (!(GetFrameMode() & 0x1000) || org.Width() <= 0 || inner.Width() <= 0 || inner.Height() <= 0) return;
  const double a = double(inner.Height()) / inner.Width();
  const double b = double(org.Height()) / org.Width();
  // The part first grows along one axis to the proportions of the inner rectangle, so more of the
  // buffer fills the space. For 400 x 400 and a part of 400 x 200, d is -100 and the part becomes
  // 400 high.
  if (a > b) {
    const int d = static_cast<int>(org.Height() - org.Width() * a + 0.5) >> 1;
    org.top += d;
    org.bottom -= d;
  } else {
    const int d = static_cast<int>(org.Width() - org.Height() / a + 0.5) >> 1;
    org.left += d;
    org.right -= d;
  }
  if (org.left < buf.left) org.left = buf.left;
  if (org.top < buf.top) org.top = buf.top;
  if (org.right > buf.right) org.right = buf.right;
  if (org.bottom > buf.bottom) org.bottom = buf.bottom;
  if (org.Width() <= 0 || org.Height() <= 0) return;
  // Cutting to the buffer may have spoilt the proportions, so they are taken again and the output
  // shrinks instead. If the buffer is only 200 high, the ratio is 0.5 and the output is 100..300
  // of the 400, with margins above and below.
  const double b2 = double(org.Height()) / org.Width();
  if (a > b2) {
    const int d = static_cast<int>(inner.Height() - inner.Width() * b2 + 0.5) >> 1;
    out.top += d;
    out.bottom -= d;
  } else {
    const int d = static_cast<int>(inner.Width() - inner.Height() / b2 + 0.5) >> 1;
    out.left += d;
    out.right -= d;
  }
}

CRect CGLRegion::SetRect(CRect rect, CSize) {
  // Lays out only: it sets no validity flag and queues nothing itself, so a change that should
  // show needs an Invalidate or Refresh from the caller.
  Lock(10000);
  CGLBox::SetRect(rect, CSize(0, 0));
  m_box.m_rectRgn = rect;
  const CRect rim = m_box.m_rectRim;
  const CRect inner(rect.left + rim.left, rect.top + rim.top, rect.right - rim.right, rect.bottom - rim.bottom);
  const CRect buf = m_pBuffer ? m_pBuffer->GetRect() : GetRect();
  CRect org = m_box.m_rectOrg;
  CRect out = inner;
  // A scale of 0.0 means not yet known. It comes from the x axis alone and is used for both: ratio
  // 4, extent 256 and width 512 give 2.0.
  if (m_dRequestedScale == 0.0 && m_pBuffer && buf.Width() > 0)
    m_dRequestedScale = CGLConfig::Get().GetPixelToSizeRatio() * m_pBuffer->GetSpace().x / buf.Width();

  // Without a known true size (no ratio or no physical extent) the
  // picture is laid out as usual; so it is with a true size beyond numbers.
  bool bNormal = !m_bRealSize || !(m_dRequestedScale > 0.0) || !std::isfinite(m_dRequestedScale);
  if (!bNormal) {
    org = buf;
    const double dScale = m_dRequestedScale;
    const int zw = Truncate(buf.Width() * dScale);
    const int zh = Truncate(buf.Height() * dScale);
    if ((zw > inner.Width() && zh != inner.Height()) || (zh > inner.Height() && zw < inner.Width())) {
      // The true-size picture does not fit: an ordinary layout instead.
      m_bRealSize = false;
      // org was replaced by the whole buffer above, so the part on view is fetched back before the
      // ordinary layout.
      org = m_box.m_rectOrg;
      bNormal = true;
    } else if (zw < inner.Width() && zh < inner.Height()) {
      // The true-size picture, centred.
      out.left = inner.left + ((inner.Width() - zw) >> 1);
      // A 768 pixel picture in an inner width of 1000 starts 116 pixels in.
      out.right = out.left + zw;
      out.top = inner.top + ((inner.Height() - zh) >> 1);
      out.bottom = out.top + zh;
    }
  }
  if (bNormal) LayoutNormal(inner, out, org, buf);

  // A rim wider than the region can turn the sides round; such a result is stored as plainly
  // empty, which the users of m_rectOut test for.
  if (out.Width() <= 0 || out.Height() <= 0) out.SetRectEmpty();
  if (m_pBuffer) {
    m_rgnClip.SetRectRgn(out.left, out.top, out.right, out.bottom);
    m_box.m_rectOut = out;
    m_box.m_rectOrg = org;
  } else {
    m_rgnClip.SetRectRgn(0, 0, 0, 0);
    m_box.m_rectOut.SetRectEmpty();
  }
  Unlock();
  return rect;
}

// ---------------------------------------------------------------------------
// Drawing

int CGLRegion::ExpandFlags(int nFlags) {
  Lock();
  // The order matters, since each line may set a flag that a later one expands. GL_DRAW_REFRAME
  // brings frame and stretch, stretch brings margin and bitmap, bitmap brings picture, and frame
  // brings erase. With the bitmap line above the stretch line, a stretch request would lose its
  // picture.
  if (!m_bBitmapValid) nFlags |= GL_DRAW_BITMAP;
  if (!m_bStretchValid) nFlags |= GL_DRAW_STRETCH;
  if (!m_bBorderValid) nFlags |= GL_DRAW_LAYOUT;
  if (nFlags & GL_DRAW_STRETCH) m_bStretchValid = FALSE;
  if (nFlags & GL_DRAW_LAYOUT) {
    m_bBorderValid = FALSE;
    nFlags |= GL_DRAW_FRAME | GL_DRAW_PICTURE | GL_DRAW_MARGIN;
  }
  if (nFlags & GL_DRAW_REFRAME) nFlags |= GL_DRAW_FRAME | GL_DRAW_STRETCH;
  if (nFlags & GL_DRAW_STRETCH) nFlags |= GL_DRAW_MARGIN | GL_DRAW_BITMAP;
  if (nFlags & GL_DRAW_BITMAP) nFlags |= GL_DRAW_PICTURE;
  if (nFlags & GL_DRAW_FRAME) nFlags |= GL_DRAW_ERASE;
  if (nFlags & GL_DRAW_BITMAP) m_bBitmapValid = FALSE;
  if (nFlags & GL_DRAW_STRETCH) m_bStretchValid = FALSE;
  if (nFlags & GL_DRAW_LAYOUT) m_bBorderValid = FALSE;
  Unlock();
  return nFlags;
}

int CGLRegion::Draw(CRgn* pUpdate, CGLRgnBox box, int* pAbort) {
  // One pass at a time. A second drawing thread never waits: it leaves its
  // flags to the pass in progress, which queues them when it ends (in the
  // region's window of then), unless that pass ended meanwhile.
  if (m_bDrawing.exchange(true)) {
    m_nOwedFlags.fetch_or(box.m_nFlags);
    // The pass may have ended between the first test and the line above, and so have missed the
    // flags. This call then takes the pass over, and the flags it left are queued when it ends.
    if (m_bDrawing.exchange(true)) return 0;
  }
  m_drawingThread = std::this_thread::get_id();
  // Earlier changes need no record: Invalidate has cleared their validity flags already, and this
  // pass reads those.
  m_nStaleFlags = 0;
  const int nResult = DrawPass(pUpdate, box, pAbort);
  // Something changed during the pass, which may have marked old data as valid. Validity is
  // cleared again and another pass is owed.
  if (const int nStale = m_nStaleFlags.exchange(0)) {
    ClearValid(nStale);
    m_nOwedFlags.fetch_or(GL_DRAW_BITMAP);
  }
  m_drawingThread = std::thread::id();
  // The pass must be given up before the owed flags are collected. The other way round, flags left
  // between the two steps would wait with no one to queue them.
  m_bDrawing = false;
  if (const int nOwed = m_nOwedFlags.exchange(0)) Queue(nOwed, CRect(), TRUE, TRUE);
  return nResult;
}

int CGLRegion::DrawPass(CRgn* pUpdate, const CGLRgnBox& box, int* pAbort) {
  BeginDraw();
  Lock();
  // The rectangles are copied under one lock, so every step of the pass works on the same layout
  // even if the region is laid out again meanwhile.
  const CRect org = m_box.m_rectOrg;
  const CRect out = m_box.m_rectOut;
  const CRect rgn = m_box.m_rectRgn;
  int nFlags = ExpandFlags(box.m_nFlags);
  CRgn area;
  area.CreateRectRgn(0, 0, 0, 0);
  if (nFlags & GL_DRAW_MARGIN) {
    CRgn whole;
    whole.CreateRectRgnIndirect(&rgn);
    // The margin is the region less the part the picture may cover.
    area.CombineRgn(&whole, &m_rgnClip, RGN_DIFF);
  }
  CRgn update;
  update.CreateRectRgnIndirect(&out);
  if (pUpdate && pUpdate->m_hObject) {
    CRect bounds;
    pUpdate->GetRgnBox(&bounds);
    // An empty update region means everything: the output rectangle set above then stands.
    if (!bounds.IsRectEmpty()) update.CombineRgn(pUpdate, nullptr, RGN_COPY);
  }
  update.CombineRgn(&update, &m_rgnClip, RGN_AND);
  CGLWindow* pWindow = m_pWindow;
  Unlock();

  if (!pWindow || rgn.Width() == 0 || rgn.Height() == 0 || !pWindow->GetSafeHwnd()) {
    // BeginDraw has already run, so this way out needs its EndDraw too.
    EndDraw();
    return 0;
  }
  CGLRegionArray* pRegions = m_pRegions;
  if ((nFlags & GL_DRAW_PICTURE) && pRegions && pRegions->Lock(GetTimeout())) {
    for (int i = 0; i < pRegions->GetSize(); i++) {
      CGLRegion* pSub = pRegions->GetRegion(i);
      if (!pSub) continue;
      pSub->Draw(nullptr, pRegions->GetRecord(i), pAbort);
      // Sub-regions draw first and their clip is taken out of the update, so that this region's
      // picture does not paint over them.
      update.CombineRgn(&update, pSub->GetClipRgn(), RGN_DIFF);
      // Clearing this region's margin must not wipe what the sub-region drew.
      const CRect sub = pSub->GetRgnRect();
      CRgn covered;
      covered.CreateRectRgnIndirect(&sub);
      area.CombineRgn(&area, &covered, RGN_DIFF);
    }
    pRegions->Unlock();
  }
  {
    WindowDC dc(pWindow->GetSafeHwnd());
    if (CDC* pDC = dc.Get()) {
      // Erasing comes first because it may add GL_DRAW_PICTURE to nFlags, which the next test then
      // sees. Marks follow the picture, since they lie on top of it.
      if (nFlags & GL_DRAW_ERASE) EraseMarker(pDC, &update, org, out, nFlags, pAbort);
      if (nFlags & GL_DRAW_PICTURE) DrawBuffer(pDC, &update, org, out, nFlags, pAbort);
      if (nFlags & (GL_DRAW_PICTURE | GL_DRAW_ERASE)) DrawMarker(pDC, &update, org, out, nFlags, pAbort);
      if (nFlags & GL_DRAW_MARGIN) DrawBorder(pDC, &area, rgn, out, nFlags, pAbort);
      if (nFlags & GL_DRAW_FRAME) DrawFrame(pDC, &area, rgn, nFlags, pAbort);
    }
  }
  EndDraw();
  return 1;
}

int CGLRegion::Draw(int nFlags) {
  // Draws on the calling thread, past the queue, with the whole output rectangle as update. If
  // another pass is running, Draw only leaves the flags to it and returns 0.
  CGLWindow* pWindow = m_pWindow;
  if (!pWindow || !IsEnabled()) return 0;
  pWindow->GetDrawQueue()->Clear(this);
  CGLRgnBox box = CopyRgnBox();
  box.m_nFlags = nFlags;
  CRgn update;
  update.CreateRectRgnIndirect(&box.m_rectOut);
  return Draw(&update, box, nullptr);
}

int CGLRegion::DrawBuffer(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort) {
  CGLWindow* pWindow = m_pWindow;
  if (!(nFlags & GL_DRAW_PICTURE) || !pWindow || !pUpdate || !pUpdate->m_hObject) return 0;
  std::vector<CRect> rects = RegionRects(*pUpdate);
  if (rects.empty()) return 0;
  // More than ten pieces: the whole output rectangle once.
  const bool bOverflow = rects.size() > 10;
  if (bOverflow) rects.assign(1, rectOut);
  ::SelectClipRgn(pDC->m_hDC, *pUpdate);
  // The image is held for the pass: the UI thread may swap the cell's image
  // (and release the old one) meanwhile.
  CGLBuffer* pTaken = TakeBuffer(8, -1);
  // A buffer that is not an image is refused: the cell shows its background.
  CGLImage* pImage = AsImage(pTaken);
  // Such an image skips the pipeline, so its cell is painted without a bitmap.
  const bool bHidden = pImage && pImage->IsNotFlaggedAndIsDisplayFlaggedMode();
  const int nDrawMode = CopyDrawMode();
  CGLBuffer* pBitmap = nullptr;
  CGLBuffer* pTable = nullptr;
  bool bPipelined = false;
  for (CRect rect : rects) {
    bool bLast = false;
    if (pImage && !bHidden && !bPipelined) {
      bPipelined = true;
      // The pipeline runs once per pass and its bitmap serves all the pieces. A nonzero result, or
      // too many pieces, means one drawing of the whole output rectangle; the clip selected above
      // still limits what reaches the screen.
      if (Pipeline(pDC, rectOrg, rectOut, pBitmap, pTable, nFlags, pAbort) || bOverflow) {
        rect = rectOut;
        bLast = true;
      }
    }
    const bool bPicture = pImage && pBitmap && !bHidden;
    pWindow->DrawOnMonitors(pDC, rect, bPicture ? pBitmap : nullptr, rectOut, pTable, nDrawMode, pAbort);
    if (bLast) break;
  }
  if (pTaken) pTaken->Release();
  // Pipeline must hand over a reference with each buffer it fills in, because both are released
  // here.
  if (pBitmap) pBitmap->Release();
  if (pTable) pTable->Release();
  ::SelectClipRgn(pDC->m_hDC, nullptr);
  return 1;
}

int CGLRegion::EraseMarker(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort) {
  if (!(nFlags & GL_DRAW_ERASE)) return 0;
  CGLBuffer* pBuffer = TakeBuffer(1, -1);
  if (!pBuffer) return 0;
  if (CGLMarkArray* pMarks = m_pMarks) {
    // With no picture due, the update region starts empty and is passed to the marks; what it
    // holds after they have drawn is all that DrawBuffer paints again.
    if (!(nFlags & GL_DRAW_PICTURE) && pUpdate && pUpdate->m_hObject) pUpdate->SetRectRgn(0, 0, 0, 0);
    // Does not wait for the marks: if another thread has them, the erasing is put back into the
    // queue.
    if (pMarks->Lock(0)) {
      const bool bInactive = (GetFrameMode() & 0x40000) != 0;
      for (int i = 0; i < pMarks->GetSize(); i++) {
        auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i));
        if (!pMark) continue;
        const int nMode = pMark->GetMode();
        const bool bDrawn = (nMode & CGLMark::MODE_DRAWN) != 0;
        // With bit 0x40000 set only drawn marks flagged for erasing are taken off; without it
        // every drawn mark is.
        const bool bErase = bInactive ? bDrawn && (nMode & CGLMark::MODE_ERASE) : bDrawn;
        if (bErase) {
          pMark->Draw(pDC, pUpdate, rectOrg, rectOut, pBuffer, pBuffer->GetTurnState() | 0x10000, pAbort);
          pMark->SetMode(CGLMark::MODE_DRAWN, 0);
          // The picture under the mark has to be restored, so the next step of the pass must run.
          nFlags |= GL_DRAW_PICTURE;
        }
      }
      for (int i = 0; i < pMarks->GetSize(); i++) {
        auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i));
        if (pMark && (pMark->GetMode() & CGLMark::MODE_ERASE)) {
          pMark->SetMode(CGLMark::MODE_ERASE, 0);
          // The slot is emptied rather than removed, so the other marks keep their indexes; this
          // is why the loops over marks test for null.
          pMarks->SetAt(i, nullptr);
        }
      }
      pMarks->Unlock();
    } else {
      Refresh(nullptr, GL_DRAW_ERASE, -1, CRect());
    }
  }
  pBuffer->Release();
  return 1;
}

int CGLRegion::DrawMarker(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort) {
  CGLBuffer* pTaken = TakeBuffer(8, -1);
  CGLImage* pImage = AsImage(pTaken);
  const bool bHidden = pImage && pImage->IsNotFlaggedAndIsDisplayFlaggedMode() != 0;
  // Released early because pImage is only compared with null from here on.
  if (pTaken) pTaken->Release();
  if (!pImage) return 0;
  if (bHidden && !(nFlags & GL_DRAW_ERASE)) return 0;
  CGLMarkArray* pMarks = m_pMarks;
  if (!pMarks) return 1;
  if (pUpdate && pUpdate->m_hObject) {
    // Marks may lie anywhere in the output, so the clip is widened from the updated pieces to the
    // whole rectangle.
    pUpdate->SetRectRgn(rectOut.left, rectOut.top, rectOut.right, rectOut.bottom);
    ::SelectClipRgn(pDC->m_hDC, *pUpdate);
  }
  CGLBuffer* pBuffer = TakeBuffer(1, -1);
  const int nTurn = pBuffer ? pBuffer->GetTurnState() : 0;
  pMarks->Lock();
  if (GetFrameMode() & 0x40000) {
    for (int i = 0; i < pMarks->GetSize(); i++) {
      auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i));
      if (!pMark) continue;
      if (!(pMark->GetMode() & CGLMark::MODE_ERASE))
        pMark->Draw(pDC, pUpdate, rectOrg, rectOut, pBuffer, nTurn | 0x20000, pAbort);
      pMark->SetMode(CGLMark::MODE_DRAWN, CGLMark::MODE_DRAWN);
    }
  }
  pMarks->Unlock();
  if (pBuffer) pBuffer->Release();
  // The margin and the frame are drawn outside the picture.
  ::SelectClipRgn(pDC->m_hDC, nullptr);
  return 1;
}

int CGLRegion::DrawBorder(CDC* pDC, CRgn* pArea, CRect rectRgn, CRect, int& nFlags, int* pAbort) {
  CGLWindow* pWindow = m_pWindow;
  if (!pWindow || !pArea || !pArea->m_hObject) return 0;
  Lock();
  const BOOL bValid = m_bBorderValid;
  if (bValid && !(nFlags & GL_DRAW_MARGIN)) {
    Unlock();
    return 0;
  }
  // Set before drawing and under the lock, so that an invalidation arriving while the border is
  // drawn is not overwritten.
  m_bBorderValid = TRUE;
  Unlock();
  const std::vector<CRect> rects = RegionRects(*pArea);
  if (rects.empty()) return 0;
  const CRect rim = GetRimRect();
  const CRect inner(rectRgn.left + rim.left, rectRgn.top + rim.top, rectRgn.right - rim.right,
                    rectRgn.bottom - rim.bottom);
  for (const CRect& rect : rects) {
    CRect part;
    // The rim is left out here because DrawFrame paints it.
    if (part.IntersectRect(&rect, &inner)) pWindow->DrawOnMonitors(pDC, part, nullptr, CRect(), nullptr, 0, pAbort);
  }
  return 1;
}

int CGLRegion::DrawFrame(CDC* pDC, CRgn*, CRect rectRgn, int& nFlags, int*) {
  if (!(nFlags & GL_DRAW_FRAME)) return 0;
  const int nFrameMode = GetFrameMode();
  if (!(nFrameMode & 0x8000)) return 1;
  CGLConfig& config = CGLConfig::Get();
  const HDC hDC = pDC->m_hDC;
  ::SetBkColor(hDC, RGB(0, 0, 0));
  ::SetTextColor(hDC, RGB(255, 255, 255));
  const bool bActive = (nFrameMode & 0x4000) != 0;
  const bool bSelected = (nFrameMode & 0x2000) != 0;
  // Dashed and dotted pens work only at a width of one pixel, so the thickness of the rim comes
  // from repeated lines below.
  HPEN hPen = nullptr;
  if (bActive && bSelected) hPen = ::CreatePen(PS_DASH, 1, config.GetActiveBorderColor());
  else if (bActive) hPen = ::CreatePen(PS_SOLID, 1, config.GetActiveBorderColor());
  else if (bSelected) hPen = ::CreatePen(PS_DOT, 1, config.GetSelectBorderColor());
  else hPen = ::CreatePen(PS_SOLID, 1, config.GetNormalBorderColor());
  const HGDIOBJ hOld = ::SelectObject(hDC, hPen);
  const CRect rim = GetRimRect();
  const CRect& r = rectRgn;
  auto line = [hDC](int x1, int y1, int x2, int y2) {
    ::MoveToEx(hDC, x1, y1, nullptr);
    ::LineTo(hDC, x2, y2);
  };
  // Starts at 1 because the outermost line belongs to the outline drawn last: a rim of 3 gets two
  // lines here, and a rim of 1 gets none.
  for (int i = 1; i < rim.top; i++) line(r.left, r.top + i, r.right - 1, r.top + i);
  for (int i = 1; i < rim.left; i++) line(r.left + i, r.top, r.left + i, r.bottom);
  for (int i = 1; i < rim.right; i++) line(r.right - 1 - i, r.top, r.right - 1 - i, r.bottom - 1);
  for (int i = 1; i < rim.bottom; i++) line(r.left, r.bottom - 1 - i, r.right - 1, r.bottom - 1 - i);
  // The outline has the normal colour in every state. It is selected before hPen is deleted, as a
  // pen must not be deleted while a context still uses it.
  const HPEN hOutline = ::CreatePen(PS_SOLID, 1, config.GetNormalBorderColor());
  ::SelectObject(hDC, hOutline);
  ::DeleteObject(hPen);
  ::MoveToEx(hDC, r.left, r.top, nullptr);
  ::LineTo(hDC, r.right - 1, r.top);
  ::LineTo(hDC, r.right - 1, r.bottom - 1);
  ::LineTo(hDC, r.left, r.bottom - 1);
  ::LineTo(hDC, r.left, r.top);
  ::SelectObject(hDC, hOld);
  ::DeleteObject(hOutline);
  return 1;
}

int CGLRegion::Clear(CDC* pDC, int* pAbort) {
  CGLWindow* pWindow = m_pWindow;
  if (!pWindow || !pWindow->GetSafeHwnd() || !Lock(GetTimeout())) return 0;
  CRect client;
  ::GetClientRect(pWindow->GetSafeHwnd(), &client);
  CGLBox::Adjust(m_box.m_rectOut, client, CPoint(0, 0));
  const CRect out = m_box.m_rectOut;
  // A context is fetched only when the caller gave none; the caller's own is not released here.
  WindowDC own(pDC ? nullptr : pWindow->GetSafeHwnd());
  CDC* pTarget = pDC ? pDC : own.Get();
  if (pTarget) pWindow->DrawOnMonitors(pTarget, out, nullptr, CRect(), nullptr, 0, pAbort);
  Unlock();
  return 1;
}

int CGLRegion::SelectPalette() {
  CGLWindow* pWindow = m_pWindow;
  const HPALETTE hPalette = CGLConfig::Get().GetPalette();
  if (!hPalette || !pWindow || !::IsWindow(pWindow->GetSafeHwnd())) return 0;
  // The palette is realized as a background palette through a context held just for that; the
  // bitmap is then queued for drawing again.
  const HDC hDC = ::GetDC(pWindow->GetSafeHwnd());
  ::SelectPalette(hDC, hPalette, TRUE);
  ::RealizePalette(hDC);
  ::ReleaseDC(pWindow->GetSafeHwnd(), hDC);
  Refresh(nullptr, GL_DRAW_BITMAP, -1, CRect());
  return 1;
}
