/*
 * Lets the user draw, pick, edit, share and delete marks on the image shown in a cell, and
 * computes the measurement texts that go with them. A click runs a hit test first and either grabs
 * the mark found or creates one; drag steps replace the grabbed mark with edited copies, and the
 * release files the result in the image's annotation or discards it. The mark in hand is held both
 * by the kit and by the cell, while finished marks live in annotations attached to images. A
 * shared mark is one object placed in several images, found again through the image names it
 * carries. Lengths depend on the image's physical extent, which a scale line can set, so a change
 * of extent is followed by an update of the texts.
 */
#include "GTAnnotateKit.h"

#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "GLAnnotation.h"
#include "GLCommand.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLHist.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLMark.h"
#include "GLMarkArray.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "UIAnnotate.h"
#include "kernel/MessageBox.h"
#include "ui/Input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

IMPLEMENT_DYNAMIC(CGTAnnotateKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTAnnotateKit, CGTToolKit)
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

namespace {

// Refresh codes of a cell: the marks being drawn, the annotation picture,
// both.
constexpr int kDrawMark = 0x8000;
constexpr int kDrawAnnotation = 0x100;
// Contains the 0x100 bit of kDrawAnnotation but not the 0x8000 bit of kDrawMark, so the label code
// follows it with a separate kDrawMark refresh.
constexpr int kDrawAll = 0x100100;
// The cell draws its own marks (the one being edited) while this is set.
constexpr int kFrameMarks = 0x40000;
// A hovering step asks for a hit test.
constexpr UINT kFlagHover = 0x4000;
// Handles are hit within this many screen pixels on both axes.
constexpr int kHandleReach = 12;
// Half the width of a region's border band.
constexpr int kBorderReach = 5;
// Asked by the Delete key handler before a scale line goes; any answer but Yes leaves the image as
// it was.
constexpr char kScaleWarning[] =
    "Deleting the scale will delete all the measurements that require a scale from this image.\n"
    "Do you want to continue?";

void Beep() { ::MessageBeep(0xFFFFFFFF); }

// A null cell is accepted, so callers can pass the result of a lookup straight on.
void RefreshCell(CGLToken* pCell, int nCode) {
  if (pCell) pCell->Refresh(nullptr, nCode, -1, CRect());
}

// Kinds with two end points, hit along a band around the segment and dragged by either end.
bool IsLine(int nKind) {
  return nKind == CGTAnnotateKit::KIND_DISTANCE || nKind == CGTAnnotateKit::KIND_ARROW ||
         nKind == CGTAnnotateKit::KIND_SCALE;
}
// Kinds spanned by two opposite corners. Their stored points may be in any order, so the rectangle
// is normalized before it is measured or hit.
bool IsBoxed(int nKind) {
  return nKind == CGTAnnotateKit::KIND_RECT_REGION || nKind == CGTAnnotateKit::KIND_ELLIPSE ||
         nKind == CGTAnnotateKit::KIND_ELLIPSE_REGION;
}
// An angle is drawn in two gestures: the first leaves it with two points in the annotation, the
// next click gives it the third. Between them it is spared by the delete paths and by the clean-up
// of passing marks.
bool IsAngleInProgress(CGLMark* pMark) {
  return pMark->GetShape() == CGTAnnotateKit::KIND_ANGLE && pMark->GetCount() == 2;
}
// Functions whose marks are kept when the drag ends.
bool KeepsMarks(int nFunc) { return (nFunc >= 1 && nFunc <= 7) || nFunc == 10 || nFunc == 12; }

// A function without a case of its own draws a distance line. No case yields KIND_RECT_REGION, so
// CreateMark makes no such mark.
int KindOfFunction(int nFunc) {
  switch (nFunc) {
    case CGTAnnotateKit::FUNC_ANGLE: return CGTAnnotateKit::KIND_ANGLE;
    case CGTAnnotateKit::FUNC_ELLIPSE_REGION: return CGTAnnotateKit::KIND_ELLIPSE_REGION;
    case CGTAnnotateKit::FUNC_ELLIPSE: return CGTAnnotateKit::KIND_ELLIPSE;
    case CGTAnnotateKit::FUNC_ARROW: return CGTAnnotateKit::KIND_ARROW;
    case CGTAnnotateKit::FUNC_TEXT: return CGTAnnotateKit::KIND_TEXT;
    case CGTAnnotateKit::FUNC_SCALE: return CGTAnnotateKit::KIND_SCALE;
    case CGTAnnotateKit::FUNC_POINT_VALUE: return CGTAnnotateKit::KIND_POINT_VALUE;
    default: return CGTAnnotateKit::KIND_DISTANCE;
  }
}

// References taken for the length of a scope, released on every way out.
template <class T>
class Taken {
 public:
  Taken() = default;
  // Adopts a reference the caller already owns and adds none. A borrowed pointer has to go through
  // Attached() first, or the destructor would release a reference that belongs to someone else.
  explicit Taken(T* p) : m_p(p) {}
  ~Taken() {
    if (m_p) m_p->Release();
  }
  // A copy would release the same reference twice.
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

// The object with one more reference, for a Taken.
template <class T>
T* Attached(T* p) {
  if (p) p->Attach();
  return p;
}

// A list of objects, each referenced while the list lives.
template <class T>
class TakenList {
 public:
  TakenList() = default;
  ~TakenList() {
    for (T* p : m_items) p->Release();
  }
  TakenList(const TakenList&) = delete;
  TakenList& operator=(const TakenList&) = delete;
  void Add(T* p) {
    // The list takes its own reference here and gives it back in its destructor, so the caller's
    // reference is left alone.
    p->Attach();
    m_items.push_back(p);
  }
  const std::vector<T*>& Items() const { return m_items; }

 private:
  std::vector<T*> m_items;
};

// The images of a series, read under the image list's own lock (the loader
// may append meanwhile), each referenced.
void TakeImages(CGLSeries* pSeries, TakenList<CGLImage>& images) {
  // The references outlast the lock: callers can walk the result at length, and even change
  // annotations, without blocking the image list. A null series or a missing list leaves the
  // result empty.
  CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
  if (!pImages) return;
  pImages->Lock();
  for (int i = 0; i < pImages->CGLDataArray::GetSize(); i++)
    if (auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(i))) images.Add(pImage);
  pImages->Unlock();
}

// The series of a study, read under the series list's own lock.
void TakeSeriesOf(CFxStudy* pStudy, TakenList<CFxSeries>& series) {
  // Same pattern as TakeImages: copy the pointers under the lock, work on them after it is
  // released.
  CFxSeriesArray* pList = pStudy ? pStudy->GetSeries() : nullptr;
  if (!pList) return;
  pList->Lock();
  for (int i = 0; i < pList->CGLDataArray::GetSize(); i++)
    if (CFxSeries* pSeries = pList->GetAt(i)) series.Add(pSeries);
  pList->Unlock();
}

CGLAnnotation* AnnotationOf(CGLImage* pImage) {
  // The cast turns a buffer of another type into null, and a null image gives null too, so callers
  // have one test to make.
  return pImage ? dynamic_cast<CGLAnnotation*>(pImage->GetBuffer(13, -1)) : nullptr;
}

// Used where a mark is about to be added. Code that merely reads goes through AnnotationOf, so
// looking at an image does not give it an empty annotation. The result is null only for a null
// image.
CGLAnnotation* MakeAnnotation(CGLImage* pImage) {
  CGLAnnotation* pAnnotation = AnnotationOf(pImage);
  if (!pAnnotation && pImage) {
    pAnnotation = new CGLAnnotation;
    pImage->AddBuffer(pAnnotation);
  }
  return pAnnotation;
}

// A snapshot entry: nIndex is the place in the mark array when the list was made, and pMark
// carries no reference. Several loops remove marks by nIndex while walking the snapshot, which
// relies on RemoveMark leaving the other marks in their places.
struct MarkSlot {
  int nIndex;
  CGLMark* pMark;
};

// The marks of an annotation with their places, empty places skipped.
std::vector<MarkSlot> ListMarks(CGLAnnotation* pAnnotation) {
  std::vector<MarkSlot> slots;
  CGLMarkArray* pMarks = pAnnotation ? pAnnotation->GetMarks() : nullptr;
  if (!pMarks) return slots;
  pMarks->Lock();
  for (int i = 0; i < pMarks->CGLDataArray::GetSize(); i++)
    if (auto* pMark = static_cast<CGLMark*>(pMarks->GetAt(i))) slots.push_back({i, pMark});
  pMarks->Unlock();
  return slots;
}

// Removes the mark (by identity) from the annotation; 1 when it was there.
int RemoveFrom(CGLAnnotation* pAnnotation, CGLMark* pMark) {
  // Compares addresses, not contents, so an edited copy does not match the mark it was made from.
  // A null annotation lists no marks and gives 0.
  for (const MarkSlot& slot : ListMarks(pAnnotation)) {
    if (slot.pMark != pMark) continue;
    pAnnotation->RemoveMark(slot.nIndex);
    return 1;
  }
  return 0;
}

void AddOnce(CGLAnnotation* pAnnotation, CGLMark* pMark) {
  // The lookup keeps a shared mark from entering the same annotation twice when the series is
  // walked again.
  if (pAnnotation && !pAnnotation->FindMark(pMark)) pAnnotation->AddMark(pMark);
}

// Zero on either axis means no physical extent. Deleting the scale line writes a zero vector to
// return the image to this state.
bool IsCalibrated(CGLImage* pImage) {
  const CGLVector& space = pImage->GetSpace();
  return space.x != 0.0 && space.y != 0.0;
}

void FlagSave(CGLSeries* pSeries) {
  // Does nothing when the series is null or its info is of another class.
  if (auto* pInfo = pSeries ? dynamic_cast<CFxSeriesInfo*>(pSeries->GetInfoPtr()) : nullptr)
    pInfo->SetSeriesMustSaveAnnotaions(1);
}

// The names recorded in a shared mark are compared with the text of an image to decide whether the
// mark belongs there.
bool HoldsName(CGLMark* pMark, const CString& strName) {
  CStringArray& names = pMark->GetHasMarkArray();
  for (int i = 0; i < names.GetSize(); i++)
    if (names.GetAt(i) == strName) return true;
  return false;
}

// Whether p lies in the convex quadrilateral a, b, c, d (borders included).
bool InQuad(CPoint p, CPoint a, CPoint b, CPoint c, CPoint d) {
  // The point is inside when it lies on the same side of all four edges. For the square (0,0)
  // (10,0) (10,10) (0,10), the point (5,5) gives +50 at each edge, while (15,5) gives +50 and then
  // -50 and is rejected. The corners must be passed in order around the outline, in either
  // direction.
  const CPoint corners[4] = {a, b, c, d};
  int nSign = 0;
  for (int i = 0; i < 4; i++) {
    const CPoint& u = corners[i];
    const CPoint& v = corners[(i + 1) % 4];
    const long long cross = (long long)(v.x - u.x) * (p.y - u.y) - (long long)(v.y - u.y) * (p.x - u.x);
    // Zero means the point is on the edge's line or the edge has no length; the other edges
    // decide.
    if (cross == 0) continue;
    const int s = cross > 0 ? 1 : -1;
    if (nSign && s != nSign) return false;
    nSign = s;
  }
  return true;
}

// The band of a segment P -> Q: 16 pixels on each side, from 16 pixels after
// P to 16 pixels beyond Q. A segment of length 0 has none.
bool InBand(CPoint p, CPoint P, CPoint Q) {
  // For P (0,0) and Q (100,0), k is 0.16 and the corners become (16,16), (16,-16), (116,-16) and
  // (116,16). The band therefore depends on which end is P.
  const double dx = Q.x - P.x, dy = Q.y - P.y;
  const double dLength = std::sqrt(dx * dx + dy * dy);
  // Without this test k would divide by zero.
  if (dLength == 0.0) return false;
  const double k = 16.0 / dLength;
  const int t1 = int(k * (dx - dy)), t2 = int(k * (dx + dy)), t3 = int(k * (dy - dx));
  const CPoint A(P.x + t1, P.y + t2), B(P.x + t2, P.y + t3), D(Q.x + t2, Q.y + t3), C(Q.x + t1, Q.y + t2);
  // A, B, D, C walks around the outline; in the order A, B, C, D two sides would cross and the
  // side test would fail.
  return InQuad(p, A, B, D, C);
}

bool InEllipse(CPoint p, CRect rect) {
  // Also guards the divisions by the half axes below. OnBorder depends on the false result when
  // deflating a small ellipse leaves nothing inside.
  if (rect.Width() <= 0 || rect.Height() <= 0) return false;
  const double a = rect.Width() / 2.0, b = rect.Height() / 2.0;
  const double x = (p.x - (rect.left + a)) / a, y = (p.y - (rect.top + b)) / b;
  return x * x + y * y <= 1.0;
}

bool OnBorder(CPoint p, CRect rect, bool bEllipse) {
  CRect outer = rect, inner = rect;
  outer.InflateRect(kBorderReach, kBorderReach);
  inner.DeflateRect(kBorderReach, kBorderReach);
  // A shape no larger than 10 pixels on one axis has no inner part left, so its whole area counts
  // as border and can still be grabbed.
  if (bEllipse) return InEllipse(p, outer) && !InEllipse(p, inner);
  return outer.PtInRect(p) && !(inner.Width() > 0 && inner.Height() > 0 && inner.PtInRect(p));
}

bool NearHandle(CPoint p, CPoint handle) {
  // The comparison is strict: 11 pixels off on both axes is a hit, 12 on either is not.
  return std::abs(p.x - handle.x) < kHandleReach && std::abs(p.y - handle.y) < kHandleReach;
}

}  // namespace

// ---------------------------------------------------------------------------
// The view of the cell a step works on: cell, pixels, image and the mapping
// between screen and image.

struct CGTAnnotateKit::View {
  CGLToken* pCell = nullptr;
  CGLBuffer* pPixels = nullptr;  // borrowed from the cell
  CGLImage* pImage = nullptr;    // referenced
  // rectScr is the area on the screen, rectOrg the part of the image shown there, and rectBuf the
  // full pixel rectangle. Marks are mapped from rectOrg to rectScr.
  CRect rectScr, rectOrg, rectBuf;
  int nTurn = 0;

  // Takes a snapshot. A later shift or zoom of the cell does not update the rectangles, so code
  // that needs the new state has to ask the cell again. A null cell leaves the pointers null and
  // the rectangles empty.
  explicit View(CGLToken* pToken) : pCell(pToken) {
    if (!pCell) return;
    pPixels = pCell->GetBuffer(1, -1);
    pImage = pCell->TakeImage(-1.0, 0);
    rectScr = pCell->GetScrRect();
    rectOrg = pCell->GetOrgRect();
    if (pPixels) {
      rectBuf = pPixels->GetRect();
      nTurn = pPixels->GetTurnState();
    }
  }
  ~View() {
    // Gives back the reference taken by TakeImage in the constructor.
    if (pImage) pImage->Release();
  }
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // To be checked before the text helpers run, because they use the pixels and the image without
  // testing them.
  bool Complete() const { return pCell && pPixels && pImage; }
  CGLAnnotation* Annotation() const { return AnnotationOf(pImage); }
  // A mark's point on the screen.
  CPoint ScreenPoint(CGLMark* pMark, int nIndex) const { return pMark->GetPoint(nIndex, rectOrg, rectScr, nTurn); }
  // The size of one pixel in mm (0 without a physical extent).
  void PixelSize(double& x, double& y) const {
    // The image stores the extent of the whole picture, not of one pixel: 256 mm across 512 pixels
    // gives 0.5 mm. The caller must have made sure that pImage is set.
    const CGLVector& space = pImage->GetSpace();
    x = rectBuf.Width() > 0 ? space.x / rectBuf.Width() : 0.0;
    y = rectBuf.Height() > 0 ? space.y / rectBuf.Height() : 0.0;
  }
  bool Calibrated() const { return pImage && IsCalibrated(pImage); }
};

// ---------------------------------------------------------------------------
// Life

CGTAnnotateKit::CGTAnnotateKit(IUIAnnotate* pHost) : m_pHost(pHost) {}

CGTAnnotateKit::~CGTAnnotateKit() {
  m_pHost = nullptr;
  // Releases the kit's reference to the mark in hand.
  SetMark(nullptr);
}

void CGTAnnotateKit::Attach(int& nMode, CGLToken* pToken) { CGLToolKit::Attach(nMode, pToken); }

void CGTAnnotateKit::Release(int& nMode, CGLToken* pToken) {
  nMode = 0;
  if (!pToken) return;
  // A mark still in hand is let go without being filed in an annotation; kit and cell are both
  // cleared so that neither goes on showing it.
  if (m_pMark) {
    SetMark(nullptr);
    pToken->SetMark(nullptr, nullptr);
    pToken->Refresh(nullptr, -1, -1, CRect());
  }
}

void CGTAnnotateKit::Draw(CDC* pDC) { CGTToolKit::Draw(pDC); }

int CGTAnnotateKit::GetValue(CGLVector& value, int nIndex, CGLToken* pToken) {
  return CGLToolKit::GetValue(value, nIndex, pToken);
}

void CGTAnnotateKit::Capture(CPoint point, UINT nFlags, CGLRegion* pRegion, int nOption) {
  CaptureWithFunctionCursor(point, nFlags, pRegion, nOption);
}

void CGTAnnotateKit::CaptureToken(CGLRegion* pRegion, CPoint point) { CGLToolKit::CaptureToken(pRegion, point); }

int CGTAnnotateKit::CaptureCursor(CPoint point, UINT nFlags) {
  CGLToken* pCell = GetToken(nullptr);
  if (!pCell) return 0;
  // The frame bit is set before the refresh, since the cell draws the mark being edited only while
  // that bit is on. The result is 1 whenever there is a cell, even if the base class captured
  // nothing.
  if (CGLToolKit::CaptureCursor(point, nFlags)) {
    pCell->ChangeFrameMode(0, kFrameMarks);
    RefreshCell(pCell, kDrawMark);
  }
  return 1;
}

CGLMark* CGTAnnotateKit::GetMark() { return m_pMark; }

void CGTAnnotateKit::SetMark(CGLMark* pMark) {
  // The new mark is referenced before the old one is released, so setting the mark already held
  // cannot destroy it.
  if (pMark) pMark->Attach();
  CGLMark* pOld = m_pMark;
  m_pMark = pMark;
  if (pOld) pOld->Release();
}

void CGTAnnotateKit::ShowMark(CGLToken* pCell, CGLMark* pMark) {
  // Keeps the kit's mark and the cell's mark the same. Because the kit drops its reference to the
  // previous mark, callers that go on using that mark hold one of their own.
  SetMark(pMark);
  if (pCell) pCell->SetMark(pMark, nullptr);
}

// The function is the low byte of the mode; ProcessData takes the command from the upper 16 bits
// of its own mode argument.
int CGTAnnotateKit::Function() const { return m_nProcessMode & 0xFF; }

void CGTAnnotateKit::ReinitializeAN() {
  if (m_pHost) m_pHost->Reinitialize();
}

void CGTAnnotateKit::GetPoint(CGLToken* pToken, CPoint point, double& x, double& y) {
  x = y = 0.0;
  if (!pToken) return;
  const CRect scr = pToken->GetScrRect(), out = pToken->GetOutRect(), org = pToken->GetOrgRect();
  // An empty output area would divide by zero; the point is then reported as (0,0).
  if (out.Width() == 0 || out.Height() == 0) return;
  // With scr.left 100, an output width of 500 and org running from 0 to 250, a point at x 300
  // gives 200 * 250 / 500 = 100. The difference is made a double first, so fractions of an image
  // pixel survive.
  x = org.left + double(point.x - scr.left) * org.Width() / out.Width();
  y = org.top + double(point.y - scr.top) * org.Height() / out.Height();
}

CString CGTAnnotateKit::GetColor(CGLMark* pMark) {
  if (!pMark) return CString();
  // The values are in COLORREF order, with red in the lowest byte, so 0xFF is red and 0xFF0000 is
  // blue. A colour outside the list gives an empty name.
  switch (pMark->GetColor()) {
    case 0: return "Black";
    case 0xFF: return "Red";
    case 0xFF00: return "Green";
    case 0xFFFF: return "Yellow";
    case 0xFF0000: return "Blue";
    case 0xFF00FF: return "Magenta";
    case 0xFFFF00: return "Cyan";
    case 0xFFFFFF: return "White";
    default: return CString();
  }
}

// ---------------------------------------------------------------------------
// Series-wide mark changes

void CGTAnnotateKit::RemoveEverywhere(CGLMark* pMark, CGLImage* pImage, CGLSeries* pSeries) {
  // A shared mark is one object present in several annotations, so each image it names is visited,
  // as well as pImage itself. Without a series, just pImage is handled. Callers hold a reference
  // across this call because they use the mark afterwards.
  if (pMark->GetSharedState() && pSeries) {
    TakenList<CGLImage> images;
    TakeImages(pSeries, images);
    for (CGLImage* pEach : images.Items())
      if (HoldsName(pMark, pEach->GetText()) || pEach == pImage) RemoveFrom(AnnotationOf(pEach), pMark);
  } else {
    RemoveFrom(AnnotationOf(pImage), pMark);
  }
  // Runs even if no annotation contained the mark.
  FlagSave(pSeries);
}

void CGTAnnotateKit::AddToSeries(CGLMark* pMark, CGLSeries* pSeries, bool bName) {
  // Puts the same object, not copies, into each image of the series and creates annotations where
  // there are none. With bName the image names are recorded in the mark, which is what
  // RemoveEverywhere and KeepMark use to find those images again.
  TakenList<CGLImage> images;
  TakeImages(pSeries, images);
  for (CGLImage* pEach : images.Items()) {
    AddOnce(MakeAnnotation(pEach), pMark);
    if (bName && !HoldsName(pMark, pEach->GetText())) pMark->GetHasMarkArray().Add(pEach->GetText());
  }
}

// ---------------------------------------------------------------------------
// Texts

CString CGTAnnotateKit::GetText(CGLData* pData, int bAll, int bWhole) {
  auto* pMark = dynamic_cast<CGLMark*>(pData);
  const int nFunc = Function();
  // Under the delete and share functions the answer is empty unless bAll is set. Deleting a scale
  // relies on bAll: the distance texts have to be rewritten while the delete function is still
  // active.
  if (!pMark || (!bAll && (nFunc == FUNC_DELETE || nFunc == FUNC_SHARE))) return CString();
  // Measured against the current cell whatever image the mark came from, so the caller must be
  // working on that cell's image.
  View view(GetToken(nullptr));
  if (!view.Complete()) return CString();
  switch (pMark->GetShape()) {
    case KIND_DISTANCE:
    case KIND_SCALE: return LengthText(view, pMark, bWhole);
    case KIND_ANGLE: return AngleText(pMark);
    case KIND_RECT_REGION: return RectRegionText(view, pMark);
    case KIND_ELLIPSE_REGION: return EllipseRegionText(view, pMark);
    case KIND_POINT_VALUE: return PointValueText(view, pMark);
    case KIND_TEXT: return pMark->GetText();
    default: return CString();
  }
}

CString CGTAnnotateKit::LengthText(const View& view, CGLMark* pMark, int bWhole) {
  CString strText;
  // bWhole drops the decimals: clicks and drag steps ask for whole numbers, while KeepMark and
  // UpdateMeasurements ask for two decimals. Without an extent the length is given in pixels.
  if (view.Calibrated()) {
    double x = 0.0, y = 0.0;
    view.PixelSize(x, y);
    strText.Format(bWhole ? "%6.0f mm" : "%6.2f mm", pMark->GetPerimeter(x, y));
  } else {
    strText.Format(bWhole ? "%6.0f pxls" : "%6.2f pxls", pMark->GetPerimeter(1.0, 1.0));
  }
  return strText;
}

CString CGTAnnotateKit::AngleText(CGLMark* pMark) {
  if (pMark->GetCount() != 3) return CString();
  double x0, y0, x1, y1, x2, y2;
  pMark->GetPoint(0, x0, y0, 0);
  pMark->GetPoint(1, x1, y1, 0);
  pMark->GetPoint(2, x2, y2, 0);
  // Both legs are taken in drawing direction, so the arc cosine gives the turn at the middle point
  // and the inner angle is 180 degrees minus it. For (0,0), (10,0), (10,10) the cosine is 0 and
  // the result rounds to 90; three points in a straight line give 180.
  const double ux = x1 - x0, uy = y1 - y0, vx = x2 - x1, vy = y2 - y1;
  const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
  // A leg without length has no direction and would divide by zero.
  if (lu == 0.0 || lv == 0.0) return CString();
  // Rounding can take the cosine of collinear legs just past 1.
  const double c = std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0);
  // The angle's own divisor: 3.14.
  const int nDegrees = int((1.0 - std::acos(c) / 3.14) * 180.0 + 0.5);
  CString strText;
  // Character 176 is the degree sign in the Western Windows code page.
  strText.Format("%d%c", nDegrees, 176);
  return strText;
}

// The rectangle of a mark's first two points in image pixels, sorted.
static CRect StoredBox(CGLMark* pMark) {
  CRect rect = pMark->GetRect(0, 0);
  // After a drag the second point can lie to the left of or above the first, which would make the
  // width or height negative.
  rect.NormalizeRect();
  return rect;
}

CString CGTAnnotateKit::RectRegionText(const View& view, CGLMark* pMark) {
  if (pMark->GetCount() < 2) return CString();
  const CRect rect = StoredBox(pMark);
  if (rect.IsRectEmpty()) return CString();
  CGLHist hist;
  hist.Estimate(view.pPixels, rect, 0, 256);
  // A slope of 0 stands for pixels without a rescale, whose average is shown raw. Otherwise the
  // average is converted: slope 1, intercept -1024 and an average of 1064 give 40 HU.
  const double dSlope = view.pPixels->GetSlope();
  CString strText;
  if (dSlope != 0.0) strText.Format(" %4.0f HU ", view.pPixels->GetIntercept() + dSlope * hist.GetAvrValue());
  else strText.Format(" %4.0f ", hist.GetAvrValue());
  return strText;
}

CString CGTAnnotateKit::EllipseRegionText(const View& view, CGLMark* pMark) {
  if (pMark->GetCount() < 2) return CString();
  const CRect rect = StoredBox(pMark);
  if (rect.IsRectEmpty()) return CString();
  CGLHist hist;
  hist.EstimateEllipse(view.pPixels, rect, 0, 256);
  double dMean = hist.GetAvrValue(), dMin = hist.GetMinValue(), dMax = hist.GetMaxValue();
  double dDeviation = hist.GetStandardDeviation();
  const double dSlope = view.pPixels->GetSlope(), dIntercept = view.pPixels->GetIntercept();
  CString strText;
  if (dSlope != 0.0) {
    // The conversion is linear, so converting the mean gives the same result as averaging
    // converted pixels.
    dMean = dIntercept + dSlope * dMean;
    dMin = dIntercept + dSlope * dMin;
    dMax = dIntercept + dSlope * dMax;
    // The deviation is in the same units as the values beside it.
    dDeviation *= std::fabs(dSlope);
    // A negative slope reverses the order: raw values 10 and 50 with slope -1 and intercept 0
    // become -10 and -50, and have to change places.
    if (dMin > dMax) std::swap(dMin, dMax);
    strText.Format("%4.0f HU", dMean);
  } else {
    strText.Format("%4.0f", dMean);
  }
  CString strPart;
  // Each extra figure has its own switch in the mark, so the text grows by the parts that are
  // turned on.
  if (pMark->HasMinMax()) {
    strPart.Format(", Min/Max=%4.0f/%4.0f", dMin, dMax);
    strText += strPart;
  }
  if (pMark->HasStdDev()) {
    strPart.Format(", Std.Dev.=%4.0f", dDeviation);
    strText += strPart;
  }
  if (pMark->HasNumPixels()) {
    strPart.Format("\n Num. Pixels=%d", hist.GetNbPixels());
    strText += strPart;
  }
  return strText;
}

CString CGTAnnotateKit::PointValueText(const View& view, CGLMark* pMark) {
  if (pMark->GetCount() < 1) return CString();
  CGLHist hist;
  // Reads at the mark's first point, which EditStep keeps under the mouse for this kind.
  hist.Estimate(view.pPixels, pMark->GetPoint(0, 0), 0, 256);
  const double dSlope = view.pPixels->GetSlope();
  CString strText;
  if (dSlope != 0.0) strText.Format("%4.0f HU", view.pPixels->GetIntercept() + dSlope * hist.GetAvrValue());
  else strText.Format("%4.0f", hist.GetAvrValue());
  return strText;
}

CString CGTAnnotateKit::GetInfo(int bPlain) {
  const int nFunc = Function();
  if (nFunc == FUNC_DELETE || nFunc == FUNC_SHARE || !m_pMark) return CString();
  View view(GetToken(nullptr));
  if (!view.pCell || !view.pPixels || !view.pImage) return CString();
  CGLMark* pMark = m_pMark;
  double px = 0.0, py = 0.0;
  view.PixelSize(px, py);
  const bool bCalibrated = view.Calibrated();
  double x0, y0, x1, y1;
  pMark->GetPoint(0, x0, y0, 0);
  pMark->GetPoint(1, x1, y1, 0);
  // The differences are cut to whole image pixels before they are multiplied by the pixel size, so
  // 99.7 counts as 99.
  const double w = int(std::fabs(x1 - x0)), h = int(std::fabs(y1 - y0));
  CString strText;
  switch (pMark->GetShape()) {
    case KIND_DISTANCE:
      if (bCalibrated) strText.Format("Dist.%6.2f mm", pMark->GetPerimeter(px, py));
      else strText.Format("Dist.%6.2f pixels", pMark->GetPerimeter(1.0, 1.0));
      break;
    case KIND_ANGLE: strText.Format("Angle %s deg.", GetText(pMark, 0, 1).GetString()); break;
    case KIND_RECT_REGION:
      if (pMark->GetCount() < 2) break;
      if (bCalibrated) strText.Format("Width %6.2f mm\nHeight %6.2f mm\nArea %6.2f mm^2", w * px, h * py, w * px * h * py);
      else strText.Format("Width %6.0f pixels\nHeight %6.0f pixels\nArea %6.0f pixels^2", w, h, w * h);
      break;
    case KIND_ELLIPSE:
    case KIND_ELLIPSE_REGION:
      if (pMark->GetCount() < 2) break;
      if (bCalibrated) strText.Format("Width %6.2f mm\nHeight %6.1f mm", w * px, h * py);
      else strText.Format("Width %6.0f pixels\nHeight %6.0f pixels", w, h);
      break;
    case KIND_TEXT: strText = pMark->GetText(); break;
    default: break;
  }
  // Unless bPlain is set the colour name follows on a line of its own; for a colour without a name
  // that line is empty.
  if (!bPlain) strText += "\n" + GetColor(pMark);
  return strText;
}

// ---------------------------------------------------------------------------
// Creating and completing marks

void CGTAnnotateKit::NoteSeries(CGLSeries* pSeries) {
  if (!pSeries) return;
  // Identifier and time stamp must both match, so a series that comes back under the same
  // identifier but was created anew also resets the host.
  if (pSeries->GetGlobalID() == m_nLastSeriesID && pSeries->GetCreateTimeStamp() == m_nLastSeriesStamp) return;
  m_nLastSeriesID = pSeries->GetGlobalID();
  m_nLastSeriesStamp = pSeries->GetCreateTimeStamp();
  ReinitializeAN();
}

void CGTAnnotateKit::ButtonClick(CPoint point, UINT nFlags) {
  CGLToolKit::ButtonClick(point, nFlags);
  CGLToken* pCell = GetToken(nullptr);
  NoteSeries(pCell ? GetSeries(pCell) : nullptr);
  if (!pCell) {
    Refresh();
    return;
  }
  double x = 0.0, y = 0.0;
  GetPoint(pCell, point, x, y);
  const CRect org = pCell->GetOrgRect();
  // A click outside the shown part of the image creates nothing and picks nothing; the base class
  // and the series check have already run by then.
  if (x < 0.0 || y < 0.0 || x > org.right || y > org.bottom) return;
  // Must be set before FindMark: the hit test gives a waiting angle its third point only while
  // this is on. ReleaseCursor clears it.
  m_bCreating = 1;
  // More than a lookup: by function it already deletes the mark it finds, or takes it out of the
  // annotation for dragging.
  CGLMark* pHit = FindMark(point, 0);
  View view(pCell);
  if (!view.pImage) return;
  // Comes after the hit test, so that a passing mark the user has just grabbed is in hand and
  // escapes the clean-up.
  DropPassingMarks(view);
  // A click while a label with text is being typed ends that label and does nothing else. FindMark
  // has returned null in this state.
  if (m_bTextInProgress && m_pMark && m_pMark->GetShape() == KIND_TEXT && !m_pMark->GetText().IsEmpty()) {
    FinishLabel(pCell, false);
    return;
  }
  if (pHit) {
    if (Function() == FUNC_SHARE) {
      ShareFocused(view, pHit);
    } else {
      pHit->SetText(GetText(pHit, 0, 1));
      // The hit test uses the focus to tell a first touch from a grab; once the mark is in hand it
      // is cleared.
      pHit->SetFocus(0);
    }
  } else {
    CreateMark(view, x, y);
  }
  RefreshCell(pCell, kDrawMark);
  Refresh();
}

void CGTAnnotateKit::DropPassingMarks(const View& view) {
  CGLAnnotation* pAnnotation = view.Annotation();
  for (const MarkSlot& slot : ListMarks(pAnnotation)) {
    // Marks without the persist flag last until the next click on the image. An angle waiting for
    // its third point and the mark in hand are kept.
    if (slot.pMark->IsPersist() || IsAngleInProgress(slot.pMark) || slot.pMark == m_pMark) continue;
    pAnnotation->RemoveMark(slot.nIndex);
    m_bLayoutUpdate = 1;
  }
}

void CGTAnnotateKit::CreateMark(const View& view, double x, double y) {
  const int nFunc = Function();
  CGLConfig& config = CGLConfig::Get();
  // A scale line is refused when the image already has a physical extent or another scale line,
  // since either would compete with it.
  if (nFunc == FUNC_SCALE && (view.Calibrated() || FindScale())) {
    Beep();
    return;
  }
  if (nFunc == FUNC_NUMBERED_TEXT) {
    // A numbered label is complete after a single click, so no mark is left in hand for dragging.
    ProcessAN(view.pCell);
    return;
  }
  if (!view.pPixels) return;
  auto* pMark = new CGLMark;
  // Holds the new mark until the function ends; ShowMark gives the kit its own reference.
  Taken<CGLMark> hold(Attached(pMark));
  pMark->SetImageSize(view.rectBuf, view.nTurn);
  pMark->SetSpace(view.rectBuf);
  pMark->SetTextBkMode(2);
  pMark->SetTextPos(CPoint(12, 24));
  // Both points start under the cursor and point 1 is the one the drag moves. If the mouse does
  // not move, the length stays 0 and ReleaseCursor discards the mark.
  pMark->SetCount(2);
  pMark->SetPoint(0, x, y, view.nTurn);
  pMark->SetPoint(1, x, y, view.nTurn);
  pMark->SetPointIndex(1);
  pMark->SetColor(config.GetAnnotColor());
  pMark->SetNewMark(1);
  pMark->SetShape(KindOfFunction(nFunc));
  if (nFunc == FUNC_ELLIPSE_REGION)
    pMark->SetEllipseROIInfo(config.GetAnnotRoiShowMinMax(), config.GetAnnotRoiShowStdDev(),
                             config.GetAnnotRoiShowNumPixels());
  if (nFunc == FUNC_SCALE) pMark->SetUserScale(config.GetAnnotScale());
  pMark->SetPersist(config.GetAnnotPersistence(nFunc) ? 1 : 0);
  ShowMark(view.pCell, pMark);
  pMark->SetText(GetText(pMark, 0, 1));
}

void CGTAnnotateKit::ReleaseCursor(CPoint point, UINT nFlags, int) {
  m_bMoving = 0;
  CGLToken* pCell = GetToken(nullptr);
  if (pCell && m_pMark) {
    // ShowMark below drops the kit's reference while the mark is still needed.
    Taken<CGLMark> hold(Attached(m_pMark));
    CGLMark* pMark = hold.get();
    const int nFunc = Function();
    const int nKind = pMark->GetShape();
    // Nothing is filed for the delete function, a label without text or a mark of length 0. Labels
    // are exempt from the length test because they have a single point.
    const bool bDrop = nFunc == FUNC_DELETE || (nKind == KIND_TEXT && pMark->GetText().IsEmpty()) ||
                       (nKind != KIND_TEXT && pMark->GetPerimeter(1.0, 1.0) == 0.0);
    if (bDrop) {
      ShowMark(pCell, nullptr);
      pCell->ChangeFrameMode(kFrameMarks, 0);
      RefreshCell(pCell, kDrawMark);
      RefreshCell(pCell, kDrawAnnotation);
      m_bLayoutUpdate = 1;
    } else if (KeepsMarks(nFunc) || m_bGrabbed) {
      // A mark that was grabbed is put back whatever the function is, since TakeHit removed it
      // from its annotation. A new mark is kept only if its function is one that keeps marks.
      View view(pCell);
      KeepMark(view, pMark);
      // Follows KeepMark because Calibrate rewrites the texts of marks found in the annotation and
      // flags the annotation itself; the new scale line has to be in there first.
      if (nKind == KIND_SCALE) Calibrate(view, pMark);
    }
    ShowMark(pCell, nullptr);
  }
  CGLToolKit::ReleaseCursor(point, nFlags, 1);
  m_bCreating = 0;
  m_bGrabbed = 0;
}

void CGTAnnotateKit::KeepMark(const View& view, CGLMark* pMark) {
  if (!view.pImage) return;
  CGLSeries* pSeries = GetSeries(view.pCell);
  // Undoes the removal made when a shared mark was grabbed: it returns to each image it names.
  // Other marks go to the current image alone.
  if (pMark->GetSharedState() && pSeries) {
    TakenList<CGLImage> images;
    TakeImages(pSeries, images);
    for (CGLImage* pEach : images.Items())
      if (HoldsName(pMark, pEach->GetText())) AddOnce(MakeAnnotation(pEach), pMark);
    pSeries->Refresh(nullptr, kDrawAll, -1, CRect());
  } else {
    AddOnce(MakeAnnotation(view.pImage), pMark);
  }
  pMark->SetModifiedState(1);
  FlagSave(pSeries);
  m_bLayoutUpdate = 1;
  // Replaces the rounded text shown during the drag by the one with two decimals.
  pMark->SetText(GetText(pMark, 0, 0));
  RefreshCell(view.pCell, kDrawAll);
}

int CGTAnnotateKit::Calibrate(const View& view, CGLMark* pMark) {
  const double dLength = pMark->GetPerimeter(1.0, 1.0);
  const double dScale = pMark->GetUserScale();
  // Written as !(x > 0.0) so that NaN is refused along with zero and negative values; an infinite
  // scale is caught separately.
  if (!(dLength > 0.0) || !(dScale > 0.0) || !std::isfinite(dScale) || !view.pImage) return 0;
  // The scale is the length in mm that the line stands for. On an image 512 pixels wide, a line of
  // 100 pixels marked as 50 mm gives an extent of 512 * 50 / 100 = 256 mm, or 0.5 mm per pixel.
  // Both axes use the same factor, so pixels become square.
  view.pImage->SetSpace(
      CGLVector(view.rectBuf.Width() * dScale / dLength, view.rectBuf.Height() * dScale / dLength, 0.0));
  // Has to follow SetSpace, because the texts are computed from the new extent.
  UpdateMeasurements(0);
  if (CGLAnnotation* pAnnotation = view.Annotation()) pAnnotation->SetUserCalibration(1);
  Refresh();
  RefreshCell(view.pCell, kDrawAll);
  return 1;
}

// ---------------------------------------------------------------------------
// Text labels

void CGTAnnotateKit::PressKey(UINT nChar, UINT, UINT) {
  const int nFunc = Function();
  // Keys have no effect here unless one of the two text functions is active.
  if (nFunc != FUNC_TEXT && nFunc != FUNC_NUMBERED_TEXT) return;
  CGLToken* pCell = GetToken(nullptr);
  // Null when the mark in hand is not a label; the next character then starts a new one.
  CGLMark* pLabel = m_pMark && m_pMark->GetShape() == KIND_TEXT ? m_pMark : nullptr;
  switch (nChar) {
    case 8: {
      if (!pCell || !pLabel || pLabel->GetText().IsEmpty()) {
        Beep();
        return;
      }
      const CString strText = pLabel->GetText();
      // The last character can go as well: the empty label stays in hand for further typing, and
      // FinishLabel drops it if it is still empty.
      pLabel->SetText(strText.Left(strText.GetLength() - 1));
      RefreshCell(pCell, kDrawAll);
      RefreshCell(pCell, kDrawMark);
      return;
    }
    case 13:
      // Labels typed by hand stay on their image. Numbered ones are spread over the series if the
      // host asks for it.
      FinishLabel(pCell, nFunc == FUNC_NUMBERED_TEXT && m_pHost && m_pHost->IsLabelShared());
      return;
    case 27: ReinitializeAN(); return;
    default: break;
  }
  if (!pCell) return;
  if (pLabel) {
    CString strText = pLabel->GetText();
    strText += char(nChar);
    pLabel->SetText(strText);
  } else if (!StartLabel(pCell, char(nChar))) {
    return;
  }
  // Set before the refresh, or the cell would not draw the label being typed.
  pCell->ChangeFrameMode(0, kFrameMarks);
  RefreshCell(pCell, kDrawMark);
}

int CGTAnnotateKit::StartLabel(CGLToken* pCell, char chFirst) {
  View view(pCell);
  if (!view.pPixels) return 0;
  CGLConfig& config = CGLConfig::Get();
  CPoint cursor(0, 0);
  ::GetCursorPos(&cursor);
  double x = 0.0, y = 0.0;
  // The cursor is in screen coordinates, and GetPoint measures from the cell's screen rectangle,
  // so no conversion to a window is needed.
  GetPoint(pCell, cursor, x, y);
  auto* pMark = new CGLMark;
  Taken<CGLMark> hold(Attached(pMark));
  // Turns off the hit test in FindMark until FinishLabel clears it.
  m_bTextInProgress = 1;
  pMark->SetSpace(view.rectBuf);
  pMark->SetImageSize(view.rectBuf, view.nTurn);
  pMark->SetCount(1);
  // The label starts 8 image pixels to the left of the cursor.
  pMark->SetPoint(0, x - 8.0, y, view.nTurn);
  pMark->SetPointIndex(0);
  pMark->SetShape(KIND_TEXT);
  pMark->SetFontSize(config.GetAnnotFontSize());
  pMark->SetColor(config.GetAnnotColor());
  const char szText[2] = {chFirst, 0};
  pMark->SetText(szText);
  pMark->SetPersist(config.GetAnnotPersistence(FUNC_TEXT) ? 1 : 0);
  ShowMark(pCell, pMark);
  return 1;
}

void CGTAnnotateKit::FinishLabel(CGLToken* pCell, bool bShared) {
  if (!pCell || !m_pMark) return;
  // The kit's reference goes with ShowMark at the end; the annotations take over from there.
  Taken<CGLMark> hold(Attached(m_pMark));
  CGLMark* pMark = hold.get();
  View view(pCell);
  CGLSeries* pSeries = GetSeries(pCell);
  // A label without text would be an invisible mark.
  if (view.pImage && !(pMark->GetShape() == KIND_TEXT && pMark->GetText().IsEmpty())) {
    if (bShared && pSeries) {
      pMark->SetSharedState(1);
      // Recording the names lets a later grab or delete find this label in the other images.
      AddToSeries(pMark, pSeries, true);
    } else {
      AddOnce(MakeAnnotation(view.pImage), pMark);
    }
    RefreshCell(pCell, kDrawAnnotation);
    m_bLayoutUpdate = 1;
    FlagSave(pSeries);
  }
  ShowMark(pCell, nullptr);
  m_bTextInProgress = 0;
}

void CGTAnnotateKit::ProcessAN(CGLToken* pToken) {
  if (!m_pHost || !pToken) return;
  // Plays the keys of a typed label: a space creates it at the cursor, the host's text replaces
  // the space, and Enter files it. If no label could be started, the host is not asked for a text,
  // so its sequence does not advance.
  PressKey(' ', 1, 0);
  if (m_pMark && m_pMark->GetShape() == KIND_TEXT) m_pMark->SetText(m_pHost->GetNextLabel());
  PressKey(13, 1, 0);
}

int CGTAnnotateKit::UpdateAnnotationText(CString strText) {
  CGLToken* pCell = GetToken(nullptr);
  int nResult = 0;
  // Changes just the label being typed; labels already filed are out of reach and cause a beep.
  if (m_pMark && m_pMark->GetShape() == KIND_TEXT) {
    m_pMark->SetText(strText);
    nResult = 1;
  } else {
    Beep();
  }
  RefreshCell(pCell, kDrawAll);
  RefreshCell(pCell, kDrawMark);
  return nResult;
}

void CGTAnnotateKit::CloseAnnotDialog(CGLToken* pToken) {
  View view(GetToken(pToken));
  CGLAnnotation* pAnnotation = view.Annotation();
  for (const MarkSlot& slot : ListMarks(pAnnotation)) {
    // An angle left at two points would go on waiting for a click, so it is removed instead of
    // kept half drawn.
    if (!IsAngleInProgress(slot.pMark)) continue;
    pAnnotation->RemoveMark(slot.nIndex);
    m_bLayoutUpdate = 1;
  }
  RefreshCell(view.pCell, kDrawAll);
}

// ---------------------------------------------------------------------------
// Hit test

void CGTAnnotateKit::Focus(CGLMark* pMark, CGLToken* pCell) {
  pMark->SetFocus(1);
  // The full redraw happens when the focus passes to another mark, not on each mouse step over the
  // same one.
  if (pMark != m_pLastFocused) {
    Refresh();
    RefreshCell(pCell, kDrawAll);
  }
  // Holds no reference. The pointer is compared and not followed, and the delete paths for single
  // marks reset it.
  m_pLastFocused = pMark;
}

// Grabs the corner of a box mark: the corner becomes one defining point and
// the opposite corner the other.
static void GrabCorner(CGLMark* pMark, int nCorner, int nTurn) {
  double x0, y0, x1, y1;
  pMark->GetPoint(0, x0, y0, nTurn);
  pMark->GetPoint(1, x1, y1, nTurn);
  switch (nCorner) {
    case 0: pMark->SetPointIndex(0); break;
    case 1: pMark->SetPointIndex(1); break;
    case 2:  // (x0, y1)
      // The box stays the same while its defining diagonal changes: (10,20) and (50,80) with
      // corner (10,80) grabbed become (10,80) and (50,20), and point 0 is dragged from there.
      pMark->SetPoint(0, x0, y1, nTurn);
      pMark->SetPoint(1, x1, y0, nTurn);
      pMark->SetPointIndex(0);
      break;
    default:  // (x1, y0)
      pMark->SetPoint(0, x1, y0, nTurn);
      pMark->SetPoint(1, x0, y1, nTurn);
      pMark->SetPointIndex(0);
      break;
  }
}

// The first touch focuses the mark; a hit on a mark already in focus chooses the point that the
// drag will move.
bool CGTAnnotateKit::HitHandle(const View& view, CGLMark* pMark, CPoint point) {
  const int nKind = pMark->GetShape(), nCount = pMark->GetCount();
  std::vector<int> points;  // handles in test order; for boxes corner numbers
  if (IsLine(nKind) && nCount == 2) {
    // Point 1 is tested first, so on a short line where both ends are in reach it wins.
    points = {1, 0};
  } else if (nKind == KIND_ANGLE && nCount == 3) {
    // The middle point is no handle; an angle is reshaped through its outer ends.
    points = {0, 2};
  } else if (IsBoxed(nKind) && nCount == 2) {
    const CPoint a = view.ScreenPoint(pMark, 0), b = view.ScreenPoint(pMark, 1);
    const CPoint corners[4] = {a, b, CPoint(a.x, b.y), CPoint(b.x, a.y)};
    for (int i = 0; i < 4; i++) {
      if (!NearHandle(point, corners[i])) continue;
      if (pMark->IsInFocus()) GrabCorner(pMark, i, view.nTurn);
      else Focus(pMark, view.pCell);
      return true;
    }
    return false;
  }
  for (int i : points) {
    if (!NearHandle(point, view.ScreenPoint(pMark, i))) continue;
    if (pMark->IsInFocus()) pMark->SetPointIndex(i);
    else Focus(pMark, view.pCell);
    return true;
  }
  return false;
}

bool CGTAnnotateKit::HitBody(const View& view, CGLMark* pMark, CPoint point) {
  const int nKind = pMark->GetShape(), nCount = pMark->GetCount();
  bool bHit = false;
  if (IsLine(nKind) && nCount == 2) {
    bHit = InBand(point, view.ScreenPoint(pMark, 0), view.ScreenPoint(pMark, 1));
  } else if (nKind == KIND_ANGLE && nCount >= 2) {
    bHit = InBand(point, view.ScreenPoint(pMark, 0), view.ScreenPoint(pMark, 1)) ||
           (nCount == 3 && InBand(point, view.ScreenPoint(pMark, 1), view.ScreenPoint(pMark, 2)));
  } else if (IsBoxed(nKind) && nCount == 2) {
    // Regions are hit on their outline, so marks lying inside a large region can still be reached.
    CRect box(view.ScreenPoint(pMark, 0), view.ScreenPoint(pMark, 1));
    box.NormalizeRect();
    bHit = OnBorder(point, box, nKind != KIND_RECT_REGION);
  }
  if (!bHit) return false;
  if (pMark->IsInFocus()) {
    // Makes EditStep shift the whole mark instead of moving a single point.
    m_bMoving = 1;
    pMark->SetPositionPoint(point);
  } else {
    Focus(pMark, view.pCell);
  }
  return true;
}

bool CGTAnnotateKit::HitMark(const View& view, CGLMark* pMark, CPoint point) {
  // Leftovers of an earlier drag would otherwise count towards the next move.
  pMark->SetPositionPoint(CPoint(0, 0));
  pMark->SetDeltaPoint(CPoint(0, 0));
  const int nKind = pMark->GetShape(), nCount = pMark->GetCount();
  if (nCount == 2 && view.ScreenPoint(pMark, 0) == view.ScreenPoint(pMark, 1)) return true;
  const int nFunc = Function();
  // Second gesture of an angle: any click that reaches this mark sets its third point, wherever it
  // falls. Hovering does not, because m_bCreating is off then. With three points the mark is no
  // longer in progress and is grabbed like any other, with point 2 following the mouse.
  if (KeepsMarks(nFunc) && m_bCreating && IsAngleInProgress(pMark)) {
    double x = 0.0, y = 0.0;
    GetPoint(view.pCell, point, x, y);
    pMark->SetCount(3);
    pMark->SetPoint(2, x, y, view.nTurn);
    pMark->SetPointIndex(2);
    Refresh();
    RefreshCell(view.pCell, kDrawAll);
    return true;
  }
  if (nKind == KIND_TEXT && nCount == 1) {
    const CPoint corner = view.ScreenPoint(pMark, 0);
    const CSize size = pMark->GetTextRect().Size();
    // A label is hit anywhere inside its text rectangle, edges excluded. It has one point, so a
    // hit on a focused label moves it as a whole.
    if (point.x > corner.x && point.y > corner.y && point.x < corner.x + size.cx && point.y < corner.y + size.cy) {
      if (pMark->IsInFocus()) {
        m_bMoving = 1;
        pMark->SetPointIndex(0);
      } else {
        Focus(pMark, view.pCell);
      }
      return true;
    }
    return false;
  }
  // Handles come first: near an end the user gets that point, not a move of the whole mark.
  return HitHandle(view, pMark, point) || HitBody(view, pMark, point);
}

CGLMark* CGTAnnotateKit::FindMark(CPoint point, UINT focusAll) {
  if (m_bTextInProgress) return nullptr;
  // HitBody or the label test turns this on again if the new hit calls for a move.
  m_bMoving = 0;
  Taken<CGLToken> cell(TakeToken(nullptr));
  View view(cell.get());
  CGLAnnotation* pAnnotation = view.Annotation();
  if (!view.pImage || !pAnnotation) return nullptr;
  const std::vector<MarkSlot> slots = ListMarks(pAnnotation);
  for (const MarkSlot& slot : slots) {
    // With focusAll 0 the focus survives, which is how a mark focused by hovering is recognised as
    // focused when the click arrives.
    if (focusAll) slot.pMark->SetFocus(0);
    else slot.pMark->SetSelect(0);
  }
  CGLMark* pHit = nullptr;
  for (const MarkSlot& slot : slots) {
    if (HitMark(view, slot.pMark, point)) {
      pHit = slot.pMark;
      // The first hit in array order wins, and marks after it are not tested.
      break;
    }
  }
  // The mark may leave its annotation below: held until the answer.
  Taken<CGLMark> hold(Attached(pHit));
  if (pHit && !TakeHit(view, pHit)) return nullptr;
  // Some hits do not focus the mark, such as the one that sets an angle's third point; the
  // remembered mark is then forgotten.
  if (pHit && !pHit->IsInFocus() && m_pLastFocused) {
    Refresh();
    RefreshCell(view.pCell, kDrawAnnotation);
    m_pLastFocused = nullptr;
  }
  if (!pHit) return nullptr;
  pHit->SetSelect(1);
  // The caller gets a borrowed pointer. After this function's reference is gone, the mark lives
  // through the kit, or through its annotation under the share function.
  return pHit;
}

// What a hit does by function; false when the answer becomes none.
bool CGTAnnotateKit::TakeHit(const View& view, CGLMark* pHit) {
  const int nFunc = Function();
  CGLSeries* pSeries = GetSeries(view.pCell);
  if (nFunc == FUNC_DELETE) {
    ShowMark(view.pCell, nullptr);
    m_pLastFocused = nullptr;
    if (!IsAngleInProgress(pHit)) {
      RemoveEverywhere(pHit, view.pImage, pSeries);
      m_bLayoutUpdate = 1;
      if (pHit->GetShape() == KIND_SCALE) {
        // The extent came from the scale line and goes with it. The distances stay and their texts
        // fall back to pixels; the argument 1 is needed because GetText is otherwise silent under
        // the delete function.
        view.pImage->SetSpace(CGLVector(0.0, 0.0, 0.0));
        UpdateMeasurements(1);
        Refresh();
        RefreshCell(view.pCell, kDrawAll);
      }
    }
    RefreshCell(view.pCell, kDrawAnnotation);
    return false;
  }
  if (nFunc != FUNC_SHARE) {
    // The kit takes its reference before the mark leaves the annotation. While in hand the mark is
    // drawn by the cell, and ReleaseCursor files it again.
    ShowMark(view.pCell, pHit);
    m_bGrabbed = 1;
    if (!IsAngleInProgress(pHit)) {
      if (pHit->GetSharedState()) RemoveEverywhere(pHit, view.pImage, pSeries);
      else RemoveFrom(view.Annotation(), pHit);
    }
  }
  RefreshCell(view.pCell, kDrawAll);
  return true;
}

// Clears the focus of the other marks first and, like any hit test, carries out what the current
// function does to a mark it finds.
int CGTAnnotateKit::SelectObject(CPoint point) { return FindMark(point, 1) ? 1 : 0; }

void CGTAnnotateKit::UnselectAnnotations(CGLToken* pToken) {
  if (!pToken) return;
  View view(GetToken(pToken));
  for (const MarkSlot& slot : ListMarks(view.Annotation())) {
    slot.pMark->SetFocus(0);
    slot.pMark->SetSelect(0);
  }
  RefreshCell(view.pCell, kDrawAll);
}

// ---------------------------------------------------------------------------
// Editing

int CGTAnnotateKit::ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) {
  const int nFunc = nMode & 0xFF;
  if (nFunc == FUNC_DELETE || nFunc == FUNC_SHARE) return 0;
  Taken<CGLToken> cell(TakeToken(pToken));
  if (!cell || !GetSeries(cell.get())) return 0;
  // Edits only for the annotate command and not for wheel steps; the final refresh and the result
  // 1 apply either way.
  if ((UINT(nMode) >> 16) == (GL_CMD_ANNOTATE >> 16) && !(nFlags & GT_FLAG_WHEEL)) {
    if (nFlags & MK_SHIFT) {
      RefreshCell(cell.get(), kDrawAll);
    } else if (nFlags & MK_CONTROL) {
      // Panning with the control key moves at half the mouse's pace: a step of 10 shifts by 5.
      cell->Shift(int(dx * 0.5), int(dy * 0.5));
      RefreshCell(cell.get(), kDrawAll);
    } else if ((nFlags & MK_LBUTTON) && m_pMark) {
      // point is where the step began, so the mouse is at point plus the step.
      EditStep(cell.get(), CPoint(point.x + int(dx), point.y + int(dy)), dx, dy);
    }
    if (nFlags & kFlagHover) FindMark(point, 0);
  }
  Refresh();
  return 1;
}

void CGTAnnotateKit::EditStep(CGLToken* pCell, CPoint mouse, double dx, double dy) {
  View view(pCell);
  double x = 0.0, y = 0.0;
  GetPoint(pCell, mouse, x, y);
  FollowPoint(view, x, y);
  CGLMark* pOld = m_pMark;
  // Point 0 follows as well as the dragged point, so the value is read under the mouse.
  if (pOld->GetShape() == KIND_POINT_VALUE) pOld->SetPoint(0, x, y, view.nTurn);
  // Each step edits a fresh copy and then swaps it in for the old mark, which is left as it was
  // apart from the line above.
  auto* pCopy = new CGLMark(pOld);
  Taken<CGLMark> hold(Attached(pCopy));
  pCell->ChangeFrameMode(0, kFrameMarks);
  const int nIndex = pCopy->GetPointIndex();
  if (m_bMoving) {
    pCopy->ShiftMark(view.rectScr, view.rectOrg, view.rectScr, view.rectOrg, dx, dy, view.nTurn);
  } else if (pCopy->GetShape() == KIND_ELLIPSE && pCopy->GetCount() == 2) {
    // The ellipse grows or shrinks about its centre.
    double cx, cy, ox, oy;
    pCopy->GetPoint(nIndex, cx, cy, view.nTurn);
    pCopy->GetPoint(1 - nIndex, ox, oy, view.nTurn);
    pCopy->SetPoint(nIndex, x, y, view.nTurn);
    // The opposite point moves by the same amount the other way. With x at 100 and 40 and the
    // mouse at 110, the pair becomes 110 and 30, and the centre stays at 70.
    pCopy->SetPoint(1 - nIndex, ox - (x - cx), oy - (y - cy), view.nTurn);
  } else {
    // The other kinds keep their remaining points fixed, so a region grows from the opposite
    // corner.
    pCopy->SetPoint(nIndex, x, y, view.nTurn);
  }
  pCopy->SetText(GetText(pCopy, 0, 1));
  // An angle still being drawn stays in its annotation while edited: the
  // copy takes its place there.
  if (CGLAnnotation* pAnnotation = view.Annotation()) {
    if (RemoveFrom(pAnnotation, pOld)) pAnnotation->AddMark(pCopy);
  }
  // Gives up the kit's reference to the old mark, so pOld must not be used after this.
  ShowMark(pCell, pCopy);
  RefreshCell(pCell, kDrawMark);
}

// A point dragged past the shown part of the image pans the view after it,
// as far as the image goes.
void CGTAnnotateKit::FollowPoint(const View& view, double x, double y) {
  const CRect& org = view.rectOrg;
  const CRect& buf = view.rectBuf;
  // Beyond the pixels there is nothing to pan to.
  if (x < buf.left || y < buf.top || x > buf.right || y > buf.bottom) return;
  // The distance past the edge is the shift: with 100 to 300 shown, x 310 shifts by 10 and x 95 by
  // -5. Overshoots below one pixel are cut to 0.
  const double ox = x < org.left ? x - org.left : x > org.right ? x - org.right : 0.0;
  const double oy = y < org.top ? y - org.top : y > org.bottom ? y - org.bottom : 0.0;
  if (ox != 0.0 || oy != 0.0) view.pCell->Shift(int(ox), int(oy));
}

// ---------------------------------------------------------------------------
// Double click, Delete key, sharing, deleting all

void CGTAnnotateKit::DoubleClick(CPoint point, UINT) {
  CGLToken* pCell = GetToken(nullptr);
  if (!pCell) return;
  CGLSeries* pSeries = GetSeries(pCell);
  // The setting decides what a double click means: off, it toggles the zoom around the clicked
  // point; on, it deletes the focused mark.
  if (!CGLConfig::Get().GetDoubleClickDelete()) {
    CPoint target = point;
    // Converted before the zoom changes, since the mapping depends on it. The shown rectangle is
    // read after the change for the opposite reason: a target at x 300 with 200 now visible needs
    // a shift of 200 to be centred.
    pCell->ScrToOrg(target);
    pCell->SetZoom(pCell->GetZoom() >= 1.5 ? 1.0 : 3.0, 0);
    const CRect org = pCell->GetOrgRect();
    pCell->SetShift(target.x - org.Width() / 2, target.y - org.Height() / 2);
    if (pSeries) {
      pSeries->SetZoom(pCell->GetZoom(), 0);
      pSeries->SetShift(pCell->GetShift());
      pSeries->Refresh(nullptr, kDrawAnnotation, -1, CRect());
    }
    Refresh();
    return;
  }
  View view(pCell);
  for (const MarkSlot& slot : ListMarks(view.Annotation())) {
    CGLMark* pMark = slot.pMark;
    if (!pMark->IsInFocus()) continue;
    // A scale line is left to the Delete key, which asks first. The search ends here, so no other
    // mark is deleted in its place.
    if (IsAngleInProgress(pMark) || pMark->GetShape() == KIND_SCALE) return;
    Taken<CGLMark> hold(Attached(pMark));
    pMark->SetFocus(0);
    ShowMark(pCell, nullptr);
    m_pLastFocused = nullptr;
    RemoveEverywhere(pMark, view.pImage, pSeries);
    m_bLayoutUpdate = 1;
    if (pSeries) pSeries->Refresh(nullptr, kDrawAnnotation, -1, CRect());
    return;
  }
}

void CGTAnnotateKit::PressExtKey(UINT nKey, UINT, UINT) {
  // 46 is VK_DELETE.
  if (nKey != 46) return;
  CGLToken* pCell = GetToken(nullptr);
  View view(pCell);
  CGLMark* pFocused = nullptr;
  for (const MarkSlot& slot : ListMarks(view.Annotation())) {
    // An angle in progress ends the search, so marks placed after it are not considered.
    if (IsAngleInProgress(slot.pMark)) break;
    if (slot.pMark->IsInFocus()) {
      pFocused = slot.pMark;
      break;
    }
  }
  if (!pFocused) return;
  if (pFocused->GetShape() == KIND_SCALE &&
      ::MessageBox(GetSafeHwnd(), kScaleWarning, "WARNING", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  Taken<CGLMark> hold(Attached(pFocused));
  CGLSeries* pSeries = GetSeries(pCell);
  pFocused->SetFocus(0);
  ShowMark(pCell, nullptr);
  m_pLastFocused = nullptr;
  // Unlike a delete by click, which keeps the distances in pixels, this removes the distance
  // marks, as the question announced.
  if (pFocused->GetShape() == KIND_SCALE) {
    view.pImage->SetSpace(CGLVector(0.0, 0.0, 0.0));
    DeleteMarksForImage(view.pImage, KIND_DISTANCE);
  }
  RemoveEverywhere(pFocused, view.pImage, pSeries);
  RefreshCell(pCell, kDrawAnnotation);
  Refresh();
  m_bLayoutUpdate = 1;
}

int CGTAnnotateKit::IsShareOk(CGLMark* pMark) {
  CGLToken* pCell = GetToken(nullptr);
  if (!pCell || !pMark) return 0;
  // Kinds that measure something on their image are refused with a beep. Arrows, labels and plain
  // ellipses pass, provided the series has more than one image or there is no series.
  switch (pMark->GetShape()) {
    case KIND_DISTANCE:
    case KIND_SCALE:
    case KIND_ANGLE:
    case KIND_ELLIPSE_REGION:
    case KIND_RECT_REGION: Beep(); return 0;
    default: break;
  }
  CGLSeries* pSeries = GetSeries(pCell);
  return !pSeries || pSeries->GetImageCount() > 1 ? 1 : 0;
}

void CGTAnnotateKit::ShareFocused(const View& view, CGLMark* pHit) {
  if (!IsShareOk(pHit)) return;
  CGLSeries* pSeries = GetSeries(view.pCell);
  CGLAnnotation* pAnnotation = view.Annotation();
  for (const MarkSlot& slot : ListMarks(pAnnotation)) {
    CGLMark* pMark = slot.pMark;
    // Works on the focused marks, which can be more than the one hit; marks already shared are
    // passed over.
    if (!pMark->IsInFocus() || pMark->GetSharedState()) continue;
    // Sharing produces a new mark with no file name, flagged as modified and as not existing yet,
    // instead of changing the old one.
    auto* pCopy = new CGLMark(pMark);
    Taken<CGLMark> hold(Attached(pCopy));
    pCopy->SetSharedState(1);
    pCopy->SetExistingMark(0);
    pCopy->SetAnnFile("");
    pCopy->SetModifiedState(1);
    // The copy takes the freed place of the mark it replaces.
    pAnnotation->RemoveMark(slot.nIndex);
    pAnnotation->AddMark(pCopy);
    // Recorded here so that the current image is named even without a series; AddToSeries skips
    // names and annotations that already have the mark.
    pCopy->GetHasMarkArray().Add(view.pImage->GetText());
    if (pSeries) AddToSeries(pCopy, pSeries, true);
  }
  FlagSave(pSeries);
  m_bLayoutUpdate = 1;
}

void CGTAnnotateKit::DeleteAllAnotations(CGLToken* pToken) {
  CGLToken* pCell = GetToken(pToken);
  View view(pCell);
  CGLSeries* pSeries = pCell ? GetSeries(pCell) : nullptr;
  for (const MarkSlot& slot : ListMarks(view.Annotation())) {
    // The mark can leave its last annotation inside RemoveEverywhere, which still uses it.
    Taken<CGLMark> hold(Attached(slot.pMark));
    if (slot.pMark->GetShape() == KIND_SCALE) view.pImage->SetSpace(CGLVector(0.0, 0.0, 0.0));
    RemoveEverywhere(slot.pMark, view.pImage, pSeries);
  }
  RefreshCell(pCell, kDrawAnnotation);
  m_bLayoutUpdate = 1;
}

// ---------------------------------------------------------------------------
// Calibration

CGLMark* CGTAnnotateKit::FindScale() {
  View view(GetToken(nullptr));
  // Returns the first scale line of the current image as a borrowed pointer; CreateMark relies on
  // null to allow a new one.
  for (const MarkSlot& slot : ListMarks(view.Annotation()))
    if (slot.pMark->GetShape() == KIND_SCALE) return slot.pMark;
  return nullptr;
}

int CGTAnnotateKit::SetScale(double dMillimetres) {
  CGLToken* pCell = GetToken(nullptr);
  if (!(dMillimetres > 0.0) || !std::isfinite(dMillimetres) || !pCell) return 0;
  CGLMark* pScale = FindScale();
  if (!pScale) {
    Beep();
    return 0;
  }
  View view(pCell);
  if (!view.pImage) return 0;
  CGLAnnotation* pAnnotation = view.Annotation();
  // An extent that did not come from a user's scale line is not overwritten.
  if (view.Calibrated() && pAnnotation && !pAnnotation->IsUserCalibrated()) {
    Beep();
    return 0;
  }
  const double dLength = pScale->GetPerimeter(1.0, 1.0);
  if (!(dLength > 0.0)) return 0;
  pScale->SetUserScale(dMillimetres);
  // Same formula as in Calibrate, applied to the line already drawn: its pixel length stays and
  // the millimetres it stands for change.
  view.pImage->SetSpace(
      CGLVector(view.rectBuf.Width() * dMillimetres / dLength, view.rectBuf.Height() * dMillimetres / dLength, 0.0));
  if (pAnnotation) pAnnotation->SetUserCalibration(1);
  pScale->SetModifiedState(1);
  FlagSave(GetSeries(pCell));
  UpdateMeasurements(0);
  Refresh();
  RefreshCell(pCell, kDrawAll);
  return 1;
}

int CGTAnnotateKit::UpdateMeasurements(int bAll) {
  m_bLayoutUpdate = 1;
  View view(GetToken(nullptr));
  CGLAnnotation* pAnnotation = view.Annotation();
  if (!pAnnotation || !pAnnotation->GetMarks()) return 0;
  for (const MarkSlot& slot : ListMarks(pAnnotation)) {
    const int nKind = slot.pMark->GetShape();
    // Angles do not depend on the extent, so only the two length kinds are rewritten. bAll goes on
    // to GetText to get texts under the delete and share functions too.
    if (nKind == KIND_DISTANCE || nKind == KIND_SCALE) slot.pMark->SetText(GetText(slot.pMark, bAll, 0));
  }
  return 1;
}

void CGTAnnotateKit::TestSaving() {
  Taken<CGLToken> cell(TakeToken(nullptr));
  if (!cell) return;
  if (CGLSeries* pSeries = GetSeries(cell.get())) CGLGlobal::Get()->SaveSeries(pSeries, 0);
}

// ---------------------------------------------------------------------------
// Measurements without a scale

int CGTAnnotateKit::HasImageInvalidMarkComb(CGLImage* pImage) {
  // Answers 1 for an image without an extent that has distances but no scale line; with an extent
  // the lengths have a unit and nothing is wrong.
  if (!pImage || IsCalibrated(pImage)) return 0;
  CGLAnnotation* pAnnotation = AnnotationOf(pImage);
  if (!pAnnotation) return 0;
  // A scale line anywhere on the image gives its distances a meaning.
  int nDistances = 0, nScales = 0;
  Lock(INFINITE);
  for (const MarkSlot& slot : ListMarks(pAnnotation)) {
    const int nKind = slot.pMark->GetShape();
    nDistances += nKind == KIND_DISTANCE;
    nScales += nKind == KIND_SCALE;
  }
  Unlock();
  return nDistances > 0 && nScales == 0 ? 1 : 0;
}

int CGTAnnotateKit::DeleteMarksForImage(CGLImage* pImage, int nKind) {
  CGLAnnotation* pAnnotation = AnnotationOf(pImage);
  if (!pAnnotation) return 0;
  int nRemoved = 0;
  Lock(INFINITE);
  for (const MarkSlot& slot : ListMarks(pAnnotation)) {
    if (slot.pMark->GetShape() != nKind) continue;
    // Removes from this image alone and sets no save flag; callers see to that when the count, or
    // their own change, requires it.
    pAnnotation->RemoveMark(slot.nIndex);
    nRemoved++;
  }
  Unlock();
  return nRemoved;
}

int CGTAnnotateKit::GetInvalidMarkCombinCount() {
  CGLToken* pCell = GetToken(nullptr);
  CGLSeries* pSeries = pCell ? GetSeries(pCell) : nullptr;
  CGLData* pOwner = pSeries ? pSeries->TakeOwner() : nullptr;
  // TakeOwner hands over a reference, which is released here even when the owner turns out not to
  // be a study.
  Taken<CGLData> owner(pOwner);
  auto* pStudy = dynamic_cast<CFxStudy*>(pOwner);
  if (!pStudy) return 0;
  int nCount = 0;
  TakenList<CFxSeries> series;
  TakeSeriesOf(pStudy, series);
  for (CFxSeries* pEach : series.Items()) {
    TakenList<CGLImage> images;
    TakeImages(pEach, images);
    // Adds 1 per image, so the total counts affected images, not marks.
    for (CGLImage* pImage : images.Items()) nCount += HasImageInvalidMarkComb(pImage);
  }
  return nCount;
}

int CGTAnnotateKit::PruneTheStudyForInvalidMarks(CFxStudy* pStudy) {
  if (!pStudy) return 0;
  TakenList<CFxSeries> series;
  TakeSeriesOf(pStudy, series);
  for (CFxSeries* pEach : series.Items()) {
    TakenList<CGLImage> images;
    TakeImages(pEach, images);
    int nRemoved = 0;
    for (CGLImage* pImage : images.Items())
      if (HasImageInvalidMarkComb(pImage)) nRemoved += DeleteMarksForImage(pImage, KIND_DISTANCE);
    // Only series that lost a mark are flagged for saving.
    if (nRemoved) FlagSave(pEach);
  }
  // Means that a study was given, not that something was removed.
  return 1;
}
