// CPrintPagePanel: one page of the print customisation window. An engine
// panel that shows the images placed on the page in a grid of columns and
// rows, lets the window/level and zoom tools work on them, and renders the
// page with its caption bars into a bitmap file of the printer's paper size.
// Its owner window is the customisation window; main thread only.
#pragma once

#include "GLPanel.h"

#include "base/String.h"

#include <array>

class CGLImage;
class CGLRegion;
class CGLToken;
class CGLToolBar;
class CQmDesk;

class CPrintPagePanel : public CGLPanel {
 public:
  // A new page of the grid, 1272 x 1648 pixels at 150 dpi (exchanged when
  // landscape), white, with empty captions in 16-point Arial.
  CPrintPagePanel(CWnd* pOwner, int nCols, int nRows, BOOL bLandscape);
  // A page with the layout, orientation, resolution, size, colours, fonts
  // and captions of another page, without its images.
  CPrintPagePanel(CWnd* pOwner, const CPrintPagePanel& layout);
  ~CPrintPagePanel() override;
  CPrintPagePanel(const CPrintPagePanel&) = delete;
  CPrintPagePanel& operator=(const CPrintPagePanel&) = delete;

  // --- engine window operations replaced here ---
  void Hide() override;
  int ProcessData(int& nCommand, CGLRegion* pRegion, CPoint& point, double dx, double dy, UINT nFlags) override;
  // The context bar: the print desk's tools.
  int CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags) override;
  // Runs the tool through the print desk.
  int InvokeToolKit(int& nCommand, CGLIcon* pIcon) override;
  // Removes the current image.
  void DoubleClick(CPoint point, UINT nFlags) override;

  // Appends the cell's image to the page; the page's new cell takes the
  // source's lookup table, zoom and image rectangle. FALSE when the cell
  // has no image.
  BOOL AddCellImage(CGLRegion* pCell);
  // Removes image i (from the cells and the images, each when i is inside).
  void RemoveImageAt(int nIndex);
  // Removes the first image equal to it.
  void RemoveImage(CGLImage* pImage);
  // The images on the page.
  int GetImageCount();
  CGLImage* GetImageAt(int nIndex);
  // The page's cell showing image i, or null.
  CGLToken* GetCellAt(int nIndex);
  // Exchanges width and height, columns and rows, and sets the flag.
  void SetLandscape(BOOL bLandscape);
  // Sets columns and rows (each at least 1) and hands them to the series.
  void SetGrid(int nCols, int nRows);
  // Hands the grid to the series and redraws.
  void ApplyGrid();

  // Takes the paper of the current printer, renders the page and saves it as
  // a 24-bit Windows bitmap; FALSE without images, when the page cannot be
  // allocated or the file cannot be written.
  BOOL RenderToFile(const char* pszPath);

  COLORREF m_crPage = RGB(255, 255, 255);
  COLORREF m_crHeaderText = RGB(0, 0, 0);
  COLORREF m_crHeaderBar = RGB(255, 255, 255);
  COLORREF m_crFooterText = RGB(0, 0, 0);
  COLORREF m_crFooterBar = RGB(255, 255, 255);
  int m_nHeaderFontSize = 16;
  int m_nFooterFontSize = 16;
  CString m_strHeaderFont = "Arial";
  CString m_strFooterFont = "Arial";
  // 0 patient name, 1 patient id, 2 birth date (header); 3 study, 4 exam
  // date, 5 page number (footer).
  std::array<CString, 6> m_strCaptions;
  int m_nCols = 2;
  int m_nRows = 2;
  int m_nWidth = 1272;
  int m_nHeight = 1648;
  BOOL m_bLandscape = FALSE;
  int m_nResolution = 150;
  // The desk whose tools work on the page (the print layout); not owned.
  CQmDesk* m_pPrintDesk = nullptr;

 protected:
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  DECLARE_MESSAGE_MAP()

 private:
  // Steps of RenderToFile.
  void TakePaper(CSize& size);
  void DrawCaptions(CDC& dc, CSize size, int& nHeader, int& nFooter);
  void DrawCells(CDC& screen, CDC& dc, CSize size, int nHeader, int nFooter);
  void RemoveCurrentImage();

  CWnd* m_pOwner = nullptr;
};

// The page size for a paper of W x H inches at d dots per inch: cut to whole
// pixels and down to a multiple of 8, sides exchanged in landscape. The
// page's own size when W or H is 1 inch or less or d is 50 or less; (0, 0)
// when the page would be too large to allocate.
CSize PrintPageSize(float fWidth, float fHeight, int nResolution, BOOL bLandscape, CSize own);
// The rectangle of an image of that size fitted into the cell and centred.
CRect PrintFitImage(CSize image, CRect cell);
