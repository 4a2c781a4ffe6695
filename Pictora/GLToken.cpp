/*
 * Keeps one image cell and turns its source data into a bitmap ready to show. Pipeline takes the
 * inputs, runs the filters, stretches the result to the output size and maps it through the table
 * into a bitmap with text on top; each stage may replace the buffer passed by reference, and
 * whoever holds that pointer owns one reference. The stretched output, bitmap and overlay are kept
 * between draws, each with a flag that lets a later draw skip the work. Fields are changed under
 * the cell's lock, while the slow drawing runs on referenced buffers outside it.
 */
#include "GLToken.h"

#include "GLAnnotation.h"
#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLMark.h"
#include "GLMarkArray.h"
#include "GLMonitor.h"
#include "GLSync.h"
#include "GLToolBar.h"
#include "GLToolKit.h"
#include "framework/DC.h"
#include "framework/GdiObject.h"
#include "kernel/Thread.h"

#include <algorithm>
#include <cstdlib>

IMPLEMENT_DYNAMIC(CGLToken, CGLRegion)

namespace {

// The bits a bitmap made for data of nBits gets (its section is 8 or 24 bits).
int BitmapBits(int nBits) { return nBits >= 24 ? 24 : 8; }

// Only the extents count, so a kept buffer at 0,0 matches a rectangle of equal size elsewhere.
bool SameSize(const CRect& a, const CRect& b) { return a.Width() == b.Width() && a.Height() == b.Height(); }

// Bits per pixel of a buffer's data, 0 without one.
int DataBits(CGLBuffer* pData) { return pData ? pData->GetBitsPerUnit() : 0; }

// Replaces *ppField with pNew under the owner's lock: the new one is
// referenced (and held with bHold), the old one released (and freed).
template <class T>
void SwapReferenced(CGLData* pOwner, T*& pField, T* pNew, bool bHold) {
  pOwner->Lock();
  T* pOld = pField;
  // Setting the same object again must leave the reference and hold counts as they are.
  if (pOld == pNew) {
    pOwner->Unlock();
    return;
  }
  if (pNew) {
    if (bHold) pNew->HoldData();
    pNew->Attach();
  }
  pField = pNew;
  pOwner->Unlock();
  // The old object is let go after the unlock, so that a destructor it may trigger does not run
  // inside this function's locked section. bHold must match the value used when the old object was
  // stored, or HoldData and FreeData no longer pair up.
  if (pOld) {
    if (bHold) pOld->FreeData();
    pOld->Release();
  }
}

// A new bitmap of the rectangle's size for dc, referenced, carrying the
// text of pSource.
CGLBitmap* NewBitmap(CDC* pDC, const CRect& rect, int nBits, int nPaletteMode, CGLBuffer* pSource) {
  auto* pBitmap = new CGLBitmap;
  pBitmap->Create(pDC, CRect(0, 0, rect.Width(), rect.Height()), nBits, nPaletteMode);
  pBitmap->SetText(pSource->GetText());
  // This reference belongs to the caller; storing the bitmap in a field adds another one.
  pBitmap->Attach();
  return pBitmap;
}

// A plain buffer of w x h units with a block one unit wider and one row
// higher, referenced.
CGLBuffer* NewBuffer(int w, int h, int nBits) {
  auto* pBuffer = new CGLBuffer;
  // Bits are rounded up to whole bytes: 512 x 512 units of 12 bits take 2 * 513 * 513 = 526338
  // bytes, zero-filled by calloc. The buffer still reports w x h, without the spare column and
  // row.
  const size_t nSize = static_cast<size_t>((nBits + 7) >> 3) * static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1);
  pBuffer->SetData(std::calloc(nSize, 1), static_cast<UINT>(nSize), 1, FALSE);
  pBuffer->SetSize(w, h, nBits);
  pBuffer->Attach();
  return pBuffer;
}

// The buffer handed on in place of the one that came in; the table is no
// longer needed (the mapped values are in the new buffer).
void HandOn(CGLBuffer*& pBuffer, CGLBuffer*& pTable, CGLBuffer* pResult) {
  // The caller's reference on pResult passes to pBuffer, so it must not be released again after
  // this call.
  pBuffer->Release();
  pBuffer = pResult;
  if (pTable) pTable->Release();
  pTable = nullptr;
}

}  // namespace

CGLToken::CGLToken(CGLWindow* pWindow) : CGLRegion(pWindow, CRect()) {
  ChangeFrameMode(0, 0x1000 | 0x10000);
  SetToolMask(DEFAULT_TOOL_MASK);
  SetProcessMode(0);
  SetText("Token");
  m_arrFilters.UseEmptyList(FALSE);
  Register(INFINITE);
}

CGLToken::~CGLToken() {
  // The mark without an owner (the cell's own) goes with the cell.
  if (CGLMarkArray* pMarks = GetMarks()) {
    pMarks->Lock();
    for (int i = pMarks->GetSize() - 1; i >= 0; i--) {
      auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i));
      if (pMark && pMark->GetOwnerID() == -1) {
        pMark->SetMode(CGLMark::MODE_ERASE, CGLMark::MODE_ERASE);
        pMarks->SetAt(i, nullptr);
        break;
      }
    }
    pMarks->Unlock();
  }
  // The tool kit has to let go of the cell before the buffers below are released.
  CGLToken::Close();
  SwapReferenced<CGLLUT>(this, m_pLUT, nullptr, false);
  SwapReferenced<CGLBuffer>(this, m_pOutput, nullptr, true);
  SwapReferenced<CGLBitmap>(this, m_pBitmap, nullptr, true);
  SwapReferenced<CGLBitmap>(this, m_pOverlay, nullptr, false);
  SwapReferenced<CGLImage>(this, m_pImage, nullptr, false);
  m_arrFilters.RemoveAll();
}

// ---------------------------------------------------------------------------
// Plain fields

int CGLToken::GetIndex() { return m_nIndex; }

int CGLToken::SetIndex(double dIndex, CPoint, int) {
  m_nIndex = static_cast<int>(dIndex);
  return m_nIndex;
}

CString CGLToken::GetConfigKey() { return CString(); }

int CGLToken::ChangeProcessFlag(int nClear, int nSet) {
  if (m_nProcessFlag < 0) m_nProcessFlag = 0;
  // Clearing comes before setting, so a bit in both masks ends up set: 0x6 with clear 0x2 and set
  // 0x8 gives 0xC. Masking the top bit keeps the result from turning negative.
  m_nProcessFlag = static_cast<int>(
      ((static_cast<unsigned>(m_nProcessFlag) & ~static_cast<unsigned>(nClear)) | static_cast<unsigned>(nSet)) &
      0x7FFFFFFFu);
  return m_nProcessFlag;
}

CGLToken* CGLToken::GetToken(CPoint point) { return GetRect().PtInRect(point) ? this : nullptr; }
// A single cell answers for index 0 and for negative indexes alike.
CGLToken* CGLToken::GetToken(int nIndex) { return nIndex < 1 ? this : nullptr; }

BOOL CGLToken::Enable(BOOL bEnable) {
  // Disabling gives up the two large caches. The valid flags may stay set, because TakeInputs,
  // StretchBuffer and CreateAnnotation also test the pointer and rebuild what is missing.
  if (!bEnable) {
    SetOutput(nullptr);
    SetBitmap(nullptr);
  }
  Lock();
  if (m_pLUT) m_pLUT->Enable(bEnable);
  if (CGLSync* pSync = GetSync()) pSync->Enable(bEnable);
  Unlock();
  return CGLData::Enable(bEnable);
}

// ---------------------------------------------------------------------------
// Buffers

CGLBuffer* CGLToken::GetBuffer(int nKind, int nIndex) {
  // No reference is added, so a caller that keeps the result attaches it under the lock, as
  // TakeInputs does. An empty field falls through to the region's own lookup.
  if (nKind == 4 && m_pLUT) return m_pLUT;
  if (nKind == 8 && m_pImage) return m_pImage;
  return CGLRegion::GetBuffer(nKind, nIndex);
}

void CGLToken::SetBuffer(CGLBuffer* pBuffer) {
  // The low 16 bits of the type select the field. Null counts as kind 0 and goes to the region, so
  // it does not clear the table or the image; SetLUT and SetImage with null do that.
  const int nKind = pBuffer ? (pBuffer->GetType() & 0xFFFF) : 0;
  if (nKind == 4) SetLUT(static_cast<CGLLUT*>(pBuffer), nullptr);
  else if (nKind == 8) SetImage(static_cast<CGLImage*>(pBuffer), nullptr);
  else CGLRegion::SetBuffer(pBuffer);
}

void CGLToken::SetImage(CGLImage* pImage, CGLToken*) {
  Lock();
  CGLRegion::SetBuffer(pImage);
  // Attached before the old image is released, so that setting the same image again cannot drop
  // its last reference in between.
  if (pImage) pImage->Attach();
  CGLImage* pOld = m_pImage;
  m_pImage = pImage;
  if (pOld) pOld->Release();
  if (pImage) {
    // The cell's own mark (without an owner) belonged to the old image.
    if (CGLMarkArray* pMarks = GetMarks()) {
      pMarks->Lock();
      // Searches from the end and stops at the first mark without an owner. Unlike in the
      // destructor, the mark stays in the array and is only switched to erase mode.
      for (int i = pMarks->GetSize() - 1; i >= 0; i--) {
        auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i));
        if (pMark && pMark->GetOwnerID() == -1) {
          pMark->SetMode(CGLMark::MODE_ERASE, CGLMark::MODE_ERASE);
          break;
        }
      }
      pMarks->Unlock();
    }
  } else {
    SetMark(nullptr, nullptr);
  }
  SetRect(GetRect(), CSize(0, 0));
  Invalidate(0x400);
  Unlock();
}

void CGLToken::SetLUT(CGLLUT* pLUT, CGLToken*) { SwapReferenced<CGLLUT>(this, m_pLUT, pLUT, false); }
// Output and bitmap are held as well as referenced, the table and the overlay only referenced. The
// destructor passes the same flags and has to change along with these.
void CGLToken::SetOutput(CGLBuffer* pBuffer) { SwapReferenced<CGLBuffer>(this, m_pOutput, pBuffer, true); }
void CGLToken::SetBitmap(CGLBitmap* pBitmap) { SwapReferenced<CGLBitmap>(this, m_pBitmap, pBitmap, true); }
void CGLToken::SetOverlay(CGLBitmap* pOverlay) { SwapReferenced<CGLBitmap>(this, m_pOverlay, pOverlay, false); }

CGLLUT* CGLToken::GetLUT() { return m_pLUT; }
CGLImage* CGLToken::GetImage(int) { return m_pImage; }

CGLImage* CGLToken::TakeImage(double dIndex, int) {
  // Reading the field and attaching happen under one lock; otherwise SetImage on another thread
  // could release the image in between. The caller releases it.
  Lock();
  CGLImage* pImage = GetImage(static_cast<int>(dIndex));
  if (pImage) pImage->Attach();
  Unlock();
  return pImage;
}

// ---------------------------------------------------------------------------
// Filters

int CGLToken::AddFilter(CGLFilter* pFilter) { return pFilter ? m_arrFilters.Add(pFilter) : -1; }

int CGLToken::SetFilter(CGLFilter* pFilter) {
  if (!pFilter) return -1;
  const int nKind = pFilter->GetType() & 0xFFFF;
  // Finding the slot and filling it form one locked step. A filter of the same kind is replaced in
  // place, which keeps the running order that ApplyFilters follows; a new kind goes to the end.
  // AddFilter makes no such check and can add a second one of a kind.
  m_arrFilters.Lock();
  int nSlot = -1;
  for (int i = 0; i < m_arrFilters.GetSize() && nSlot < 0; i++) {
    CGLData* pOld = m_arrFilters.GetAt(i);
    if (pOld && (pOld->GetType() & 0xFFFF) == nKind) nSlot = i;
  }
  if (nSlot >= 0) m_arrFilters.SetAt(nSlot, pFilter);
  else nSlot = m_arrFilters.Add(pFilter);
  m_arrFilters.Unlock();
  return nSlot;
}

CGLFilter* CGLToken::GetFilter(int nIndex) {
  // Negative indexes mean the first slot. The answer can be null for a valid index too, since
  // RemoveFilter puts null into slots, and it carries no extra reference.
  nIndex = std::max(nIndex, 0);
  if (nIndex >= m_arrFilters.GetSize()) return nullptr;
  return static_cast<CGLFilter*>(m_arrFilters.GetAt(nIndex));
}

int CGLToken::RemoveFilter(int nKind) {
  m_arrFilters.Lock();
  for (int i = 0; i < m_arrFilters.GetSize(); i++) {
    CGLData* pFilter = m_arrFilters.GetAt(i);
    // Every filter of the kind is cleared, not just the first. The slot gets null instead of being
    // cut out here, which is why the loops over this list test each entry.
    if (pFilter && (pFilter->GetType() & 0xFFFF) == nKind) m_arrFilters.SetAt(i, nullptr);
  }
  m_arrFilters.Unlock();
  return 0;
}

// ---------------------------------------------------------------------------
// Tools

CGLToolKit* CGLToken::GetToolKit() { return m_pToolKit; }

void CGLToken::SetToolKit(CGLToolKit* pKit) {
  Lock();
  if (pKit != m_pToolKit) {
    // The old kit is unbound before it is forgotten; passing the current kit again leaves its
    // binding alone.
    if (m_pToolKit) m_pToolKit->ClearToken();
    m_pToolKit = pKit;
  }
  Unlock();
}

void CGLToken::Close() {
  Lock();
  if (CGLToolKit* pKit = m_pToolKit) {
    // The cell is locked before the kit. Code that takes both locks should keep this order, or two
    // threads can block each other.
    pKit->Lock(INFINITE);
    // The kit may have moved on to another cell by now, and that binding must survive. A second
    // Close finds no kit and does nothing.
    if (pKit->GetBoundToken() == this) pKit->ClearToken();
    pKit->Unlock();
    m_pToolKit = nullptr;
  }
  Unlock();
}

int CGLToken::Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) {
  // Does not wait: when the cell is busy the kit's redraw is skipped, but the region is still
  // refreshed. The kit is read again under the lock because Close may have cleared it since the
  // first test.
  if (m_pToolKit && Lock(0)) {
    if (CGLToolKit* pKit = m_pToolKit) pKit->Redraw();
    Unlock();
  }
  return CGLRegion::Refresh(pSender, nCode, nMode, rect);
}

int CGLToken::IsToolActive(int nCommand) {
  if (nCommand == 0) nCommand = GetCommand();
  // The command codes are compared as whole values, so a code with extra bits falls to the default
  // and counts as inactive.
  const unsigned nCode = static_cast<unsigned>(nCommand);
  if (nCode == 0xF0000 || nCode == 0x1460000) return 1;
  const int nMask = GetToolMask();
  switch (nCode) {
    case 0x10000: return (nMask & 0x2) != 0;
    case 0x20000:
    case 0x90000: return (nMask & 0x4) != 0;
    case 0x30000: return (nMask & 0x8) != 0;
    case 0x40000: return (nMask & 0x10) != 0;
    // Needs the mask bit and data deeper than 8 bits; without a buffer DataBits is 0 and the tool
    // stays inactive.
    case 0xA0000: return (nMask & 0x400) != 0 && DataBits(GetBuffer(1, -1)) > 8;
    case 0xB0000: return (nMask & 0x800) != 0;
    case 0xC0000: return (nMask & (0x1000 | 0x2000)) != 0;
    case 0xD0000: return (nMask & 0x2000) != 0;
    default: return 0;
  }
}

int CGLToken::CreateToolBar(int&, CGLToolBar* pBar, CPoint, UINT&) {
  if (!pBar) return 1;
  CGLConfig& config = CGLConfig::Get();
  const int nMask = GetToolMask();
  const int nBits = DataBits(GetBuffer(1, -1));
  if (nMask & 0x2) pBar->Enable(0x10000, 1);
  // Colour data of 24 bits leaves this button out, while a cell without data counts as 0 bits and
  // gets it.
  if ((nMask & 0x8) && nBits < 24) pBar->Enable(0x30000, 1);
  if (nMask & 0x10) pBar->Enable(0x40000, 1);
  if (nMask & 0x200) pBar->Enable(0x90000, 1);
  // With the mask bit set this button is always addressed, but with 0 for data of 8 bits or less;
  // the other buttons are simply left untouched when their test fails.
  if (nMask & 0x400) pBar->Enable(0xA0000, nBits > 8);
  if (nMask & 0x800) pBar->Enable(0xB0000, 1);
  if (nMask & 0x1000) pBar->Enable(0xC0000, 1);
  if (nMask & 0x2000) pBar->Enable(0xD0000, 1);
  if ((nMask & 0x8000) && config.GetSendEnabled()) pBar->Enable(0xF0000, 1);
  if ((nMask & 0x40000) && config.GetIs3dToolEnabled()) pBar->Enable(0x120000, 1);
  // Depends on the configuration alone, not on the tool mask.
  if (config.GetIsNMToolEnabled()) pBar->Enable(0x140000, 1);
  return 1;
}

int CGLToken::SelectData(int&, CGLToolKit*, CPoint, double, double, UINT&) { return 1; }

int CGLToken::Execute(int nCommand, int nValue, CPoint point, UINT nFlags) {
  return CGLRegion::Execute(nCommand, nValue, point, nFlags);
}

int CGLToken::Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName) {
  // A cell inside another token passes the link upwards, so the outermost token makes it.
  // TakeOwner returns a reference, which both paths release.
  CGLData* pOwner = TakeOwner();
  if (pOwner && pOwner->IsKindOf(RUNTIME_CLASS(CGLToken))) {
    auto* pSeries = static_cast<CGLToken*>(pOwner);
    const CString strName = pSeries->GetName();
    // The first name found wins: without a name from the caller the direct owner's is used, and
    // higher levels receive it as given. strName must outlive the call because only its pointer is
    // passed.
    const int nResult = pSeries->Link(pList, pOther, nMode, v, pszName ? pszName : strName.GetString());
    pOwner->Release();
    return nResult;
  }
  if (pOwner) pOwner->Release();
  return CGLRegion::Link(pList, pOther, nMode, v, pszName);
}

// ---------------------------------------------------------------------------
// Drawing

void CGLToken::BeginDraw() {}
// Undoes the time-critical priority Pipeline sets at its end, so it must run on the same thread
// that ran Pipeline.
void CGLToken::EndDraw() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_NORMAL); }

int CGLToken::DrawMarker(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort) {
  return CGLRegion::DrawMarker(pDC, pUpdate, rectOrg, rectOut, nFlags, pAbort);
}

int CGLToken::DrawBuffer(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort) {
  return CGLRegion::DrawBuffer(pDC, pUpdate, rectOrg, rectOut, nFlags, pAbort);
}

BOOL CGLToken::TakeInputs(CGLBuffer*& pBuffer, CGLBuffer*& pTable, BOOL bReuse) {
  Lock();
  // FALSE means the finished bitmap was handed out and pTable was not written, so callers set it
  // to null first. TRUE means source data and table, either of which may be null. Whatever is
  // handed out carries a reference the caller must release.
  if (bReuse && IsBitmapValid() && m_pBitmap) {
    pBuffer = m_pBitmap;
    pBuffer->Attach();
    Unlock();
    return FALSE;
  }
  pTable = GetBuffer(4, -1);
  if (pTable) pTable->Attach();
  pBuffer = GetBuffer(1, -1);
  if (pBuffer) pBuffer->Attach();
  Unlock();
  return TRUE;
}

int CGLToken::Pipeline(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*& pTable, int& nFlags,
                       int* pAbort) {
  // A reusable bitmap ends the run here: no stage is needed, the image is not marked again and the
  // thread priority stays as it was.
  if (!TakeInputs(pBuffer, pTable, TRUE)) return 0;
  if (pBuffer) {
    // StretchBuffer may overwrite rectOrg with the output rectangle, while the text and
    // annotations need the source coordinates.
    CRect source = rectOrg;
    ApplyFilters(pDC, rectOrg, rectOut, pBuffer, pTable, nFlags, pAbort);
    StretchBuffer(pDC, rectOrg, rectOut, pBuffer, pTable, nFlags, pAbort);
    CreateAnnotation(pDC, source, rectOut, pBuffer, pTable, nFlags, pAbort);
  }
  if (CGLImage* pImage = TakeImage(-1.0, 0)) {
    pImage->SetAsViewed();
    pImage->Release();
  }
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  return 1;
}

int CGLToken::ApplyFilters(CDC*, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*&, int& nFlags,
                           int* pAbort) {
  // The filters are taken with references so that the list may change
  // while they run.
  std::vector<CGLFilter*> filters;
  m_arrFilters.Lock();
  for (int i = 0; i < m_arrFilters.GetSize(); i++)
    if (auto* pFilter = static_cast<CGLFilter*>(m_arrFilters.GetAt(i))) {
      pFilter->Attach();
      filters.push_back(pFilter);
    }
  m_arrFilters.Unlock();
  int nResult = 0;
  for (CGLFilter* pFilter : filters) {
    CGLBuffer* pIn = pBuffer;
    // A filter may put its own buffer into pBuffer. That one is then attached and the input
    // released, so pBuffer still carries exactly one reference for the next filter. A filter that
    // works in place leaves the result at 0.
    if (pIn && pFilter->Process(pBuffer, rectOrg, rectOut, nFlags, pAbort) && pBuffer != pIn) {
      pBuffer->Attach();
      pIn->Release();
      nResult = 1;
    }
    pFilter->Release();
  }
  return nResult;
}

int CGLToken::StretchBuffer(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*&, int&,
                            int* pAbort) {
  Lock();
  CGLBuffer* pOutput = m_pOutput;
  if (pOutput) pOutput->Attach();
  const CRect org = m_box.m_rectOrg;
  Unlock();
  const int nDrawMode = CopyDrawMode();
  const int w = rectOut.Width();
  const int h = rectOut.Height();
  // With none of the low four mode bits set, or an empty target, the buffer passes on unstretched
  // and only the reference taken above is dropped.
  if ((nDrawMode & 0x0F) == 0 || !pBuffer || w <= 0 || h <= 0) {
    if (pOutput) pOutput->Release();
    return 0;
  }
  const CRect target(0, 0, w, h);
  const int nBits = pBuffer->GetBitsPerUnit();
  CGLBuffer* pStretched = nullptr;
  // The kept output serves only the cell's own source rectangle, at the same size and depth; any
  // other request gets a new buffer.
  if (pOutput && rectOrg == org && SameSize(pOutput->GetRect(), target) && pOutput->GetBitsPerUnit() == nBits) {
    pStretched = pOutput;
    Lock();
    // The flag is read and set in one locked step before stretching, so a reset that arrives
    // during the stretch is not overwritten afterwards.
    const BOOL bValid = m_bStretchValid;
    m_bStretchValid = TRUE;
    Unlock();
    if (!bValid) pBuffer->Stretch(pStretched, rectOrg, target, nDrawMode, pAbort);
  } else {
    if (pOutput) pOutput->Release();
    Lock();
    m_bStretchValid = TRUE;
    Unlock();
    if (pBuffer->IsKindOf(RUNTIME_CLASS(CGLBitmap))) pStretched = NewBitmap(pDC, target, nBits, 1, pBuffer);
    else pStretched = NewBuffer(w, h, nBits);
    pBuffer->Stretch(pStretched, rectOrg, target, nDrawMode, pAbort);
    pStretched->SetText(pBuffer->GetText());
    rectOrg = target;
  }
  // The field takes a reference of its own; the one held here goes to the caller through pBuffer.
  // For the reused output the call changes nothing.
  SetOutput(pStretched);
  pBuffer->Release();
  pBuffer = pStretched;
  return 1;
}

void CGLToken::DrawOverlayText(CDC* pDC, CGLBitmap* pBitmap, CRect rectOrg, int cx, int cy, CGLBuffer* pTable,
                               int nFlags, CGLBuffer* pBuffer) {
  CGLConfig& config = CGLConfig::Get();
  CDC memDC;
  memDC.Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr));
  if (!memDC.m_hDC) return;
  const HGDIOBJ hOldBitmap = ::SelectObject(memDC.m_hDC, pBitmap->GetHandle());
  const int m = std::min(cx, cy);
  // The size follows the shorter side: a setting of 200 on 512 x 400 gives 200 * 400 / 1000 = 80.
  // The lower limit is applied last, so it wins if the two limits conflict.
  int nSize = static_cast<int>(static_cast<long long>(config.GetOverlayFontSize()) * m / 1000);
  nSize = std::min(nSize, config.GetMaxFontSize());
  nSize = std::max(nSize, config.GetMinFontSize());
  CFont font;
  font.CreatePointFont(nSize, config.GetOverlayFontName().GetString(), &memDC);
  const HGDIOBJ hOldFont = font.m_hObject ? ::SelectObject(memDC.m_hDC, font.m_hObject) : nullptr;
  const CRect target(0, 0, cx, cy);
  if (CGLBuffer* pBrand = TakeBuffer(7, -1)) {
    pBrand->Draw(&memDC, rectOrg, target, pTable, this, nullptr);
    pBrand->Release();
  }
  if (config.IsAnnotationEnabled()) {
    CGLBuffer* pAnnotation = TakeBuffer(13, -1);
    CGLImage* pImage = TakeImage(-1.0, 0);
    if (pAnnotation && pAnnotation->IsKindOf(RUNTIME_CLASS(CGLAnnotation))) {
      auto* pAnnot = static_cast<CGLAnnotation*>(pAnnotation);
      // Edit state is set anew on each draw, because the annotation object may keep it from an
      // earlier call.
      pAnnot->SetEditAnnot((nFlags & 0x100000) ? 1 : 0);
      pAnnot->Draw(&memDC, nullptr, rectOrg, target, pBuffer, pImage ? pImage->GetTurnState() : 0, nullptr);
    }
    if (pImage) pImage->Release();
    if (pAnnotation) pAnnotation->Release();
  }
  // Font and bitmap are deselected before they go out of use: GDI does not delete a font properly
  // while it is selected, and a bitmap can be selected into only one DC at a time.
  if (hOldFont) ::SelectObject(memDC.m_hDC, hOldFont);
  if (hOldBitmap) ::SelectObject(memDC.m_hDC, hOldBitmap);
}

int CGLToken::CreateAnnotation(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*& pTable,
                               int& nFlags, int* pAbort) {
  if (!pBuffer) return 0;
  const int nDrawMode = CopyDrawMode();
  if (nDrawMode & 0x10) {
    // The monitor maps the buffer through the table itself while it blits.
    CGLMonitor* pMonitor = CGLGlobal::Get()->GetMonitor(pDC);
    if (pMonitor && pMonitor->GetDrawSurface()) return 0;
  }
  const CRect rect = pBuffer->GetRect();
  const int nBits = pBuffer->GetBitsPerUnit();
  auto fits = [&](CGLBitmap* p) {
    // The depth is compared after conversion: 12-bit data fits an 8-bit bitmap, since the table
    // has already been applied there.
    return p && SameSize(p->GetRect(), rect) && p->GetBitsPerUnit() == BitmapBits(nBits);
  };
  Lock();
  // Pointer and flag are read together; the extra reference keeps the bitmap alive if another
  // thread replaces it.
  CGLBitmap* pBitmap = m_pBitmap;
  if (pBitmap) pBitmap->Attach();
  const BOOL bValid = m_bBitmapValid;
  Unlock();
  if (!(bValid && fits(pBitmap))) {
    Lock();
    // Touched only when the bitmap is redrawn, so the measured rate counts new pictures and not
    // repeated use of a kept one.
    if (CGLSync* pSync = GetSync()) pSync->Touch();
    Unlock();
    // A bitmap that still fits is redrawn in place; only a change of size or depth costs a new
    // one.
    if (!fits(pBitmap)) {
      if (pBitmap) pBitmap->Release();
      pBitmap = NewBitmap(pDC, rect, nBits, 0, pBuffer);
      SetBitmap(pBitmap);
    }
    Lock();
    m_bBitmapValid = TRUE;
    Unlock();
    pBuffer->Copy(pBitmap, rect, CRect(0, 0, rect.Width(), rect.Height()), nFlags, pTable, pAbort);
    if (!(nDrawMode & 0x10))
      DrawOverlayText(pDC, pBitmap, rectOrg, rectOut.Width(), rectOut.Height(), pTable, nFlags, pBuffer);
  }
  // Runs for the kept bitmap as well. The function answers 0 on every path, so the outcome shows
  // in pBuffer and in pTable, which is now null.
  HandOn(pBuffer, pTable, pBitmap);
  return 0;
}

int CGLToken::CreateOverlay(CDC* pDC, CRect&, CRect&, CGLBuffer*& pBuffer, CGLBuffer*& pTable, int& nFlags,
                            int* pAbort) {
  // Without any of the mode bits 0xF00 the buffer and the table stay with the caller unchanged.
  if (!pBuffer || (CopyDrawMode() & 0xF00) == 0) return 0;
  const CRect rect = pBuffer->GetRect();
  const int nBits = pBuffer->GetBitsPerUnit();
  Lock();
  CGLBitmap* pOverlay = m_pOverlay;
  if (pOverlay) pOverlay->Attach();
  const BOOL bValid = m_bOverlayValid;
  Unlock();
  const bool bFits = pOverlay && SameSize(pOverlay->GetRect(), rect);
  if (!(bValid && bFits)) {
    if (!bFits) {
      if (pOverlay) pOverlay->Release();
      pOverlay = NewBitmap(pDC, rect, nBits, 0, pBuffer);
      SetOverlay(pOverlay);
    }
    Lock();
    m_bOverlayValid = TRUE;
    Unlock();
    pBuffer->Copy(pOverlay, rect, CRect(0, 0, rect.Width(), rect.Height()), nFlags, pTable, pAbort);
    // Happens only after a rebuild; reusing the kept overlay invalidates nothing.
    Invalidate(0x200);
  }
  HandOn(pBuffer, pTable, pOverlay);
  return 1;
}

CGLBitmap* CGLToken::TakeBitmap(CDC* pDC, CRect rectOrg, CRect rectOut, int nIndex) {
  const CGLRgnBox box = CopyRgnBox();
  // Two empty rectangles ask for the bitmap as it is, and the cell's own rectangles ask for the
  // same picture.
  if ((rectOrg.IsRectEmpty() && rectOut.IsRectEmpty()) || (rectOrg == box.m_rectOrg && rectOut == box.m_rectOut)) {
    Lock();
    CGLBitmap* pBitmap = m_pBitmap;
    if (pBitmap) pBitmap->Attach();
    Unlock();
    // With empty rectangles null is a valid answer; with the cell's own rectangles a missing
    // bitmap is built below.
    if (pBitmap || (rectOrg.IsRectEmpty() && rectOut.IsRectEmpty())) return pBitmap;
  }
  // With a single rectangle given, it is the output size and the whole buffer becomes the source.
  // rectOrg must be copied before it is overwritten.
  if (rectOut.IsRectEmpty()) {
    rectOut = rectOrg;
    rectOrg = GetBufRect();
  }
  // Nothing to draw into: no buffer of negative or zero size.
  if (rectOut.Width() <= 1 || rectOut.Height() <= 1) return nullptr;
  CGLImage* pImage = TakeImage(nIndex, 0);
  if (!pImage) return nullptr;
  CGLBuffer* pData = pImage->GetBuffer(1, -1);
  if (!pData) {
    pImage->Release();
    return nullptr;
  }
  int nBits = 24;
  if (pDC && pDC->GetDeviceCaps(BITSPIXEL) <= 8) nBits = 8;
  // The shallower side decides: 12-bit data on a 24-bit device gives 12, 24-bit data on an 8-bit
  // device gives 8.
  nBits = std::min(nBits, pData->GetBitsPerUnit());
  CGLBitmap* pBitmap = NewBitmap(pDC, rectOut, nBits, 0, pData);
  // The table comes from the chosen image and not from the cell. The image's reference is kept
  // until the drawing is done, and the result is not stored in the cell.
  pBitmap->DrawBuffer(pDC, pData, pImage->GetBuffer(4, -1), rectOrg, CRect(0, 0, rectOut.Width(), rectOut.Height()),
                      CopyDrawMode(), nullptr);
  pImage->Release();
  return pBitmap;
}

CGLBitmap* CGLToken::CreateBitmap(CDC* pDC, CRect rectOrg, CRect rectOut, int, int* pAbort) {
  CGLBuffer* pData = nullptr;
  CGLBuffer* pTable = nullptr;
  // FALSE forces the source data even when a finished bitmap exists, so the result does not depend
  // on the cell's caches and leaves them untouched.
  TakeInputs(pData, pTable, FALSE);
  // The bitmap is one unit smaller each way: 513 x 401 gives 512 x 400, and a side of 1 or less
  // gives null.
  const int w = rectOut.Width() - 1;
  const int h = rectOut.Height() - 1;
  CGLBitmap* pBitmap = nullptr;
  if (pData && w > 0 && h > 0) {
    const int nBits = pData->GetBitsPerUnit();
    const CRect target(0, 0, w, h);
    // Stretching keeps the source depth; the table is applied afterwards in Copy, so interpolation
    // works on the original values.
    CGLBuffer* pStretched = NewBuffer(w, h, nBits);
    pData->Stretch(pStretched, rectOrg, target, CopyDrawMode(), pAbort);
    pBitmap = NewBitmap(pDC, target, nBits, 0, pData);
    pStretched->Copy(pBitmap, target, target, 0, pTable, pAbort);
    DrawOverlayText(pDC, pBitmap, rectOrg, w, h, pTable, 0, pBitmap);
    pStretched->Release();
  }
  // Released on the null path too, since TakeInputs may have delivered one of them without the
  // other.
  if (pData) pData->Release();
  if (pTable) pTable->Release();
  return pBitmap;
}
