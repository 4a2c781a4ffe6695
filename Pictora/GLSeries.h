// CGLSeries: an ordered list of images shown as a grid of cells in an
// engine window.
//
// The series is itself a cell (a token) and keeps one child cell per image
// (its token list); the grid shows one page of those cells, rows by
// columns, on every monitor the series covers, under an optional caption
// bar. It knows the current image, the visible page (first and last token,
// first image and the first image of the last row) and how the images map
// onto the cells, and passes tool operations (lookup table, zoom, shift,
// rotation, process mode) to the whole series, to its selected cells or to
// the current cell. Indices, row and column counts are doubles, used as
// integers by truncation.
//
// Locking. The loader thread appends images while the UI thread pages and
// lays out and the drawing threads draw; who may read what, under which lock:
//  - The series' own recursive lock (a drawing thread only tries it and
//    queues the series again when it is busy) is held by every writer of
//    the page and the grid: first and last token, first and last image, the
//    current token, the row and column counts and offsets, the scale, the
//    mapping of images onto cells, and whatever it passes on to the caption
//    (item count and states, range, current item: SetCaption runs under it).
//    These fields are atomics, so any thread may read one of them alone; a
//    reader that needs several of them to agree holds the lock too (the
//    first token's limit, for one, is worked out from the counts under it).
//  - The image and token lists guard their own storage: GetAt and GetSize
//    are safe on any thread while the loader adds. A walk that needs the
//    list to stay as it is (sorting, reordering) holds the list's lock, and
//    takes it inside the series' lock, never the other way round.
//  - The count of displayable images (GetArrayImageSize) sits behind a small
//    lock of its own that calls nothing while held, so a drawing thread may
//    ask for it without the series' lock.
//  - The caption guards its own items, range and current item: it draws
//    from them and answers for them (GetItemCount, GetRangeFirst, ...) under
//    its lock, so that a reader on another thread never sees a range that
//    was only half set.
#pragma once

#include "GLToken.h"

#include "base/String.h"

#include <atomic>
#include <mutex>
#include <vector>

class CGL3DSnapshotInfo;
class CGLCaption;
class CGLImage;
class CGLImageArray;
class CGLOrder;
class CGLTokenArray;

// Messages the series hands to the calling thread's main window (sent; the
// pointers are borrowed and the receiver frees nothing).
#define WM_GLCOPYIMAGE (WM_USER + 2)      // wParam CGLImage*
#define WM_GLPRINTTOKEN (WM_USER + 3)     // wParam CGLToken*
#define WM_GLFLAGIMAGES (WM_USER + 6)     // wParam CGLImage*
#define WM_GLSHOWHEADER (WM_USER + 10)    // wParam CGLToken*, lParam CGLWindow*
#define WM_GLCHOOSESERIES (WM_USER + 30)  // wParam CGLSeries*

class AFX_EXT_CLASS CGLSeries : public CGLToken {
  DECLARE_DYNCREATE(CGLSeries)

 public:
  static constexpr int SORT_NONE = 5;
  static constexpr int SORT_ASCENDING = 10;
  static constexpr int SORT_DESCENDING = 15;

  CGLSeries();
  explicit CGLSeries(CGLWindow* pWindow);
  ~CGLSeries() override;

  // --- operations replaced here ---

  // Every cell, then the series itself; the series' previous state.
  BOOL Enable(BOOL bEnable = TRUE) override;
  // Makes the caption bar when the frame mode asks for one.
  int Create(int nType, int nSize, void* pData) override;
  // The lock counts its depth: a drawing that found the series busy is
  // queued again when the holder lets go of it.
  BOOL Lock(DWORD dwTimeout = INFINITE) override;
  BOOL Unlock() override;
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override;
  int SetProcessMode(int nMode) override;
  int SetFunction(int nFunction) override;
  int SetCommand(int nCommand) override;
  // Lays the grid out in rect.
  CRect SetRect(CRect rect, CSize size) override;
  CSize SetSize(int cx, int cy) override;
  using CGLToken::SetSize;
  CGLRegion* GetRegion(int nIndex) override;
  double GetFirstRegion() override;
  double GetLastRegion() override;
  void SetWindow(CGLWindow* pWindow) override;
  int Execute(int nCommand, int nValue, CPoint point, UINT nFlags) override;
  int SetZoom(double dZoom, int bAbsolute) override;
  int SetShift(CPoint point) override;
  int SetShift(int x, int y) override;
  int Shift(int dx, int dy) override;
  int Zoom(double dFactor) override;
  int Rotate(int nMode, CGLVector v) override;
  CGLRegion* Drag(CGLIcon* pIcon, CGLRegion* pRegion) override;
  int SetCursor(CPoint point) override;
  int Redraw(int nFlags, CRect rect) override;
  int Draw(CRgn* pUpdate, CGLRgnBox box, int* pAbort) override;
  using CGLToken::Draw;
  int DrawFrame(CDC* pDC, CRgn* pArea, CRect rectRgn, int& nFlags, int* pAbort) override;
  int DrawMarker(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort) override;
  int DrawBorder(CDC* pDC, CRgn* pArea, CRect rectRgn, CRect rectOut, int& nFlags, int* pAbort) override;
  int DrawBuffer(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort) override;
  void SetBuffer(CGLBuffer* pBuffer) override;
  CGLBuffer* GetBuffer(int nKind, int nIndex) override;
  CGLBuffer* GetFirstImageBuffer() override;
  CGLBuffer* GetLastImageBuffer() override;
  CGLBuffer* GetFirstDisplayedImageBuffer() override;
  CGLBuffer* GetLastDisplayedImageBuffer() override;
  int Timer(int a, int b) override;
  int IsToolActive(int nCommand) override;
  int CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags) override;
  int SelectData(int& nCommand, CGLToolKit* pKit, CPoint point, double dx, double dy, UINT& nFlags) override;
  int Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName) override;
  int SetIndex(double dIndex, CPoint point, int nMode) override;
  CGLToken* GetToken(CPoint point) override;
  CGLToken* GetToken(int nIndex) override;
  CGLImage* TakeImage(double dIndex, int nMode) override;
  CGLImage* GetImage(int nIndex) override;
  void SetImage(CGLImage* pImage, CGLToken* pToken) override;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // Brings the caption bar up to date: item count, states, range, current item.
  virtual int SetCaption();
  virtual void Copy(CGLSeries* pSource);
  virtual CGLOrder* GetOrder();
  // The order with a reference for the caller; null without one.
  virtual CGLOrder* TakeOrder();
  virtual int SetOrder(CGLOrder* pOrder, int nMode);
  virtual int Arrange(int nKey, int bRelayout, int bToggle);
  // a + b x c brought to a multiple of step: down for b >= 0, up for b < 0.
  virtual double ChangeIndex(double a, double b, double c, int nStep);
  // Maps the images onto the cells (adding the cells missing); 1.
  virtual int SetImages(int nFirst, int nMode);
  virtual int SetImages(CGLImageArray* pImages, int bRelayout);
  virtual int GetMaxImageIndex();
  virtual double SetFirstImage(double dIndex);
  virtual double SetLastImage(double dIndex);
  virtual double GetFirstImage();
  virtual double GetLastImage();
  virtual double SetFirstToken(double dIndex);
  virtual double SetLastToken(double dIndex);
  virtual double GetFirstToken();
  virtual double GetLastToken();
  virtual int GetStackStep();
  virtual int GetImageStep();
  virtual int GetTokenStep();
  virtual int GetTokenRange();
  virtual int GetSelCount();
  virtual int GetMaxColCount();
  virtual int GetMaxRowCount();
  virtual int SetPage(double dFirst, double dSpan);
  virtual int SetScale(int nScale);
  virtual int ChangeScale(double dFactor);
  virtual int GetScale();
  virtual int SaveLayout(int nCols, int nRows);
  virtual int ResetLayout();
  virtual int SetLayout(double dCols, double dRows);
  virtual int SetZoomToFit();
  virtual int AddImage(CGLImage* pImage);
  virtual int AddToken(CGLToken* pToken, const char* pszText);
  virtual int SetTokenIndex(int nIndex);
  virtual int SetTokenIndex(CPoint point);
  virtual double CheckImageIndex(double dIndex, int nMode);
  virtual double SetImageIndex(double dIndex, int nMode);
  virtual int GetImageCount();
  virtual int ArrangeFlagged();

  // --- plain operations ---

  // Replaces the caption bar and lays the series out again for its margins.
  void SetCaption(CGLCaption* pCaption);
  void SetInfoPtr(CGLData* pInfo);
  CGLData* GetInfoPtr() const { return m_pInfo; }
  void SetHeader(const char* pszHeader);
  CString& GetHeader() { return m_strHeader; }
  // Shows only the flagged images (in front), or all again.
  void SetDisplayOnlyFlagged(int bOn);
  int GetDisplayOnlyFlagged() const { return m_bOnlyFlagged; }
  // The real-size flag of the cells by the selection rule.
  void SetRealZoom(BOOL bReal);
  // The images not hidden by the only-flagged mode, at least 1.
  int GetArrayImageSize();

  CGLImageArray* GetImages() const { return m_pImages; }
  CGLTokenArray* GetTokens() const { return m_pTokens; }
  CGLCaption* GetCaption() const { return m_pCaption; }
  double GetRowCount() const { return m_dRowCount; }
  double GetColCount() const { return m_dColCount; }
  double GetTokenIndex() const { return m_dTokenIndex; }
  double GetImageIndex() const { return m_dImageIndex; }
  int GetWrapMode() const { return m_nWrapMode; }
  void SetWrapMode(int nMode) { m_nWrapMode = nMode; }
  void SetStackStep(int nStep) { m_nStackStep = nStep; }
  int GetRowOffset() const { return m_nRowOffset; }
  void SetRowOffset(int nOffset);
  int GetColOffset() const { return m_nColOffset; }
  void SetColOffset(int nOffset);
  int GetSortMode() const { return m_nSortMode; }
  double GetSavedRowCount() const { return m_dSavedRowCount; }
  double GetSavedColCount() const { return m_dSavedColCount; }
  int GetFixedScale() const { return m_nScale; }
  CGL3DSnapshotInfo* Get3DSnapshotInfo() const { return m_p3DSnapshotInfo; }
  // The series owns the record from here on (the previous one is deleted).
  void Set3DSnapshotInfo(CGL3DSnapshotInfo* pInfo);

 protected:
  // The spatial sort of the image list in place (mode 10 or 15).
  void SortImages(int nMode);
  // Buffer kind 0 of cell nIndex.
  CGLBuffer* GetTokenBuffer(int nIndex);
  // The current cell when it is selected: every selected cell; otherwise
  // every cell (none without a current cell).
  template <class F>
  void ForSelected(F f);
  // Every cell in list order.
  template <class F>
  void ForEachToken(F f);
  // The visible cells (first to last token, read again each step) until f
  // answers true: the index where it stopped, -1 when it never did.
  template <class F>
  int ForVisible(F f);
  // The series' own layout of its grid (SetRect's body after the lock).
  void LayoutRect(CRect rect, CSize size);
  // SetCaption's body, under the series' lock: the item states from nFrom
  // on (every item when the caption's items do not reach nFrom).
  int UpdateCaption(int nFrom);
  // SetLayout's steps (under the series' lock). A monitor the grid's
  // screen rectangle meets, and the part of the rectangle on it.
  struct MonitorPart {
    CRect monitor;
    CRect part;
  };
  // The monitors the screen rectangle meets; dHeight is cut to the lowest
  // part.
  std::vector<MonitorPart> GetMonitorParts(const CRect& screen, double& dHeight);
  // Row and column counts held to 1 to 8 per monitor.
  void ClampCounts(int nMonitors);
  // Cells for every image, and the page from the first image on.
  void SettlePage();
  // Every cell loses its place; those off the page are disabled.
  void ClearCells();
  // The page's cells in the grid, block by block (one block per monitor in
  // per-monitor mode); the clip region collects them.
  void PlaceCells(const std::vector<MonitorPart>& parts, const CGLRgnBox& box, const CRect& screen,
                  double dCellHeight);
  // The cells missing for nImages images; true when one of them falls on
  // the page (only then the grid needs laying out again).
  bool AddMissingTokens(int nImages);
  // SetFirstImage's and SetLastImage's bodies, under the series' lock.
  double PlaceFirstImage(double dIndex);
  double PlaceLastImage(double dIndex);
  // Sends a message to the calling thread's main window; nothing without one.
  static void SendMainWnd(UINT nMessage, WPARAM wParam, LPARAM lParam);
  // The click command: a caption item or button, then the activation.
  int Click(CGLToken* pCurrent, CPoint point, UINT nFlags);
  // Passes a link operation to every other owner of the link once.
  void Propagate(CGLLink* pLink, CGLDataArray* pList, int nMode, CGLVector v, const char* pszName);
  // Queues the visible cells (those meeting rect when bMeet) on the
  // window's draw queue; the number queued.
  int QueueTokens(int nFlags, CRect rect, bool bMeet);
  // The bound tool kit redraws when the series' lock is free at once.
  void RedrawToolKit();

  CGL3DSnapshotInfo* m_p3DSnapshotInfo = nullptr;
  CGLTokenArray* m_pTokens = nullptr;
  CGLImageArray* m_pImages = nullptr;
  CGLCaption* m_pCaption = nullptr;
  CGLOrder* m_pOrder = nullptr;
  // The page and the grid (see Locking above).
  std::atomic<double> m_dFirstToken{0.0};
  std::atomic<double> m_dLastToken{-1.0};
  std::atomic<double> m_dFirstImage{-1.0};
  std::atomic<double> m_dLastImage{2147483647.0};
  // Also moved by the cine on the timer thread.
  std::atomic<double> m_dImageIndex{0.0};
  std::atomic<double> m_dTokenIndex{0.0};
  std::atomic<double> m_dRowCount{0.0};
  std::atomic<double> m_dColCount{0.0};
  double m_dSavedRowCount = 0.0;
  double m_dSavedColCount = 0.0;
  std::atomic<int> m_nRowOffset{0};
  std::atomic<int> m_nColOffset{0};
  int m_nWrapMode = 0;
  int m_nStackStep = 1;
  std::atomic<int> m_nScale{0};
  CGLData* m_pInfo = nullptr;
  CString m_strHeader;
  std::atomic<int> m_bOnlyFlagged{0};
  signed char m_nSortMode = SORT_NONE;

 private:
  int m_nLockDepth = 0;  // changed by the lock's holder only
  // Tokens [0, m_nMappedTokens) show their images in m_nMappedDrawMode since
  // the last mapping pass; anything that clears or moves cells resets it.
  int m_nMappedTokens = 0;
  int m_nMappedDrawMode = 0;
  std::atomic<bool> m_bRedrawPending{false};
  // The displayable images among slots [0, m_nCountedImages) of the list;
  // an append counts only its own slot.
  std::mutex m_countLock;
  int m_nShownImages = 0;
  int m_nCountedImages = 0;
  // Counts the slots not counted yet (all of them again after Recount).
  int CountShownImages();
  void Recount();
};
