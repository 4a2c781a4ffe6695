/*
 * Holds the images of one print page in the engine's current series and draws them into a bitmap
 * file. Images come in through AddCellImage and leave by key, double click or a drag to another
 * page. SetGrid and SetLandscape only store numbers; the series on screen follows when ApplyGrid
 * is called, while rendering reads the stored numbers directly. RenderToFile settles the paper
 * size first, then fills the page colour, draws the caption bars and last the cells, because each
 * step needs the result of the one before: the bars take their colours from the page and the cells
 * use the height the bars leave.
 */
#include "PrintPagePanel.h"

#include "GLBitmap.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLLUT.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GLTokenArray.h"
#include "PrinterInfo.h"
#include "QmDesk.h"

#include "framework/DC.h"
#include "framework/GdiObject.h"
#include "framework/WinApp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>

namespace {

// The largest page the renderer allocates (2^28 pixels).
constexpr int64_t kMostPagePixels = int64_t(1) << 28;

COLORREF Inverse(COLORREF color) {
  return RGB(255 - GetRValue(color), 255 - GetGValue(color), 255 - GetBValue(color));
}

// The engine's custom-print switch, on for the life of the object.
class CustomPrintOn {
 public:
  // The previous value is read by the initialiser before the body changes it, so nested objects
  // restore the outer state in turn.
  CustomPrintOn() : m_nPrevious(CGLGlobal::Get()->GetCustomPrint()) { CGLGlobal::Get()->SetCustomPrint(1); }
  ~CustomPrintOn() { CGLGlobal::Get()->SetCustomPrint(m_nPrevious); }
  CustomPrintOn(const CustomPrintOn&) = delete;
  CustomPrintOn& operator=(const CustomPrintOn&) = delete;

 private:
  int m_nPrevious;
};

// The rows of a bottom-up 24-bit section: each is padded to four bytes.
size_t RowBytes(int cx) { return (size_t(cx) * 3 + 3) / 4 * 4; }

void FillPage(BYTE* pBits, CSize size, COLORREF color) {
  // Rows are padded to four bytes: 1270 pixels take 3810 bytes and are stored as 3812, while 1272
  // pixels take 3816 and need no padding.
  const size_t nRow = RowBytes(size.cx);
  for (int x = 0; x < size.cx; ++x) {
    // A 24-bit section stores blue, green, red, the reverse of the order in RGB(). Only the first
    // row is built pixel by pixel; the others are copies of it.
    pBits[3 * size_t(x)] = GetBValue(color);
    pBits[3 * size_t(x) + 1] = GetGValue(color);
    pBits[3 * size_t(x) + 2] = GetRValue(color);
  }
  for (int y = 1; y < size.cy; ++y) std::memcpy(pBits + nRow * size_t(y), pBits, nRow);
}

// Writes the section's rows (bottom-up, as the file keeps them) behind the
// two headers of a Windows bitmap file.
bool WriteBitmapFile(const char* pszPath, BITMAPINFOHEADER header, const void* pBits) {
  const size_t nImage = RowBytes(header.biWidth) * size_t(std::abs(header.biHeight));
  header.biSizeImage = DWORD(nImage);
  BYTE fileHeader[14] = {'B', 'M'};
  // The pixels start after both headers, at 14 + 40 = 54 bytes.
  const uint32_t nOffset = 14 + sizeof(BITMAPINFOHEADER);
  const uint32_t nFile = uint32_t(nOffset + nImage);
  // The file size sits at byte 2 and the pixel offset at byte 10, neither aligned for a 32-bit
  // write, hence the copies. The bytes between them stay zero.
  std::memcpy(fileHeader + 2, &nFile, 4);
  std::memcpy(fileHeader + 10, &nOffset, 4);
  std::FILE* pFile = std::fopen(pszPath, "wb");
  if (!pFile) return false;
  bool bWritten = std::fwrite(fileHeader, 1, sizeof(fileHeader), pFile) == sizeof(fileHeader) &&
                  std::fwrite(&header, 1, sizeof(header), pFile) == sizeof(header) &&
                  std::fwrite(pBits, 1, nImage, pFile) == nImage;
  // fclose stands first so that the file is closed even after a failed write. Its own result
  // counts too, since buffered data may only reach the disk here; an incomplete file is then
  // deleted.
  bWritten = std::fclose(pFile) == 0 && bWritten;
  if (!bWritten) std::remove(pszPath);
  return bWritten;
}

}  // namespace

CSize PrintPageSize(float fWidth, float fHeight, int nResolution, BOOL bLandscape, CSize own) {
  // Written as a negated "all good" test so that a NaN paper size also falls back to the page's
  // own size.
  if (!(fWidth > 1.0f && fHeight > 1.0f && nResolution > 50)) return own;
  const double dAcross = double(nResolution) * (bLandscape ? fHeight : fWidth);
  const double dDown = double(nResolution) * (bLandscape ? fWidth : fHeight);
  // Checked while still floating point: the casts below are then in range, and the product of two
  // sides under 2^31 fits into 64 bits.
  if (dAcross > double(INT32_MAX) || dDown > double(INT32_MAX)) return CSize(0, 0);
  // Letter paper at 150 dpi gives 8.5 x 150 = 1275, cut to 1272, and 11 x 150 = 1650, cut to 1648.
  const int64_t cx = int64_t(dAcross) / 8 * 8;
  const int64_t cy = int64_t(dDown) / 8 * 8;
  if (cx <= 0 || cy <= 0 || cx * cy > kMostPagePixels) return CSize(0, 0);
  return CSize(int(cx), int(cy));
}

CRect PrintFitImage(CSize image, CRect cell) {
  if (image.cx <= 0 || image.cy <= 0 || cell.IsRectEmpty()) return CRect(0, 0, 0, 0);
  const double dAspect = double(image.cx) / double(image.cy);
  int cx = cell.Width();
  int cy = cell.Height();
  // Tries the full cell width first and falls back to the full height when the image would be too
  // tall. A 512 x 512 image in a cell of 636 x 824 becomes 636 x 636, moved down by (824 - 636) /
  // 2 = 94. A very flat image can be cut to height 0, so callers must expect an empty rectangle.
  if (double(cx) / dAspect <= double(cy))
    cy = int(double(cx) / dAspect);
  else
    cx = int(dAspect * double(cy));
  const int x = cell.left + (cell.Width() - cx) / 2;
  const int y = cell.top + (cell.Height() - cy) / 2;
  return CRect(x, y, x + cx, y + cy);
}

BEGIN_MESSAGE_MAP(CPrintPagePanel, CGLPanel)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CPrintPagePanel::CPrintPagePanel(CWnd* pOwner, int nCols, int nRows, BOOL bLandscape)
    : CGLPanel(nullptr, 0, 1), m_pOwner(pOwner) {
  // At least 1, because DrawCells divides by both numbers.
  m_nCols = std::max(1, nCols);
  m_nRows = std::max(1, nRows);
  m_bLandscape = bLandscape;
  // Only the pixel size is exchanged; columns and rows are used as given, unlike in SetLandscape,
  // which turns the grid as well.
  if (bLandscape) std::swap(m_nWidth, m_nHeight);
}

CPrintPagePanel::CPrintPagePanel(CWnd* pOwner, const CPrintPagePanel& layout)
    : CGLPanel(nullptr, 0, 1), m_pOwner(pOwner) {
  m_crPage = layout.m_crPage;
  m_crHeaderText = layout.m_crHeaderText;
  m_crHeaderBar = layout.m_crHeaderBar;
  m_crFooterText = layout.m_crFooterText;
  m_crFooterBar = layout.m_crFooterBar;
  m_nHeaderFontSize = layout.m_nHeaderFontSize;
  m_nFooterFontSize = layout.m_nFooterFontSize;
  m_strHeaderFont = layout.m_strHeaderFont;
  m_strFooterFont = layout.m_strFooterFont;
  m_strCaptions = layout.m_strCaptions;
  m_nCols = layout.m_nCols;
  m_nRows = layout.m_nRows;
  // These are already exchanged for a landscape layout, so they are copied with the flag and not
  // swapped again.
  m_nWidth = layout.m_nWidth;
  m_nHeight = layout.m_nHeight;
  m_bLandscape = layout.m_bLandscape;
  m_nResolution = layout.m_nResolution;
  m_pPrintDesk = layout.m_pPrintDesk;
}

CPrintPagePanel::~CPrintPagePanel() {
  // Destroyed here, while the object is still a complete page panel and its overrides can answer
  // the window's last messages.
  if (GetSafeHwnd()) DestroyWindow();
}

void CPrintPagePanel::Hide() {
  if (GetSafeHwnd()) ShowWindow(SW_HIDE);
}

// --- the page's images ----------------------------------------------------------

BOOL CPrintPagePanel::AddCellImage(CGLRegion* pCell) {
  auto* pSource = dynamic_cast<CGLToken*>(pCell);
  CGLImage* pImage = pSource ? pSource->GetImage(-1) : nullptr;
  if (!pImage) return FALSE;
  // A series names its current image; its cell of that image gives the view.
  if (auto* pSeries = dynamic_cast<CGLSeries*>(pSource)) {
    CGLTokenArray* pTokens = pSeries->GetTokens();
    for (int i = 0; pTokens && i < pTokens->GetSize(); ++i)
      if (CGLToken* pToken = pTokens->GetToken(i); pToken && pToken->GetImage(-1) == pImage) {
        pSource = pToken;
        break;
      }
  }
  if (AddImage(pImage) < 0) return FALSE;
  // The new image is the last one, so its cell is looked up by the last index; the cell may not
  // exist yet, and then the image is added without view settings.
  if (CGLToken* pNew = GetCellAt(GetImageCount() - 1); pNew && pNew != pSource) {
    // The page's cell gets a table object of its own, made from the source's, and not a shared
    // pointer.
    if (CGLLUT* pTable = pSource->GetLUT()) pNew->SetLUT(new CGLLUT(pTable), nullptr);
    pNew->SetZoom(pSource->GetZoom(), 1);
    // An empty rectangle stands for the whole image, as in DrawCells, so there is nothing to hand
    // on.
    if (!pSource->GetOrgRect().IsRectEmpty()) pNew->SetOrgRect(pSource->GetOrgRect());
  }
  if (GetSafeHwnd()) Invalidate();
  return TRUE;
}

void CPrintPagePanel::RemoveImageAt(int nIndex) {
  CGLSeries* pSeries = GetSeries(-1);
  if (!pSeries || nIndex < 0) return;
  // Taken out, not left as empty slots: the later cells and images move up.
  for (CGLDataArray* pList : {static_cast<CGLDataArray*>(pSeries->GetTokens()),
                              static_cast<CGLDataArray*>(pSeries->GetImages())}) {
    // Each list is checked by itself, since there can be fewer cells than images.
    if (!pList || nIndex >= pList->GetSize()) continue;
    pList->UseEmptyList(FALSE);
    pList->RemoveAt(nIndex);
    pList->UseEmptyList(TRUE);
  }
  pSeries->SetImages(-1, TRUE);
}

void CPrintPagePanel::RemoveImage(CGLImage* pImage) {
  for (int i = 0; pImage && i < GetImageCount(); ++i)
    if (GetImageAt(i) == pImage) {
      RemoveImageAt(i);
      // RemoveImageAt changes the lists without a redraw of its own, so the series is refreshed
      // here.
      if (CGLSeries* pSeries = GetSeries(-1)) pSeries->Refresh(nullptr, 0, 0, CRect(0, 0, 0, 0));
      return;
    }
}

int CPrintPagePanel::GetImageCount() {
  CGLSeries* pSeries = GetSeries(-1);
  CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
  return pImages ? pImages->GetSize() : 0;
}

CGLImage* CPrintPagePanel::GetImageAt(int nIndex) {
  CGLSeries* pSeries = GetSeries(-1);
  CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
  if (!pImages || !pImages->IsIndexValid(nIndex)) return nullptr;
  return dynamic_cast<CGLImage*>(pImages->GetAt(nIndex));
}

CGLToken* CPrintPagePanel::GetCellAt(int nIndex) {
  CGLImage* pImage = GetImageAt(nIndex);
  CGLSeries* pSeries = GetSeries(-1);
  CGLTokenArray* pTokens = pSeries ? pSeries->GetTokens() : nullptr;
  if (!pImage || !pTokens) return nullptr;
  // Matched by image pointer and not by position, so the cells need not be laid out in step with
  // the images.
  for (int i = 0; i < pTokens->GetSize(); ++i)
    if (CGLToken* pToken = pTokens->GetToken(i); pToken && pToken->GetImage(-1) == pImage) return pToken;
  return nullptr;
}

void CPrintPagePanel::SetLandscape(BOOL bLandscape) {
  // The negations make any two non-zero flags equal. Without this early return a repeated call
  // would swap the sides back while the flag stayed the same.
  if (!bLandscape == !m_bLandscape) return;
  m_bLandscape = bLandscape;
  // A portrait page of 1272 x 1648 with 2 columns and 3 rows becomes 1648 x 1272 with 3 columns
  // and 2 rows.
  std::swap(m_nWidth, m_nHeight);
  std::swap(m_nCols, m_nRows);
}

void CPrintPagePanel::SetGrid(int nCols, int nRows) {
  m_nCols = std::max(1, nCols);
  m_nRows = std::max(1, nRows);
}

void CPrintPagePanel::ApplyGrid() {
  CGLSeries* pSeries = GetSeries(-1);
  if (!pSeries) return;
  pSeries->SetLayout(double(m_nCols), double(m_nRows));
  pSeries->Refresh(nullptr, 0, 0, CRect(0, 0, 0, 0));
  if (GetSafeHwnd()) Invalidate();
}

void CPrintPagePanel::RemoveCurrentImage() {
  CGLSeries* pSeries = GetSeries(-1);
  if (!pSeries) return;
  RemoveImage(pSeries->GetImage(-1));
  if (GetSafeHwnd()) Invalidate();
}

// --- mouse, keys and tools --------------------------------------------------------

int CPrintPagePanel::ProcessData(int& nCommand, CGLRegion* pRegion, CPoint& point, double dx, double dy,
                                 UINT nFlags) {
  // Movement of less than 10 pixels on both axes since the button went down is swallowed, so a
  // slightly shaky click starts neither a drag nor a tool: (9, 9) is ignored, (10, 0) goes on.
  if (std::abs(point.x - m_ptButtonDown.x) < 10 && std::abs(point.y - m_ptButtonDown.y) < 10) return 1;
  if (!(nFlags & MK_LBUTTON)) return CGLPanel::ProcessData(nCommand, pRegion, point, dx, dy, nFlags);
  if (!pRegion) pRegion = m_pRegion;
  point.x += static_cast<int>(dx);
  point.y += static_cast<int>(dy);
  if (!pRegion) return 0;
  CGLRegion* pDrag = pRegion->Drag(nullptr, pRegion);
  if (!pDrag) return 0;
  auto* pToken = dynamic_cast<CGLToken*>(pDrag);
  CGLImage* pImage = pToken ? pToken->GetImage(-1) : nullptr;
  // Holds a reference across the drag, because the pointer is still needed for RemoveImage after
  // the drop; released once that is done.
  if (pImage) pImage->Attach();
  const BOOL bDropped = CGLWindow::Drag(nullptr, pDrag) != nullptr;
  // The image went to another page: it leaves this one.
  if (bDropped && pImage) RemoveImage(pImage);
  if (pImage) pImage->Release();
  return bDropped ? 1 : 0;
}

int CPrintPagePanel::CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags) {
  // Without a print desk both the bar and the tool calls go to the base class, so the buttons
  // shown and the code that runs them stay matched.
  if (!m_pPrintDesk) return CGLPanel::CreateToolBar(nCommand, pBar, point, nFlags);
  unsigned nId = 0;
  m_pPrintDesk->CreateToolBar(pBar, point, nId);
  m_pPrintDesk->CreateToolMenu(pBar, point, nId);
  return 1;
}

int CPrintPagePanel::InvokeToolKit(int& nCommand, CGLIcon* pIcon) {
  if (!m_pPrintDesk) return CGLPanel::InvokeToolKit(nCommand, pIcon);
  // The page's own series is passed along, so the desk's tool works on this page.
  return m_pPrintDesk->InvokeToolKit(nCommand, GetSeries(-1), pIcon);
}

void CPrintPagePanel::DoubleClick(CPoint, UINT) { RemoveCurrentImage(); }

void CPrintPagePanel::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if (nChar == VK_DELETE) {
    RemoveCurrentImage();
    SetKeyFlag(nChar);
    // Delete ends here and is not passed on to the base class.
    return;
  }
  CGLPanel::OnKeyDown(nChar, nRepCnt, nFlags);
}

// --- rendering ----------------------------------------------------------------------

void CPrintPagePanel::TakePaper(CSize& size) {
  const int nResolution = GetCurrentPrinterResolution();
  const CSize own(m_nWidth, m_nHeight);
  size = PrintPageSize(GetCurrentPaperWidth(), GetCurrentPaperHeight(), nResolution, m_bLandscape, own);
  // Either the size is unchanged or the paper is unusable, and the fields stay as they are;
  // RenderToFile rejects the zero size. Otherwise the new size is stored and becomes the page's
  // own size for the next call.
  if (size == own || size.cx == 0) return;
  m_nResolution = nResolution;
  m_nWidth = size.cx;
  m_nHeight = size.cy;
}

void CPrintPagePanel::DrawCaptions(CDC& dc, CSize size, int& nHeader, int& nFooter) {
  // A bar without a font size, or whose font cannot be made, keeps height 0 and leaves its room to
  // the cells.
  nHeader = nFooter = 0;
  // Recomputed on each rendering from the page colour, which must therefore be set before: a white
  // page gets white bars with black text.
  m_crHeaderBar = m_crFooterBar = m_crPage;
  m_crHeaderText = m_crFooterText = Inverse(m_crPage);
  dc.SetBkMode(TRANSPARENT);
  struct Bar {
    int nFontSize;
    const CString& strFace;
    COLORREF crBar, crText;
    size_t nFirst;
    bool bTop;
    int& nHeight;
  };
  // The last member refers to the caller's nHeader or nFooter, so setting bar.nHeight below
  // returns the height even though the array is const.
  const Bar bars[] = {{m_nHeaderFontSize, m_strHeaderFont, m_crHeaderBar, m_crHeaderText, 0, true, nHeader},
                      {m_nFooterFontSize, m_strFooterFont, m_crFooterBar, m_crFooterText, 3, false, nFooter}};
  for (const Bar& bar : bars) {
    if (bar.nFontSize == 0) continue;
    CFont font;
    // CreatePointFont counts in tenths of a point, so 16 becomes 160, and converts to pixels by
    // the resolution of the given device context.
    if (!font.CreatePointFont(bar.nFontSize * 10, bar.strFace, &dc)) continue;
    CFont* pOld = dc.SelectObject(&font);
    bar.nHeight = dc.GetTextExtent(" ", 1).cy;
    CRect rect(0, bar.bTop ? 0 : size.cy - bar.nHeight, size.cx, bar.bTop ? bar.nHeight : size.cy);
    dc.FillSolidRect(&rect, bar.crBar);
    dc.SetTextColor(bar.crText);
    const UINT formats[] = {DT_LEFT, DT_CENTER, DT_RIGHT};
    // The three captions share one line and one rectangle, set left, centred and right.
    // DT_NOPREFIX prints an ampersand in a caption as it is.
    for (size_t i = 0; i < 3; ++i)
      dc.DrawText(m_strCaptions[bar.nFirst + i], &rect, formats[i] | DT_SINGLELINE | DT_TOP | DT_NOPREFIX);
    // The font is destroyed at the end of this pass and must not still be selected then.
    dc.SelectObject(pOld);
  }
}

void CPrintPagePanel::DrawCells(CDC& screen, CDC& dc, CSize size, int nHeader, int nFooter) {
  CGLSeries* pSeries = GetSeries(-1);
  if (!pSeries) return;
  const int cw = int(std::lround(double(size.cx) / m_nCols));
  // The cells share what the bars leave: 1648 pixels with two bars of 25 and 2 rows give 1598 / 2
  // = 799 each.
  const int ch = int(std::lround(double(size.cy - nHeader - nFooter) / m_nRows));
  CustomPrintOn customPrint;
  // Images beyond the grid stay on the page but are not drawn; a 2 x 2 grid prints the first four.
  for (int i = 0; i < GetImageCount() && i < m_nCols * m_nRows; ++i) {
    CGLImage* pImage = GetImageAt(i);
    if (!pImage) continue;
    CGLToken* pCell = GetCellAt(i);
    CGLToken* pTemporary = nullptr;
    if (!pCell) {
      // A cell not laid out yet: a cell of its own for the drawing.
      pTemporary = new CGLToken;
      pTemporary->Attach();
      pSeries->SetImage(pImage, pTemporary);
      pCell = pTemporary;
    }
    CRect source = pCell->GetOrgRect();
    if (source.IsRectEmpty()) source.SetRect(0, 0, pImage->GetWidth(), pImage->GetHeight());
    // Filled row by row: on a page 1272 wide with 2 columns and cells 799 high, image 3 falls in
    // column 1, row 1, at (636, 799) to (1272, 1598).
    const CRect cell((i % m_nCols) * cw, (i / m_nCols) * ch, (i % m_nCols + 1) * cw, (i / m_nCols + 1) * ch);
    const CRect fitted = PrintFitImage(source.Size(), cell);
    if (!fitted.IsRectEmpty()) {
      // The engine's picture is one pixel smaller than the rectangle it is
      // asked for: asked one larger, it fills the fitted rectangle as it is.
      CRect asked = fitted;
      asked.InflateRect(0, 0, 1, 1);
      if (CGLBitmap* pBitmap = pCell->CreateBitmap(&screen, source, asked, 0, nullptr)) {
        CRect target = fitted;
        // Cells are counted from below the header, so its height is added only for the final
        // position.
        target.OffsetRect(0, nHeader);
        pBitmap->Draw(&dc, CRect(0, 0, pBitmap->GetWidth(), pBitmap->GetHeight()), target, nullptr, nullptr, nullptr);
        pBitmap->Release();
      }
    }
    // Only the cell made here is closed and released; one that belongs to the series is left
    // alone.
    if (pTemporary) {
      pTemporary->Close();
      pTemporary->Release();
    }
  }
}

BOOL CPrintPagePanel::RenderToFile(const char* pszPath) {
  CWaitCursor wait;
  if (!GetSeries(-1) || GetImageCount() == 0) return FALSE;
  CSize size;
  TakePaper(size);
  if (size.cx <= 0 || size.cy <= 0) return FALSE;
  CDC screen;
  screen.Attach(::CreateDC("DISPLAY", nullptr, nullptr, nullptr));
  CDC dc;
  if (!screen.m_hDC || !dc.CreateCompatibleDC(&screen)) return FALSE;
  HPALETTE hPalette = CGLConfig::Get().GetPalette();
  if (hPalette) {
    ::SelectPalette(dc.m_hDC, hPalette, FALSE);
    ::RealizePalette(dc.m_hDC);
  }
  // A 24-bit page, saved as it is (a grey page would be saved with 8 bits
  // through the standard form).
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size.cx;
  // A positive height makes the section bottom-up, the row order WriteBitmapFile expects.
  info.bmiHeader.biHeight = size.cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* pBits = nullptr;
  CBitmap bitmap;
  // pBits points into memory owned by the bitmap, so the file has to be written before the bitmap
  // goes out of scope.
  if (!bitmap.Attach(::CreateDIBSection(screen.m_hDC, &info, DIB_RGB_COLORS, &pBits, nullptr, 0))) return FALSE;
  CBitmap* pOld = dc.SelectObject(&bitmap);
  // The mask keeps the three colour bytes and clears the top byte, which has a meaning of its own
  // in a COLORREF. Without a printer the page keeps its colour.
  if (GetCurrentPrinter()) m_crPage = COLORREF(GetCurrentPaperColor()) & 0xFFFFFF;
  FillPage(static_cast<BYTE*>(pBits), size, m_crPage);
  int nHeader = 0;
  int nFooter = 0;
  // Runs before DrawCells, which needs both heights to place the cells.
  DrawCaptions(dc, size, nHeader, nFooter);
  DrawCells(screen, dc, size, nHeader, nFooter);
  // Deselecting and flushing finish pending GDI drawing before the pixels are read straight from
  // memory.
  dc.SelectObject(pOld);
  ::GdiFlush();
  return WriteBitmapFile(pszPath, info.bmiHeader, pBits) ? TRUE : FALSE;
}
