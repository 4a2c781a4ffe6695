// CGLRegion: a drawable rectangle inside an engine window.
//
// A region shows a root buffer (with the buffers hanging in its list) in a
// part of its window: a zoom and a pan position choose the part of the
// buffer that is shown (the org rectangle, in buffer pixels), the layout
// places it in the region rectangle less the rim (the output rectangle, in
// window client pixels) and the clip region limits the picture to it. A
// region never paints on request: every change is queued in its window's
// draw queue, whose drawing thread calls Draw, which redraws the layers the
// draw flags ask for (marks erased, picture, marks, margin, frame) on every
// monitor the region covers. Regions may hold sub-regions, measurement marks
// and a link record (CGLLink) naming the regions linked with them.
//
// Every geometry change and every read of the rectangles runs under the
// region's own recursive lock; the drawing pass holds it only while it
// copies rectangles and flags.
#pragma once

#include "GLBox.h"
#include "GLRgnBox.h"

#include "framework/GdiObject.h"

#include <atomic>
#include <thread>

class CDC;
class CGLBitmap;
class CGLBuffer;
class CGLDataArray;
class CGLIcon;
class CGLLink;
class CGLMark;
class CGLMarkArray;
class CGLRegionArray;
class CGLSync;
class CGLToolBar;
class CGLToolKit;
class CGLWindow;

class AFX_EXT_CLASS CGLRegion : public CGLBox {
  DECLARE_DYNAMIC(CGLRegion)

 public:
  CGLRegion();
  CGLRegion(CGLWindow* pWindow, CRect rect);
  ~CGLRegion() override;

  // --- operations replaced here ---

  // Queues the region (with 0x200 / 0x100 and the box rectangle for stale
  // stages) and wakes the window's drawing thread.
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override;
  // The layout: places the org rectangle in the region rectangle.
  CRect SetRect(CRect rect, CSize size) override;
  int SetPos(int x, int y) override;
  using CGLBox::SetSize;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  virtual CGLLink* GetLink();
  virtual int GetIndex();
  virtual int SetClipRgn(CRect rect);
  // The region itself for a negative index, else the sub-region or null.
  virtual CGLRegion* GetRegion(int nIndex);
  virtual int SetRegion(int nIndex, CGLRegion* pRegion);
  virtual double GetFirstRegion();
  virtual double GetLastRegion();
  virtual int AddRegion(CGLRegion* pRegion);
  virtual CGLMark* GetMark(CGLData* pOwner);
  virtual CGLMark* GetMark(int nIndex);
  virtual CGLMark* TakeMark(CGLData* pOwner);
  virtual int SetMark(CGLMark* pMark, CGLData* pOwner);
  virtual CRect GetScrRect();
  virtual int InitDrawMode(int nMode);
  virtual void OutToOrg(CPoint& point);
  virtual void OrgToOut(CPoint& point);
  virtual void ScrToOut(CPoint& point);
  virtual void OutToScr(CPoint& point);
  virtual void ScrToOrg(CPoint& point);
  virtual void OrgToScr(CPoint& point);
  virtual CGLWindow* GetWindow();
  virtual void SetWindow(CGLWindow* pWindow);
  virtual int Execute(int nCommand, int nValue, CPoint point, UINT nFlags);
  virtual int SetZoom(double dZoom, int bAbsolute);
  virtual int SetShift(CPoint point);
  virtual int SetShift(int x, int y);
  virtual int Shift(int dx, int dy);
  virtual int Center(int x, int y);
  virtual int Zoom(double dFactor);
  virtual double GetMinZoom();
  virtual int Rotate(int nMode, CGLVector v);
  virtual CGLRegion* Drag(CGLIcon* pIcon, CGLRegion* pRegion);
  virtual int SetCursor(CPoint point);
  virtual int Redraw(int nFlags, CRect rect);
  virtual int Update(int nFlags, CRect rect);
  virtual int Invalidate(int nFlags);
  virtual int Clear(CDC* pDC, int* pAbort);
  // The drawing thread's entry: only the flags of box are used.
  virtual int Draw(CRgn* pUpdate, CGLRgnBox box, int* pAbort);
  // Draws at once from the calling thread.
  virtual int Draw(int nFlags);
  virtual int DrawFrame(CDC* pDC, CRgn* pArea, CRect rectRgn, int& nFlags, int* pAbort);
  virtual int EraseMarker(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort);
  virtual int DrawMarker(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort);
  virtual int DrawBorder(CDC* pDC, CRgn* pArea, CRect rectRgn, CRect rectOut, int& nFlags, int* pAbort);
  virtual int DrawBuffer(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort);
  virtual int DeleteBuffer(CGLBuffer* pBuffer);
  virtual int SearchBuffer(CGLBuffer* pBuffer);
  virtual int AddBuffer(CGLBuffer* pBuffer);
  virtual int SelectPalette();
  virtual void SetBuffer(CGLBuffer* pBuffer);
  virtual void SetOutput(CGLBuffer* pBuffer);
  virtual void SetBitmap(CGLBitmap* pBitmap);
  virtual CGLBitmap* CreateBitmap(CDC* pDC, CRect& rectOrg, CRect& rectOut, int& nFlags, int* pAbort);
  virtual CGLBitmap* TakeBitmap(CDC* pDC, CRect rectOrg, CRect rectOut, int nFlags);
  virtual CGLData* GetRgnOwner();
  virtual CGLBuffer* TakeBuffer(int nKind, int nIndex);
  virtual CGLBuffer* GetBuffer(int nKind, int nIndex);
  virtual CGLBuffer* GetFirstImageBuffer();
  virtual CGLBuffer* GetLastImageBuffer();
  virtual CGLBuffer* GetFirstDisplayedImageBuffer();
  virtual CGLBuffer* GetLastDisplayedImageBuffer();
  virtual void ChangeBuffer(CGLBuffer* pBuffer);
  virtual int SetOutputMode(int nMode);
  virtual int SetStretchMode(int nMode);
  virtual int SetRotateMode(int nMode);
  virtual int SetViewMode(int nMode);
  virtual int SetOverlayMode(int nMode);
  virtual int SetAnnotationMode(int nMode);
  virtual CRect GetBufRect();
  // The render pipeline: a plain region renders nothing (0).
  virtual int Pipeline(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBitmap, CGLBuffer*& pTable, int& nFlags,
                       int* pAbort);
  virtual int Timer(int a, int b);
  virtual int IsToolActive(int nCommand);
  virtual int CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags);
  virtual int SelectData(int& nCommand, CGLToolKit* pKit, CPoint point, double dx, double dy, UINT& nFlags);
  virtual void Close();
  // 0x20 links other with this region, 0x40 unlinks it, 0x80 asks whether
  // it is linked (1) or not (0).
  virtual int Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName);
  virtual void SetName(const char* pszName);
  virtual CString GetName();
  virtual void BeginDraw();
  virtual void EndDraw();

  // --- plain operations ---

  double GetZoom() const { return m_dZoom; }
  CPoint GetShift();
  // The draw mode is written atomically (the drawing pass reads it without
  // the lock); the reference is for the UI thread's own reads.
  void SetDrawMode(int nMode) { std::atomic_ref<int>(m_nDrawMode).store(nMode); }
  int& GetDrawMode() { return m_nDrawMode; }
  // The draw mode read atomically, for the drawing thread.
  int CopyDrawMode() { return std::atomic_ref<int>(m_nDrawMode).load(); }
  CRgn* GetClipRgn() { return &m_rgnClip; }
  CGLRgnBox& GetRgnBox() { return m_box; }
  // A copy of the geometry record taken under the lock.
  CGLRgnBox CopyRgnBox();
  CRect GetRimRect();
  CRect GetOrgRect();
  void SetOrgRect(CRect rect);
  CRect GetOutRect();
  CRect GetRgnRect();
  CGLRegionArray* GetRegions() { return m_pRegions; }
  void SetZoomRange(double dMin, double dMax);
  void GetZoomRange(double& dMin, double& dMax);
  CGLMarkArray* GetMarks() { return m_pMarks; }
  void SetRealZoom(BOOL bReal) { m_bRealSize = bReal != FALSE; }
  BOOL IsRealSize() const { return m_bRealSize; }
  int SetPan(int x, int y);
  int AddMark(CGLMark* pMark);
  int EraseMarksForOwner(CGLData* pOwner);
  CGLSync* GetSync() const { return m_pSync; }
  // Under the lock: the drawing thread touches the synchroniser under it, so
  // an owner that clears it here may then delete it.
  void SetSync(CGLSync* pSync);
  BOOL IsBitmapValid() const { return m_bBitmapValid; }
  BOOL IsStretchValid() const { return m_bStretchValid; }
  BOOL IsBorderValid() const { return m_bBorderValid; }
  BOOL IsOverlayValid() const { return m_bOverlayValid; }
  // The pipeline stages (and the margin drawing) mark what they rebuilt.
  void SetValid(BOOL bBitmap, BOOL bStretch, BOOL bOverlay, BOOL bBorder);
  // The flags the drawing pass gives the steps for the queued flags, and the
  // valid flags it leaves (the rules of Draw's first step).
  int ExpandFlags(int nFlags);
  CGLBuffer* GetRootBuffer() const { return m_pBuffer; }

 protected:
  // The sub-region list, made when missing; call under the lock.
  CGLRegionArray* Regions();
  // Queues the region in its window's draw queue (bAdd) and wakes the
  // drawing thread (bWake); -1 without a window or once it terminates.
  int Queue(int nFlags, CRect update, BOOL bWake, BOOL bAdd);
  // Replaces one field of the draw mode; answers the new mode.
  int SetModeBits(int nMask, int nMode);
  // Every monitor the client rectangle rect (of the window) meets clears or
  // draws its part.
  void ClearOnMonitors(CDC* pDC, CRect rect);
  void LayoutNormal(CRect inner, CRect& out, CRect& org, CRect buf);
  // One drawing pass (Draw, once the region is not drawn elsewhere).
  int DrawPass(CRgn* pUpdate, const CGLRgnBox& box, int* pAbort);
  void ClearValid(int nFlags);

  CGLSync* m_pSync = nullptr;
  CRgn m_rgnClip;
  CGLRgnBox m_box;
  double m_dZoom = 1.0;
  double m_dMaxZoom = 6.0;
  double m_dMinZoom = 1.0;
  alignas(std::atomic_ref<int>::required_alignment) int m_nDrawMode = 1;
  // Read by the drawing pass without the lock.
  std::atomic<CGLWindow*> m_pWindow{nullptr};
  CGLBuffer* m_pBuffer = nullptr;
  CGLLink* m_pLink = nullptr;
  // Made on the first sub-region and kept until the region goes.
  std::atomic<CGLRegionArray*> m_pRegions{nullptr};
  CGLMarkArray* m_pMarks = nullptr;
  // Changed under the lock; the getters read them without it.
  std::atomic<BOOL> m_bBitmapValid{FALSE};
  std::atomic<BOOL> m_bStretchValid{FALSE};
  std::atomic<BOOL> m_bBorderValid{FALSE};
  std::atomic<BOOL> m_bOverlayValid{FALSE};
  // A drawing pass in progress, on whichever thread, and the draw flags of
  // the passes it made wait: a region that moved to another window may still
  // be drawn by its old window's thread.
  std::atomic<bool> m_bDrawing{false};
  std::atomic<int> m_nOwedFlags{0};
  // The thread of the pass in progress, and what other threads invalidated
  // while it ran: its stages may have worked from inputs taken before and
  // marked themselves valid, so the pass invalidates them again and owes a
  // drawing when it ends.
  std::atomic<std::thread::id> m_drawingThread{};
  std::atomic<int> m_nStaleFlags{0};
  CString m_strName;
  bool m_bRealSize = false;
  double m_dRequestedScale = 0.0;
};
