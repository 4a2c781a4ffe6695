/*
 * Keeps a list of images and a list of cells (tokens), pairs them by index and lays the cells out
 * as a grid that shows one page of the images. Images enter through the list; the mapping step
 * adds missing cells and gives them their images, and the layout step settles the page, clears the
 * old cell rectangles and places the new ones. Page limits, current image and current cell are
 * kept as doubles and truncated to indexes where they are used. Commands act on the whole series
 * or go on to the current cell. Drawing is queued cell by cell in the window's draw queue, and a
 * drawing that finds the series lock busy is left to the thread that holds the lock.
 */
#include "GLSeries.h"

#include "GL3DSnapshotInfo.h"
#include "GLBitmap.h"
#include "GLBrand.h"
#include "GLCaption.h"
#include "GLCommand.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLIcon.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLLUT.h"
#include "GLLink.h"
#include "GLMark.h"
#include "GLMarkArray.h"
#include "GLMonitor.h"
#include "GLOrder.h"
#include "GLPanel.h"
#include "GLRect.h"
#include "GLRegionArray.h"
#include "GLTokenArray.h"
#include "GLToolBar.h"
#include "GLToolKit.h"
#include "GLTruncate.h"
#include "GLWindow.h"
#include "framework/WinApp.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <shared_mutex>
#include <vector>

IMPLEMENT_DYNCREATE(CGLSeries, CGLToken)

namespace {

// Tested against GetFrameMode() to find selected cells. ForSelected uses the current cell's bit to
// decide between the selection and the whole list.
constexpr int kSelected = 0x2000;
// The frame mode bit of an activated cell; SetTokenIndex reads it to decide whether the activation
// moves on to a new cell.
constexpr int kActive = 0x4000;
// The largest 32-bit int as a double. GetLastImage treats a stored last image at or above it as
// not set.
constexpr double kNotSet = 2147483647.0;

// v truncated down to a multiple of step (integer division); a step below
// 1 counts as 1.
double RoundToStep(double v, int nStep) {
  if (nStep < 1) nStep = 1;
  const int n = Truncate(v);
  // Integer division drops the remainder: 7 with step 3 gives 7 / 3 * 3 = 6.
  return static_cast<double>(n / nStep * nStep);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

CGLSeries::CGLSeries() : CGLSeries(nullptr) {}

// Both lists are created here and held with the series as holder, so the destructor must release
// them with the same argument. The caption is not made here but in Create.
CGLSeries::CGLSeries(CGLWindow* pWindow) : CGLToken(pWindow) {
  SetType(11);
  SetText("Series");
  SetTimeout(100);
  // 0x20000 is the frame mode bit that Create tests before it makes a caption.
  ChangeFrameMode(0, 0x20000);
  // Bits 0x20 and 0x100 are read again by IsToolActive and CreateToolBar to offer their two tools.
  SetToolMask(GetToolMask() | 0x20 | 0x40 | 0x100);
  // Draw mode 0 means none chosen yet: the first mapping pass takes one from the configuration and
  // stores it here.
  SetDrawMode(0);
  m_pTokens = new CGLTokenArray;
  m_pTokens->UseEmptyList(FALSE);
  m_pTokens->Attach(this);
  m_pImages = new CGLImageArray;
  m_pImages->Attach(this);
}

// The members go in a fixed order: the base class is closed while the lists still exist, then the
// references are given up. Pointers are cleared as they go, so nothing called later in the
// teardown finds a released object.
CGLSeries::~CGLSeries() {
  delete m_p3DSnapshotInfo;
  m_p3DSnapshotInfo = nullptr;
  CGLToken::Close();
  if (m_pOrder) m_pOrder->Release(this);
  m_pOrder = nullptr;
  if (m_pImages) m_pImages->Release(this);
  m_pImages = nullptr;
  if (m_pTokens) {
    m_pTokens->Lock();
    // Somebody else may still hold a cell or the list after the series is gone, so the cells must
    // not keep a pointer to their former owner.
    for (int i = 0; i < m_pTokens->GetSize(); i++)
      if (CGLData* pToken = m_pTokens->GetAt(i)) pToken->SetOwner(nullptr);
    m_pTokens->Unlock();
    m_pTokens->Release(this);
  }
  m_pTokens = nullptr;
  if (m_pCaption) m_pCaption->Release(this);
  m_pCaption = nullptr;
  SetInfoPtr(nullptr);
}

// Makes the caption once; a second call finds it and changes nothing. SetHeader may have run
// before, so the text stored in m_strHeader is handed over here.
int CGLSeries::Create(int, int, void*) {
  if ((GetFrameMode() & 0x20000) && !m_pCaption) {
    m_pCaption = new CGLCaption;
    m_pCaption->Attach(this);
    m_pCaption->SetHeader(m_strHeader);
  }
  return 1;
}

// Takes ownership: the object given is deleted by the next different one or by the destructor.
// Setting the same pointer again must return early, or the object about to be kept would be
// deleted.
void CGLSeries::Set3DSnapshotInfo(CGL3DSnapshotInfo* pInfo) {
  if (pInfo == m_p3DSnapshotInfo) return;
  delete m_p3DSnapshotInfo;
  m_p3DSnapshotInfo = pInfo;
}

// Makes this series show the source's images: the image list itself is shared, not duplicated, and
// the cells are built anew by SetImages. The order object, the grid counts and the page are not
// taken over.
void CGLSeries::Copy(CGLSeries* pSource) {
  if (!pSource) return;
  // The owner comes with a reference, which is given back once SetOwner has been called.
  CGLData* pOwner = pSource->TakeOwner(nullptr);
  SetOwner(pOwner);
  if (pOwner) pOwner->Release();
  SetNumber(pSource->GetNumber());
  SetFlag(pSource->GetFlag() | 0x100000);
  SetText(pSource->GetText());
  SetImages(pSource->GetImages(), TRUE);
  SetName(pSource->GetName());
  SetInfoPtr(pSource->GetInfoPtr());
  SetOrigin(pSource->GetOrigin());
  SetHeader(pSource->GetHeader());
}

// ---------------------------------------------------------------------------
// Info object, caption and header

void CGLSeries::SetInfoPtr(CGLData* pInfo) {
  // The new object is referenced before the old one is released; with the same object passed
  // twice, the reverse order could destroy it in between.
  if (pInfo) pInfo->Attach();
  if (m_pInfo) m_pInfo->Release();
  m_pInfo = pInfo;
}

// Swaps the caption, then lays out again because the caption decides the rim around the cells. The
// layout waits for the lock no longer than the series' time-out; if that fails, the new caption is
// set and the cells stay where they were.
void CGLSeries::SetCaption(CGLCaption* pCaption) {
  if (pCaption) pCaption->Attach(this);
  if (m_pCaption) m_pCaption->Release(this);
  m_pCaption = pCaption;
  if (Lock(GetTimeout())) {
    LayoutRect(GetRgnRect(), CSize(0, 0));
    Unlock();
  }
}

// The text is stored even without a caption, so that Create can pass it on later; null counts as
// empty text. With a live window just the caption's rectangle is invalidated, not the cells.
void CGLSeries::SetHeader(const char* pszHeader) {
  m_strHeader = pszHeader ? pszHeader : "";
  if (!m_pCaption) return;
  m_pCaption->SetHeader(m_strHeader);
  CGLWindow* pWindow = GetWindow();
  if (pWindow && ::IsWindow(pWindow->GetSafeHwnd())) {
    const CRect rect = m_pCaption->GetRect();
    ::InvalidateRect(pWindow->GetSafeHwnd(), &rect, TRUE);
  }
}

// Rebuilds the caption's items from the first one, under the series lock. Layout, token index
// changes and sorting end with this call.
int CGLSeries::SetCaption() {
  Lock();
  const int nResult = UpdateCaption(0);
  Unlock();
  return nResult;
}

// Brings the caption's items in line with the images, reading cell states from item nFrom on.
// Returns 0 without a caption, an image list or images. The caller holds the series lock, as
// SetCaption() and the mapping pass do.
int CGLSeries::UpdateCaption(int nFrom) {
  if (!m_pCaption || !m_pImages) return 0;
  const int nItems = m_pImages->GetSize();
  if (nItems == 0) return 0;
  const int nHave = m_pCaption->GetItemCount();
  // Appending works only if the caption already covers the items before nFrom. With 100 items, 101
  // images and nFrom 100, one item is added and one cell is read; with nFrom 0, or with more items
  // than images, the item count is set afresh and all cells are read.
  if (nFrom <= 0 || nFrom > nHave || nHave > nItems) {
    nFrom = 0;
    m_pCaption->SetItemCount(nItems);
  } else {
    m_pCaption->AddItems(nItems - nHave);
  }
  // In the only-flagged mode the items get no viewed or flagged state.
  if (!m_bOnlyFlagged && m_pTokens) {
    m_pTokens->Lock();
    for (int i = nFrom; i < m_pTokens->GetSize(); i++) {
      CGLToken* pToken = m_pTokens->GetToken(i);
      CGLImage* pImage = pToken ? pToken->GetImage(-1) : nullptr;
      if (!pImage) continue;
      if (pImage->IsViewed()) m_pCaption->SetItemStatusViewed(i);
      m_pCaption->SetItemStatusFlagged(i, pImage->IsFlagged());
    }
    m_pTokens->Unlock();
  }
  m_pCaption->SetItemRange(Truncate(m_dFirstToken), Truncate(m_dLastToken));
  m_pCaption->SetItemIndex(Truncate(m_dTokenIndex), TRUE);
  return 1;
}

// ---------------------------------------------------------------------------
// Order

CGLOrder* CGLSeries::GetOrder() { return m_pOrder; }

// The reference is added under the same lock that SetOrder holds while it swaps the object, so the
// order cannot be released between reading the pointer and holding it. The caller releases it.
CGLOrder* CGLSeries::TakeOrder() {
  Lock();
  CGLOrder* pOrder = m_pOrder;
  if (pOrder) pOrder->Attach();
  Unlock();
  return pOrder;
}

// Attaching first keeps the object alive when the one already set is passed again. Null removes
// the order, and Arrange then sorts by itself.
int CGLSeries::SetOrder(CGLOrder* pOrder, int) {
  Lock();
  if (pOrder) pOrder->Attach(this);
  if (m_pOrder) m_pOrder->Release(this);
  m_pOrder = pOrder;
  Unlock();
  return 1;
}

// ---------------------------------------------------------------------------
// Lists

template <class F>
void CGLSeries::ForEachToken(F f) {
  // The list stays locked for the whole walk, so f runs under that lock and should be short. Empty
  // slots are skipped, and the size is read again at each step.
  if (!m_pTokens) return;
  m_pTokens->Lock();
  for (int i = 0; i < m_pTokens->GetSize(); i++)
    if (CGLToken* pToken = m_pTokens->GetToken(i)) f(pToken);
  m_pTokens->Unlock();
}

// Walks the cells of the current page and stops at the first one for which f returns true, giving
// back its index, or -1 if none did. Callers that want the whole page return false from f. The
// list is not locked here; QueueTokens does that around the call.
template <class F>
int CGLSeries::ForVisible(F f) {
  if (!m_pTokens) return -1;
  for (int i = std::max(Truncate(m_dFirstToken), 0); i <= Truncate(m_dLastToken) && i < m_pTokens->GetSize(); i++) {
    CGLToken* pToken = m_pTokens->GetToken(i);
    if (pToken && f(pToken)) return i;
  }
  return -1;
}

// Applies f to the selection if the current cell belongs to it, otherwise to all cells. So with
// cells 2 and 3 selected and cell 2 current, two cells are changed; with cell 5 current, the
// selection is ignored and all are changed.
template <class F>
void CGLSeries::ForSelected(F f) {
  CGLToken* pCurrent = GetToken(-1);
  if (!pCurrent) return;
  const bool bSelected = (pCurrent->GetFrameMode() & kSelected) != 0;
  ForEachToken([&](CGLToken* pToken) {
    if (!bSelected || (pToken->GetFrameMode() & kSelected)) f(pToken);
  });
}

// Appends to the image list and runs the mapping pass at once, which makes the cell for the new
// image. Returns the image's index, or -1 without a list or an image.
int CGLSeries::AddImage(CGLImage* pImage) {
  if (!m_pImages || !pImage) return -1;
  const int nIndex = m_pImages->AddImage(pImage);
  SetImages(-1, TRUE);
  return nIndex;
}

// Appends the given cell, or a new one when pToken is null; a new one gets the series' window and
// process mode. The number set is the list's size before the addition, the same as the index of an
// appended cell. Returns a negative value if nothing was listed.
int CGLSeries::AddToken(CGLToken* pToken, const char* pszText) {
  if (!m_pTokens) return -1;
  const bool bNew = pToken == nullptr;
  if (bNew) {
    pToken = new CGLToken(GetWindow());
    pToken->SetProcessMode(GetProcessMode());
  }
  if (pszText) pToken->SetText(pszText);
  pToken->SetOwner(this);
  pToken->SetNumber(m_pTokens->GetSize());
  const int nIndex = m_pTokens->Add(pToken);
  if (nIndex < 0 && bNew) {
    // Not listed: nobody else holds the new cell.
    pToken->Attach();
    // With the reference just added as its only one, this release destroys the cell.
    pToken->Release();
  }
  return nIndex;
}

// Replaces the whole image list by a shared one, which may be null. With bRelayout the grid is
// laid out and the images are mapped; without it the caller has to do both.
int CGLSeries::SetImages(CGLImageArray* pImages, int bRelayout) {
  Lock();
  if (pImages) pImages->Attach(this);
  if (m_pImages) m_pImages->Release(this);
  {
    // CountShownImages reads the list pointer under this lock and not under the series lock, so
    // the swap must hold it too. The block ends before Recount, which takes the same lock itself.
    std::lock_guard lock(m_countLock);
    m_pImages = pImages;
  }
  Recount();
  // The count of mapped cells belonged to the old list; 0 makes the next mapping pass visit all
  // cells.
  m_nMappedTokens = 0;
  Unlock();
  if (bRelayout) {
    SetLayout(0, 0);
    SetImages(-1, TRUE);
  }
  return 1;
}

// The mapping pass: cell i gets image i, and cells beyond the last image lose theirs. Both
// arguments are ignored. It returns 0 without lists, and otherwise leaves in m_nMappedTokens how
// many leading cells the next pass may skip.
int CGLSeries::SetImages(int, int) {
  if (!m_pTokens || !m_pImages) return 0;
  Lock();
  const int nImages = m_pImages->GetSize();
  // Cells are added before the list is locked for the pass. A layout follows only if a new cell
  // fell on the page; the others are hidden and cost nothing.
  if (AddMissingTokens(nImages)) SetLayout(0, 0);
  m_pTokens->Lock();
  const int nTokens = m_pTokens->GetSize();
  // The leading tokens that an earlier pass left showing their images in the
  // same draw mode need nothing: only the rest are visited, so appending an
  // image costs its own token, not the whole series.
  const bool bSameMode = GetDrawMode() != 0 && GetDrawMode() == m_nMappedDrawMode;
  // With 40 mapped cells and a 41st image, the pass starts at cell 40. If the images shrink to 30
  // it starts at 30, so cells 30 to 39 are visited and cleared.
  const int nFrom = bSameMode ? std::min({m_nMappedTokens, nImages, nTokens}) : 0;
  int nMapped = std::min(nImages, nTokens);
  for (int i = nFrom; i < nTokens; i++) {
    CGLToken* pToken = m_pTokens->GetToken(i);
    if (!pToken) {
      // An empty slot ends the run of mapped cells, so that later passes come back to it.
      nMapped = std::min(nMapped, i);
      continue;
    }
    if (i < nImages) {
      // A cell that already has an image keeps it. Whoever changes the order of the images must
      // therefore take the images from the cells first, as Arrange does.
      if (!pToken->GetImage(-1)) {
        pToken->SetIndex(i, CPoint(0, 0), 0);
        SetImage(dynamic_cast<CGLImage*>(m_pImages->GetAt(i)), pToken);
        // The cell still has no image, perhaps because the list's slot is empty: the run ends here
        // and the next pass tries again.
        if (!pToken->GetImage(-1)) nMapped = std::min(nMapped, i);
      }
    } else {
      pToken->SetIndex(-1, CPoint(0, 0), 0);
      if (pToken->GetImage(-1)) SetImage(nullptr, pToken);
    }
  }
  for (int i = nFrom; i < nTokens; i++) {
    CGLToken* pToken = m_pTokens->GetToken(i);
    if (!pToken) continue;
    // The first cell visited fixes the draw mode for the series, and the cells after it receive
    // the same one. Later passes find a mode set and skip the configuration.
    if (GetDrawMode() == 0) {
      CGLConfig::Get().SetDrawMode(pToken, GetProcessMode());
      SetDrawMode(pToken->GetDrawMode());
    }
    pToken->SetDrawMode(GetDrawMode());
  }
  // Stored together with the draw mode: a pass under another mode may not skip cells, since all of
  // them need the new mode.
  m_nMappedTokens = nMapped;
  m_nMappedDrawMode = GetDrawMode();
  m_pTokens->Unlock();
  // The caption items of the cells left as they were keep their states.
  UpdateCaption(nFrom);
  Unlock();
  return 1;
}

// Adds cells until there are as many as images, and returns whether one of them lies on the
// current page, in which case the caller must lay out.
bool CGLSeries::AddMissingTokens(int nImages) {
  // A grid never laid out has no page yet: any new cell may fall on it.
  const bool bNoPage = Truncate(m_dRowCount) < 1 || Truncate(m_dColCount) < 1;
  // The index of the page's last place. With first token 0 and 2 columns by 3 rows it is 5: a new
  // cell 5 is on the page, a new cell 6 is hidden.
  const int nPageEnd = Truncate(m_dFirstToken) + GetTokenRange() - 1;
  bool bOnPage = false;
  while (m_pTokens->GetSize() < nImages) {
    const int nPrevious = m_pTokens->GetSize();
    // Without this exit a list that refuses the cell would keep the loop running for ever.
    if (AddToken(nullptr, nullptr) < 0) break;
    if (bNoPage || nPrevious <= nPageEnd) {
      SetLastToken(nPrevious);
      bOnPage = true;
    } else if (CGLToken* pToken = m_pTokens->GetToken(nPrevious); pToken && pToken->IsEnabled()) {
      // Off the page: hidden, as the layout leaves every cell off the page.
      pToken->Enable(FALSE);
    }
  }
  return bOnPage;
}

// Gives the cell its image and a table to show it with: the cell's own table if it has one, else
// the image's, else a new one. With a null image the cell is just emptied and its table is left
// alone.
void CGLSeries::SetImage(CGLImage* pImage, CGLToken* pToken) {
  if (!pToken) return;
  pToken->CGLToken::SetImage(pImage, nullptr);
  if (!pImage) return;
  auto* pTable = dynamic_cast<CGLLUT*>(pToken->GetBuffer(4, -1));
  if (!pTable) pTable = dynamic_cast<CGLLUT*>(pImage->GetBuffer(4, -1));
  if (!pTable) pTable = new CGLLUT;
  // This reference keeps a new table alive until the cell has been given it; the matching Release
  // is at the end.
  pTable->Attach();
  // Equal limits mean that no range was set yet, so the image's lowest and highest values become
  // the range. A table with a range of its own is left as it is.
  if (pTable->GetMaxValue() - pTable->GetMinValue() == 0.0) {
    // A table without a window takes the image's units as they are: an
    // unsigned image's top must not wrap round into a signed table's lower half.
    if (CGLBuffer* pPixels = pImage->GetBuffer(1, -1)) pTable->SetSigned(pPixels->GetSigned());
    double dLow = pImage->GetMinValue();
    double dHigh = pImage->GetMaxValue();
    pTable->SetRange(dLow, dHigh);
  }
  pToken->SetBuffer(pTable);
  pTable->Release();
}

// A negative index asks for the current image. The index is checked before the list is asked to
// fetch it, and an index outside the list gives null. The pointer carries no reference; other
// threads use TakeImage.
CGLImage* CGLSeries::GetImage(int nIndex) {
  if (!m_pImages) return nullptr;
  if (nIndex < 0) nIndex = Truncate(m_dImageIndex);
  if (!m_pImages->IsIndexValid(nIndex)) return nullptr;
  // Twice the signed distance from the current image: with image 10 current, asking for 13 gives 6
  // and asking for 8 gives -4. It is computed in 64 bits because doubling could overflow an int.
  const long long nHint = 2LL * (nIndex - static_cast<long long>(Truncate(m_dImageIndex)));
  m_pImages->Fetch(nIndex, static_cast<int>(std::clamp<long long>(nHint, INT_MIN, INT_MAX)));
  return dynamic_cast<CGLImage*>(m_pImages->GetAt(nIndex));
}

// The list stays locked from the lookup until the reference is added, so the image cannot leave
// the list in between. The caller releases it.
CGLImage* CGLSeries::TakeImage(double dIndex, int) {
  if (!m_pImages) return nullptr;
  m_pImages->Lock();
  CGLImage* pImage = GetImage(Truncate(dIndex));
  if (pImage) pImage->Attach();
  m_pImages->Unlock();
  return pImage;
}

int CGLSeries::GetImageCount() { return m_pImages ? m_pImages->GetSize(0) : 0; }
int CGLSeries::GetMaxImageIndex() { return GetImageCount() - 1; }

// Counts the images that are shown, not all in the list as GetImageCount does, and is at least 1,
// so that the page limits computed from it have a first index even in an empty series.
int CGLSeries::GetArrayImageSize() { return std::max(CountShownImages(), 1); }

// Counts on from where the last call stopped: after 500 images, one more costs a single check. A
// list that keeps or increases its length but gets other images is not noticed, so code that swaps
// the list or changes the display flags calls Recount.
int CGLSeries::CountShownImages() {
  std::lock_guard lock(m_countLock);
  CGLImageArray* pImages = m_pImages;
  const int nSize = pImages ? pImages->GetSize() : 0;
  // The only-flagged mode hides images by their flags, which change
  // without the list changing: that mode counts every time.
  if (m_bOnlyFlagged || nSize < m_nCountedImages) {
    m_nShownImages = 0;
    m_nCountedImages = 0;
  }
  for (int i = m_nCountedImages; i < nSize; i++) {
    auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(i));
    if (pImage && !pImage->IsNotFlaggedAndIsDisplayFlaggedMode()) m_nShownImages++;
  }
  m_nCountedImages = nSize;
  return m_nShownImages;
}

// Forgets the stored count; the next CountShownImages walks the whole list.
void CGLSeries::Recount() {
  std::lock_guard lock(m_countLock);
  m_nShownImages = 0;
  m_nCountedImages = 0;
}

// A negative index asks for the current cell. Others wrap round the list: with 10 cells, index 12
// gives cell 2. Null comes back for an empty list or slot.
CGLToken* CGLSeries::GetToken(int nIndex) {
  if (!m_pTokens) return nullptr;
  const int nCount = m_pTokens->GetSize();
  if (nCount == 0) return nullptr;
  if (nIndex < 0) nIndex = Truncate(m_dTokenIndex);
  if (nIndex < 0) return nullptr;
  return m_pTokens->GetToken(nIndex % nCount);
}

// Looks at the cells of the current page alone, so a point on the caption or in a gap gives null.
CGLToken* CGLSeries::GetToken(CPoint point) {
  const int nIndex = ForVisible([point](CGLToken* pToken) { return pToken->GetRgnRect().PtInRect(point) != FALSE; });
  return nIndex >= 0 ? m_pTokens->GetToken(nIndex) : nullptr;
}

// Falls back to the series itself, so the caller gets a region even when there is no cell.
CGLRegion* CGLSeries::GetRegion(int nIndex) {
  CGLToken* pToken = GetToken(nIndex);
  return pToken ? static_cast<CGLRegion*>(pToken) : this;
}

// nIndex chooses the cell, and the cell is then asked with -1 for its own current buffer. Without
// a cell the series' own buffer is returned.
CGLBuffer* CGLSeries::GetBuffer(int nKind, int nIndex) {
  CGLToken* pToken = GetToken(nIndex);
  if (pToken && pToken != this) return pToken->GetBuffer(nKind, -1);
  return CGLToken::GetBuffer(nKind, nIndex);
}

// First and last here mean the ends of the image list, whatever page is shown; the two Displayed
// variants further down go by the page's cells.
CGLBuffer* CGLSeries::GetFirstImageBuffer() {
  if (!m_pImages || m_pImages->GetSize() == 0) return nullptr;
  auto* pImage = dynamic_cast<CGLImage*>(m_pImages->GetAt(0));
  return pImage ? pImage->GetBuffer(0, -1) : nullptr;
}

CGLBuffer* CGLSeries::GetLastImageBuffer() {
  if (!m_pImages || m_pImages->GetSize() == 0) return nullptr;
  auto* pImage = dynamic_cast<CGLImage*>(m_pImages->GetAt(m_pImages->GetSize() - 1));
  return pImage ? pImage->GetBuffer(0, -1) : nullptr;
}

CGLBuffer* CGLSeries::GetTokenBuffer(int nIndex) {
  CGLToken* pToken = m_pTokens ? m_pTokens->GetToken(nIndex) : nullptr;
  return pToken ? pToken->GetBuffer(0, -1) : nullptr;
}

CGLBuffer* CGLSeries::GetFirstDisplayedImageBuffer() { return GetTokenBuffer(Truncate(m_dFirstToken)); }
CGLBuffer* CGLSeries::GetLastDisplayedImageBuffer() { return GetTokenBuffer(Truncate(m_dLastToken)); }

// ---------------------------------------------------------------------------
// Operations passed to the cells

int CGLSeries::SetProcessMode(int nMode) {
  // The series keeps the mode for itself too, because AddToken copies it into cells made later.
  CGLToken::SetProcessMode(nMode);
  ForEachToken([nMode](CGLToken* pToken) { pToken->SetProcessMode(nMode); });
  return nMode;
}

int CGLSeries::SetFunction(int nFunction) {
  const int nMode = CGLToken::SetFunction(nFunction);
  ForEachToken([nFunction](CGLToken* pToken) { pToken->SetFunction(nFunction); });
  return nMode;
}

int CGLSeries::SetCommand(int nCommand) {
  const int nMode = CGLToken::SetCommand(nCommand);
  ForEachToken([nCommand](CGLToken* pToken) { pToken->SetCommand(nCommand); });
  return nMode;
}

// Reaches the cells off the page as well. When these are enabled, the next layout disables them
// again in ClearCells.
BOOL CGLSeries::Enable(BOOL bEnable) {
  ForEachToken([bEnable](CGLToken* pToken) { pToken->Enable(bEnable); });
  return CGLToken::Enable(bEnable);
}

// Cells and series change windows under one lock, so a layout on another thread cannot find them
// on different windows.
void CGLSeries::SetWindow(CGLWindow* pWindow) {
  Lock();
  ForEachToken([pWindow](CGLToken* pToken) { pToken->SetWindow(pWindow); });
  CGLToken::SetWindow(pWindow);
  Unlock();
}

void CGLSeries::SetBuffer(CGLBuffer* pBuffer) {
  CGLToken* pCurrent = GetToken(-1);
  if (!pCurrent) return;
  if (pCurrent == this) {
    CGLToken::SetBuffer(pBuffer);
    return;
  }
  // Only a buffer of type 4, the kind that SetImage looks up as the cell's table, is spread over
  // the selection or all cells. Other buffers, and null, go to the current cell.
  if (!pBuffer || (pBuffer->GetType() & 0xFFFF) != 4) {
    pCurrent->SetBuffer(pBuffer);
    return;
  }
  ForSelected([pBuffer](CGLToken* pToken) { pToken->SetBuffer(pBuffer); });
}

int CGLSeries::SetZoom(double dZoom, int bAbsolute) {
  Lock();
  ForSelected([dZoom, bAbsolute](CGLToken* pToken) { pToken->SetZoom(dZoom, bAbsolute); });
  Unlock();
  return 1;
}

int CGLSeries::SetZoomToFit() {
  Lock();
  if (CGLToken* pCurrent = GetToken(-1)) {
    // The current cell's smallest zoom is used for all the cells addressed, so they end up at one
    // common zoom instead of each fitting its own image.
    const double dZoom = pCurrent->GetMinZoom();
    ForSelected([dZoom](CGLToken* pToken) { pToken->SetZoom(dZoom, 1); });
  }
  Unlock();
  return 1;
}

void CGLSeries::SetRealZoom(BOOL bReal) {
  Lock();
  ForSelected([bReal](CGLToken* pToken) { pToken->SetRealZoom(bReal); });
  Unlock();
}

int CGLSeries::SetShift(CPoint point) { return SetShift(point.x, point.y); }

int CGLSeries::SetShift(int x, int y) {
  Lock();
  ForSelected([x, y](CGLToken* pToken) { pToken->SetShift(x, y); });
  Unlock();
  return 1;
}

// Changes all cells, whether selected or not, unlike SetZoom.
int CGLSeries::Zoom(double dFactor) {
  Lock();
  ForEachToken([dFactor](CGLToken* pToken) { pToken->Zoom(dFactor); });
  Unlock();
  return 1;
}

// With process flag 0x2 the rotation is shared: by the selection if the current cell is in it,
// else by all cells. Without the flag it stays with the current cell. The result is 0 in either
// case.
int CGLSeries::Rotate(int nMode, CGLVector v) {
  CGLToken* pCurrent = GetToken(-1);
  if (!pCurrent) return 0;
  if (GetProcessFlag() & 0x2) {
    if (pCurrent->GetFrameMode() & kSelected) {
      ForSelected([nMode, &v](CGLToken* pToken) { pToken->Rotate(nMode, v); });
    } else {
      ForEachToken([nMode, &v](CGLToken* pToken) {
        pToken->Rotate(nMode, v);
        // Sets the cell's own zoom again after the turn; this happens just when all cells are
        // rotated together.
        pToken->SetZoom(pToken->GetZoom(), 0);
      });
    }
  } else {
    pCurrent->Rotate(nMode, v);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Page and index

double CGLSeries::ChangeIndex(double a, double b, double c, int nStep) {
  if (nStep < 1) nStep = 1;
  const double x = Sane(a + b * c);
  const int r = Truncate(x) % nStep;
  if (b >= 0) return x - r;
  return r == 0 ? x : x + (nStep - r);
}

int CGLSeries::GetImageStep() { return Truncate(m_dColCount); }
int CGLSeries::GetTokenStep() { return Truncate(m_dColCount); }
int CGLSeries::GetStackStep() { return GetImageStep() * m_nStackStep; }

// The number of places on a page. Adding 0.99 counts a partly visible column or row as a whole
// one: 2.5 columns by 2 rows give 3 * 2 = 6. The product is built in 64 bits and clamped to an
// int.
int CGLSeries::GetTokenRange() {
  const long long n = static_cast<long long>(Truncate(m_dColCount + 0.99)) * Truncate(m_dRowCount + 0.99);
  return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

// The stored value is corrected when it is read, not when the list changes: after images were
// removed, a first image past the end reads as the last index.
double CGLSeries::GetFirstImage() {
  if (m_dFirstImage <= -1) return 0;
  const int nCount = GetArrayImageSize();
  if (nCount <= m_dFirstImage) return nCount - 1;
  return m_dFirstImage;
}

// The last image is the start of the page's last row, not the last image on it. If unset or past
// the end, it reads as the count less one row: 20 images in 4 columns give 16.
double CGLSeries::GetLastImage() {
  const int nCount = GetArrayImageSize();
  if (m_dLastImage < kNotSet && m_dLastImage < nCount) return m_dLastImage;
  return nCount - GetImageStep();
}

double CGLSeries::SetFirstImage(double v) {
  Lock();
  const double dFirst = PlaceFirstImage(v);
  Unlock();
  return dFirst;
}

// Stores the first image rounded down to the start of a row; the caller holds the lock. If it lies
// past the last image, that one is moved along so the pair stays in order.
double CGLSeries::PlaceFirstImage(double v) {
  v = Sane(v);
  if (v < 0) {
    v = 0;
  } else if (GetLastImage() < v) {
    // Stored before SetLastImage runs, since that method compares with the first image and would
    // otherwise call back here. With 20 images in 4 columns and first and last at 0 and 4, setting
    // 10 puts last at 8, and then first at 8.
    m_dFirstImage = v;
    v = SetLastImage(v);
  }
  m_dFirstImage = RoundToStep(v, GetImageStep());
  return m_dFirstImage;
}

double CGLSeries::SetLastImage(double v) {
  Lock();
  const double dLast = PlaceLastImage(v);
  Unlock();
  return dLast;
}

// The mirror of PlaceFirstImage: a last image before the first pulls the first one back. With 4
// columns and first at 8, setting 5 moves both to 4. Zero is stored without moving the first
// image.
double CGLSeries::PlaceLastImage(double v) {
  v = Sane(v);
  if (v != 0 && GetFirstImage() > v) {
    m_dLastImage = v;
    v = SetFirstImage(v);
  }
  if (v < 0) v = 0;
  m_dLastImage = RoundToStep(v, GetImageStep());
  return m_dLastImage;
}

double CGLSeries::GetFirstToken() { return m_dFirstToken; }
double CGLSeries::GetLastToken() { return m_dLastToken; }

// Clamped to the list. The upper limit is applied last, so an empty list gives -1, and ForVisible
// then visits nothing.
double CGLSeries::SetLastToken(double v) {
  v = Sane(v);
  Lock();
  const int nCount = m_pTokens ? m_pTokens->GetSize() : 0;
  if (v < 0) v = 0;
  if (v >= nCount) v = nCount - 1;
  m_dLastToken = v;
  Unlock();
  return v;
}

double CGLSeries::SetFirstToken(double v) {
  v = Sane(v);
  // The limit reads the grid's counts: they must agree with what is stored.
  Lock();
  const int nCount = m_pTokens ? m_pTokens->GetSize() : 0;
  // k is the number of places before the last row, plus one: the limit lets a page scroll until at
  // least one cell is left in its last row. With 20 cells in 4 columns by 3 rows, k is 12 - 4 + 1
  // = 9 and the limit 11; a request for 16 becomes 8, the row start at or below 11.
  const int k = Truncate(GetTokenRange() - m_dColCount + 1);
  const double dLimit = static_cast<double>(nCount) - k;
  if (v > dLimit) v = ChangeIndex(dLimit, 0, 0, GetTokenStep());
  // With fewer cells than a page the limit is negative, and the page starts at 0.
  if (v < 0) v = 0;
  m_dFirstToken = v;
  Unlock();
  return v;
}

double CGLSeries::CheckImageIndex(double v, int) {
  v = Sane(v);
  // The upper limit comes first: without images it is -1, which the next test lifts to 0.
  if (v > GetMaxImageIndex()) v = GetMaxImageIndex();
  if (v < 0) v = 0;
  return v;
}

// Makes image v current and turns the page so that v's row comes first, as far as the list allows.
// The result is the start of that row, not v: with 4 columns, 10 returns 8. The series lock is
// taken again by the methods called, so it must allow nesting.
double CGLSeries::SetImageIndex(double v, int nMode) {
  Lock();
  v = CheckImageIndex(v, nMode);
  m_dImageIndex = v;
  // Read before the first image moves, because moving it can drag the last one along and lose the
  // page's height.
  const int nSpan = Truncate(GetLastImage() - GetFirstImage());
  const int nFirst = Truncate(ChangeIndex(v, 0, 0, GetTokenStep()));
  SetFirstImage(nFirst);
  SetLastImage(GetFirstImage() + nSpan);
  SetFirstToken(nFirst);
  SetLastToken(GetFirstToken() + nSpan);
  SetLayout(0, 0);
  Unlock();
  return nFirst;
}

// Makes a cell current; an index outside the images changes nothing. A negative index activates
// the cell that is current already, which callers use after turning the page. The argument is
// returned as given.
int CGLSeries::SetTokenIndex(int nIndex) {
  if (!m_pTokens) return nIndex;
  CGLToken* pPrevious = GetToken(-1);
  if (nIndex >= 0 && nIndex < GetImageCount()) {
    Lock();
    m_dTokenIndex = nIndex;
    Unlock();
  }
  CGLToken* pCurrent = GetToken(-1);
  const bool bChanged = pCurrent != pPrevious;
  // After a real change the new cell is activated only if the previous one was active, so merely
  // moving the index does not activate a series that was not in use.
  if (pCurrent && (nIndex < 0 || (bChanged && pPrevious && (pPrevious->GetFrameMode() & kActive))))
    pCurrent->Execute(pCurrent->GetProcessMode(), GL_CMD_ACTIVATE, CPoint(1, 0), 0);
  SetCaption();
  return nIndex;
}

// The point (0, 0) stands for no position and activates the current cell. A point that meets no
// cell of the page leaves the index alone. Returns the current cell's index.
int CGLSeries::SetTokenIndex(CPoint point) {
  if (point == CPoint(0, 0)) {
    SetTokenIndex(-1);
  } else {
    const int nIndex = ForVisible([point](CGLToken* pToken) { return pToken->GetRgnRect().PtInRect(point) != FALSE; });
    if (nIndex >= 0) SetTokenIndex(nIndex);
  }
  CGLToken* pCurrent = GetToken(-1);
  if (pCurrent && !(pCurrent->GetFrameMode() & kActive))
    pCurrent->Execute(pCurrent->GetProcessMode(), GL_CMD_ACTIVATE, CPoint(1, 0), 0);
  if (m_pCaption) m_pCaption->DrawScroller(GetWindow());
  return Truncate(m_dTokenIndex);
}

// Turns the page to dFirst while the current image keeps its offset within the page. A span that
// is not positive, NaN included, means the span of the present page.
int CGLSeries::SetPage(double dFirst, double dSpan) {
  Lock();
  dFirst = Sane(dFirst);
  if (!(dSpan > 0)) dSpan = GetLastImage() - GetFirstImage();
  const int nOffset = Truncate(m_dImageIndex - GetFirstImage());
  SetFirstImage(dFirst);
  SetLastImage(GetFirstImage() + dSpan);
  // Pulls the start back when the end ran past the images. With 20 images, 4 columns and a span of
  // 8, dFirst 16 stores 24 as the last image, which reads as 16, so the first becomes 16 - 8 = 8.
  SetFirstImage(GetLastImage() - dSpan);
  SetImageIndex(dFirst + nOffset, 1);
  SetLayout(0, 0);
  Unlock();
  Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
  return 1;
}

// Selected cells on other pages are not counted; the function given to ForVisible returns false so
// that the walk covers the whole page.
int CGLSeries::GetSelCount() {
  int nCount = 0;
  ForVisible([&nCount](CGLToken* pToken) {
    if (pToken->GetFrameMode() & kSelected) nCount++;
    return false;
  });
  return nCount;
}

double CGLSeries::GetFirstRegion() { return GetFirstToken(); }
double CGLSeries::GetLastRegion() { return GetLastToken(); }

// ---------------------------------------------------------------------------
// Layout

int CGLSeries::GetMaxColCount() { return 8; }
int CGLSeries::GetMaxRowCount() { return 8; }

// Does nothing for an unchanged rectangle. If the lock is not obtained within the time-out, no
// layout happens, yet the rectangle is returned just the same.
CRect CGLSeries::SetRect(CRect rect, CSize size) {
  if (rect == GetRgnRect() && size == CSize(0, 0)) return rect;
  if (!Lock(GetTimeout())) return rect;
  LayoutRect(rect, size);
  Unlock();
  return rect;
}

// An empty rectangle means the present one. The caption states the rim it needs, and the output
// rectangle is the region less that rim: 800 by 600 with a top rim of 20 leaves (0, 20, 800, 600)
// for the cells. The layout then runs with the stored counts.
void CGLSeries::LayoutRect(CRect rect, CSize) {
  if (rect.IsRectEmpty()) rect = GetRgnRect();
  CRect rim(0, 0, 0, 0);
  if (m_pCaption) m_pCaption->Adjust(rim, CPoint(rect.Width(), rect.Height()));
  // The base class is called by name because the series' own SetRect leads back here.
  CGLToken::SetRect(rect, CSize(0, 0));
  const CRect out(std::max<LONG>(0, rect.left + rim.left), std::max<LONG>(0, rect.top + rim.top),
                  std::max<LONG>(0, rect.right - rim.right), std::max<LONG>(0, rect.bottom - rim.bottom));
  Lock();
  m_box.m_rectRim = rim;
  m_box.m_rectOut = out;
  Unlock();
  SetLayout(m_dColCount, m_dRowCount);
}

// A zero width or height keeps the present one; the top left corner stays in place.
CSize CGLSeries::SetSize(int cx, int cy) {
  const CRect rect = GetRgnRect();
  if (cx == 0) cx = rect.Width();
  if (cy == 0) cy = rect.Height();
  SetRect(CRect(rect.left, rect.top, rect.left + cx, rect.top + cy), CSize(0, 0));
  return CSize(cx, cy);
}

// Just stored: the cells move at the next layout. Shift changes both offsets and lays out at once.
void CGLSeries::SetRowOffset(int nOffset) {
  Lock();
  m_nRowOffset = nOffset;
  Unlock();
}

void CGLSeries::SetColOffset(int nOffset) {
  Lock();
  m_nColOffset = nOffset;
  Unlock();
}

int CGLSeries::Shift(int dx, int dy) {
  Lock();
  m_nColOffset += dx;
  m_nRowOffset += dy;
  LayoutRect(GetRgnRect(), CSize(0, 0));
  Unlock();
  return 1;
}

// Lays out the grid. If either count truncates to 0 the stored counts stay, so SetLayout(0, 0)
// means lay out again. Without a window or a list the counts are still stored and clamped, but no
// cell is placed.
int CGLSeries::SetLayout(double dCols, double dRows) {
  Lock();
  const CGLRgnBox box = CopyRgnBox();
  double dHeight = std::max(0, box.m_rectOut.Height() - m_nRowOffset);
  if (Truncate(dCols) != 0 && Truncate(dRows) != 0) {
    m_dColCount = dCols;
    m_dRowCount = dRows;
  }
  const CRect screen = GetScrRect();
  // This call can also lower dHeight, so the cell height must be computed after it.
  const std::vector<MonitorPart> parts = GetMonitorParts(screen, dHeight);
  ClampCounts(static_cast<int>(parts.size()));
  // Emptied here because PlaceCells adds the rectangle of each cell it places; otherwise the old
  // grid's area would stay in the clip region.
  m_rgnClip.SetRectRgn(0, 0, 0, 0);
  if (GetWindow() && m_pTokens && m_pImages) {
    // The page is settled first: clearing and placing both go by the first and last token.
    SettlePage();
    m_pTokens->Lock();
    ClearCells();
    PlaceCells(parts, box, screen, dHeight / m_dRowCount);
    m_pTokens->Unlock();
  }
  Unlock();
  SetCaption();
  return 1;
}

// Collects the monitors that the screen rectangle touches, each with the part it covers. dHeight
// is lowered to the lowest part, so with parts 1000 and 800 high, rows are sized for 800 and fit
// on both. An empty rectangle gives no parts, and then no cells are placed.
std::vector<CGLSeries::MonitorPart> CGLSeries::GetMonitorParts(const CRect& screen, double& dHeight) {
  std::vector<MonitorPart> parts;
  if (screen.IsRectEmpty()) return parts;
  int nIndex = -1;
  CGLMonitor* pMonitor = nullptr;
  while (CGLGlobal::Get()->GetMonitor(screen, nIndex, pMonitor)) {
    CRect part;
    part.IntersectRect(&screen, &pMonitor->GetRect());
    parts.push_back({pMonitor->GetRect(), part});
    dHeight = std::min<double>(dHeight, part.Height());
  }
  return parts;
}

void CGLSeries::ClampCounts(int nMonitors) {
  // Counts are stored clamped: at most 8 rows and 8 columns per monitor.
  if (nMonitors > 0 && m_dColCount > static_cast<double>(GetMaxColCount()) * nMonitors)
    m_dColCount = static_cast<double>(GetMaxColCount()) * nMonitors;
  if (m_dRowCount > GetMaxRowCount()) m_dRowCount = GetMaxRowCount();
  // Written as a negated comparison so that NaN becomes 1 as well; the cell sizes are divided by
  // these counts.
  if (!(m_dColCount >= 1)) m_dColCount = 1;
  if (!(m_dRowCount >= 1)) m_dRowCount = 1;
}

// Makes cells and images agree on one page. The missing cells come first, since both token limits
// are clamped to the list's size. With 20 images, 4 columns, 3 rows and first image 8, the tokens
// become 8 to 19 and the last image 16, the start of the last row.
void CGLSeries::SettlePage() {
  while (m_pTokens->GetSize() < m_pImages->GetSize())
    if (AddToken(nullptr, nullptr) < 0) break;
  SetFirstToken(Truncate(GetFirstImage()));
  SetLastToken(GetFirstToken() + GetTokenRange() - 1);
  SetFirstImage(GetFirstToken());
  SetLastImage(GetLastToken());
}

// Empties the rectangles of all cells, on the page too, so a cell that leaves the page can no
// longer be hit by a point. Cells off the page are also disabled; PlaceCells gives those on it
// their state back.
void CGLSeries::ClearCells() {
  const int nFirst = Truncate(m_dFirstToken);
  const int nLast = Truncate(m_dLastToken);
  for (int i = 0; i < m_pTokens->GetSize(); i++) {
    CGLToken* pToken = m_pTokens->GetToken(i);
    if (!pToken) continue;
    if (!pToken->GetRgnRect().IsRectEmpty()) pToken->SetRect(CRect(0, 0, 0, 0), CSize(0, 0));
    if ((i < nFirst || i > nLast) && pToken->IsEnabled()) pToken->Enable(FALSE);
  }
}

// Places the cells monitor by monitor: the first block's rows are filled with consecutive cells
// before the next block continues with the following index. The caller holds the list's lock and
// has run ClearCells.
void CGLSeries::PlaceCells(const std::vector<MonitorPart>& parts, const CGLRgnBox& box, const CRect& screen,
                           double dCellHeight) {
  const CRect out = box.m_rectOut;
  const CRect rim = box.m_rectRim;
  const CRect rect = box.m_rectRgn;
  // Per-monitor mode is on unless the series lies in a panel shown inside
  // a window.
  CGLWindow* pShownIn = GetWindow();
  const bool bPerMonitor =
      !(pShownIn && pShownIn->IsKindOf(RUNTIME_CLASS(CGLPanel)) && static_cast<CGLPanel*>(pShownIn)->IsInWindow());
  const int m = static_cast<int>(parts.size());
  const int nCount = m_pTokens->GetSize();
  const double dCols0 = m_dColCount;
  const BOOL bEnabled = IsEnabled();
  // Part of a column counts as a whole one, which may then reach past the output rectangle.
  const int nColsUp = Truncate(m_dColCount + 0.99);
  // A series with fewer columns than monitors fills the first monitors
  // it meets, one block each, instead of dividing its columns to nothing.
  const int nBlocks = bPerMonitor ? std::min(m, nColsUp) : std::min(m, 1);
  // The client coordinates of the screen's origin.
  const int nScreenToClientX = out.left - screen.left;
  int nIndex = Truncate(m_dFirstToken);
  for (int b = 0; b < nBlocks; b++) {
    const MonitorPart& p = parts[b];
    const int nRows = Truncate(m_dRowCount + 0.99);
    double y = rect.top + rim.top + m_nRowOffset;
    double dWidth = std::max(0, out.Width() - m_nColOffset);
    int nCols;
    double dCellWidth;
    if (bPerMonitor) {
      nCols = nColsUp / nBlocks;
      dWidth = std::min<double>(dWidth, p.part.Width());
      // Two monitors, 4 columns and a usable width of 1000 on each give 2 columns per block, each
      // 2 * 1000 / 4 = 500 wide.
      dCellWidth = nBlocks * dWidth / dCols0;
    } else {
      nCols = nColsUp;
      dCellWidth = dWidth / nCols;
    }
    for (int r = 0; r < nRows; r++) {
      double x = rect.left + m_nColOffset + rim.left;
      if (bPerMonitor) {
        const int nEdge = p.monitor.left + nScreenToClientX;
        // A later block starts at its monitor's left edge. The first block usually starts further
        // right, at the rim and column offset, and keeps that.
        if (nEdge > x) x = nEdge;
      }
      int nRowHeight = Truncate(dCellHeight);
      for (int c = 0; c < nCols; c++) {
        int nAdvance = Truncate(dCellWidth);
        // Places after the last cell stay blank, but the index and position move on as if they
        // were filled.
        CGLToken* pToken = nIndex >= 0 && nIndex < nCount ? m_pTokens->GetToken(nIndex) : nullptr;
        if (pToken) {
          pToken->Enable(bEnabled);
          const CRect cell(Truncate(x), Truncate(y), Truncate(x + dCellWidth), Truncate(y + dCellHeight));
          const CRect got = pToken->SetRect(cell, CSize(0, 0));
          pToken->SetZoom(0, 0);
          CRgn cellRgn;
          cellRgn.CreateRectRgnIndirect(&got);
          m_rgnClip.CombineRgn(&m_rgnClip, &cellRgn, RGN_OR);
          // SetRect returns the rectangle the cell really took. Advancing by it, not by the one
          // asked for, keeps neighbours edge to edge; a row is as high as its highest cell.
          nAdvance = got.Width();
          nRowHeight = std::max<int>(nRowHeight, got.Height());
        }
        x += nAdvance;
        nIndex++;
      }
      y += nRowHeight;
    }
  }
}

// The fixed scale if one was set, else the shorter side of a cell: 1200 by 600 in 3 columns and 2
// rows gives the smaller of 400 and 300, so 300. Counts below 1 are taken as 1 to keep the
// divisions valid.
int CGLSeries::GetScale() {
  if (m_nScale != 0) return m_nScale;
  const CRect out = GetOutRect();
  const double w = out.Width() - m_nColOffset;
  const double h = out.Height() - m_nRowOffset;
  const double c = std::max(1.0, Sane(m_dColCount));
  const double r = std::max(1.0, Sane(m_dRowCount));
  return h / r > w / c ? Truncate(w / c) : Truncate(h / r);
}

// Sets the wanted cell size in pixels and derives the grid from it. The lower limit of 128 is
// applied first, so a smaller output rectangle wins over it.
int CGLSeries::SetScale(int nScale) {
  const CRect out = GetOutRect();
  if (nScale < 128) nScale = 128;
  if (nScale > out.Width()) nScale = out.Width();
  if (nScale > out.Height()) nScale = out.Height();
  Lock();
  m_nScale = nScale;
  Unlock();
  int nCols = 0;
  int nRows = 0;
  if (nScale > 0) {
    const CRect rect = GetRgnRect();
    // Adding 0.3 gives a further column once 0.7 of one fits: 1100 / 300 = 3.67 still gives 3
    // columns, 1120 / 300 = 3.73 gives 4.
    nCols = Truncate(rect.Width() / static_cast<double>(nScale) + 0.3);
    nRows = Truncate(rect.Height() / static_cast<double>(nScale) + 0.3);
  }
  SetRect(GetRect(), CSize(0, 0));
  SetLayout(nCols, nRows);
  return m_nScale;
}

// Grows or shrinks the cells by an eighth per unit of dFactor: 1 multiplies by 1.125, -1 by 0.875,
// and 0 counts as 1. It repeats until the grid changes, at most 10 times, because one small step
// often leaves the counts as they are.
int CGLSeries::ChangeScale(double dFactor) {
  const int nIndex = Truncate(m_dTokenIndex);
  dFactor = Sane(dFactor);
  if (dFactor == 0) dFactor = 1;
  const int nRows = Truncate(m_dRowCount);
  const int nCols = Truncate(m_dColCount);
  double s = GetScale();
  const double k = 1 + dFactor * 0.125;
  for (int i = 0; i < 10; i++) {
    // The running size keeps its fraction, so small steps add up although SetScale gets whole
    // pixels.
    s *= k;
    SetScale(Truncate(s));
    if (Truncate(m_dRowCount) != nRows || Truncate(m_dColCount) != nCols) break;
  }
  SetTokenIndex(nIndex);
  return m_nScale;
}

// Remembers the given grid, or the present one if either count is 0. ResetLayout and the zoom
// command return to it.
int CGLSeries::SaveLayout(int nCols, int nRows) {
  if (nCols != 0 && nRows != 0) {
    m_dSavedColCount = nCols;
    m_dSavedRowCount = nRows;
  } else {
    m_dSavedColCount = m_dColCount;
    m_dSavedRowCount = m_dRowCount;
  }
  return 1;
}

// Goes back to the saved grid. With none saved, the grid comes from the scale, rounded to the
// nearest count (1000 / 300 = 3.33 gives 3), and is then saved after clamping.
int CGLSeries::ResetLayout() {
  if (m_dSavedColCount != 0 && m_dSavedRowCount != 0) return SetLayout(m_dSavedColCount, m_dSavedRowCount);
  int nScale = GetScale();
  if (nScale <= 0) nScale = 512;
  const CRect rect = GetRgnRect();
  SetLayout(Truncate(rect.Width() / static_cast<double>(nScale) + 0.5),
            Truncate(rect.Height() / static_cast<double>(nScale) + 0.5));
  m_dSavedColCount = Truncate(m_dColCount);
  m_dSavedRowCount = Truncate(m_dRowCount);
  return 1;
}

// ---------------------------------------------------------------------------
// Image order

int CGLSeries::Arrange(int nKey, int bRelayout, int bToggle) {
  Lock();
  if (m_pOrder) {
    m_pOrder->Arrange(this, nKey);
  } else if (m_pImages && m_pImages->GetSize() > 0) {
    int nMode;
    if (bToggle) nMode = m_nSortMode == SORT_ASCENDING ? SORT_DESCENDING : SORT_ASCENDING;
    else nMode = m_nSortMode == SORT_NONE ? SORT_ASCENDING : m_nSortMode;
    SortImages(nMode);
  }
  Unlock();
  if (bRelayout) {
    // The mapping pass gives images just to cells that have none, so the cells are emptied here to
    // be paired in the new order. The mapping itself is left to a later SetImages call.
    ForEachToken([](CGLToken* pToken) { pToken->SetImage(nullptr, nullptr); });
    m_nMappedTokens = 0;
    SetCaption();
  }
  return 1;
}

namespace {

// Puts the list's elements in the given order of their current slots.
void Reorder(CGLDataArray* pList, const std::vector<int>& order) {
  // All elements are collected with a reference before the first slot is overwritten, because
  // overwriting may drop the list's hold on one whose new place comes later. The order must name
  // each slot once.
  std::vector<CGLData*> elements;
  for (int i : order) {
    CGLData* pElement = pList->GetAt(i);
    if (pElement) pElement->Attach();
    elements.push_back(pElement);
  }
  for (size_t i = 0; i < elements.size(); i++) pList->SetAt(static_cast<int>(i), elements[i]);
  for (CGLData* pElement : elements)
    if (pElement) pElement->Release();
}

}  // namespace

// Sorts by distance from a corner of the images' positions. For positions that differ only in z,
// 5, 0 and 10, ascending has its corner at 0 and distances 5, 0, 10, so the order is 1, 0, 2;
// descending has its corner at 10 and the order 2, 0, 1.
void CGLSeries::SortImages(int nMode) {
  if (!m_pImages) return;
  m_pImages->Lock();
  // Multiplying by -1 turns the comparisons round, so one piece of code serves both directions.
  const double dir = nMode == SORT_DESCENDING ? -1.0 : 1.0;
  const int n = m_pImages->GetSize();
  std::vector<CGLVector> positions(n);
  std::vector<double> numbers(n, 0.0);
  for (int i = 0; i < n; i++) {
    auto* pImage = dynamic_cast<CGLImage*>(m_pImages->GetAt(i));
    auto* pBrand = pImage ? dynamic_cast<CGLBrand*>(pImage->GetBuffer(7, -1)) : nullptr;
    // An image that cannot give a position keeps the default vector and sort number 0, and is
    // sorted with those.
    if (pBrand) pBrand->GetSortPos(positions[i], numbers[i]);
  }
  // The corner: per coordinate the lowest value (the highest descending).
  CGLVector corner = n > 0 ? positions[0] : CGLVector();
  for (const CGLVector& p : positions) {
    if (dir * p.x < dir * corner.x) corner.x = p.x;
    if (dir * p.y < dir * corner.y) corner.y = p.y;
    if (dir * p.z < dir * corner.z) corner.z = p.z;
  }
  std::vector<double> distances(n);
  for (int i = 0; i < n; i++) distances[i] = CGLVector::Distance(positions[i], corner);
  // The order of a bubble sort that swaps neighbours only when the first
  // lies farther from the corner, or as far with a larger directed sort
  // number: a stable sort by (distance, directed number).
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (distances[a] != distances[b]) return distances[a] < distances[b];
    return dir * numbers[a] < dir * numbers[b];
  });
  Reorder(m_pImages, order);
  m_nSortMode = static_cast<signed char>(nMode);
  m_pImages->Unlock();
}

// Moves the images that are shown to the front, then goes to the first page and activates its
// current cell.
int CGLSeries::ArrangeFlagged() {
  Lock();
  if (m_pImages) {
    m_pImages->Lock();
    std::vector<int> order(m_pImages->GetSize());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so the sorted order survives within the shown images and within the hidden ones.
    std::stable_partition(order.begin(), order.end(), [this](int i) {
      auto* pImage = dynamic_cast<CGLImage*>(m_pImages->GetAt(i));
      return pImage && !pImage->IsNotFlaggedAndIsDisplayFlaggedMode();
    });
    Reorder(m_pImages, order);
    m_pImages->Unlock();
  }
  SetImageIndex(0, 0);
  SetTokenIndex(-1);
  Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
  Unlock();
  return 1;
}

// Switches between all images and the flagged ones. The images' display flags change first, then
// the order, the link and finally the mapping and layout.
void CGLSeries::SetDisplayOnlyFlagged(int bOn) {
  if (m_pImages) {
    for (int i = 0; i < m_pImages->GetSize(); i++)
      if (auto* pImage = dynamic_cast<CGLImage*>(m_pImages->GetAt(i)))
        pImage->SetDisplayFlaggedMode(bOn ? !pImage->IsFlagged() : 0);
  }
  // The list has kept its length and m_bOnlyFlagged still holds the old value here, so without
  // this call the old count would be used.
  Recount();
  Arrange(-1, TRUE, 0);
  if (bOn) ArrangeFlagged();
  else Arrange(-1, TRUE, 0);
  m_bOnlyFlagged = bOn;
  int bLinked = 0;
  if (m_pCaption) {
    m_pCaption->SetDisableLink(bOn);
    m_pCaption->DrawScroller(GetWindow());
    // Read before the unlinking below, which may clear the caption's link state.
    bLinked = m_pCaption->GetLink();
  }
  // Code 0x201 unlinks. The link returns with 0x101 when the mode is switched off and the caption
  // showed it as linked.
  Link(nullptr, this, 0x201, CGLVector(), nullptr);
  if (bLinked && !bOn) Link(nullptr, this, 0x101, CGLVector(), nullptr);
  // Arrange took the images from the cells; this pass gives them back in the new order.
  SetImages(-1, TRUE);
  SetLayout(0, 0);
  Redraw(-1, CRect(0, 0, 0, 0));
}

// ---------------------------------------------------------------------------
// Commands

void CGLSeries::SendMainWnd(UINT nMessage, WPARAM wParam, LPARAM lParam) {
  CWinThread* pThread = AfxGetThread();
  CWnd* pMain = pThread ? pThread->GetMainWnd() : nullptr;
  if (pMain && ::IsWindow(pMain->GetSafeHwnd())) ::SendMessage(pMain->GetSafeHwnd(), nMessage, wParam, lParam);
}

// Works in two stages. The first goes by the command's upper 16 bits and covers what concerns the
// whole series; the second compares the full command and acts on the current cell, which the point
// may change beforehand. Returns 0 for a command that neither stage knows or when there is no
// cell.
int CGLSeries::Execute(int nCommand, int nValue, CPoint point, UINT nFlags) {
  const auto nPart = static_cast<int>(static_cast<unsigned>(nCommand) & 0xFFFF0000u);
  switch (nPart) {
    case GL_CMD_ZOOM:
      if (nValue == 0) {
        const int nIndex = Truncate(m_dTokenIndex);
        // A toggle: from a grid to a single cell, saving the grid, and from a single cell back to
        // the saved grid.
        if (m_dRowCount * m_dColCount == 1) {
          SetLayout(m_dSavedColCount, m_dSavedRowCount);
        } else {
          m_dSavedColCount = m_dColCount;
          m_dSavedRowCount = m_dRowCount;
          SetLayout(1, 1);
        }
        // The layout may have moved the page, so the cell that was current before is brought back
        // into view.
        SetIndex(nIndex, CPoint(0, 0), 0);
        if (CGLToken* pCurrent = GetToken(-1)) pCurrent->Execute(nCommand, 0, point, nFlags);
      } else {
        ForEachToken([&](CGLToken* pToken) { pToken->Execute(nCommand, nValue, point, nFlags); });
      }
      Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
      return 1;
    case 0x1030000: SetImageIndex(0, 1); return 1;
    case 0x1040000: SetImageIndex(GetMaxImageIndex(), 1); return 1;
    case 0x10B0000:
      ForEachToken([&](CGLToken* pToken) { pToken->Execute(GL_CMD_SELECT, nValue, point, nFlags); });
      return 1;
    case 0x1160000:
    case 0x1170000: {
      const int nRow = Truncate(m_dColCount + 0.99);
      // Moves by one row: with 4 columns, from image 10 to 14 or 6. SetImageIndex clamps at both
      // ends.
      SetImageIndex(m_dImageIndex + (nPart == 0x1160000 ? nRow : -nRow), 1);
      SetTokenIndex(-1);
      Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
      return 1;
    }
    case GL_CMD_NEXT_PAGE:
    case GL_CMD_PREVIOUS_PAGE: {
      // The number of cells on the present page: tokens 8 to 19 make 12.
      const double dPage = m_dLastToken - m_dFirstToken + 1;
      SetPage(GetFirstImage() + (nPart == GL_CMD_NEXT_PAGE ? dPage : -dPage), -1);
      return 1;
    }
    default: break;
  }

  // The point (0, 0) means that the command has no position and goes to the cell already current.
  if (point != CPoint(0, 0)) SetTokenIndex(point);
  CGLToken* pCurrent = GetToken(-1);
  if (!pCurrent || pCurrent == this) return 0;
  // Passing null leaves no cell active.
  auto deactivateOthers = [&](CGLToken* pKeep) {
    ForEachToken([&](CGLToken* pToken) {
      if (pToken != pKeep) pToken->Execute(GL_CMD_ACTIVATE, 0, point, nFlags);
    });
  };
  switch (nCommand) {
    case GL_CMD_ACTIVATE:
      if (nValue) {
        // The others are deactivated before the tool kit is attached to the current cell and that
        // cell is activated.
        deactivateOthers(pCurrent);
        if (CGLToolKit* pKit = CGLConfig::Get().GetToolKit(this, 0)) {
          int nMode = GetProcessMode();
          pKit->Attach(nMode, pCurrent);
        }
        return pCurrent->Execute(GL_CMD_ACTIVATE, 1, point, nFlags);
      }
      deactivateOthers(nullptr);
      return 1;
    case GL_CMD_SELECT: return pCurrent->Execute(GL_CMD_SELECT, nValue, point, nFlags);
    case GL_CMD_CLICK: return Click(pCurrent, point, nFlags);
    case GL_CMD_DOUBLE_CLICK:
      // While a tool kit is in use, a double click changes neither selection nor activation.
      if (GetToolKit()) return 1;
      if (nFlags & 0x8) {
        deactivateOthers(pCurrent);
        pCurrent->Execute(GL_CMD_SELECT, 1, point, nFlags);
        return pCurrent->Execute(GL_CMD_ACTIVATE, 1, point, nFlags);
      }
      if (nFlags & 0x4) {
        deactivateOthers(pCurrent);
        pCurrent->Execute(GL_CMD_ACTIVATE, 1, point, nFlags);
        return pCurrent->Execute(GL_CMD_TOGGLE_SELECT, 1, point, nFlags);
      }
      return 1;
    case 0x1460000:
    case 0x1490000:
      if (auto* pImage = dynamic_cast<CGLImage*>(pCurrent->GetBuffer(8, -1)))
        SendMainWnd(nCommand == 0x1460000 ? WM_GLCOPYIMAGE : WM_GLFLAGIMAGES, reinterpret_cast<WPARAM>(pImage), 0);
      return 1;
    case 0x1470000: SendMainWnd(WM_GLPRINTTOKEN, reinterpret_cast<WPARAM>(pCurrent), 0); return 1;
    case 0x14A0000:
      SendMainWnd(WM_GLSHOWHEADER, reinterpret_cast<WPARAM>(pCurrent), reinterpret_cast<LPARAM>(GetWindow()));
      return 1;
    default: return 0;
  }
}

// A click on the caption may turn the page or press a button, a click elsewhere goes to the
// current cell. In both cases one cell ends up active and the others are deactivated.
int CGLSeries::Click(CGLToken* pCurrent, CPoint point, UINT nFlags) {
  CGLToken* pActivate = pCurrent;
  if (m_pCaption && m_pCaption->GetRect().PtInRect(point)) {
    const int nItem = m_pCaption->GetItemIndex(point);
    // An index at or past the last image is no item: the bar's hit test
    // has no upper bound.
    if (nItem >= 0 && nItem < GetImageCount()) {
      // The page is turned before the cell's rectangle is read, since the layout places the cell
      // just now.
      SetImageIndex(nItem, 0);
      SetTokenIndex(-1);
      CGLToken* pItem = GetToken(nItem);
      CPoint centre = point;
      if (pItem) {
        const CRect cell = pItem->GetRgnRect();
        // The click lies on the caption, where no cell would be found; the middle of the cell lets
        // SetIndex make this very cell current.
        centre = CPoint(cell.left + cell.Width() / 2, cell.top + cell.Height() / 2);
      }
      SetIndex(nItem, centre, 0);
      Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
      if (pItem) pActivate = pItem;
    } else if (nItem < 0) {
      const int nButton = m_pCaption->GetButtonID(point);
      if (nButton == 1) {
        SendMainWnd(WM_GLCHOOSESERIES, reinterpret_cast<WPARAM>(this), 0);
      } else if (nButton == 2 && !m_bOnlyFlagged) {
        // Read first, because the unlinking that follows resets it. The button thus toggles:
        // unlink in any case, link again if it was not linked.
        const int bLinked = m_pCaption->GetLink();
        Link(nullptr, this, 0x201, CGLVector(), nullptr);
        if (!bLinked) Link(nullptr, this, 0x101, CGLVector(), nullptr);
      }
    }
  }
  ForEachToken([&](CGLToken* pToken) {
    if (pToken != pActivate) pToken->Execute(GL_CMD_ACTIVATE, 0, point, nFlags);
  });
  // Both low bits must be set: with one of them the click activates without changing the
  // selection.
  if ((nFlags & 0x3) == 0x3) pActivate->Execute(GL_CMD_TOGGLE_SELECT, 1, point, nFlags);
  return pActivate->Execute(GL_CMD_ACTIVATE, 1, point, nFlags);
}

// Returns 0 when the input was used up here and 1 when it was not. With flag 0x1000, dy turns
// pages, or zooms the current cell if 0x8 is set as well; flag 0x4 leaves the input alone.
int CGLSeries::SelectData(int&, CGLToolKit*, CPoint point, double, double dy, UINT& nFlags) {
  if (!m_pCaption) return 1;
  if (nFlags & 0x1000) {
    if (nFlags & 0x8) {
      if (CGLToken* pCurrent = GetToken(-1)) {
        CPoint p1 = point;
        // The point under the cursor is taken in image coordinates before and after zooming;
        // shifting by the difference puts the same spot of the image back under the cursor.
        pCurrent->OutToOrg(p1);
        pCurrent->Zoom(CGLConfig::Get().GetWheelDelta(Truncate(dy)) * -0.2);
        CPoint p2 = point;
        pCurrent->OutToOrg(p2);
        pCurrent->Shift(p1.x - p2.x, p1.y - p2.y);
        pCurrent->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
      }
      return 0;
    }
    if (nFlags & 0x4) return 1;
    Execute(dy > 0 ? GL_CMD_PREVIOUS_PAGE : GL_CMD_NEXT_PAGE, 1, point, nFlags);
    return 0;
  }
  if (nFlags & 0x60000) {
    const int nIndex = Truncate(m_dImageIndex);
    // Acts only if the current image is on the page shown, since SetIndex would otherwise turn the
    // page.
    if (nIndex >= Truncate(GetFirstImage()) && nIndex <= Truncate(GetLastImage()))
      SetIndex(m_dImageIndex, point, 0x2000000);
  }
  return 1;
}

// Makes an image and the cell at the point current, then draws in one of three ways chosen by
// nMode: the current cell now and the rest by timer, a posted timer message, or a layout refresh.
int CGLSeries::SetIndex(double dIndex, CPoint point, int nMode) {
  SetImageIndex(dIndex, 0);
  SetTokenIndex(point);
  CGLWindow* pWindow = GetWindow();
  const HWND hWnd = pWindow ? pWindow->GetSafeHwnd() : nullptr;
  if (nMode == 0x2000000) {
    if (CGLToken* pCurrent = GetToken(-1)) pCurrent->Refresh(nullptr, 0x800, -1, CRect(0, 0, 0, 0));
    // Starting timer 2 again restarts its 100 ms, so a quick run of calls redraws one cell each
    // time and puts off the rest. Without a window or a timer everything is refreshed at once.
    if (!hWnd || !::SetTimer(hWnd, 2, 100, nullptr)) Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
  } else if (nMode == 0x4000000) {
    // Posted, not sent: this call returns before the message is handled.
    if (hWnd) ::PostMessage(hWnd, WM_TIMER, 1, 0);
  } else {
    Refresh(nullptr, 0x8000000, -1, CRect(0, 0, 0, 0));
  }
  return 1;
}

// Code 0 asks about the series' own process mode. Commands not listed here are answered by the
// current cell, or with 0 when there is none.
int CGLSeries::IsToolActive(int nCommand) {
  if (nCommand == 0) nCommand = GetProcessMode();
  switch (static_cast<int>(static_cast<unsigned>(nCommand) & 0xFFFF0000u)) {
    case GL_CMD_TILE: return (GetToolMask() & 0x100) != 0;
    case 0x50000: return (GetToolMask() & 0x20) != 0;
    // True while images follow the page's last row: with 20 images in 4 columns, a last image of 8
    // gives 20 > 12, but 16 gives 20 > 20, so there is no next page.
    case GL_CMD_NEXT_PAGE: return GetImageCount() > GetLastImage() + GetImageStep();
    case GL_CMD_PREVIOUS_PAGE: return GetFirstImage() > 0;
    case 0x11B0000:
    case 0x11C0000:
    case 0x11D0000: return 1;
    case 0x1410000: return GetImageCount() > 1;
    default: {
      CGLToken* pCurrent = GetToken(-1);
      return pCurrent && pCurrent != this ? pCurrent->IsToolActive(nCommand) : 0;
    }
  }
}

// The series enables its own two tools by the same mask bits as IsToolActive, then lets the
// current cell add to the bar.
int CGLSeries::CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags) {
  if (pBar) {
    if (GetToolMask() & 0x100) pBar->Enable(GL_CMD_TILE, TRUE);
    if (GetToolMask() & 0x20) pBar->Enable(0x50000, TRUE);
  }
  CGLToken* pCurrent = GetToken(-1);
  if (pCurrent && pCurrent != this) pCurrent->CreateToolBar(nCommand, pBar, point, nFlags);
  return 1;
}

// Takes charge over the caption alone; 0 tells the caller that no cursor was set.
int CGLSeries::SetCursor(CPoint point) {
  if (!m_pCaption || !m_pCaption->GetRect().PtInRect(point)) return 0;
  const HCURSOR hCursor = CGLConfig::Get().GetToolCursor(0x1110000);
  if (CGLWindow* pWindow = GetWindow()) pWindow->SetCursor(hCursor);
  else ::SetCursor(hCursor);
  return 1;
}

// ---------------------------------------------------------------------------
// Linking and drag

int CGLSeries::Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName) {
  // In the only-flagged mode the caption's link state is left untouched.
  if (!m_bOnlyFlagged && m_pCaption) {
    if (nMode & 0x120) {
      m_pCaption->SetLink(TRUE);
      m_pCaption->DrawScroller(GetWindow());
    }
    if (nMode & 0x240) {
      m_pCaption->SetLink(FALSE);
      m_pCaption->DrawScroller(GetWindow());
    }
  }
  if (!pOther) {
    CGLLink* pLink = GetLink();
    if (!pLink) return 1;
    if (pList) {
      if (pLink->IsEnabled()) Propagate(pLink, pList, nMode, v, pszName);
    } else {
      // A caller without a list gets a temporary one, which Propagate needs to note the regions
      // visited. The Attach and Release pair frees it afterwards.
      auto* pLocal = new CGLDataArray;
      pLocal->UseEmptyList(FALSE);
      pLocal->Attach();
      Propagate(pLink, pLocal, nMode, v, pszName);
      pLocal->Release();
    }
    return 1;
  }
  if (nMode & 0x200) {
    // Passed on before the link is disabled, while it is still in force for the regions on it.
    Link(nullptr, nullptr, 0x10, CGLVector(), nullptr);
    if (CGLLink* pLink = GetLink()) pLink->Enable(FALSE);
    ForEachToken([](CGLToken* pToken) {
      CGLMarkArray* pMarks = pToken->GetMarks();
      if (!pMarks) return;
      pMarks->Lock();
      for (int i = 0; i < pMarks->GetSize(); i++) {
        CGLData* pMark = pMarks->GetAt(i);
        // Marks whose owner ID is not -1 get flag 0x10000; the others stay unchanged.
        if (pMark && pMark->GetOwnerID() != -1) pMark->SetFlag(pMark->GetFlag() | 0x10000);
      }
      pMarks->Unlock();
    });
  }
  if (nMode & 0x100) {
    // Enabled before codes 2 and 8 are passed on, the reverse of the order used for unlinking.
    if (CGLLink* pLink = GetLink()) pLink->Enable(TRUE);
    Link(nullptr, nullptr, 2, CGLVector(), nullptr);
    Link(nullptr, nullptr, 8, CGLVector(), nullptr);
  }
  CGLToken::Link(pList, pOther, nMode, v, pszName);
  return 1;
}

// Calls Link on the other regions that own the same link. The list names those already on the way:
// a series that finds itself there returns, so regions linked in a ring do not call each other for
// ever.
void CGLSeries::Propagate(CGLLink* pLink, CGLDataArray* pList, int nMode, CGLVector v, const char* pszName) {
  if (pList->Search(this) >= 0) return;
  const int nEntry = pList->GetSize();
  pList->InsertAt(nEntry, this);
  pLink->HoldData();
  int nPos = 0;
  // TakeOwner returns the owners one by one with a reference, which is released after the call; an
  // owner therefore stays alive while its Link runs.
  while (CGLData* pOwner = pLink->TakeOwner(&nPos)) {
    if (pOwner != this)
      if (auto* pRegion = dynamic_cast<CGLRegion*>(pOwner)) pRegion->Link(pList, this, nMode, v, pszName);
    pOwner->Release();
  }
  pLink->FreeData();
  // Cuts the list back to its length at entry, which removes this series and whatever was added
  // further down.
  if (pList->GetSize() > nEntry) pList->RemoveAt(nEntry, pList->GetSize() - nEntry);
}

// Drags a cell with the mouse and runs until the drag ends. Returns the series when the caller is
// to move it as a whole (no cell found, or dropped outside the series), and null when nothing is
// left for the caller to do.
CGLRegion* CGLSeries::Drag(CGLIcon* pIcon, CGLRegion* pRegion) {
  // The cell dragged: the one given, else the one under the cursor.
  CGLToken* pDragged = nullptr;
  if (pRegion && pRegion != this) {
    pDragged = dynamic_cast<CGLToken*>(pRegion);
  } else {
    CPoint cursor;
    ::GetCursorPos(&cursor);
    ScrToOut(cursor);
    pDragged = GetToken(cursor);
  }
  if (!pDragged) return this;
  CGLWindow* pWindow = GetWindow();
  if (!pWindow || !pWindow->m_hWnd) return nullptr;

  // The picture dragged: the icon's, else the cell's own.
  CGLBitmap* pPicture = pIcon ? pIcon->GetBitmap() : nullptr;
  if (pPicture) {
    pPicture->Attach();
  } else {
    CDC dc;
    // A DC from GetDC has to go back through ReleaseDC, so it is detached again below before the
    // CDC's destructor could delete it.
    dc.Attach(::GetDC(pWindow->m_hWnd));
    pPicture = pDragged->TakeBitmap(&dc, CGLConfig::Get().GetIconRect(), CRect(0, 0, 0, 0), -1);
    ::ReleaseDC(pWindow->m_hWnd, dc.Detach());
  }
  // The drag icon lives as long as the drag: its end destroys it and gives
  // up its capture.
  auto pDragIcon = std::make_unique<CGLIcon>();
  pDragIcon->CreateIcon(pPicture, GetText(), nullptr);
  if (pPicture) pPicture->Release();
  pDragIcon->SetRegion(this);
  CPoint cursor;
  ::GetCursorPos(&cursor);
  pDragIcon->StartDrag(pWindow, cursor);
  const CRect screen = GetScrRect();
  BOOL bInside = screen.PtInRect(cursor);
  // Ends when the icon reports the end of the drag or when the cursor leaves the series'
  // rectangle.
  while (pDragIcon->Drag(bInside) && bInside) {
    ::GetCursorPos(&cursor);
    bInside = screen.PtInRect(cursor);
  }
  pDragIcon.reset();

  // Dropped on another window than the one that holds the series: handled there.
  HWND hHome = ::GetWindow(pWindow->m_hWnd, GW_OWNER);
  if (!hHome) hHome = ::GetParent(pWindow->m_hWnd);
  CWnd* pTarget = CGLGlobal::Get()->GetDropTarget(CPoint(0, 0));
  if (!pTarget || pTarget->m_hWnd != hHome) return nullptr;
  ::GetCursorPos(&cursor);
  if (!screen.PtInRect(cursor)) return this;  // the caller moves the whole series
  // Within the series: the cell takes the place of the one it was dropped on.
  CPoint point = cursor;
  ScrToOut(point);
  CGLToken* pOver = GetToken(point);
  if (pOver && pOver != pDragged && m_pTokens) {
    const int nFrom = m_pTokens->Search(pDragged);
    const int nTo = m_pTokens->Search(pOver);
    // Either cell may have left the list during the drag; then nothing is moved.
    if (nFrom >= 0 && nTo >= 0) {
      m_pTokens->Move(nFrom, nTo);
      m_nMappedTokens = 0;  // an empty cell may have moved among the mapped ones
      SetLayout(0, 0);
      Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Refresh and drawing

int CGLSeries::QueueTokens(int nFlags, CRect rect, bool bMeet) {
  CGLWindow* pWindow = GetWindow();
  if (!pWindow || !m_pTokens) return 0;
  // The local copy keeps the gate alive while it is locked, and as it is declared before the lock
  // it is destroyed after it. The lock is shared, so several threads can queue at the same time; a
  // closed gate queues nothing.
  const std::shared_ptr<CGLWindow::Gate> pGate = pWindow->GetGate();
  std::shared_lock enter(pGate->lock);
  if (!pGate->bOpen) return 0;
  int nQueued = 0;
  m_pTokens->Lock();
  ForVisible([&](CGLToken* pToken) {
    if ((!bMeet || Meets(pToken->GetRgnRect(), rect)) && pWindow->GetDrawQueue()->Add(pToken, nFlags, rect) >= 0)
      nQueued++;
    return false;
  });
  m_pTokens->Unlock();
  return nQueued;
}

// Only tries the lock: if another thread holds it, the tool kit's redraw is skipped instead of
// waiting.
void CGLSeries::RedrawToolKit() {
  if (!Lock(0)) return;
  if (CGLToolKit* pKit = GetToolKit()) pKit->Redraw();
  Unlock();
}

// Queues the cells that meet the rectangle, then the series itself, and draws the caption
// directly. A zero rectangle means the whole region. Returns the number of cells queued, 0 without
// a live window.
int CGLSeries::Redraw(int nFlags, CRect rect) {
  if (IsZeroRect(rect)) rect = GetRgnRect();
  CGLWindow* pWindow = GetWindow();
  if (!pWindow || !::IsWindow(pWindow->GetSafeHwnd())) return 0;
  const int nQueued = QueueTokens(nFlags, rect, true);
  CGLToken::Refresh(this, nFlags, -1, rect);
  if (m_pCaption) m_pCaption->Draw(pWindow);
  RedrawToolKit();
  return nQueued;
}

// Chooses the work by the bits in nCode, and the first match wins: negative redraws, then layout,
// 0x200 for all cells, 0x100 for the page's cells, else a redraw of the rectangle. Bit 0x2 is
// handled in addition to these.
int CGLSeries::Refresh(CGLData* pData, int nCode, int nMode, CRect rect) {
  if (nCode < 0) return Redraw(nCode, rect);
  RedrawToolKit();
  if (nCode & 0x2) CGLToken::Refresh(this, 2, 0, CRect(0, 0, 0, 0));
  if (nCode & GL_DRAW_LAYOUT) {
    // Mapping lays the grid out again only when a new cell falls on the page.
    SetImages(-1, TRUE);
    if (Truncate(m_dRowCount) != 0 && Truncate(m_dColCount) != 0 && !GetOutRect().IsRectEmpty()) {
      // The caption is painted with the window's next paint, once for a
      // run of appends, not on the loader's thread for each.
      CGLWindow* pWindow = GetWindow();
      if (m_pCaption && pWindow && ::IsWindow(pWindow->GetSafeHwnd())) {
        const CRect caption = m_pCaption->GetRect();
        ::InvalidateRect(pWindow->GetSafeHwnd(), &caption, FALSE);
      }
      // nMode is read as the index of the image that changed. On a page showing cells 0 to 5, a
      // change to image 9 needs no new bitmaps, so the visible cells get 0x8000 instead of 0x100.
      const bool bOffPage =
          nMode >= 0 && m_dFirstToken <= m_dLastToken && (nMode < m_dFirstToken || nMode > m_dLastToken);
      const int nFlags = bOffPage ? 0x8000 : 0x100;
      ForVisible([&](CGLToken* pToken) {
        pToken->Refresh(pData, nFlags, -1, CRect(0, 0, 0, 0));
        return false;
      });
    }
    return 1;
  }
  if (nCode & 0x200) {
    // Goes to the cells off the page as well, unlike the queued refresh below.
    ForEachToken([&](CGLToken* pToken) { pToken->Refresh(pData, nCode, -1, CRect(0, 0, 0, 0)); });
    return 1;
  }
  if ((nCode & 0x100) && GetWindow()) {
    // The cells are queued whether or not they meet the rectangle.
    QueueTokens(nCode, rect, false);
    CGLToken::Refresh(this, nCode, nMode, rect);
    return 1;
  }
  return Redraw(nCode, rect);
}

// Counts how deeply the holding thread has nested the lock, so that Unlock can tell the last
// release. The count changes only while the lock is held and needs no protection of its own.
BOOL CGLSeries::Lock(DWORD dwTimeout) {
  if (!CGLToken::Lock(dwTimeout)) return FALSE;
  m_nLockDepth++;
  return TRUE;
}

BOOL CGLSeries::Unlock() {
  // Counted down before the real unlock: afterwards another thread may already own the lock and
  // the count.
  const bool bLast = --m_nLockDepth == 0;
  const BOOL bResult = CGLToken::Unlock();
  // The exchange clears the request in one step, so of several threads letting go one after
  // another just one carries out the drawing owed.
  if (bLast && m_bRedrawPending.exchange(false)) {
    // The owed drawing never waits for the lock: this thread may still hold
    // other stacks (a cine step lets go of them one by one) that the thread
    // now holding this one waits for. Busy again: that holder queues the
    // drawing when it lets go, unless it let go meanwhile.
    if (!Lock(0)) {
      // Set before trying again. If the holder let go between the failed try and this line, it saw
      // no request, and the second try then succeeds; if it still holds the lock, it finds the
      // request when it lets go.
      m_bRedrawPending = true;
      if (!Lock(0)) return bResult;
      m_bRedrawPending = false;
    }
    CGLToken::Refresh(this, -1, -1, CRect(0, 0, 0, 0));
    // This is the same Unlock, so a request that arrived while the refresh was queued is picked up
    // as well.
    Unlock();
  }
  return bResult;
}

// Runs on the window's drawing thread, which must not wait for the series lock; a busy series
// returns 0 and is drawn later through m_bRedrawPending. The region's drawing is called directly,
// passing over the cell's version in CGLToken.
int CGLSeries::Draw(CRgn* pUpdate, CGLRgnBox box, int* pAbort) {
  if (!Lock(0)) {
    // Busy on another thread: the holder queues a full drawing when it
    // lets go (queuing needs the lock). Unless it let go meanwhile.
    m_bRedrawPending = true;
    if (!Lock(0)) return 0;
    m_bRedrawPending = false;
  }
  const int nResult = CGLRegion::Draw(pUpdate, box, pAbort);
  Unlock();
  return nResult;
}

// The series has no picture of its own: the cells are queued as separate regions and draw
// themselves, so these three steps just report success.
int CGLSeries::DrawFrame(CDC*, CRgn*, CRect, int&, int*) { return 1; }
int CGLSeries::DrawMarker(CDC*, CRgn*, CRect, CRect, int&, int*) { return 1; }
int CGLSeries::DrawBuffer(CDC*, CRgn*, CRect, CRect, int&, int*) { return 1; }

// Calls the region's border directly, so that nothing CGLToken might add for a single cell is
// drawn round the grid.
int CGLSeries::DrawBorder(CDC* pDC, CRgn* pArea, CRect rectRgn, CRect rectOut, int& nFlags, int* pAbort) {
  return CGLRegion::DrawBorder(pDC, pArea, rectRgn, rectOut, nFlags, pAbort);
}

int CGLSeries::Timer(int, int) { return 0; }
