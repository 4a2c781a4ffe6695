// CGLStack: a series shown as a stack. One page of cells, columns by rows
// (each at most 8), shows consecutive images starting at the page that
// holds the current image index; moving the index (a tool, cine, a linked
// stack) changes what the cells show, the cells themselves stay.
//
// A stack also carries its cine synchroniser (CGLStackSync, shared by its
// cells), its link with other stacks (Link: joining, following slices and
// points, cross-reference lines), and the reformatted views of its images
// (the column and row cuts of TakeImage).
//
// Locking: every thread takes a stack's lock before its cells' locks. The
// layout and every change of the image index run under the stack's lock;
// cine runs on the system timer thread under locks it only tries.
#pragma once

#include "GLSeries.h"

class CGLStackSync;

class AFX_EXT_CLASS CGLStack : public CGLSeries {
  DECLARE_DYNCREATE(CGLStack)

 public:
  // Draw-mode bits of the reformatted views.
  static constexpr int CUT_COLUMNS = 0x1000000;
  static constexpr int CUT_ROWS = 0x2000000;
  // Flag-word bits: follows slice positions, exchanges cross-reference lines.
  static constexpr int FLAG_FOLLOW = 0x10000;
  static constexpr int FLAG_LINES = 0x20000;

  CGLStack();
  explicit CGLStack(CGLWindow* pWindow);
  // Takes its lines away from its partners and detaches its cells from the
  // synchroniser, which goes with the stack.
  ~CGLStack() override;

  // --- operations replaced here (in their slot order) ---

  // Makes the caption bar when the frame mode asks for one; nothing else.
  int Create(int nType, int nSize, void* pData) override;
  // Code 0x1000000 (new window values) gives the cells the tables of the
  // images around the middle of the stack first.
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override;
  int InitDrawMode(int nMode) override;
  void SetWindow(CGLWindow* pWindow) override;
  int Execute(int nCommand, int nValue, CPoint point, UINT nFlags) override;
  int Rotate(int nMode, CGLVector v) override;
  // A drop on a stack never addresses one of its cells.
  CGLRegion* Drag(CGLIcon* pIcon, CGLRegion* pRegion) override;
  CGLBuffer* GetBuffer(int nKind, int nIndex) override;
  // A stack has no such buffers: null.
  CGLBuffer* GetFirstDisplayedImageBuffer() override;
  CGLBuffer* GetLastDisplayedImageBuffer() override;
  // One cine step of frames x step.
  int Timer(int nFrames, int nStepMilli) override;
  int IsToolActive(int nCommand) override;
  int CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags) override;
  // With pFrom null the stack sends nMode to its partners; otherwise it
  // handles the message of pFrom (bits 0x1 to 0x400).
  int Link(CGLDataArray* pList, CGLRegion* pFrom, int nMode, CGLVector v, const char* pszName) override;
  // The region name, the header, then "S" (row cut) or "L" (column cut).
  CString GetName() override;
  int SetIndex(double dIndex, CPoint point, int nMode) override;
  CGLToken* GetToken(int nIndex) override;
  using CGLSeries::GetToken;
  // The list's image, or in a cut mode a reformatted image (mode 0: its
  // geometry only); referenced, or null.
  CGLImage* TakeImage(double dIndex, int nMode) override;
  int SetCaption() override;
  using CGLSeries::SetCaption;
  // Fills the page holding nIndex; 1 when a cell got a new image.
  int SetImages(int nIndex, int nLink) override;
  using CGLSeries::SetImages;
  double GetLastImage() override;
  int GetImageStep() override;
  int GetTokenStep() override;
  int SetLayout(double dCols, double dRows) override;
  int AddToken(CGLToken* pToken, const char* pszText) override;
  int SetTokenIndex(int nIndex) override;
  using CGLSeries::SetTokenIndex;
  double CheckImageIndex(double dIndex, int nMode) override;
  double SetImageIndex(double dIndex, int nMode) override;

  CGLStackSync* GetStackSync() const;
  int GetStackStepSign() const { return m_nStackStep; }

 protected:
  // Adds one cross-reference line of pFrom to the cell.
  void DrawCrossRefLine(CGLRegion* pFrom, CGLToken* pCell, const CPoint& p1, const CPoint& p2, const CString& strName,
                        int& nCounter, int nKind);
  // Consumes the cell's 3D cursor and adds the four arms around it.
  void DrawCrossFire(CGLRegion* pFrom, CGLToken* pCell, const CPoint& marker, const CPoint& end, int& nCounter,
                     int nKind);

  // The window values of a new reformatted image (cut or shape).
  void SetWindowValues(CGLImage* pImage, CGLImage* pFirst);
  // A copy of the first image for a reformatted view, referenced; null
  // without images.
  CGLImage* NewViewImage();
  // What a reformatted view is made from: the new view (NewViewImage) and
  // the first image's pixel buffer with its size, extent and directions;
  // pPixels is null when the first image has no pixel buffer.
  struct ViewSource {
    CGLImage* pImage = nullptr;
    CGLBuffer* pPixels = nullptr;
    int W = 0;
    int H = 0;
    double X = 0.0;
    double Y = 0.0;
    CGLVector cx, cy, cz;
  };
  ViewSource BeginView();
  // The output size of a reformatted view of a x n source pixels whose
  // extents are dFirst (across) and dDepth (down), with square pixels.
  static CSize ViewSize(int a, int n, double dFirst, double dDepth);
  // Stretches pSource into a new buffer of the size and geometry of the
  // view and gives it to pImage as its pixel buffer and rectangle.
  static void FinishView(CGLImage* pImage, CGLBuffer* pSource, CSize size);
  // A buffer of w x h units of nBits with a zeroed block of its own, referenced.
  static CGLBuffer* NewZeroBuffer(int w, int h, int nBits);

 private:
  // SetCaption's body, under the stack's lock.
  int UpdateStackCaption();
  int Send(CGLDataArray* pList, int nMode, CGLVector v, const char* pszName);
  int Receive(CGLDataArray* pList, CGLRegion* pFrom, int nMode, CGLVector v, const char* pszName);
  // Bit 0x8: the slice nearest to pFrom's current slice; 1 when it moved.
  void FollowSlice(CGLDataArray* pList, CGLRegion* pFrom, int nMode, const char* pszName);
  // Bit 0x4: the slice through the point clicked in pFrom.
  int FollowPoint(CGLDataArray* pList, CGLRegion* pFrom, int nMode, CGLVector v);
  // Bit 0x1 for one cell; 1 when the cell has a pixel buffer.
  int DrawLines(CGLToken* pCell, CGLRegion* pFrom, int nMode, const char* pszName);
  int DrawLines(CGLToken* pCell, CGLBuffer* pOwn, CGLRegion* pFrom, CGLBuffer* pCurrent, int nMode,
                const char* pszName);
  // Bit 0x10 for one cell.
  void RemoveLines(CGLToken* pCell, CGLRegion* pFrom);
  // Cine stops (a direct setting of the index).
  void StopCine();
  CGLImage* TakeCutImage(double dIndex, int nMode);
  // The token-info list of the info object; null when there is none.
  TGLArray<CTokenInfo>* GetTokenInfoList();
};
