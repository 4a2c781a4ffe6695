/*
 * Shows an image list as pages of cells that can be stepped, played as cine, cut across the slices
 * and linked to other regions. SetImageIndex brings a new index into range with CheckImageIndex
 * and lets SetImages fill the page from TakeImage, update the caption and tell the linked
 * partners. Link sorts messages by sender: without one they go out through Send, with one they
 * reach Receive, which may move the page and draw or erase the sender's lines. The stack's lock is
 * taken before those of its image and token lists.
 */
#include "GLStack.h"

#include "GLCaption.h"
#include "GLCommand.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLLUT.h"
#include "GLLink.h"
#include "GLMark.h"
#include "GLMarkArray.h"
#include "GLRect.h"
#include "GLStackSync.h"
#include "GLTokenArray.h"
#include "GLTokenInfo.h"
#include "GLToolBar.h"
#include "GLToolKit.h"
#include "GLTruncate.h"
#include "GLWindow.h"
#include "ui/Window.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

IMPLEMENT_DYNCREATE(CGLStack, CGLSeries)

namespace {

// Link message bits.
constexpr int kLines = 0x1;
// Asks the receiver to answer with a kLines message of its own, from which the sender draws the
// receiver's line.
constexpr int kLinesRequest = 0x2;
constexpr int kPoint = 0x4;
// Asks the receiver to page to its slice nearest the sender's. The literal 11 in the calls below
// is kLines, kLinesRequest and kFollow together (1 + 2 + 8).
constexpr int kFollow = 0x8;
constexpr int kRemoveLines = 0x10;
constexpr int kJoin = 0x20;
constexpr int kLeave = 0x40;
constexpr int kQuery = 0x80;
constexpr int kLinkOn = 0x100;
constexpr int kLinkOff = 0x200;
// Makes DrawLines rebuild a line that has not changed and skip the test for an active sender. The
// answer to a line request carries the bit on.
constexpr int kForce = 0x400;

// The longest side of a reformatted view: extents that disagree wildly
// (a slice spacing near zero) never ask for a huge buffer.
constexpr int kMaxViewSide = 8192;

// The cells of a stack, each referenced, so that a message may go to other
// stacks without the token list's lock held.
class CellList {
 public:
  explicit CellList(CGLTokenArray* pTokens) {
    if (!pTokens) return;
    pTokens->Lock();
    for (int i = 0; i < pTokens->GetSize(); i++) {
      CGLToken* pCell = pTokens->GetToken(i);
      // A cell that can no longer be referenced is left out, so that each Release in the
      // destructor has its matching attach.
      if (pCell && pCell->AttachIfAlive() > 0) m_arrCells.push_back(pCell);
    }
    pTokens->Unlock();
  }
  ~CellList() {
    for (CGLToken* pCell : m_arrCells) pCell->Release();
  }
  // A copy would release the same cells a second time.
  CellList(const CellList&) = delete;
  CellList& operator=(const CellList&) = delete;
  auto begin() const { return m_arrCells.begin(); }
  auto end() const { return m_arrCells.end(); }

 private:
  std::vector<CGLToken*> m_arrCells;
};

// A mark handed to a cell's list: the list keeps the only reference, and
// a mark the list refuses is freed here.
template <class F>
void GiveMark(CGLMark* pMark, F give) {
  pMark->Attach();
  give(pMark);
  pMark->Release();
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

CGLStack::CGLStack() : CGLStack(nullptr) {}

// The synchroniser made here is shared: AddToken hands it to each cell, so cine has one rate and
// one step for the whole stack. Tool mask bit 0x40 is the one CreateToolBar tests for the stack
// and link buttons.
CGLStack::CGLStack(CGLWindow* pWindow) : CGLSeries(pWindow) {
  SetType(12);
  SetToolMask(GetToolMask() | 0x40);
  SetSync(new CGLStackSync(this));
}

CGLStack::~CGLStack() {
  CGLStackSync* pSync = GetStackSync();
  // Later cine steps find no owner (a running one holds a reference, so the
  // stack only goes during a step when the step lets go of it).
  if (pSync) pSync->SetOwner(nullptr);
  // Partners are told to drop this stack's lines while its link and cells still exist. Called from
  // the destructor, this reaches the Link of this class and not that of a derived one.
  Link(nullptr, nullptr, kRemoveLines, CGLVector(), nullptr);
  // A cell may be referenced elsewhere and outlive the stack, so none may keep a pointer to the
  // synchroniser.
  if (m_pTokens) {
    m_pTokens->Lock();
    for (int i = 0; i < m_pTokens->GetSize(); i++)
      if (CGLToken* pCell = m_pTokens->GetToken(i)) pCell->SetSync(nullptr);
    m_pTokens->Unlock();
  }
  // The stack is the synchroniser's owner: it goes with the stack, at the
  // end of the step when the step's release was the stack's last.
  SetSync(nullptr);
  if (pSync && pSync->IsStepping()) pSync->Orphan();
  else delete pSync;
}

// The cast is unchecked: it relies on the slot holding the CGLStackSync set by the constructor, or
// null.
CGLStackSync* CGLStack::GetStackSync() const { return static_cast<CGLStackSync*>(GetSync()); }

int CGLStack::Create(int, int, void*) {
  // A second call keeps the caption that is already there.
  if ((GetFrameMode() & 0x20000) && !m_pCaption) {
    m_pCaption = new CGLCaption;
    m_pCaption->Attach(this);
  }
  return 1;
}

int CGLStack::InitDrawMode(int nMode) {
  SetDrawMode(nMode);
  SetAnnotationMode(0x1000);
  return nMode;
}

void CGLStack::SetWindow(CGLWindow* pWindow) { CGLSeries::SetWindow(pWindow); }

CGLRegion* CGLStack::Drag(CGLIcon*, CGLRegion*) { return this; }

// The name goes out with link messages and becomes the text of the lines that partners draw, so
// its suffix tells a row cut (S) from a column cut (L) there.
CString CGLStack::GetName() {
  CString strName = CGLRegion::GetName();
  strName += m_strHeader;
  if (GetDrawMode() & CUT_ROWS) strName += "S";
  else if (GetDrawMode() & CUT_COLUMNS) strName += "L";
  return strName;
}

TGLArray<CTokenInfo>* CGLStack::GetTokenInfoList() { return m_pInfo ? m_pInfo->GetTokenInfo() : nullptr; }

// ---------------------------------------------------------------------------
// Cells

int CGLStack::AddToken(CGLToken* pToken, const char* pszText) {
  if (!m_pTokens) return -1;
  // A null token asks for a new cell with the stack's process mode; a token passed in keeps its
  // own. Both get the stack as owner and its synchroniser. The result is the list index, negative
  // when the cell was not listed.
  const bool bNew = pToken == nullptr;
  if (bNew) {
    pToken = new CGLToken(GetWindow());
    pToken->SetProcessMode(GetProcessMode());
    pToken->SetAnnotationMode(0x1000);
    pToken->ChangeFrameMode(0, 0x40000);
  }
  pToken->SetSync(GetSync());
  pToken->SetOwner(this);
  if (pszText) pToken->SetText(pszText);
  const int nIndex = m_pTokens->Add(pToken);
  if (nIndex < 0 && bNew) {
    // Not listed: nobody else holds the new cell.
    pToken->SetSync(nullptr);
    // The new cell has no reference yet: taking one and dropping it again frees the cell.
    pToken->Attach();
    pToken->Release();
  }
  return nIndex;
}

CGLToken* CGLStack::GetToken(int nIndex) {
  const int n = GetTokenRange();
  // Otherwise the index is taken within the page: with 4 cells, index 6 means cell 2 (6 % 4). The
  // page size must not be 0 for that division. The series may answer with the stack itself, which
  // is why callers compare the result with this.
  if (nIndex < 0 || !m_pTokens || m_pTokens->GetSize() == 0 || n == 0) return CGLSeries::GetToken(nIndex);
  return m_pTokens->GetToken(nIndex % n);
}

int CGLStack::SetTokenIndex(int nIndex) {
  // Cine may move the index meanwhile.
  Lock();
  // A negative index derives the current cell from the image index: image 6 on a page of 4 gives
  // cell 2. An index off the page changes nothing, and the cell already current is returned.
  if (nIndex < 0) {
    const int n = GetTokenRange();
    if (n != 0) m_dTokenIndex = Truncate(m_dImageIndex) % n;
  } else if (nIndex >= m_dFirstToken && nIndex <= m_dLastToken) {
    m_dTokenIndex = nIndex;
    SetCaption();
  }
  const int nResult = Truncate(m_dTokenIndex);
  Unlock();
  return nResult;
}

// A whole page, where GetTokenStep gives one row of cells: 3 columns by 2 rows make 6 and 3.
int CGLStack::GetImageStep() { return Truncate(m_dColCount) * Truncate(m_dRowCount); }
int CGLStack::GetTokenStep() { return Truncate(m_dColCount); }

double CGLStack::GetLastImage() {
  const int nMode = GetDrawMode();
  // The indices of a cut run over the pixel columns or rows of the first slice, 0 to 511 for a
  // width of 512. For plain slices the last index is the start of the last full page, 16 for 20
  // images on a 2 by 2 page.
  if (nMode & (CUT_COLUMNS | CUT_ROWS)) {
    CGLImage* pFirst = GetImage(0);
    CGLBuffer* pPixels = pFirst ? pFirst->GetBuffer(1, -1) : nullptr;
    if (!pPixels) return 0;
    return (nMode & CUT_COLUMNS) ? pPixels->GetWidth() - 1 : pPixels->GetHeight() - 1;
  }
  return GetArrayImageSize() - GetImageStep();
}

CGLBuffer* CGLStack::GetBuffer(int nKind, int nIndex) {
  if ((nKind & 0xFFFF) == 8) return GetImage(nIndex);
  CGLToken* pCell = GetToken(nIndex);
  // Without the comparison with this, a stack that answers as its own cell would call itself here
  // without end.
  if (pCell && pCell != this) return pCell->GetBuffer(nKind, -1);
  return CGLToken::GetBuffer(nKind, nIndex);
}

// Partners ask for these two buffers when they draw extra lines and skip null ones, so a stack
// adds no lines for its displayed range.
CGLBuffer* CGLStack::GetFirstDisplayedImageBuffer() { return nullptr; }
CGLBuffer* CGLStack::GetLastDisplayedImageBuffer() { return nullptr; }

// ---------------------------------------------------------------------------
// Page filling, caption and layout

int CGLStack::SetImages(int nIndex, int nLink) {
  if (!m_pImages || !m_pTokens) return 0;
  Lock();
  // A negative index refills the page around the current image, as SetLayout needs after a change
  // of the grid.
  if (nIndex < 0) nIndex = Truncate(m_dImageIndex);
  const int n = GetTokenRange();
  // The page starts at a multiple of its size: index 7 with 4 cells starts at 4 and shows images 4
  // to 7.
  const int nStart = n > 0 ? nIndex / n * n : nIndex;
  int bChanged = 0;
  m_pTokens->Lock();
  for (int t = 0; t < n; t++) {
    CGLToken* pCell = m_pTokens->GetToken(t);
    if (!pCell) continue;
    const int i = nStart + t;
    pCell->SetIndex(i, CPoint(0, 0), 0);
    // The reference taken here is dropped below, whether or not the cell was given the image.
    CGLImage* pImage = TakeImage(i, 1);
    // A cell that already shows the image and has a lookup table is left alone. In the cut modes
    // TakeImage builds a new image on each call, so a cell that gets one is refilled there.
    if (pCell->GetImage(-1) != pImage || !pCell->GetLUT()) {
      SetImage(pImage, pCell);
      pCell->SetNumber(i);
      bChanged = 1;
    }
    if (pImage) pImage->Release();
    // With no draw mode chosen yet, the configuration sets one on the cell and the stack takes it
    // over, so that the following cells share it.
    if (GetDrawMode() == 0) {
      CGLConfig::Get().SetDrawMode(pCell, GetProcessMode());
      InitDrawMode(pCell->GetDrawMode());
    }
    pCell->SetDrawMode(GetDrawMode());
  }
  // The index asked for is stored, not the start of the page.
  m_dImageIndex = nIndex;
  for (int t = std::max(n, 0); t < m_pTokens->GetSize(); t++)
    if (CGLToken* pCell = m_pTokens->GetToken(t)) SetImage(nullptr, pCell);
  // The token list is unlocked before the link message, because receivers call back into this
  // stack for its buffers.
  m_pTokens->Unlock();
  SetCaption();
  // Send answers 0, so the stack refreshes itself once its partners have been told. FollowSlice
  // passes 0 for nLink to stay silent here; otherwise each follower would send a follow message
  // back.
  if (bChanged && nLink && IsEnabled() && !Link(nullptr, nullptr, 11, CGLVector(), GetName()))
    Refresh(nullptr, 0x202, -1, CRect(0, 0, 0, 0));
  Unlock();
  return bChanged;
}

int CGLStack::SetCaption() {
  // The caption's items, range and current item follow the page: they are
  // set under the stack's lock, as the page is.
  Lock();
  const int nResult = UpdateStackCaption();
  Unlock();
  return nResult;
}

int CGLStack::UpdateStackCaption() {
  if (!m_pCaption || !m_pImages || !m_pTokens || m_pTokens->GetSize() == 0) return 0;
  CGLToken* pFirst = m_pTokens->GetToken(0);
  // Range and current item are worked out from the index of the first cell: with 4 cells starting
  // at 4 and current cell 2, the range is 4 to 7 and the item 6.
  const int t0 = pFirst ? pFirst->GetIndex() : 0;
  const int nCount = m_pImages->GetSize(m_bOnlyFlagged);
  m_pCaption->SetItemCount(nCount);
  if (m_bOnlyFlagged) {
    m_pCaption->SetItemRange(0, nCount - 1);
  } else {
    m_pImages->Lock();
    for (int i = 0; i < m_pImages->GetSize(); i++) {
      auto* pImage = dynamic_cast<CGLImage*>(m_pImages->GetAt(i));
      if (!pImage) continue;
      // Viewed is only switched on here, while the flag is written both ways so that a cleared
      // flag shows up.
      if (pImage->IsViewed()) m_pCaption->SetItemStatusViewed(i);
      m_pCaption->SetItemStatusFlagged(i, pImage->IsFlagged());
    }
    m_pImages->Unlock();
    m_pCaption->SetItemRange(t0, t0 + GetTokenRange() - 1);
  }
  m_pCaption->SetItemIndex(t0 + Truncate(m_dTokenIndex), 1);
  m_pCaption->DrawScroller(GetWindow());
  return 1;
}

int CGLStack::SetLayout(double dCols, double dRows) {
  Lock();
  // A zero in either count keeps both present ones, which lays the same grid out again.
  if (Truncate(dCols) != 0 && Truncate(dRows) != 0) {
    m_dColCount = dCols;
    m_dRowCount = dRows;
  }
  const CRect out = CopyRgnBox().m_rectOut;
  m_rgnClip.SetRectRgn(0, 0, 0, 0);
  m_dColCount = Sane(m_dColCount);
  m_dRowCount = Sane(m_dRowCount);
  if (m_dColCount > GetMaxColCount()) m_dColCount = GetMaxColCount();
  if (m_dRowCount > GetMaxRowCount()) m_dRowCount = GetMaxRowCount();

  int bChanged = 0;
  if (m_dColCount > 0 && m_dRowCount > 0 && !out.IsRectEmpty() && m_pTokens) {
    const double dCellWidth = out.Width() / m_dColCount;
    const double dCellHeight = out.Height() / m_dRowCount;
    const int n = GetTokenRange();
    TGLArray<CTokenInfo>* pInfo = GetTokenInfoList();
    const int nInfo = pInfo ? pInfo->GetSize() : 0;
    auto record = [&](int t) -> CTokenInfo* { return nInfo > 0 ? pInfo->GetAt(t) : nullptr; };

    m_pTokens->Lock();
    // Cells beyond the page go first, so that the shared synchroniser ends
    // up enabled exactly when the stack is.
    for (int t = n; t < m_pTokens->GetSize(); t++) {
      CGLToken* pCell = m_pTokens->GetToken(t);
      if (!pCell) continue;
      pCell->SetRect(CRect(0, 0, 0, 0), CSize(0, 0));
      pCell->Enable(FALSE);
    }
    const int nOld = m_pTokens->GetSize();
    while (m_pTokens->GetSize() < n) {
      const int t = m_pTokens->GetSize();
      // Without the break, a list that refuses the cell would keep the loop running, as its size
      // would not reach n.
      if (AddToken(nullptr, nullptr) < 0) break;
      CGLToken* pCell = m_pTokens->GetToken(t);
      if (!pCell) continue;
      CGLImage* pImage = nullptr;
      if (nInfo > 0) {
        if (CTokenInfo* pRecord = record(t)) {
          pCell->SetZoom(pRecord->m_nZoom, 0);
          // The cell gets a copy, so that changes to its table leave the recorded one as it was.
          if (auto* pTable = dynamic_cast<CGLLUT*>(pRecord->GetData())) pCell->SetBuffer(new CGLLUT(pTable));
          pImage = TakeImage(t, 1);
          SetImage(pImage, pCell);
        }
      } else {
        pCell->SetZoom(0, 0);
        pImage = TakeImage(t, 1);
        SetImage(pImage, pCell);
      }
      if (pImage) pImage->Release();
    }
    for (int t = n; t < nOld; t++) {
      CGLToken* pCell = m_pTokens->GetToken(t);
      if (!pCell) continue;
      CGLImage* pImage = TakeImage(t, 1);
      SetImage(pImage, pCell);
      if (pImage) pImage->Release();
    }
    m_dFirstToken = 0;
    m_dLastToken = n - 1;
    // The cells are filled without a link message; partners are told once, below, when the cells
    // have their rectangles.
    bChanged = SetImages(-1, 0);

    // The grid, centred in the output rectangle, cells in list order.
    const BOOL bEnabled = IsEnabled();
    // Adding 0.99 rounds a fractional count up. With 1.5 rows in 900 pixels a cell is 600 high and
    // there is room for two rows, the second running from 600 to 1200, past the rectangle.
    const int nRows = Truncate(m_dRowCount + 0.99);
    const int nCols = Truncate(m_dColCount + 0.99);
    double y = out.top + (out.Height() - dCellHeight * m_dRowCount) / 2;
    int t = 0;
    for (int r = 0; r < nRows; r++) {
      double x = out.left + (out.Width() - dCellWidth * m_dColCount) / 2;
      int nRowHeight = 0;
      for (int c = 0; c < nCols && t < m_pTokens->GetSize(); c++, t++) {
        CGLToken* pCell = m_pTokens->GetToken(t);
        if (!pCell) continue;
        const CRect cell(Truncate(x), Truncate(y), Truncate(x + dCellWidth), Truncate(y + dCellHeight));
        pCell->Lock();
        pCell->Enable(bEnabled);
        pCell->SetRect(cell, CSize(0, 0));
        pCell->SetZoom(0, 0);
        if (CTokenInfo* pRecord = record(t)) pCell->SetShift(pRecord->m_nLeft, pRecord->m_nTop);
        pCell->Unlock();
        CRgn piece;
        piece.CreateRectRgnIndirect(&cell);
        m_rgnClip.CombineRgn(&m_rgnClip, &piece, RGN_OR);
        // The position advances by the truncated width, so neighbours meet without a gap: 1000
        // pixels for 3 columns give 0 to 333, 333 to 666 and 666 to 999, with one pixel left over.
        x += cell.Width();
        nRowHeight = std::max<int>(nRowHeight, cell.Height());
      }
      y += nRowHeight;
    }
    m_pTokens->Unlock();
  }
  if (bChanged && IsEnabled() && !Link(nullptr, nullptr, 11, CGLVector(), GetName()))
    Refresh(nullptr, 0x202, -1, CRect(0, 0, 0, 0));
  Unlock();
  SetCaption();
  return 1;
}

int CGLStack::Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) {
  // The sign test keeps out negative codes such as -1, which have this bit set as well.
  if (nCode >= 0 && (nCode & 0x1000000)) {
    // The tables come from the middle of the list, whatever page is shown: with 40 images, cell 0
    // takes the table of image 20 and cell 1 that of image 21.
    const int h = (m_pImages ? m_pImages->GetSize() : 0) / 2;
    CellList cells(m_pTokens);
    int t = 0;
    for (CGLToken* pCell : cells) {
      if (CGLImage* pImage = TakeImage(t + h, 1)) {
        auto* pTable = dynamic_cast<CGLLUT*>(pImage->GetBuffer(4, -1));
        // When the image has no table, the cell's own one is used, set to the value range of that
        // image.
        if (!pTable) {
          pTable = dynamic_cast<CGLLUT*>(pCell->GetBuffer(4, -1));
          if (pTable) {
            double dLow = pImage->GetMinValue();
            double dHigh = pImage->GetMaxValue();
            pTable->SetRange(dLow, dHigh);
          }
        }
        // A cell without table keeps its image: only the table slot changes.
        pCell->SetLUT(pTable, nullptr);
        pImage->Release();
      }
      t++;
    }
    nCode = 0x1000100;
    Link(nullptr, nullptr, 11, CGLVector(), GetName());
  }
  return CGLSeries::Refresh(pSender, nCode, nMode, rect);
}

int CGLStack::Rotate(int nMode, CGLVector v) {
  // The images in the list are turned, not the cells, so pages shown later come out turned as
  // well. The grid is then laid out again in the rectangle it has.
  if (m_pImages) {
    m_pImages->Lock();
    for (int i = 0; i < m_pImages->GetSize(); i++)
      if (auto* pImage = dynamic_cast<CGLImage*>(m_pImages->GetAt(i))) pImage->Rotate(nMode, v);
    m_pImages->Unlock();
  }
  if (CGLToken* pCell = GetToken(-1); pCell && pCell != this) SetZoom(pCell->GetZoom(), 0);
  Lock();
  LayoutRect(GetRgnRect(), CSize(0, 0));
  Unlock();
  return 0;
}

int CGLStack::SetIndex(double dIndex, CPoint, int) {
  // Mode 0 is the direct choice: it stops the cine and is clamped, where mode 1 from the timer
  // wraps or bounces.
  SetImageIndex(dIndex, 0);
  SetCaption();
  return 1;
}

// ---------------------------------------------------------------------------
// Cine and paging

void CGLStack::StopCine() {
  // Stack and cells share this synchroniser, so clearing its rate and step stops them together.
  if (CGLSync* pSync = GetSync()) {
    pSync->SetRate(0.0);
    pSync->SetStep(0.0);
  }
}

double CGLStack::CheckImageIndex(double dIndex, int nMode) {
  dIndex = Sane(dIndex);
  const double dFirst = GetFirstImage();
  const double dLast = GetLastImage();
  // Wrapping: beyond the last index comes the first, and the other way round. The half step of
  // tolerance leaves room for fractions: with last index 19, 19.4 stays and 19.6 goes to the
  // first.
  if (m_nWrapMode & nMode) {
    if (dIndex < dFirst) dIndex = dLast;
    return dIndex > dLast + 0.5 ? dFirst : dIndex;
  }
  // Without wrapping the cine bounces, so a call with a mode other than 0 can change its
  // direction: index 20 with last index 19 returns 19 and turns a step of 1 into -1.
  if (nMode) {
    if (dIndex < dFirst) {
      m_nStackStep = -m_nStackStep;
      dIndex = dFirst;
    }
    if (dIndex > dLast + 0.5) {
      m_nStackStep = -m_nStackStep;
      return dLast;
    }
    return dIndex;
  }
  // Mode 0 just clamps, between 0 and the start of the last page: 10 images on pages of 4 give (10
  // - 1) / 4 * 4 = 8, so an index of 9 becomes 8.
  const int n = GetTokenRange();
  int nHighest = n > 0 ? (GetImageCount() - 1) / n * n : 0;
  if (nHighest < 0) nHighest = 0;
  if (dIndex > nHighest) dIndex = nHighest;
  if (dIndex < 0) dIndex = 0;
  return dIndex;
}

double CGLStack::SetImageIndex(double dIndex, int nMode) {
  Lock();
  dIndex = CheckImageIndex(dIndex, nMode);
  if (nMode == 0) StopCine();
  // While the whole part stays the same, the new fraction is stored and the cells are left alone,
  // so small steps can add up without refilling the page.
  if (Truncate(dIndex) == Truncate(m_dImageIndex) || !m_pTokens) {
    m_dImageIndex = dIndex;
    Unlock();
    return dIndex;
  }
  const double dFirst = GetFirstImage();
  const double dLast = GetLastImage();
  // Both limits move together and keep their distance: with limits 4 and 16, index 2 sets them to
  // 2 and 14.
  const int nSpan = Truncate(dLast - dFirst);
  if (dFirst > dIndex) {
    SetFirstImage(dIndex);
    SetLastImage(nSpan + dIndex);
  }
  if (dLast < dIndex) {
    SetLastImage(dIndex);
    SetFirstImage(dIndex - nSpan);
  }
  SetImages(Truncate(dIndex), 1);
  // SetImages has stored the truncated index; the exact one is put back, so that 5.7 does not
  // shrink to 5.
  m_dImageIndex = dIndex;
  CGLToken* pCell = GetToken(-1);
  if (pCell && pCell != this)
    if (CGLToolKit* pKit = pCell->GetToolKit()) pKit->Redraw();
  Unlock();
  return dIndex;
}

int CGLStack::Timer(int nFrames, int nStepMilli) {
  if (!IsEnabled()) return 0;
  // The integers multiply first, as wide as they may need.
  const long long nProduct = static_cast<long long>(GetStackStep()) * nFrames * nStepMilli;
  // nStepMilli counts thousandths of the stack step: a step of 1, 2 frames and 500 make 1000, thus
  // a change of one image.
  const double dDelta = nProduct * 0.001;
  SetImageIndex(ChangeIndex(m_dImageIndex, dDelta, -1.0, GetImageStep()), 1);
  return 1;
}

// ---------------------------------------------------------------------------
// Commands

int CGLStack::Execute(int nCommand, int nValue, CPoint point, UINT nFlags) {
  const int nResult = CGLSeries::Execute(nCommand, nValue, point, nFlags);
  CGLToken* pCell = GetToken(-1);
  if (!pCell || pCell == this) return nResult;
  switch (static_cast<int>(static_cast<unsigned>(nCommand) & 0xFFFF0000u)) {
    case GL_CMD_SELECT:
      CGLRegion::Execute(GL_CMD_SELECT, nValue, point, nFlags);
      // Naming the stack itself as sender routes the message to Receive, which switches the link
      // before it tells the partners. Without a sender it would go to Send, which passes nothing
      // on while the link is disabled.
      Link(nullptr, this, nValue ? kLinkOn | kLines : kLinkOff | kLines, CGLVector(), nullptr);
      break;
    case GL_CMD_TOGGLE_SELECT: {
      CGLLink* pLink = GetLink();
      if (pLink && !pLink->IsEnabled()) Link(nullptr, this, kLinkOn | kLinesRequest | kLines, CGLVector(), nullptr);
      else Link(nullptr, this, kLinkOff | kLines, CGLVector(), nullptr);
      Link(nullptr, this, kFollow | kLinesRequest | kLines, CGLVector(), nullptr);
      Refresh(nullptr, 0x9000, -1, CRect(0, 0, 0, 0));
      break;
    }
    case GL_CMD_DOUBLE_CLICK: {
      CGLWindow* pWindow = GetWindow();
      if (!(nFlags & 0x1) || !pWindow) break;
      // The 3D cursor: the partners show the slice through the point.
      Lock();
      pCell->ChangeFrameMode(0, 0x40000);
      ::ClientToScreen(pWindow->GetSafeHwnd(), &point);
      Refresh(nullptr, 0x8000, -1, CRect(0, 0, 0, 0));
      // The lock is given up before the partners are called: a partner stack takes its own lock in
      // FollowPoint, and two stacks calling each other with theirs held could wait for ever.
      Unlock();
      CGLLink* pLink = GetLink();
      if (!pLink) break;
      CGLHold hold(pLink);
      int nPos = 0;
      while (CGLData* pOwner = pLink->TakeOwner(&nPos)) {
        auto* pPartner = dynamic_cast<CGLRegion*>(pOwner);
        if (pPartner && pPartner != this) {
          auto* pList = new CGLDataArray;
          pList->UseEmptyList(FALSE);
          pList->Attach();
          // The point travels in screen coordinates, which do not depend on this window; the
          // partner's FollowPoint turns it into image pixels.
          pPartner->Link(pList, this, kForce | kPoint, CGLVector(point.x, point.y, 0), nullptr);
          pList->Release();
        }
        // TakeOwner hands out a reference, given back for skipped owners too.
        pOwner->Release();
      }
      break;
    }
    default: break;
  }
  return nResult;
}

int CGLStack::IsToolActive(int nCommand) {
  if (nCommand == 0) nCommand = GetProcessMode();
  const auto nPart = static_cast<int>(static_cast<unsigned>(nCommand) & 0xFFFF0000u);
  switch (nPart) {
    case GL_CMD_STACK:
    case GL_CMD_GLASS:
    case GL_CMD_LINK:
    case 0x11C0000: return 0;
    case 0x50000: return (GetToolMask() & 0x20) != 0;
    case GL_CMD_TILE: return (GetToolMask() & 0x100) != 0;
    case GL_CMD_NEXT_PAGE:
    case GL_CMD_PREVIOUS_PAGE: {
      // Cine may move the index meanwhile.
      Lock();
      // With 10 images and pages of 4, index 4 can go on (10 > 8) and back (4 - 4 >= 0), while
      // index 8 can go back but not on, as 10 > 12 fails.
      const int nActive = nPart == GL_CMD_NEXT_PAGE ? GetImageCount() > m_dImageIndex + GetImageStep()
                                                    : m_dImageIndex - GetImageStep() >= 0;
      Unlock();
      return nActive;
    }
    case 0x11B0000:
    case 0x11D0000: return 1;
    case 0x1410000: return m_pImages && m_pImages->GetSize() > 1;
    default: {
      // The current cell decides the rest. A stack that is its own cell must not be asked, as it
      // would end up here again.
      CGLToken* pCell = GetToken(-1);
      return pCell && pCell != this ? pCell->IsToolActive(nCommand) : 0;
    }
  }
}

int CGLStack::CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags) {
  const int nMask = GetToolMask();
  // Without a bar no button is enabled here, but the current cell is still called.
  if (pBar) {
    if (nMask & 0x40) pBar->Enable(GL_CMD_STACK, TRUE);
    if (nMask & 0x100) pBar->Enable(GL_CMD_TILE, TRUE);
    if (nMask & 0x2000) pBar->Enable(GL_CMD_PRINT, TRUE);
    if ((nMask & 0x8000) && CGLConfig::Get().GetSendEnabled()) pBar->Enable(GL_CMD_SEND, TRUE);
    if (nMask & 0x40) pBar->Enable(GL_CMD_LINK, TRUE);
  }
  CGLToken* pCell = GetToken(-1);
  if (pCell && pCell != this) return pCell->CreateToolBar(nCommand, pBar, point, nFlags);
  if (pBar && (nMask & 0x400)) pBar->Enable(GL_CMD_GLASS, FALSE);
  return 1;
}

// ---------------------------------------------------------------------------
// Linking

int CGLStack::Link(CGLDataArray* pList, CGLRegion* pFrom, int nMode, CGLVector v, const char* pszName) {
  // In the only-flagged mode the caption's link mark is left as it is.
  if (!m_bOnlyFlagged && m_pCaption) {
    if (nMode & (kJoin | kLinkOn)) {
      m_pCaption->SetLink(TRUE);
      m_pCaption->DrawScroller(GetWindow());
    }
    if (nMode & (kLeave | kLinkOff)) {
      m_pCaption->SetLink(FALSE);
      m_pCaption->DrawScroller(GetWindow());
    }
  }
  // The sender sets the direction: without one the message starts here and goes out to the
  // partners; with one, even this stack itself, it is handled here.
  if (!pFrom) return Send(pList, nMode, v, pszName);
  return Receive(pList, pFrom, nMode, v, pszName);
}

int CGLStack::Send(CGLDataArray* pList, int nMode, CGLVector v, const char* pszName) {
  // A stack that does not follow does not ask others to follow either: 11 becomes 3, lines and
  // line request.
  if (!(GetFlag() & FLAG_FOLLOW)) nMode &= ~(kPoint | kFollow);
  if (nMode == 0) return 0;
  CGLLink* pLink = GetLink();
  if (!pLink || !pLink->IsEnabled()) return 0;
  if (pList) {
    Propagate(pLink, pList, nMode, v, pszName);
    return 0;
  }
  // A message that starts here gets a list of its own. One set off by another message passes on
  // the list it came with, so the whole exchange shares it.
  auto* pLocal = new CGLDataArray;
  pLocal->UseEmptyList(FALSE);
  pLocal->Attach();
  Propagate(pLink, pLocal, nMode, v, pszName);
  pLocal->Release();
  return 0;
}

int CGLStack::Receive(CGLDataArray* pList, CGLRegion* pFrom, int nMode, CGLVector v, const char* pszName) {
  if (nMode & kLinkOff) {
    // The order matters: Send passes nothing over a disabled link, so the partners must be told to
    // erase this stack's lines first. Switching on, below, enables the link before it sends.
    Link(nullptr, nullptr, kRemoveLines, CGLVector(), nullptr);
    if (CGLLink* pLink = GetLink()) pLink->Enable(FALSE);
    CellList cells(m_pTokens);
    for (CGLToken* pCell : cells) {
      CGLMarkArray* pMarks = pCell->GetMarks();
      if (!pMarks) continue;
      pMarks->Lock();
      for (int i = 0; i < pMarks->GetSize(); i++) {
        auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i));
        // The marks are flagged and not taken out, so the indices of the walk hold. Those with
        // owner ID -1 stay.
        if (pMark && pMark->GetOwnerID() != -1) pMark->SetMode(CGLMark::MODE_ERASE, CGLMark::MODE_ERASE);
      }
      pMarks->Unlock();
    }
  }
  if (nMode & kLinkOn) {
    if (CGLLink* pLink = GetLink()) pLink->Enable(TRUE);
    Link(nullptr, nullptr, kLinesRequest, CGLVector(), nullptr);
    Link(nullptr, nullptr, kFollow, CGLVector(), nullptr);
  }
  // Membership is the region's: join and query as it has them; leaving
  // answers 1 whether or not from was a member.
  if (nMode & (kJoin | kQuery)) return CGLRegion::Link(pList, pFrom, nMode & (kJoin | kQuery), v, pszName);
  if (nMode & kLeave) {
    CGLRegion::Link(pList, pFrom, kLeave, v, pszName);
    return pFrom == this ? 0 : 1;
  }

  int nResult = 0;
  int nRefresh = 0;
  // Following comes before the line work: for a message of 11 the page moves first, so that the
  // answer and the lines drawn below match the slice now shown.
  if ((nMode & kFollow) && (GetFlag() & FLAG_FOLLOW)) FollowSlice(pList, pFrom, nMode, pszName);
  if ((nMode & kPoint) && (GetFlag() & FLAG_FOLLOW)) nRefresh |= FollowPoint(pList, pFrom, nMode, v);
  if ((nMode & kLinesRequest) && (GetFlag() & FLAG_LINES))
    pFrom->Link(pList, this, (nMode & kForce) | kLines, v, GetName());
  // The result becomes 1 when lines are removed; drawing alone just asks for a refresh. The
  // refresh bits are gathered and sent to each cell once, at the end.
  if (nMode & (kRemoveLines | kLines)) {
    CellList cells(m_pTokens);
    for (CGLToken* pCell : cells) {
      if (nMode & kRemoveLines) {
        RemoveLines(pCell, pFrom);
        nResult = 1;
        nRefresh |= 0x8000;
      }
      if ((nMode & kLines) && DrawLines(pCell, pFrom, nMode, pszName)) nRefresh |= 0x8000;
    }
  }
  if (nRefresh) {
    CellList cells(m_pTokens);
    for (CGLToken* pCell : cells) pCell->Refresh(nullptr, nRefresh, -1, CRect(0, 0, 0, 0));
  }
  return nResult;
}

void CGLStack::FollowSlice(CGLDataArray* pList, CGLRegion* pFrom, int nMode, const char*) {
  CGLBuffer* pBuffer = pFrom->TakeBuffer(0, -1);
  if (!pBuffer) return;
  const CGLVector target = pBuffer->GetOrigin() - GetOffset(pFrom);
  const CGLVector bufRow = pBuffer->GetCosX();
  const CGLVector bufColumn = pBuffer->GetCosY();
  double dBest = 1e30;
  bool bFound = false;
  int nDirection = 1;
  int nVisited = 0;
  // The list stays as it is for the whole walk, and the index until the
  // page shows the slice found (the stack's lock first, as everywhere).
  Lock();
  double dBestIndex = m_dImageIndex;
  const int nLast = Truncate(GetLastImage());
  m_pImages->Lock();
  // The walk counts on distances that fall and then rise along the list, which spares it the
  // remaining slices. With distances 9, 6, 3, 5 it turns at the 5, passes the 3 again without a
  // change and ends at the 6, leaving index 2.
  for (int i = 0;; i += nDirection, nVisited++) {
    if (i < 0 || i > nLast) {
      // Past an end: the walk turns back once, then ends.
      if (nDirection == -1) break;
      nDirection = -1;
      continue;
    }
    CGLImage* pImage = TakeImage(i, 0);
    if (!pImage) break;
    const double dDistance = CGLVector::Distance(target, pImage->GetOrigin());
    const CGLVector row = pImage->GetCosX();
    const CGLVector column = pImage->GetCosY();
    pImage->Release();
    // Row and column directions may be swapped, since a transposed slice still lies in the same
    // plane.
    const bool bAgree = (bufRow.Equal(row, 0.001) && bufColumn.Equal(column, 0.001)) ||
                        (bufRow.Equal(column, 0.001) && bufColumn.Equal(row, 0.001));
    if (!bAgree) {
      // An image of another orientation is skipped only in first place.
      if (nVisited > 0) break;
      continue;
    }
    // Walking on, a tie goes to the later image; walking back only a
    // strictly nearer one counts.
    if (nDirection == 1 ? dDistance <= dBest : dDistance < dBest) {
      dBest = dDistance;
      dBestIndex = i;
      bFound = true;
    } else if (dDistance > dBest) {
      if (nDirection == -1) break;
      nDirection = -1;
    }
  }
  m_pImages->Unlock();
  if (bFound) {
    // A running cine would carry the page away from the slice just found.
    StopCine();
    if (dBestIndex != m_dImageIndex) {
      SetImages(Truncate(dBestIndex), 0);
      // The message asks for lines but not for following, so the partners do not page in return.
      Link(pList, nullptr, (nMode & kForce) | kLinesRequest | kLines, CGLVector(), GetName());
    }
  }
  Unlock();
  pBuffer->Release();
}

int CGLStack::FollowPoint(CGLDataArray* pList, CGLRegion* pFrom, int, CGLVector v) {
  auto* pFromToken = dynamic_cast<CGLToken*>(pFrom);
  // The point belongs to what the sender's current cell shows. The search is made in that image: p
  // becomes one of its pixels, and each slice of this stack is a line across it.
  CGLToken* pCell = pFromToken ? pFromToken->GetToken(-1) : nullptr;
  CGLBuffer* pBuffer = pCell ? pCell->TakeBuffer(0, -1) : nullptr;
  if (!pBuffer) return 0;
  CPoint p(Truncate(v.x), Truncate(v.y));
  pCell->ScrToOrg(p);
  const CGLVector offset = GetOffset(pFrom);
  unsigned long long nBest = 0xFFFFFFFFull;
  CGLImage* pBestImage = nullptr;
  Lock();
  double dBestIndex = m_dImageIndex;
  const int nLast = Truncate(GetLastImage());
  m_pImages->Lock();
  for (int i = 0; i <= nLast; i++) {
    CGLImage* pImage = TakeImage(i, 0);
    if (!pImage) break;
    const CRect e = pBuffer->GetEdge(pImage, offset);
    bool bKept = false;
    if (!IsZeroRect(e)) {
      auto square = [&p](long long x, long long y) { return (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y); };
      // The squared distance to the nearer end of the line: for p at (100, 100) and ends (0, 100)
      // and (200, 110) the squares are 10000 and 10100, so 10000 counts. Slices with a zero
      // rectangle are passed over.
      const unsigned long long d =
          static_cast<unsigned long long>(std::min(square(e.left, e.top), square(e.right, e.bottom)));
      if (nBest > d) {
        nBest = d;
        dBestIndex = i;
        if (pBestImage) pBestImage->Release();
        pBestImage = pImage;
        // The best slice so far keeps its reference until a nearer one replaces it or the marker
        // is set; the others are released within the walk.
        bKept = true;
      }
    }
    if (!bKept) pImage->Release();
  }
  m_pImages->Unlock();
  Unlock();
  if (pBestImage) {
    // The pixel is turned into a point in space and from there into a pixel of the slice found. A
    // marker value other than 0 is what makes DrawLines draw a cross instead of the current line.
    const CGLVector point = pBuffer->GetXYZFromOrg(p);
    const CPoint marker = pBestImage->GetOrgFromXYZ(point, offset);
    if (CGLBuffer* pPixels = pBestImage->GetBuffer(0, -1)) pPixels->SetMarker(marker, 1.0);
    pBestImage->Release();
  }
  pBuffer->Release();
  // When no slice crosses the sender's image, the index is still the current one and the same page
  // is filled again.
  SetImages(Truncate(dBestIndex), 0);
  Link(pList, nullptr, kLinesRequest | kLines, CGLVector(), GetName());
  return 0x202;
}

// ---------------------------------------------------------------------------
// Cross-reference lines

int CGLStack::DrawLines(CGLToken* pCell, CGLRegion* pFrom, int nMode, const char* pszName) {
  CGLBuffer* pOwn = pCell->TakeBuffer(0, -1);
  if (!pOwn) return 0;
  // The sender's slice may change on another thread meanwhile: both
  // buffers are held for the whole message.
  CGLBuffer* pCurrent = pFrom->TakeBuffer(0, -1);
  const int nResult = DrawLines(pCell, pOwn, pFrom, pCurrent, nMode, pszName);
  if (pCurrent) pCurrent->Release();
  pOwn->Release();
  return nResult;
}

int CGLStack::DrawLines(CGLToken* pCell, CGLBuffer* pOwn, CGLRegion* pFrom, CGLBuffer* pCurrent, int nMode,
                        const char* pszName) {
  pCell->SetAnnotationMode(0x1000);
  const CGLVector offset = GetOffset(pFrom);
  const CRect e = pCurrent ? pOwn->GetEdge(pCurrent, offset) : CRect(0, 0, 0, 0);
  const int nActive = CGLGlobal::Get()->IsRegionActive(pFrom);
  const bool bForce = (nMode & kForce) != 0;
  auto erase = [](CGLMark* pMark) {
    pMark->SetMode(CGLMark::MODE_ERASE, CGLMark::MODE_ERASE);
    pMark->Release();
  };
  if (CGLMark* pMark = pCell->TakeMark(pFrom)) {
    // Unchanged: the same line would be drawn again (a line mark ends one
    // pixel right of the cut's end, and a pending 3D cursor draws a cross).
    const CRect drawn(e.left, e.top, e.right + 1, e.bottom);
    const bool bSame = pMark->GetType() == CGLMark::TYPE_THIN && pMark->GetRect(0, 0) == drawn &&
                       pMark->GetState() == nActive && pOwn->GetMarkerValue() == 0.0;
    if (bSame && !bForce) {
      pMark->Release();
      return 1;
    }
    // With no cut between the two planes there is nothing to draw, and the old line has to go.
    if (IsZeroRect(e)) {
      erase(pMark);
      return 1;
    }
    pMark->Release();
  } else if (IsZeroRect(e)) {
    return 1;
  }
  // An inactive sender shows no line unless several links are allowed or the message is forced.
  // The loop relies on TakeMark not returning a mark once it is flagged for erasing; otherwise it
  // would not end.
  if (!nActive && !CGLConfig::Get().GetMultiLinkMode() && !bForce) {
    while (CGLMark* pMark = pCell->TakeMark(pFrom)) erase(pMark);
    return 1;
  }
  pCell->EraseMarksForOwner(nullptr);
  // The kind becomes the state of the mark: 1 for the sender's current slice, 0 for its first and
  // last, 2 for the ends of its displayed range. The test for an unchanged line above compares
  // that state with nActive.
  struct Line {
    CGLBuffer* pBuffer;
    int nKind;
  };
  std::vector<Line> lines;
  if (CGLConfig::Get().DisplayCrtCrossRefLine()) lines.push_back({pCurrent, 1});
  if (CGLConfig::Get().DisplayExtraCrossRefLine()) {
    lines.push_back({pFrom->GetFirstImageBuffer(), 0});
    lines.push_back({pFrom->GetLastImageBuffer(), 0});
    lines.push_back({pFrom->GetFirstDisplayedImageBuffer(), 2});
    lines.push_back({pFrom->GetLastDisplayedImageBuffer(), 2});
  }
  const CString strName = pszName ? pszName : "";
  // Marks are numbered on from the sender's number: 5 gives 5, 6, 7 for lines, and a cross takes
  // four numbers.
  int nCounter = Truncate(pFrom->GetNumber());
  for (const Line& line : lines) {
    if (!line.pBuffer) continue;
    const CRect s = pOwn->GetEdge(line.pBuffer, offset);
    const CPoint p1(s.left, s.top);
    const CPoint p2(s.right, s.bottom);
    if (line.nKind == 1 && pOwn->GetMarkerValue() != 0.0)
      DrawCrossFire(pFrom, pCell, pOwn->GetMarkerPoint(), p2, nCounter, 1);
    else DrawCrossRefLine(pFrom, pCell, p1, p2, strName, nCounter, line.nKind);
  }
  return 1;
}

void CGLStack::RemoveLines(CGLToken* pCell, CGLRegion* pFrom) {
  pCell->SetAnnotationMode(0x1000);
  auto* pMark = new CGLMark(nullptr);
  pMark->SetOwner(pFrom);
  pMark->SetMode(CGLMark::MODE_ERASE, CGLMark::MODE_ERASE);
  pMark->SetMarkType(CGLMark::TYPE_THIN);
  GiveMark(pMark, [pCell](CGLMark* p) { pCell->SetMark(p, nullptr); });
  // A sender on its way out has already left the registry, and with it its
  // identifier: its marks are found by its creation stamp, which is unique.
  if (pFrom->GetGlobalID() >= 0) return;
  CGLMarkArray* pMarks = pCell->GetMarks();
  if (!pMarks) return;
  pMarks->Lock();
  for (int i = 0; i < pMarks->GetSize(); i++) {
    auto* pOld = static_cast<CGLMark*>(pMarks->GetAt(i));
    if (pOld && pOld->GetOwnerID() != -1 && pOld->GetOwnerStamp() == pFrom->GetCreateTimeStamp())
      pOld->SetMode(CGLMark::MODE_ERASE, CGLMark::MODE_ERASE);
  }
  pMarks->Unlock();
}

void CGLStack::DrawCrossRefLine(CGLRegion* pFrom, CGLToken* pCell, const CPoint& p1, const CPoint& p2,
                                const CString& strName, int& nCounter, int nKind) {
  if (!pFrom || !pCell) return;
  auto* pMark = new CGLMark(nullptr);
  pMark->SetColor(0xFFFFFF);
  pMark->SetOwner(pFrom);
  pMark->SetMarkType(CGLMark::TYPE_THIN);
  pMark->SetSpace(pCell->GetBufRect());
  pMark->SetStyle(3, 2, 0, 3);
  pMark->SetCount(2);
  pMark->SetPoint(0, p1, 0);
  // The extra pixel must agree with the rectangle DrawLines compares against (right + 1). If one
  // changes alone, that test fails and unchanged lines are drawn anew with each message.
  pMark->SetPoint(1, CPoint(p2.x + 1, p2.y), 0);
  pMark->SetText(strName);
  pMark->SetIndex(nCounter++);
  pMark->SetState(nKind);
  GiveMark(pMark, [pCell](CGLMark* p) { pCell->AddMark(p); });
}

void CGLStack::DrawCrossFire(CGLRegion* pFrom, CGLToken* pCell, const CPoint& marker, const CPoint&, int& nCounter,
                             int nKind) {
  if (!pFrom || !pCell) return;
  // The cross uses the marker up: with the value back at 0, the next message draws a line again.
  if (CGLBuffer* pOwn = pCell->GetBuffer(0, -1)) pOwn->SetMarkerValue(0.0);
  const int u = marker.x;
  const int v = marker.y;
  // Four strokes that leave the point itself open: for a marker at (100, 80) the first runs from
  // (100, 100) to (100, 90), and each ends 10 pixels short of the point.
  const CPoint arms[4][2] = {{CPoint(u, v + 20), CPoint(u, v + 10)},
                             {CPoint(u, v - 20), CPoint(u, v - 10)},
                             {CPoint(u - 20, v), CPoint(u - 10, v)},
                             {CPoint(u + 20, v), CPoint(u + 10, v)}};
  for (const auto& arm : arms) {
    auto* pMark = new CGLMark(nullptr);
    pMark->SetOwner(pFrom);
    pMark->SetMarkType(1);
    pMark->SetSpace(pCell->GetBufRect());
    pMark->SetStyle(2, 2, 0);
    pMark->SetCount(2);
    pMark->SetPoint(0, arm[0], 0);
    pMark->SetPoint(1, arm[1], 0);
    pMark->SetIndex(nCounter++);
    pMark->SetState(nKind);
    GiveMark(pMark, [pCell](CGLMark* p) { pCell->AddMark(p); });
  }
}

// ---------------------------------------------------------------------------
// Reformatted views

CGLImage* CGLStack::TakeImage(double dIndex, int nMode) {
  if (GetDrawMode() & (CUT_COLUMNS | CUT_ROWS)) return TakeCutImage(dIndex, nMode);
  if (nMode != 0 || !m_pImages) return CGLSeries::TakeImage(dIndex, nMode);
  // The geometry alone: the image as the list holds it, without reading
  // ahead the pixel data around it (a slice search asks for every slice).
  int nIndex = Truncate(dIndex);
  if (dIndex < 0) {
    // The current image: cine may move the index meanwhile.
    Lock();
    nIndex = Truncate(m_dImageIndex);
    Unlock();
  }
  m_pImages->Lock();
  auto* pImage = dynamic_cast<CGLImage*>(m_pImages->GetAt(nIndex));
  // The reference is taken while the list is still locked, before another thread could remove the
  // image.
  if (pImage) pImage->Attach();
  m_pImages->Unlock();
  return pImage;
}

CGLImage* CGLStack::NewViewImage() {
  if (!m_pImages) return nullptr;
  m_pImages->Lock();
  // A copy, so that the geometry of a view can be set without touching the slice in the list. The
  // caller gets the one reference, or null when there is no first image.
  CGLImage* pFirst = GetImage(0);
  CGLImage* pImage = pFirst ? new CGLImage(pFirst) : nullptr;
  if (pImage) pImage->Attach();
  m_pImages->Unlock();
  return pImage;
}

void CGLStack::SetWindowValues(CGLImage* pImage, CGLImage* pFirst) {
  // The first view finds no table on the stack and leaves one there; later views that have none of
  // their own are given that one.
  CGLBuffer* pCurrent = GetBuffer(4, -1);
  if (!pCurrent) {
    auto* pTable = dynamic_cast<CGLLUT*>(pImage->GetBuffer(4, -1));
    if (!pTable) pTable = new CGLLUT;
    pTable->Attach();
    // A range of zero width counts as not set and is opened to the values of the first slice.
    if (pTable->GetMaxValue() - pTable->GetMinValue() == 0.0 && pFirst) {
      double dLow = pFirst->GetMinValue();
      double dHigh = pFirst->GetMaxValue();
      pTable->ExpandRange(dLow, dHigh);
    }
    CGLSeries::SetBuffer(pTable);
    if (!pImage->GetBuffer(4, -1)) pImage->SetBuffer(pTable);
    pTable->Release();
    return;
  }
  if (!pImage->GetBuffer(4, -1)) pImage->SetBuffer(pCurrent);
}

CSize CGLStack::ViewSize(int a, int n, double dFirst, double dDepth) {
  double w = a;
  double h = n;
  // The smaller count is scaled so that both directions have the same pixel size: 512 pixels over
  // an extent of 250 and 40 slices over 200 give a height of 512 * 200 / 250 = 409. Without a
  // depth, as for a single slice, each slice keeps one pixel row.
  if (dFirst > 0 && dDepth > 0) {
    if (a > n) h = a * dDepth / dFirst;
    else w = n * dFirst / dDepth;
  }
  auto side = [](double d) { return std::clamp(Truncate(d), 1, kMaxViewSide); };
  return CSize(side(w), side(h));
}

void CGLStack::FinishView(CGLImage* pImage, CGLBuffer* pSource, CSize size) {
  auto* pOut = new CGLBuffer;
  pOut->SetSize(size.cx, size.cy, pSource->GetBitsPerUnit());
  const size_t nBytes = static_cast<size_t>(pOut->GetPitch()) * size.cy;
  // At least one byte is requested, since calloc may return null for a size of 0.
  pOut->SetData(std::calloc(nBytes ? nBytes : 1, 1), static_cast<UINT>(nBytes), 1, FALSE);
  // Origin, directions and spacing are copied from the view, so the caller must have set them
  // before this call; range, slope and intercept come from the source.
  pOut->SetOrigin(pImage->GetOrigin());
  pOut->SetCosX(pImage->GetCosX());
  pOut->SetCosY(pImage->GetCosY());
  pOut->SetCosZ(pImage->GetCosZ());
  pOut->SetSpace(pImage->GetSpace());
  double dLow = pSource->GetMinValue();
  double dHigh = pSource->GetMaxValue();
  pOut->SetRange(dLow, dHigh);
  pOut->SetSlope(pSource->GetSlope());
  pOut->SetIntercept(pSource->GetIntercept());
  pSource->Stretch(pOut, CRect(0, 0, pSource->GetWidth(), pSource->GetHeight()), CRect(0, 0, size.cx, size.cy), 4,
                   nullptr);
  pImage->SetBuffer(pOut);
  pImage->SetRect(CRect(0, 0, size.cx, size.cy), CSize(0, 0));
}

CGLBuffer* CGLStack::NewZeroBuffer(int w, int h, int nBits) {
  auto* pBuffer = new CGLBuffer;
  // This reference is the caller's to release. The zero fill matters, because a row whose slice is
  // skipped stays as it is made here.
  pBuffer->Attach();
  pBuffer->SetSize(w, h, nBits);
  const size_t nBytes = static_cast<size_t>(pBuffer->GetPitch()) * static_cast<size_t>(std::max(h, 0));
  pBuffer->SetData(std::calloc(nBytes ? nBytes : 1, 1), static_cast<UINT>(nBytes), 1, FALSE);
  return pBuffer;
}

CGLStack::ViewSource CGLStack::BeginView() {
  ViewSource view;
  view.pImage = NewViewImage();
  view.pPixels = view.pImage ? view.pImage->GetBuffer(1, -1) : nullptr;
  // Without pixels the remaining fields are not filled in, so callers test pPixels first. The
  // pixels are borrowed from the image, and callers read them before FinishView gives it a new
  // buffer.
  if (!view.pPixels) return view;
  view.W = view.pPixels->GetWidth();
  view.H = view.pPixels->GetHeight();
  view.X = view.pPixels->GetSpace().x;
  view.Y = view.pPixels->GetSpace().y;
  view.cx = view.pPixels->GetCosX();
  view.cy = view.pPixels->GetCosY();
  view.cz = view.pPixels->GetCosZ();
  return view;
}

CGLImage* CGLStack::TakeCutImage(double dIndex, int nMode) {
  // The stack's lock before its lists' locks, as everywhere.
  Lock();
  if (dIndex < 0) dIndex = m_dImageIndex;
  // An index that the check would change is refused, not moved.
  if (CheckImageIndex(dIndex, 0) != dIndex) {
    Unlock();
    return nullptr;
  }
  const ViewSource view = BeginView();
  CGLImage* pImage = view.pImage;
  CGLBuffer* pFirstPixels = view.pPixels;
  if (!pFirstPixels) {
    Unlock();
    return pImage;
  }

  m_pImages->Lock();
  const int n = m_pImages->GetSize();
  auto* pFirst = dynamic_cast<CGLImage*>(m_pImages->GetAt(0));
  auto* pLastImage = dynamic_cast<CGLImage*>(m_pImages->GetAt(n - 1));
  // The depth runs from the origin of the first slice to that of the last and is 0 for a single
  // slice.
  const double D = pFirst && pLastImage ? CGLVector::Distance(pFirst->GetOrigin(), pLastImage->GetOrigin()) : 0.0;
  SetWindowValues(pImage, pFirst);

  const int W = view.W;
  const int H = view.H;
  const double X = view.X;
  const double Y = view.Y;
  const CGLVector& cx = view.cx;
  const CGLVector& cy = view.cy;
  const CGLVector& cz = view.cz;
  CGLVector p0, p1, p2, p3;
  pFirstPixels->GetPlane(p0, p1, p2, p3);
  const bool bColumns = (GetDrawMode() & CUT_COLUMNS) != 0;
  const CGLVector down = cz * -1.0;
  // The view runs down against cz because the last slice is on top, and its origin is moved by D
  // along cz for the same reason. The half puts the plane through the middle of a pixel column:
  // index 255 of 512 lies at 255.5 / 512 of the way from p0 to p1.
  if (bColumns) {
    pImage->SetCosX(cy);
    pImage->SetCosY(down);
    pImage->SetCosZ(cx);
    pImage->SetOrigin(p0 + (p1 - p0) * ((dIndex + 0.5) / W) + cz * D);
    pImage->SetSpace(CGLVector(Y, D, X / H));
  } else {
    pImage->SetCosX(cx);
    pImage->SetCosY(down);
    pImage->SetCosZ(cy);
    // Rows count from p2 towards p0, in step with y below: of 512 rows, index 0 is pixel row 511.
    pImage->SetOrigin(p2 + (p0 - p2) * ((dIndex + 0.5) / H) + cz * D);
    pImage->SetSpace(CGLVector(X, D, Y / n));
  }
  if (nMode == 0) {
    m_pImages->Unlock();
    Unlock();
    return pImage;
  }

  // One row per slice, the last slice on top. A slice of another size or
  // depth than the first, or a position outside it, leaves its row zero.
  const int nBits = pFirstPixels->GetBitsPerUnit();
  const int a = bColumns ? H : W;
  CGLBuffer* pStrips = NewZeroBuffer(a, n, nBits);
  const int x = Truncate(dIndex);
  const int y = H - 1 - Truncate(dIndex);
  const bool bInside = bColumns ? x >= 0 && x < W : y >= 0 && y < H;
  for (int j = 0; j < n && bInside; j++) {
    auto* pSlice = dynamic_cast<CGLImage*>(m_pImages->GetAt(j));
    CGLBuffer* pPixels = pSlice ? pSlice->GetBuffer(1, -1) : nullptr;
    if (!pPixels || pPixels->GetWidth() != W || pPixels->GetHeight() != H || pPixels->GetBitsPerUnit() != nBits)
      continue;
    const CRect rect = bColumns ? CRect(x, 0, x + 1, H) : CRect(0, y, W, y + 1);
    // Of 40 slices, slice 0 lands in row 39 and slice 39 in row 0, which agrees with the downward
    // direction set above.
    pStrips->Strip(pPixels, rect, n - 1 - j, nullptr);
  }
  // The strips are filled, so the list need not stay locked while the view is scaled.
  m_pImages->Unlock();
  double dLow = pFirstPixels->GetMinValue();
  double dHigh = pFirstPixels->GetMaxValue();
  pStrips->SetRange(dLow, dHigh);
  // Slope and intercept go along with the values, since FinishView takes them from the strips for
  // the scaled view.
  pStrips->SetSlope(pFirstPixels->GetSlope());
  pStrips->SetIntercept(pFirstPixels->GetIntercept());
  FinishView(pImage, pStrips, ViewSize(a, n, bColumns ? Y : X, D));
  pStrips->Release();
  Unlock();
  return pImage;
}
