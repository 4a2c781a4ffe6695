// CGLMark: one annotation or measurement drawn over an image: a line, an
// arrow, a measured distance, a polyline, a rectangle, an ellipse (plain or
// as a region of interest), a point marker or a free text.
//
// A mark keeps up to eight points in double precision in its own coordinate
// frame (its space, normally the pixels of the unturned image). It computes
// its length and area from physical pixel spacings, finds the point under
// the cursor, maps its points to any output rectangle and through any of the
// eight orientations of the displayed image, scales itself to a new frame
// and moves itself by a step. It draws itself into the caller's device
// context.
//
// The label is the data object's text; lines are separated by a line feed.
// A mark has no lock of its own in use: the list that holds it guards it.
#pragma once

#include "GLBitmap.h"

#include "base/Collections.h"

#include <atomic>

class CRgn;

class AFX_EXT_CLASS CGLMark : public CGLBitmap {
  DECLARE_DYNAMIC(CGLMark)

 public:
  static constexpr int MAX_POINTS = 8;

  // Statistics shown in the label of a region of interest.
  static const unsigned nHasMinMaxMask;
  static const unsigned nHasStdDevMask;
  static const unsigned nHasNumPixelsMask;
  static const unsigned nROIInfoMask;

  // Mode word: operation in the high 16 bits.
  static constexpr int MODE_ERASE = 0x10000;
  static constexpr int MODE_DRAWN = 0x20000;
  // Mark types.
  static constexpr int TYPE_ANNOTATION = 0x10000;
  static constexpr int TYPE_THIN = 0x20000;
  // Shape bits.
  static constexpr int SHAPE_ARROW = 0x100000;
  static constexpr int SHAPE_BARS = 0x10000000;

  // A new mark, or a copy of pSource.
  explicit CGLMark(CGLMark* pSource = nullptr);
  ~CGLMark() override;

  // --- operations replaced here ---

  // The mark type (0x10000 or 0x20000), not the data-object type code.
  int GetType() override;
  int Create(int nType, int nSize, void* pData) override;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  virtual void Clear();
  virtual void SetLineWidth(int nWidth);
  // Kept within 0 to 8.
  virtual void SetCount(int nCount);
  virtual int GetCount();
  virtual void SetPersist(int bPersist);
  virtual int IsPersist();
  // Point nIndex (left, top) to point nIndex + 1 (right, bottom), truncated.
  virtual CRect GetRect(int nIndex, int nTurn);
  // The stored point seen under the orientation code; (0, 0) turned for an
  // index outside the points in use.
  virtual void GetPoint(int nIndex, double& x, double& y, int nTurn);
  // The turned point mapped from rectangle from to rectangle to.
  virtual CPoint GetPoint(int nIndex, CRect from, CRect to, int nTurn);
  virtual CPoint GetPoint(int nIndex, int nTurn);
  virtual void SetPoint(int nIndex, CPoint point, int nTurn);
  // Turns the seen point back into the stored frame; ignored outside the
  // points in use.
  virtual void SetPoint(int nIndex, double x, double y, int nTurn);
  virtual int GetPointIndex();
  // The first point within 11 pixels on both axes, else the current index.
  virtual int GetPointIndex(CPoint point, int nTurn);
  // Raises the count to include the index; indexes past the eighth point
  // are ignored. Answers the point index.
  virtual int SetPointIndex(int nIndex);
  virtual int GetNextPoint();
  virtual void SetSpace(CRect rect);
  virtual void SetSpace(double dLeft, double dTop, double dRight, double dBottom);
  virtual CRect GetSpace();
  virtual void GetSpace(double& dLeft, double& dTop, double& dRight, double& dBottom);
  virtual void Scale(CRect rect);
  // Maps every point from the current space into the new one.
  virtual void Scale(double dLeft, double dTop, double dRight, double dBottom);
  virtual int Select(int nSelect);
  // Operation 0x10000 erases (adds the area to pRegion), 0x20000 or 0x40000
  // draws; the low four bits of the mode are the orientation code.
  virtual void Draw(CDC* pDC, CRgn* pRegion, CRect from, CRect to, CGLBuffer* pBuffer, int nMode, int* pReserved);
  // The outline with the selected pen; answers the label's anchor.
  virtual CPoint DrawLine(CDC* pDC, CRgn* pRegion, CRect from, CRect to, int nMode, int* pReserved);
  virtual void EraseLine(CDC* pDC, CRgn* pRegion, CRect from, CRect to, int nMode, int* pReserved);
  virtual void DrawText(CString strLine, CDC* pDC, CRect from, CRect to, CPoint pos, int nMode, int* pReserved);
  virtual double GetPerimeter(double dSpacingX, double dSpacingY);
  virtual void SetPerimeter(double a, double b, double c);
  virtual double GetArea(double dSpacingX, double dSpacingY);
  virtual void SetShape(int nShape);
  virtual void ChangeShape(int nMask, int nBits);
  virtual int GetShape();
  virtual int IsInFocus();
  virtual int IsSelect();
  virtual void SetSelect(int bSelect);
  virtual void SetFocus(int bFocus);
  virtual int IsClosed();
  virtual int GetAnnotationType();
  virtual void ShiftMark(CRect a, CRect b, CRect from, CRect to, double dx, double dy, int nTurn);
  virtual void DrawAnnotationText(CString strText, CDC* pDC, CRect from, CRect to, CPoint pos, int* pReserved);
  virtual void OutText(CDC* pDC, CRect rect, CPoint& pos, const char* pszText);
  virtual void SkipLine(CDC* pDC, CRect rect, CPoint& pos, const char* pszText);

  using CGLBitmap::Create;
  using CGLBitmap::Draw;
  using CGLBitmap::DrawLine;
  using CGLBitmap::GetRect;
  using CGLBitmap::SetSpace;

  // --- plain members ---

  int GetMode() const { return m_nMode; }
  // Clears the bits of nMask, then sets nBits.
  void SetMode(int nMask, int nBits) {
    int nOld = m_nMode.load();
    while (!m_nMode.compare_exchange_weak(nOld, (nOld & ~nMask) | nBits)) {}
  }
  void SetMarkType(int nType) { m_nMarkType = nType; }
  int GetIndex() const { return m_nIndex; }
  void SetIndex(int nIndex) { m_nIndex = nIndex; }
  CRect GetTextRect() const { return m_rectText; }
  void SetTextRect(CRect rect) { m_rectText = rect; }
  void SetTextBkMode(int nMode) { m_nTextBkMode = nMode; }
  // Orientation codes 0, 3, 5, 6 keep the rectangle's width and height; 1,
  // 2, 4, 7 swap them; other codes change nothing.
  void SetImageSize(CRect rect, int nTurn);
  COLORREF GetColor() const { return m_color; }
  void SetColor(COLORREF color) { m_color = color; }
  int GetFontSize() const { return m_nFontSize; }
  void SetFontSize(int nSize) { m_nFontSize = nSize; }
  CSize GetTextSize() const { return m_sizeText; }
  void SetNewMark(int bNew) { m_bNewMark = bNew; }
  void SetEditAnnot(int bEdit) { m_bEditAnnot = bEdit; }
  double GetUserScale() const { return m_dUserScale; }
  void SetUserScale(double dScale) { m_dUserScale = dScale; }
  void SetEllipseROIInfo(int bMinMax, int bStdDev, int bNumPixels);
  int HasMinMax() const { return (m_nROIInfo & nHasMinMaxMask) != 0; }
  int HasStdDev() const { return (m_nROIInfo & nHasStdDevMask) != 0; }
  int HasNumPixels() const { return (m_nROIInfo & nHasNumPixelsMask) != 0; }
  CPoint GetTextPos() const { return m_ptText; }
  void SetTextPos(CPoint point) { m_ptText = point; }
  // delta = position - point, then position = point.
  void SetDeltaPoint(CPoint point) {
    m_ptDelta = CPoint(m_ptPosition.x - point.x, m_ptPosition.y - point.y);
    m_ptPosition = point;
  }
  CPoint GetDeltaPoint() const { return m_ptDelta; }
  void SetPositionPoint(CPoint point) { m_ptPosition = point; }
  // Copies the first min(count, 16) values.
  void SetStyle(int nCount, ...);
  int GetStyle(int nIndex) const { return nIndex >= 0 && nIndex < 16 ? m_arrStyle[nIndex] : 0; }
  int GetState() const { return m_nState; }
  void SetState(int nState) { m_nState = nState; }
  CString GetAnnFile() const { return m_strAnnFile; }
  void SetAnnFile(const char* pszFile) { m_strAnnFile = pszFile ? pszFile : ""; }
  int GetModifiedState() const { return m_nModifiedState; }
  void SetModifiedState(int nState) { m_nModifiedState = nState; }
  int GetSharedState() const { return m_nSharedState; }
  void SetSharedState(int nState) { m_nSharedState = nState; }
  int GetExistingMark() const { return m_bExistingMark; }
  void SetExistingMark(int bExisting) { m_bExistingMark = bExisting; }
  CStringArray& GetHasMarkArray() { return m_arrHasMark; }
  CStringArray& GetLostMarksArray() { return m_arrLostMarks; }
  int GetLineWidth() const { return m_nLineWidth; }

  // The line width of a new mark: the first monitor's height / 512 above
  // 1024 pixels, else 1.
  static int GetDefaultLineWidth();

 protected:
  // Pen width for drawing and erasing.
  int GetPenWidth();
  // Font for the label of a text mark: height from the font size, scaled by zoom.
  HFONT CreateAnnotFont(CDC* pDC, double dZoom);

 private:
  // The steps of DrawLine.
  // The frame around the focused text of a one-point text mark at P.
  void DrawTextFrame(CDC* pDC, CPoint P, CRect from, CRect to);
  // The arrow head at P of the segment P -> P + (dx, dy).
  void DrawArrowHead(CDC* pDC, CPoint P, double dx, double dy, double dLength, double f);
  // The end bars at both ends of the segment P -> Q; halves f for a short one.
  void DrawEndBars(CDC* pDC, CPoint P, CPoint Q, double dx, double dy, double dLength, double& f);
  // The segment itself as the shape draws it.
  void DrawSegment(CDC* pDC, int nShape, CPoint P, CPoint Q);
  // The edit handles of segment i (P -> Q).
  void DrawSegmentHandles(CDC* pDC, int nShape, int i, CPoint P, CPoint Q);
  // Where the label attaches: a point of the mark, moved onto the edge of
  // the target rectangle when its next point lies outside.
  CPoint LabelAnchor(CRect from, CRect to, int nMode);

  // Changed by the drawing thread (drawn, erased) while others read it.
  std::atomic<int> m_nMode{0};
  int m_nMarkType = TYPE_ANNOTATION;
  int m_nIndex = 0;
  int m_nShape = 1;
  int m_nPointIndex = 0;
  int m_nCount = 0;
  double m_dScaleX = 1.0;
  double m_dScaleY = 1.0;
  double m_dReserved1 = 0.0;
  double m_dReserved2 = 0.0;
  double m_arrX[MAX_POINTS] = {};
  double m_arrY[MAX_POINTS] = {};
  double m_dSpaceLeft = 0.0;
  double m_dSpaceTop = 0.0;
  double m_dSpaceRight = 0.0;
  double m_dSpaceBottom = 0.0;
  CRect m_rectText;
  CRect m_rectTextArea;
  int m_nTextBkMode = 1;
  int m_bSelected = 0;
  int m_bFocus = 0;
  int m_nImageWidth = 0;
  int m_nImageHeight = 0;
  COLORREF m_color = 0;
  int m_bPersist = 1;
  int m_nFontSize = 0;
  CSize m_sizeText;
  int m_bNewMark = 1;
  int m_bEditAnnot = 0;
  double m_dUserScale = 8.0;
  unsigned m_nROIInfo = 0;
  int m_nLineWidth = 1;
  CPoint m_ptText;
  CPoint m_ptDelta;
  CPoint m_ptPosition;
  int m_arrStyle[16] = {};
  int m_nState = 0;
  CString m_strAnnFile;
  int m_nModifiedState = 1;
  int m_nSharedState = 0;
  int m_bExistingMark = 0;
  CStringArray m_arrHasMark;
  CStringArray m_arrLostMarks;
};
