// CGLToken: one image cell.
//
// A region that shows one image (CGLImage) through a lookup table (window and
// level), a list of filters, a stretched output buffer and a final bitmap that
// carries the overlay text and the annotations. Its render pipeline (Pipeline,
// called by the drawing pass) turns the image into what the monitor blits:
// filters, stretching to the output size, conversion through the lookup table
// with text and marks. Each stage keeps its result and reruns only when the
// region's matching valid flag was cleared (Invalidate 0x400 reruns from the
// filters, 0x200 from the stretch, 0x100 only the conversion).
//
// A cell may be bound to one interactive tool (CGLToolKit, not referenced).
// Every pointer swap takes the cell's lock; the stages take their inputs with
// references under the lock and work on them after releasing it, so that the
// UI thread may replace a buffer while the drawing thread still uses the old
// one.
#pragma once

#include "GLFilter.h"
#include "GLRegion.h"

class CGLFilter;
class CGLImage;
class CGLLUT;

class AFX_EXT_CLASS CGLToken : public CGLRegion {
  DECLARE_DYNAMIC(CGLToken)

 public:
  // The default tool mask: zoom, rotate, level, 0x40000, rotate button,
  // magnifier, select, annotate, print, send and 3D.
  static constexpr int DEFAULT_TOOL_MASK = 0x4BE1A;

  explicit CGLToken(CGLWindow* pWindow = nullptr);
  ~CGLToken() override;

  // --- CGLData operations replaced here ---

  // Disabling drops the output and the bitmap; the table and the cine
  // synchroniser follow. Answers the previous state.
  BOOL Enable(BOOL bEnable = TRUE) override;
  // Lets a bound tool redraw (when the cell's lock is free), then queues.
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override;

  // --- CGLRegion operations replaced here ---

  int GetIndex() override;
  int Execute(int nCommand, int nValue, CPoint point, UINT nFlags) override;
  int DrawMarker(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort) override;
  int DrawBuffer(CDC* pDC, CRgn* pUpdate, CRect rectOrg, CRect rectOut, int& nFlags, int* pAbort) override;
  // Kind 4 goes to SetLUT, kind 8 to SetImage, anything else to the region.
  void SetBuffer(CGLBuffer* pBuffer) override;
  void SetOutput(CGLBuffer* pBuffer) override;
  void SetBitmap(CGLBitmap* pBitmap) override;
  // The image's picture without text or marks (drag icons, tools).
  CGLBitmap* TakeBitmap(CDC* pDC, CRect rectOrg, CRect rectOut, int nIndex) override;
  // Kind 4 the cell's table, kind 8 its image; the rest from the root buffer.
  CGLBuffer* GetBuffer(int nKind, int nIndex) override;
  int Pipeline(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*& pTable, int& nFlags,
               int* pAbort) override;
  int IsToolActive(int nCommand) override;
  int CreateToolBar(int& nCommand, CGLToolBar* pBar, CPoint point, UINT& nFlags) override;
  int SelectData(int& nCommand, CGLToolKit* pKit, CPoint point, double dx, double dy, UINT& nFlags) override;
  void Close() override;
  int Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName) override;
  void BeginDraw() override;
  void EndDraw() override;
  using CGLRegion::CreateBitmap;
  using CGLRegion::SetBuffer;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  virtual CString GetConfigKey();
  virtual int SetIndex(double dIndex, CPoint point, int nMode);
  // Appends; answers the slot, -1 for null.
  virtual int AddFilter(CGLFilter* pFilter);
  // Replaces the filter of the same kind, else appends.
  virtual int SetFilter(CGLFilter* pFilter);
  virtual CGLFilter* GetFilter(int nIndex);
  // Clears the slot of that kind; 0.
  virtual int RemoveFilter(int nKind);
  virtual void SetToolKit(CGLToolKit* pKit);
  virtual CGLToolKit* GetToolKit();
  virtual CGLToken* GetToken(CPoint point);
  virtual CGLToken* GetToken(int nIndex);
  virtual CGLLUT* GetLUT();
  // GetImage with a reference for the caller.
  virtual CGLImage* TakeImage(double dIndex, int nMode);
  virtual CGLImage* GetImage(int nIndex);
  virtual void SetLUT(CGLLUT* pLUT, CGLToken* pToken);
  virtual void SetImage(CGLImage* pImage, CGLToken* pToken);
  virtual void SetOverlay(CGLBitmap* pOverlay);
  virtual int ApplyFilters(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*& pTable,
                           int& nFlags, int* pAbort);
  virtual int StretchBuffer(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*& pTable,
                            int& nFlags, int* pAbort);
  virtual int CreateAnnotation(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*& pTable,
                               int& nFlags, int* pAbort);
  virtual int CreateOverlay(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*& pTable,
                            int& nFlags, int* pAbort);
  // Full rendering (printing): a new bitmap with text and marks, referenced.
  virtual CGLBitmap* CreateBitmap(CDC* pDC, CRect rectOrg, CRect rectOut, int nMode, int* pAbort);

  // --- plain operations ---

  int GetProcessFlag() const { return m_nProcessFlag; }
  void SetProcessFlag(int nFlag) { m_nProcessFlag = nFlag; }
  // ((flags & ~clear) | set) & 0x7FFFFFFF, a negative value reset to 0 first.
  int ChangeProcessFlag(int nClear, int nSet);
  CGLBuffer* GetOutput() const { return m_pOutput; }
  CGLBitmap* GetBitmap() const { return m_pBitmap; }
  CGLBitmap* GetOverlay() const { return m_pOverlay; }
  CGLFilterArray* GetFilters() { return &m_arrFilters; }

 protected:
  // Under the lock: with bReuse, the valid bitmap when there is one (FALSE);
  // otherwise the table and the pixel data (TRUE). Each comes referenced.
  BOOL TakeInputs(CGLBuffer*& pBuffer, CGLBuffer*& pTable, BOOL bReuse);
  // The font and the texts of the brand and the annotation drawn into a
  // finished bitmap of the destination size cx x cy (overlay text and marks).
  void DrawOverlayText(CDC* pDC, CGLBitmap* pBitmap, CRect rectOrg, int cx, int cy, CGLBuffer* pTable, int nFlags,
                       CGLBuffer* pBuffer);

  CGLToolKit* m_pToolKit = nullptr;
  CGLLUT* m_pLUT = nullptr;
  CGLBuffer* m_pOutput = nullptr;
  CGLBitmap* m_pBitmap = nullptr;
  CGLBitmap* m_pOverlay = nullptr;
  CGLImage* m_pImage = nullptr;
  CGLFilterArray m_arrFilters;
  int m_nProcessFlag = 0xFFFF;
  int m_nIndex = -1;
};
