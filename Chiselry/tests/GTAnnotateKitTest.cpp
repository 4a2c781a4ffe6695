// The annotation kit on CT_small (0.661468 mm pixels, slope 1, intercept
// -1024): measurement and information texts, the hit test and editing,
// creation and text entry, deleting and sharing, calibration and pruning.
#include "GTAnnotateKit.h"

#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "GLAnnotation.h"
#include "GLCommand.h"
#include "GLImageArray.h"
#include "GLMark.h"
#include "GLMarkArray.h"
#include "GTTestSupport.h"
#include "UIAnnotate.h"
#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

using controltest::Pump;
using qor::kernel::MessageBoxScript;

namespace {

constexpr double kPixel = 0.661468;
const char kDegree = char(176);

// Records what the kit asks of its host.
class RecordingHost : public IUIAnnotate {
 public:
  int Reinitialize() override {
    m_nReinitialize++;
    return 0;
  }
  CString GetNextLabel() override {
    CString strLabel;
    strLabel.Format("%d", ++m_nLabels);
    return strLabel;
  }
  int IsLabelShared() override { return m_bShared; }

  int m_nReinitialize = 0;
  int m_nLabels = 0;
  int m_bShared = 0;
};

RecordingHost& Host() {
  static RecordingHost s_host;
  return s_host;
}

// The kit as the annotation window creates it, with the recording host.
class HostedKit : public CGTAnnotateKit {
 public:
  HostedKit() : CGTAnnotateKit(&Host()) {}
};

using Points = std::vector<std::pair<double, double>>;

CGLAnnotation* AnnotationOf(CGLImage* pImage) { return dynamic_cast<CGLAnnotation*>(pImage->GetBuffer(13, -1)); }

// The marks an image's annotation holds, empty places skipped.
std::vector<CGLMark*> Marks(CGLImage* pImage) {
  std::vector<CGLMark*> marks;
  CGLAnnotation* pAnnotation = AnnotationOf(pImage);
  CGLMarkArray* pList = pAnnotation ? pAnnotation->GetMarks() : nullptr;
  for (int i = 0; pList && i < pList->CGLDataArray::GetSize(); i++)
    if (auto* pMark = static_cast<CGLMark*>(pList->GetAt(i))) marks.push_back(pMark);
  return marks;
}

// A mark of the kind over image points of a 128 x 128 image, not yet in any
// annotation (the caller's reference).
CGLMark* NewMark(int nKind, const Points& points) {
  auto* pMark = new CGLMark;
  pMark->Attach();
  const CRect buffer(0, 0, 128, 128);
  pMark->SetImageSize(buffer, 0);
  pMark->SetSpace(buffer);
  pMark->SetShape(nKind);
  pMark->SetCount(int(points.size()));
  for (size_t i = 0; i < points.size(); i++) pMark->SetPoint(int(i), points[i].first, points[i].second, 0);
  return pMark;
}

// The same, put into the image's annotation (borrowed: the annotation holds it).
CGLMark* AddMarkTo(CGLImage* pImage, int nKind, const Points& points) {
  CGLMark* pMark = NewMark(nKind, points);
  CGLAnnotation* pAnnotation = AnnotationOf(pImage);
  if (!pAnnotation) {
    pAnnotation = new CGLAnnotation;
    pImage->AddBuffer(pAnnotation);
  }
  pAnnotation->AddMark(pMark);
  pMark->Release();
  return pMark;
}

class GTAnnotateKitTest : public kittest::TwoCellKitTest<HostedKit> {
 protected:
  void SetUp() override {
    Host() = RecordingHost();
    MakeScene(CRect(10, 10, 200, 120), GL_CMD_ANNOTATE | CGTAnnotateKit::FUNC_DISTANCE);
  }
  void BeforeAttach() override {
    m_pInfo = new CFxSeriesInfo;
    m_scene->m_pSeries->SetInfoPtr(m_pInfo);
    for (int i = 0; i < 2; i++) {
      CString strName;
      strName.Format("Image %d", i);
      Image(i)->SetText(strName);
    }
    CGLConfig& config = CGLConfig::Get();
    config.EnableAnnotation(1);
    for (int nFunc = 1; nFunc <= 13; nFunc++) config.SetAnnotPersistence(nFunc | 0x1000);
    config.SetAnnotColor(RGB(255, 255, 0));
    config.SetAnnotScale(10.0);
  }

  void Function(int nFunc) { m_kit->SetProcessMode(GL_CMD_ANNOTATE | nFunc); }
  CGLImage* Image(int i) { return dynamic_cast<CGLImage*>(m_scene->m_pSeries->GetImages()->GetAt(i)); }
  CGLBuffer* Pixels() { return m_pCell->GetBuffer(1, -1); }
  int SaveFlag() { return m_pInfo->GetSeriesMustSaveAnnotaions(); }
  void Uncalibrate(CGLImage* pImage) { pImage->SetSpace(CGLVector(0.0, 0.0, 0.0)); }

  void ClearMarks(int nImage) {
    CGLAnnotation* pAnnotation = AnnotationOf(Image(nImage));
    CGLMarkArray* pList = pAnnotation ? pAnnotation->GetMarks() : nullptr;
    for (int i = 0; pList && i < pList->CGLDataArray::GetSize(); i++) pAnnotation->RemoveMark(i);
  }
  CGLMark* AddMark(int nKind, const Points& points, int nImage = 0) { return AddMarkTo(Image(nImage), nKind, points); }

  // An image point on the screen, and back.
  CPoint Screen(double x, double y) {
    const CRect scr = m_pCell->GetScrRect(), org = m_pCell->GetOrgRect();
    return CPoint(int(scr.left + (x - org.left) * scr.Width() / org.Width()),
                  int(scr.top + (y - org.top) * scr.Height() / org.Height()));
  }
  std::pair<double, double> ImagePoint(CPoint point) {
    double x = 0.0, y = 0.0;
    m_kit->GetPoint(m_pCell, point, x, y);
    return {x, y};
  }
  std::pair<double, double> PointOf(CGLMark* pMark, int i) {
    double x = 0.0, y = 0.0;
    pMark->GetPoint(i, x, y, 0);
    return {x, y};
  }

  // A press, at most one drag step and the release, in screen points, as
  // the kit's drag loop hands them over with a tool cursor.
  void Drag(CPoint from, CPoint to, UINT nFlags = MK_LBUTTON) {
    m_kit->ButtonClick(from, MK_LBUTTON);
    Step(from, to, nFlags);
    m_kit->ReleaseCursor(to, 0, 1);
  }
  int Step(CPoint from, CPoint to, UINT nFlags = MK_LBUTTON) {
    int nMode = m_kit->GetProcessMode();
    CPoint anchor = from;
    return m_kit->ProcessData(nMode, m_pCell, anchor, to.x - from.x, to.y - from.y, nFlags);
  }

  CFxSeriesInfo* m_pInfo = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// Texts

// The worked examples: lengths, regions, ellipses and angles in the
// texts and the information, on the calibrated image and without extent.
TEST_F(GTAnnotateKitTest, MeasurementAndInformationTexts) {
  struct Case {
    const char* pszName;
    int nKind;
    Points points;
    CString strText;  // GetText(mark, 0, 0)
    CString strInfo;  // GetInfo(1)
  };
  const CString strRightAngle = CString("90") + kDegree;
  const Case cases[] = {
      {"distance", 1, {{10, 20}, {110, 20}}, " 66.15 mm", "Dist. 66.15 mm"},
      {"rectangle", 3, {{10, 10}, {60, 30}}, "", "Width  33.07 mm\nHeight  13.23 mm\nArea 437.54 mm^2"},
      {"ellipse", 4, {{10, 10}, {60, 30}}, "", "Width  33.07 mm\nHeight   13.2 mm"},
      // 3.14 as the divisor gives 26 where pi would give 27.
      {"angle", 2, {{100, 50}, {50, 50}, {90, 30}}, CString("26") + kDegree, CString("Angle 26") + kDegree + " deg."},
      {"right angle", 2, {{10, 50}, {50, 50}, {50, 10}}, strRightAngle, "Angle " + strRightAngle + " deg."},
      // Collinear legs: the cosine may round past 1; the angle is a straight one.
      {"collinear", 2, {{10, 10}, {11, 15}, {13, 25}}, CString("180") + kDegree, ""},
      {"angle being drawn", 2, {{10, 10}, {50, 50}}, "", ""},
      {"arrow", 0x100001, {{10, 10}, {50, 50}}, "", ""},
      {"empty rectangle", 3, {{10, 10}, {10, 30}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CGLMark* pMark = NewMark(c.nKind, c.points);
    if (c.nKind != 3) {
      EXPECT_EQ(m_kit->GetText(pMark, 0, 0), c.strText);
    }
    if (!c.strInfo.IsEmpty()) {
      m_kit->SetMark(pMark);
      EXPECT_EQ(m_kit->GetInfo(1), c.strInfo);
    }
    pMark->Release();
  }
  // A region of one point has neither text nor size.
  for (int nKind : {3, 8}) {
    CGLMark* pOne = NewMark(nKind, {{10, 10}});
    EXPECT_EQ(m_kit->GetText(pOne, 0, 0), "");
    m_kit->SetMark(pOne);
    EXPECT_EQ(m_kit->GetInfo(1), "");
    pOne->Release();
  }
  CGLMark* pLine = NewMark(1, {{10, 20}, {110, 20}});
  EXPECT_EQ(m_kit->GetText(pLine, 0, 1), "    66 mm");
  m_kit->SetMark(pLine);
  pLine->SetColor(0xFF00);
  EXPECT_EQ(m_kit->GetInfo(0), "Dist. 66.15 mm\nGreen");
  // Delete and share show no texts unless asked for all.
  Function(CGTAnnotateKit::FUNC_DELETE);
  EXPECT_EQ(m_kit->GetText(pLine, 0, 0), "");
  EXPECT_EQ(m_kit->GetText(pLine, 1, 0), " 66.15 mm");
  EXPECT_EQ(m_kit->GetInfo(1), "");
  Function(CGTAnnotateKit::FUNC_DISTANCE);
  Uncalibrate(Image(0));
  EXPECT_EQ(m_kit->GetText(pLine, 0, 0), "100.00 pxls");
  EXPECT_EQ(m_kit->GetText(pLine, 0, 1), "   100 pxls");
  EXPECT_EQ(m_kit->GetInfo(1), "Dist.100.00 pixels");
  m_kit->SetMark(nullptr);
  pLine->Release();
}

// Region statistics in HU over a checkerboard of stored 1000 and 1100; the
// deviation follows the slope and the range stays ordered when the slope
// turns the values over.
TEST_F(GTAnnotateKitTest, RegionAndPointValues) {
  CGLBuffer* pPixels = Pixels();
  auto* pUnits = static_cast<int16_t*>(pPixels->GetDataPtr());
  const int nPitch = pPixels->GetPitch() / 2;
  for (int y = 20; y < 60; y++)
    for (int x = 20; x < 60; x++) pUnits[y * nPitch + x] = int16_t((x + y) % 2 ? 1100 : 1000);
  pUnits[80 * nPitch + 30] = 1064;

  CGLMark* pRegion = NewMark(8, {{20, 20}, {60, 60}});
  const CString strText = m_kit->GetText(pRegion, 0, 0);
  EXPECT_NE(strText.Find(" HU, Min/Max= -24/  76, Std.Dev.=  50\n Num. Pixels="), -1) << strText;
  CGLMark* pPoint = NewMark(9, {{30, 80}});
  EXPECT_EQ(m_kit->GetText(pPoint, 0, 0), "  40 HU");

  struct Case {
    double dSlope, dIntercept;
    const char* pszPart;
  } cases[] = {{2.0, -1024.0, ", Min/Max= 976/1176, Std.Dev.= 100"},
               {-1.0, 0.0, ", Min/Max=-1100/-1000, Std.Dev.=  50"},
               {0.0, 0.0, ", Min/Max=1000/1100, Std.Dev.=  50"}};
  for (const Case& c : cases) {
    pPixels->SetSlope(c.dSlope);
    pPixels->SetIntercept(c.dIntercept);
    const CString strRescaled = m_kit->GetText(pRegion, 0, 0);
    EXPECT_NE(strRescaled.Find(c.pszPart), -1) << strRescaled;
    EXPECT_EQ(strRescaled.Find("HU") != -1, c.dSlope != 0.0) << strRescaled;
  }
  EXPECT_EQ(m_kit->GetText(pPoint, 0, 0), "1064");

  // The statistics options choose the parts; an empty ellipse has no text.
  pRegion->SetEllipseROIInfo(0, 0, 0);
  EXPECT_EQ(m_kit->GetText(pRegion, 0, 0).Find(','), -1);
  CGLMark* pFlat = NewMark(8, {{20, 20}, {20, 60}});
  EXPECT_EQ(m_kit->GetText(pFlat, 0, 0), "");
  for (CGLMark* p : {pRegion, pPoint, pFlat}) p->Release();
}

TEST_F(GTAnnotateKitTest, ColourNames) {
  const std::pair<COLORREF, const char*> cases[] = {
      {0, "Black"},          {0xFF, "Red"},      {0xFF00, "Green"}, {0xFFFF, "Yellow"}, {0xFF0000, "Blue"},
      {0xFF00FF, "Magenta"}, {0xFFFF00, "Cyan"}, {0xFFFFFF, "White"}, {0x123456, ""}};
  CGLMark* pMark = NewMark(1, {{0, 0}, {1, 1}});
  for (const auto& c : cases) {
    pMark->SetColor(c.first);
    EXPECT_EQ(m_kit->GetColor(pMark), c.second);
  }
  pMark->Release();
  EXPECT_EQ(m_kit->GetColor(nullptr), "");
}

// ---------------------------------------------------------------------------
// Hit test and editing

namespace {

// The image points of a mark as the kit holds it.
struct Shape {
  std::pair<double, double> p0, p1;
};

}  // namespace

// A line 100 screen pixels long: handles reach 11 pixels, the band begins 16
// pixels after the first point and ends 16 beyond the second. A focused
// line's handle grabs that point, its body moves the whole line.
TEST_F(GTAnnotateKitTest, HitTestOfALine) {
  const CPoint P = Screen(20, 60);
  const CPoint Q(P.x + 100, P.y);
  enum Hit { None, HandleP, HandleQ, Body };
  struct Case {
    CPoint offset;
    Hit hit;
  } cases[] = {{{14, 0}, None},   {{50, 10}, Body},    {{115, 0}, Body},   {{110, 0}, HandleQ}, {{-5, 0}, HandleP},
               {{11, 11}, HandleP}, {{12, 12}, None}, {{-11, -11}, HandleP}, {{-12, 0}, None},   {{50, 17}, None}};
  const CPoint step(10, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset.x << "," << c.offset.y);
    CGLMark* pLine = AddMark(1, {ImagePoint(P), ImagePoint(Q)});
    pLine->SetFocus(1);
    pLine->SetPointIndex(0);
    const Shape before{PointOf(pLine, 0), PointOf(pLine, 1)};
    const CPoint at(P.x + c.offset.x, P.y + c.offset.y);
    CGLMark* pHit = m_kit->FindMark(at, 0);
    if (c.hit == None) {
      EXPECT_EQ(pHit, nullptr);
      EXPECT_EQ(Marks(Image(0)).size(), 1u);
    } else {
      ASSERT_EQ(pHit, pLine);
      // The grabbed mark leaves the annotation while it is edited.
      EXPECT_TRUE(Marks(Image(0)).empty());
      EXPECT_EQ(m_kit->GetMark(), pLine);
      EXPECT_EQ(Step(at, CPoint(at.x + step.x, at.y + step.y)), 1);
      CGLMark* pEdited = m_kit->GetMark();
      const auto d0 = PointOf(pEdited, 0), d1 = PointOf(pEdited, 1);
      const bool bMoved0 = d0 != before.p0, bMoved1 = d1 != before.p1;
      EXPECT_EQ(bMoved0, c.hit == HandleP || c.hit == Body);
      EXPECT_EQ(bMoved1, c.hit == HandleQ || c.hit == Body);
    }
    int nMode = 0;
    m_kit->Release(nMode, m_pCell);
    EXPECT_EQ(m_kit->GetMark(), nullptr);
    ClearMarks(0);
  }
  // A mark that is not focused is focused by a hit, and selected.
  CGLMark* pLine = AddMark(1, {ImagePoint(P), ImagePoint(Q)});
  ASSERT_EQ(m_kit->FindMark(CPoint(P.x + 50, P.y + 10), 0), pLine);
  EXPECT_TRUE(pLine->IsInFocus());
  EXPECT_TRUE(pLine->IsSelect());
  int nMode = 0;
  m_kit->Release(nMode, m_pCell);
  ClearMarks(0);

  // Selecting an object focuses it alone; unselecting clears every mark.
  CGLMark* pFirst = AddMark(1, {ImagePoint(P), ImagePoint(Q)});
  CGLMark* pOther = AddMark(0x100001, {{5, 120}, {60, 120}});
  pOther->SetFocus(1);
  pOther->SetSelect(1);
  EXPECT_EQ(m_kit->SelectObject(CPoint(P.x + 50, P.y + 10)), 1);
  EXPECT_TRUE(pFirst->IsInFocus());
  EXPECT_FALSE(pOther->IsInFocus());
  m_kit->Release(nMode, m_pCell);
  AddMark(1, {ImagePoint(P), ImagePoint(Q)})->SetFocus(1);
  pOther->SetFocus(1);
  m_kit->UnselectAnnotations(m_pCell);
  for (CGLMark* pMark : Marks(Image(0))) {
    EXPECT_FALSE(pMark->IsInFocus());
    EXPECT_FALSE(pMark->IsSelect());
  }
  EXPECT_EQ(m_kit->SelectObject(CPoint(P.x + 50, P.y + 40)), 0);
}

// The border of an ellipse region is a band 5 pixels to each side; its
// corners are handles; a grabbed corner drags with the opposite one fixed,
// and a plain ellipse grows about its centre.
TEST_F(GTAnnotateKitTest, EllipseBorderCornersAndResizing) {
  const CPoint A = Screen(20, 40), B = Screen(80, 100);
  const int yMiddle = (A.y + B.y) / 2;
  for (const auto& c : {std::make_pair(4, true), std::make_pair(6, false)}) {
    AddMark(8, {ImagePoint(A), ImagePoint(B)});
    CGLMark* pHit = m_kit->FindMark(CPoint(A.x + c.first, yMiddle), 0);
    EXPECT_EQ(pHit != nullptr, c.second) << c.first << " pixels inside";
    int nMode = 0;
    m_kit->Release(nMode, m_pCell);
    ClearMarks(0);
  }

  // Corner (x0, y1) of a focused region: (x1, y0) stays where it was.
  CGLMark* pRegion = AddMark(8, {ImagePoint(A), ImagePoint(B)});
  pRegion->SetFocus(1);
  const CPoint corner(A.x, B.y);
  ASSERT_EQ(m_kit->FindMark(corner, 0), pRegion);
  Step(corner, CPoint(corner.x - 10, corner.y + 6));
  EXPECT_EQ(PointOf(m_kit->GetMark(), 1), ImagePoint(CPoint(B.x, A.y)));
  EXPECT_EQ(PointOf(m_kit->GetMark(), 0), ImagePoint(CPoint(corner.x - 10, corner.y + 6)));
  int nMode = 0;
  m_kit->Release(nMode, m_pCell);

  // A plain ellipse grabbed at (x1, y1) grows about its centre.
  CGLMark* pEllipse = AddMark(4, {ImagePoint(A), ImagePoint(B)});
  pEllipse->SetFocus(1);
  ASSERT_EQ(m_kit->FindMark(B, 0), pEllipse);
  const CPoint to(B.x + 10, B.y + 6);
  Step(B, to);
  const auto moved = ImagePoint(to), a = ImagePoint(A), b = ImagePoint(B);
  const double dx = moved.first - b.first, dy = moved.second - b.second;
  EXPECT_EQ(PointOf(m_kit->GetMark(), 1), moved);
  EXPECT_DOUBLE_EQ(PointOf(m_kit->GetMark(), 0).first, a.first - dx);
  EXPECT_DOUBLE_EQ(PointOf(m_kit->GetMark(), 0).second, a.second - dy);
}

// Steps outside the annotation command or from the wheel edit nothing; a
// point dragged past the shown edge of a zoomed image pans the view after it.
TEST_F(GTAnnotateKitTest, EditingStepsAndPanning) {
  const CPoint P = Screen(40, 60), Q = Screen(80, 60);
  CGLMark* pLine = AddMark(1, {ImagePoint(P), ImagePoint(Q)});
  pLine->SetFocus(1);
  ASSERT_EQ(m_kit->FindMark(Q, 0), pLine);
  const auto before = PointOf(pLine, 1);
  for (const auto& c : {std::make_pair(0x10001, UINT(MK_LBUTTON)),
                        std::make_pair(GL_CMD_ANNOTATE | 1, UINT(MK_LBUTTON | GT_FLAG_WHEEL))}) {
    int nMode = c.first;
    CPoint anchor = Q;
    EXPECT_EQ(m_kit->ProcessData(nMode, m_pCell, anchor, 30, 0, c.second), 1);
    EXPECT_EQ(PointOf(m_kit->GetMark(), 1), before);
  }
  // Delete and share do not drag.
  int nDelete = GL_CMD_ANNOTATE | CGTAnnotateKit::FUNC_DELETE;
  CPoint anchor = Q;
  EXPECT_EQ(m_kit->ProcessData(nDelete, m_pCell, anchor, 30, 0, MK_LBUTTON), 0);
  int nMode = 0;
  m_kit->Release(nMode, m_pCell);

  m_pCell->SetZoom(3.0, 0);
  m_pCell->SetShift(40, 40);
  Pump();
  const CRect org = m_pCell->GetOrgRect();
  ASSERT_GT(org.left, 10);
  const CRect scr = m_pCell->GetScrRect();
  const CPoint handle = Screen(org.left + 2, org.top + 10);
  CGLMark* pShown = AddMark(1, {ImagePoint(handle), {org.left + 20.0, org.top + 10.0}});
  pShown->SetFocus(1);
  ASSERT_EQ(m_kit->FindMark(handle, 0), pShown);
  Step(handle, CPoint(scr.left - 15, handle.y));
  EXPECT_LT(m_pCell->GetOrgRect().left, org.left);
  EXPECT_EQ(m_pCell->GetOrgRect().top, org.top);

  // With Ctrl the step pans the view by half of it and leaves the mark.
  const CRect panned = m_pCell->GetOrgRect();
  const auto held = PointOf(m_kit->GetMark(), 0);
  Step(handle, CPoint(handle.x + 20, handle.y), MK_LBUTTON | MK_CONTROL);
  EXPECT_EQ(m_pCell->GetOrgRect().left, panned.left + 10);
  EXPECT_EQ(PointOf(m_kit->GetMark(), 0), held);
}

// ---------------------------------------------------------------------------
// Creating marks and typing labels

// A drag draws a line that joins the image's annotation with its text; a
// click without moving draws nothing; a mark that does not persist goes at
// the next click; an angle takes its third point from the next click.
TEST_F(GTAnnotateKitTest, DraggingCreatesMarks) {
  const CPoint from = Screen(10, 20), to = Screen(110, 20);
  Drag(from, from);
  EXPECT_TRUE(Marks(Image(0)).empty());
  EXPECT_EQ(SaveFlag(), 0);

  Drag(from, to);
  auto marks = Marks(Image(0));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->GetShape(), 1);
  EXPECT_EQ(marks[0]->GetColor(), RGB(255, 255, 0));
  CString strExpected;
  strExpected.Format("%6.2f mm", (ImagePoint(to).first - ImagePoint(from).first) * kPixel);
  EXPECT_EQ(marks[0]->GetText(), strExpected);
  EXPECT_EQ(SaveFlag(), 1);
  EXPECT_EQ(m_kit->GetLayoutUpdate(), 1);
  EXPECT_EQ(m_kit->GetMark(), nullptr);
  EXPECT_EQ(::GetCapture(), nullptr);
  // The first click met the series: the host restarted its labels once.
  EXPECT_EQ(Host().m_nReinitialize, 1);

  // An arrow that does not persist: gone when the next click comes.
  Function(CGTAnnotateKit::FUNC_ARROW);
  CGLConfig::Get().SetAnnotPersistence(CGTAnnotateKit::FUNC_ARROW);
  Drag(Screen(10, 60), Screen(60, 90));
  ASSERT_EQ(Marks(Image(0)).size(), 2u);
  EXPECT_EQ(Marks(Image(0))[1]->GetShape(), 0x100001);
  EXPECT_EQ(Marks(Image(0))[1]->GetText(), "");
  Drag(Screen(100, 100), Screen(100, 100));
  marks = Marks(Image(0));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->GetShape(), 1);

  // An angle: the drag draws the first leg, a click sets the third point.
  Function(CGTAnnotateKit::FUNC_ANGLE);
  const CPoint A = Screen(40, 50), B = Screen(90, 50), C = Screen(90, 10);
  Drag(A, B);
  ASSERT_EQ(Marks(Image(0)).size(), 2u);
  EXPECT_EQ(Marks(Image(0))[1]->GetCount(), 2);
  Drag(C, C);
  marks = Marks(Image(0));
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1]->GetCount(), 3);
  EXPECT_EQ(marks[1]->GetText(), CString("90") + kDegree);

  // Closing the annotation window drops an angle still being drawn.
  Drag(Screen(20, 100), Screen(60, 100));
  ASSERT_EQ(Marks(Image(0)).size(), 3u);
  m_kit->CloseAnnotDialog(m_pCell);
  EXPECT_EQ(Marks(Image(0)).size(), 2u);

  // Outside the image a click does nothing.
  Function(CGTAnnotateKit::FUNC_DISTANCE);
  const CRect scr = m_pCell->GetScrRect();
  Drag(CPoint(scr.left - 3, scr.top + 10), CPoint(scr.left + 40, scr.top + 10));
  EXPECT_EQ(Marks(Image(0)).size(), 2u);

  // A point value shows only while the button is held; a mark grabbed in
  // that mode goes back into the annotation, moved.
  Function(CGTAnnotateKit::FUNC_POINT_VALUE);
  Drag(Screen(100, 110), Screen(104, 112));
  EXPECT_EQ(Marks(Image(0)).size(), 2u);
  CGLMark* pLine = Marks(Image(0))[0];
  pLine->SetFocus(1);
  const double y = PointOf(pLine, 0).second;
  const CPoint body = Screen(60, 20);
  Drag(body, CPoint(body.x, body.y + 10));
  marks = Marks(Image(0));
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0]->GetShape(), 1);
  EXPECT_GT(PointOf(marks[0], 0).second, y);
}

// A scale line is refused with a beep on an image with its own pixel
// spacing and beside another scale line; a finished one calibrates.
TEST_F(GTAnnotateKitTest, ScaleLines) {
  MessageBoxScript script;
  Function(CGTAnnotateKit::FUNC_SCALE);
  const CPoint from = Screen(10, 20), to = Screen(110, 20);
  Drag(from, to);
  EXPECT_TRUE(Marks(Image(0)).empty());
  EXPECT_EQ(script.Beeps().size(), 1u);

  Uncalibrate(Image(0));
  Drag(from, to);
  auto marks = Marks(Image(0));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->GetShape(), 0x10000001);
  EXPECT_EQ(marks[0]->GetUserScale(), 10.0);
  const double dLength = ImagePoint(to).first - ImagePoint(from).first;
  EXPECT_DOUBLE_EQ(Image(0)->GetSpace().x, 128 * 10.0 / dLength);
  EXPECT_DOUBLE_EQ(Image(0)->GetSpace().y, 128 * 10.0 / dLength);
  EXPECT_TRUE(AnnotationOf(Image(0))->IsUserCalibrated());
  EXPECT_EQ(marks[0]->GetText(), " 10.00 mm");
  EXPECT_EQ(m_kit->FindScale(), marks[0]);

  // Beside it: refused. (Both extent values are set, so the calibration alone refuses too.)
  Uncalibrate(Image(0));
  Drag(Screen(10, 60), Screen(60, 60));
  EXPECT_EQ(Marks(Image(0)).size(), 1u);
  EXPECT_EQ(script.Beeps().size(), 2u);
}

// Typed labels: characters, Backspace, Enter and Esc; a click finishes a
// label being typed; numbered labels go to every image when the host says.
TEST_F(GTAnnotateKitTest, TypedAndNumberedLabels) {
  MessageBoxScript script;
  Function(CGTAnnotateKit::FUNC_TEXT);
  const CPoint cursor = Screen(30, 30);
  ::SetCursorPos(cursor.x, cursor.y);
  m_kit->PressKey(8, 1, 0);
  EXPECT_EQ(script.Beeps().size(), 1u);
  for (UINT nChar : {UINT('A'), UINT('B'), 8u}) m_kit->PressKey(nChar, 1, 0);
  ASSERT_NE(m_kit->GetMark(), nullptr);
  EXPECT_EQ(m_kit->GetMark()->GetText(), "A");
  EXPECT_TRUE(m_kit->IsTextInProgress());
  EXPECT_EQ(m_kit->GetInfo(1), "A");
  const auto at = PointOf(m_kit->GetMark(), 0);
  EXPECT_DOUBLE_EQ(at.first, ImagePoint(cursor).first - 8.0);
  EXPECT_EQ(m_kit->UpdateAnnotationText("Label"), 1);
  m_kit->PressKey(13, 1, 0);
  auto marks = Marks(Image(0));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->GetText(), "Label");
  EXPECT_FALSE(m_kit->IsTextInProgress());
  EXPECT_EQ(m_kit->GetMark(), nullptr);
  EXPECT_EQ(SaveFlag(), 1);
  EXPECT_EQ(m_kit->UpdateAnnotationText("none"), 0);
  EXPECT_EQ(script.Beeps().size(), 2u);
  m_kit->PressKey(27, 1, 0);
  EXPECT_EQ(Host().m_nReinitialize, 1);

  // A click elsewhere finishes a label being typed.
  m_kit->PressKey('Z', 1, 0);
  Drag(Screen(90, 90), Screen(90, 90));
  marks = Marks(Image(0));
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1]->GetText(), "Z");
  // A label emptied by Backspace is dropped at Enter.
  m_kit->PressKey('Y', 1, 0);
  m_kit->PressKey(8, 1, 0);
  m_kit->PressKey(13, 1, 0);
  EXPECT_EQ(Marks(Image(0)).size(), 2u);
  // Other functions take no typing.
  Function(CGTAnnotateKit::FUNC_DISTANCE);
  m_kit->PressKey('Q', 1, 0);
  EXPECT_EQ(m_kit->GetMark(), nullptr);

  // Numbered labels: one shared label on both images, then one unshared.
  ClearMarks(0);
  Function(CGTAnnotateKit::FUNC_NUMBERED_TEXT);
  Host().m_bShared = 1;
  Drag(cursor, cursor);
  auto first = Marks(Image(0)), second = Marks(Image(1));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0], second[0]);
  EXPECT_EQ(first[0]->GetText(), "1");
  EXPECT_EQ(first[0]->GetSharedState(), 1);
  ASSERT_EQ(first[0]->GetHasMarkArray().GetSize(), 2);
  EXPECT_EQ(first[0]->GetHasMarkArray().GetAt(1), "Image 1");
  Host().m_bShared = 0;
  Drag(Screen(60, 60), Screen(60, 60));
  first = Marks(Image(0));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]->GetText() + first[1]->GetText(), "21");  // the second took the first freed place
  EXPECT_EQ(Marks(Image(1)).size(), 1u);
}

// ---------------------------------------------------------------------------
// Double click, Delete key, sharing, deleting

namespace {

// Reaches options of the configuration that have no setter.
struct ConfigOptions : kittest::KitConfig {
  static void SetDoubleClickDelete(CGLConfig& config, int bDelete) {
    config.*(&ConfigOptions::m_nDoubleClickDelete) = bDelete;
  }
  // The smallest font of the texts drawn over images, in tenths of a point.
  static void SetMinFontSize(CGLConfig& config, int nSize) { config.*(&ConfigOptions::m_nMinFontSize) = nSize; }
};

}  // namespace

// Without the delete option a double click toggles the zoom 1 -> 3 -> 1
// around the point; with it, it deletes the focused mark.
TEST_F(GTAnnotateKitTest, DoubleClickZoomsOrDeletes) {
  const CPoint at = Screen(40, 70);
  CPoint image = at;
  m_pCell->ScrToOrg(image);
  m_kit->DoubleClick(at, 0);
  EXPECT_EQ(m_pCell->GetZoom(), 3.0);
  const CPoint centre = m_pCell->GetOrgRect().CenterPoint();
  EXPECT_LE(std::abs(centre.x - image.x), 1);
  EXPECT_LE(std::abs(centre.y - image.y), 1);
  EXPECT_EQ(Other()->GetZoom(), 3.0);  // the series took the zoom
  m_kit->DoubleClick(m_pCell->GetScrRect().CenterPoint(), 0);
  EXPECT_EQ(m_pCell->GetZoom(), 1.0);

  ConfigOptions::SetDoubleClickDelete(CGLConfig::Get(), 1);
  CGLMark* pScale = AddMark(0x10000001, {{10, 10}, {50, 10}});
  CGLMark* pArrow = AddMark(0x100001, {{10, 30}, {50, 30}});
  CGLMark* pLabel = AddMark(6, {{10, 50}});
  pArrow->SetFocus(1);
  pLabel->SetFocus(1);
  m_kit->DoubleClick(at, 0);
  auto marks = Marks(Image(0));
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1], pLabel);
  EXPECT_EQ(SaveFlag(), 1);
  EXPECT_EQ(m_kit->GetLayoutUpdate(), 1);
  // A focused scale line is not deleted this way (nor anything after it).
  pScale->SetFocus(1);
  m_kit->DoubleClick(at, 0);
  EXPECT_EQ(Marks(Image(0)).size(), 2u);
  ConfigOptions::SetDoubleClickDelete(CGLConfig::Get(), 0);
}

// The Delete key: a focused scale line asks first; No keeps everything, Yes
// takes the calibration, the scale line and every distance line away.
TEST_F(GTAnnotateKitTest, DeleteKeyWithTheScaleWarning) {
  Image(0)->SetSpace(CGLVector(64.0, 64.0, 0.0));
  CGLMark* pScale = AddMark(0x10000001, {{10, 10}, {110, 10}});
  AddMark(1, {{10, 30}, {50, 30}});
  CGLMark* pArrow = AddMark(0x100001, {{10, 50}, {50, 50}});
  AddMark(1, {{10, 70}, {50, 90}});
  AnnotationOf(Image(0))->SetUserCalibration(1);
  pScale->SetFocus(1);

  MessageBoxScript script;
  script.Answer(IDNO);
  m_kit->PressExtKey(46, 1, 0);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].caption, "WARNING");
  EXPECT_EQ(script.Shown()[0].text,
            "Deleting the scale will delete all the measurements that require a scale from this image.\n"
            "Do you want to continue?");
  EXPECT_EQ(script.Shown()[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(Marks(Image(0)).size(), 4u);
  EXPECT_EQ(Image(0)->GetSpace().x, 64.0);
  EXPECT_EQ(SaveFlag(), 0);

  script.Answer(IDYES);
  m_kit->PressExtKey(46, 1, 0);
  auto marks = Marks(Image(0));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0], pArrow);
  EXPECT_EQ(Image(0)->GetSpace().x, 0.0);
  EXPECT_EQ(Image(0)->GetSpace().y, 0.0);
  EXPECT_EQ(SaveFlag(), 1);

  // Any other key, and Delete without a focused mark, change nothing.
  m_kit->PressExtKey(45, 1, 0);
  m_kit->PressExtKey(46, 1, 0);
  EXPECT_EQ(Marks(Image(0)).size(), 1u);
  pArrow->SetFocus(1);
  m_kit->PressExtKey(46, 1, 0);
  EXPECT_TRUE(Marks(Image(0)).empty());
  EXPECT_EQ(script.Shown().size(), 2u);
}

// Sharing puts a shared copy of every focused mark on every image of the
// series; measurements are refused with a beep. Deleting by click and
// deleting all take a shared mark from every image.
TEST_F(GTAnnotateKitTest, SharingAndDeleting) {
  MessageBoxScript script;
  const CPoint A = Screen(20, 40), B = Screen(80, 100);
  CGLMark* pEllipse = AddMark(4, {ImagePoint(A), ImagePoint(B)});
  pEllipse->SetFocus(1);
  CGLMark* pDistance = AddMark(1, {{10, 110}, {60, 110}});
  Function(CGTAnnotateKit::FUNC_SHARE);
  EXPECT_EQ(m_kit->IsShareOk(pDistance), 0);
  EXPECT_EQ(script.Beeps().size(), 1u);

  Drag(CPoint(A.x, (A.y + B.y) / 2), CPoint(A.x, (A.y + B.y) / 2));
  auto first = Marks(Image(0)), second = Marks(Image(1));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 1u);
  CGLMark* pShared = first[0];
  EXPECT_NE(pShared, pEllipse);
  EXPECT_EQ(second[0], pShared);
  EXPECT_EQ(pShared->GetSharedState(), 1);
  EXPECT_EQ(pShared->GetModifiedState(), 1);
  EXPECT_EQ(pShared->GetHasMarkArray().GetSize(), 2);
  EXPECT_EQ(first[1], pDistance);
  EXPECT_EQ(pDistance->GetSharedState(), 0);
  EXPECT_EQ(SaveFlag(), 1);

  // Dragged on one image, the shared mark moves on every image.
  Function(CGTAnnotateKit::FUNC_ELLIPSE);
  pShared->SetFocus(1);
  const CPoint border(A.x, (A.y + B.y) / 2);
  const double x0 = PointOf(pShared, 0).first;
  Drag(border, CPoint(border.x + 10, border.y));
  first = Marks(Image(0));
  second = Marks(Image(1));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 1u);
  pShared = second[0];
  EXPECT_EQ(first[0], pShared);
  EXPECT_GT(PointOf(pShared, 0).first, x0);
  EXPECT_EQ(pShared->GetSharedState(), 1);
  Function(CGTAnnotateKit::FUNC_SHARE);

  // A click on a focused distance line with the share function only beeps.
  pDistance->SetFocus(1);
  pShared->SetFocus(0);
  Drag(Screen(35, 110), Screen(35, 110));
  EXPECT_EQ(Marks(Image(1)).size(), 1u);
  EXPECT_EQ(script.Beeps().size(), 2u);

  // Delete by click on the shared mark: gone from both images.
  Function(CGTAnnotateKit::FUNC_DELETE);
  pShared->SetFocus(1);
  const CPoint moved = Screen(PointOf(pShared, 0).first, PointOf(pShared, 1).second);  // a corner
  Drag(moved, moved);
  EXPECT_EQ(Marks(Image(0)).size(), 1u);
  EXPECT_TRUE(Marks(Image(1)).empty());

  // Delete all: marks, the calibration of a scale line, shared marks on the
  // other image.
  Function(CGTAnnotateKit::FUNC_TEXT);
  ::SetCursorPos(A.x, A.y);
  Host().m_bShared = 1;
  Function(CGTAnnotateKit::FUNC_NUMBERED_TEXT);
  Drag(A, A);
  AddMark(0x10000001, {{10, 10}, {50, 10}});
  ASSERT_EQ(Marks(Image(1)).size(), 1u);
  m_kit->DeleteAllAnotations(m_pCell);
  EXPECT_TRUE(Marks(Image(0)).empty());
  EXPECT_TRUE(Marks(Image(1)).empty());
  EXPECT_EQ(Image(0)->GetSpace().x, 0.0);
}

// ---------------------------------------------------------------------------
// Calibration

TEST_F(GTAnnotateKitTest, SetScaleRefusesAndRecalibrates) {
  MessageBoxScript script;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // No scale line: a beep.
  EXPECT_EQ(m_kit->SetScale(50.0), 0);
  EXPECT_EQ(script.Beeps().size(), 1u);
  // The image's own pixel spacing cannot be overridden.
  CGLMark* pScale = AddMark(0x10000001, {{10, 20}, {110, 20}});
  EXPECT_EQ(m_kit->SetScale(50.0), 0);
  EXPECT_EQ(script.Beeps().size(), 2u);

  Uncalibrate(Image(0));
  CGLMark* pDistance = AddMark(1, {{10, 40}, {60, 40}});
  CGLMark* pArrow = AddMark(0x100001, {{10, 60}, {60, 60}});
  for (double dBad : {0.0, -5.0, nan, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(m_kit->SetScale(dBad), 0) << dBad;
    EXPECT_EQ(Image(0)->GetSpace().x, 0.0);
  }
  EXPECT_EQ(script.Beeps().size(), 2u);

  EXPECT_EQ(m_kit->SetScale(50.0), 1);
  EXPECT_DOUBLE_EQ(Image(0)->GetSpace().x, 64.0);
  EXPECT_DOUBLE_EQ(Image(0)->GetSpace().y, 64.0);
  EXPECT_EQ(Image(0)->GetSpace().z, 0.0);
  EXPECT_EQ(pScale->GetUserScale(), 50.0);
  EXPECT_EQ(pScale->GetText(), " 50.00 mm");
  EXPECT_EQ(pDistance->GetText(), " 25.00 mm");
  EXPECT_EQ(pArrow->GetText(), "");
  EXPECT_TRUE(AnnotationOf(Image(0))->IsUserCalibrated());
  EXPECT_EQ(SaveFlag(), 1);

  // Recalibrated by its own scale line: every distance text changes.
  EXPECT_EQ(m_kit->SetScale(100.0), 1);
  EXPECT_DOUBLE_EQ(Image(0)->GetSpace().x, 128.0);
  EXPECT_EQ(pDistance->GetText(), " 50.00 mm");

  // A scale line of no length gives no scale.
  pScale->SetPoint(1, 10.0, 20.0, 0);
  EXPECT_EQ(m_kit->SetScale(30.0), 0);
  EXPECT_DOUBLE_EQ(Image(0)->GetSpace().x, 128.0);
}

// ---------------------------------------------------------------------------
// Measurements without a scale across a study

namespace {

// A study of two series: the first (CT_small, with its pixel spacing) shown
// in the panel with the kit bound to its cell, the second of three images
// without pixel spacing.
class GTAnnotateStudyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto path = kittest::CtSmallPath();
    if (path.empty()) GTEST_SKIP() << "pydicom test files not installed";
    // The study is made once the scene's registry runs, which finds it as
    // the series' owner.
    m_scene = std::make_unique<kittest::Scene>([&] {
      m_pStudy = new CFxStudy;
      m_pStudy->Attach();
      return MakeSeries({kittest::LoadImage(path)});
    });
    m_pOther = MakeSeries({new CGLImage, new CGLImage, new CGLImage});
    m_owner = std::make_unique<kittest::Owner>(CRect(700, 100, 1000, 400));
    m_kit = std::make_unique<CGTAnnotateKit>();
    ASSERT_TRUE(m_kit->Create(m_owner->Ptr(), CRect(10, 10, 200, 120)));
    m_scene->m_config.m_pKit = m_kit.get();
    int nMode = GL_CMD_ANNOTATE | CGTAnnotateKit::FUNC_DISTANCE;
    m_kit->Attach(nMode, m_scene->Cell());
  }
  void TearDown() override {
    if (m_kit) {
      int nMode = 0;
      m_kit->Release(nMode, nullptr);
    }
    m_kit.reset();
    m_owner.reset();
    if (m_pStudy) {
      // Nothing to save when the study goes.
      for (int i = 0; i < m_pStudy->GetSeriesCount(); i++) m_pStudy->GetSeries(i)->SetInfo(nullptr);
      if (m_pOther) m_pOther->Release();
      m_pStudy->Release();
    }
    m_scene.reset();
  }
  CFxSeries* MakeSeries(const std::vector<CGLImage*>& images) {
    auto* pSeries = new CFxSeries(m_pStudy);
    pSeries->Attach();
    pSeries->SetInfo(new CFxSeriesInfo);
    for (CGLImage* pImage : images) pSeries->AddImage(pImage);
    m_pStudy->AddSeries(pSeries);
    return pSeries;
  }
  static CGLImage* ImageOf(CGLSeries* pSeries, int i) {
    return dynamic_cast<CGLImage*>(pSeries->GetImages()->GetAt(i));
  }
  static int SaveFlag(CGLSeries* pSeries) {
    return static_cast<CFxSeries*>(pSeries)->GetSeriesInfo()->GetSeriesMustSaveAnnotaions();
  }
  static std::vector<int> Kinds(CGLImage* pImage) {
    std::vector<int> kinds;
    for (CGLMark* pMark : Marks(pImage)) kinds.push_back(pMark->GetShape());
    return kinds;
  }

  CFxStudy* m_pStudy = nullptr;
  std::unique_ptr<kittest::Scene> m_scene;
  CFxSeries* m_pOther = nullptr;
  std::unique_ptr<kittest::Owner> m_owner;
  std::unique_ptr<CGTAnnotateKit> m_kit;
};

}  // namespace

// Images without pixel spacing whose distance lines have no scale line are
// counted and lose those lines, and only those; a scale line anywhere on
// the image, or the image's own spacing, keeps them.
TEST_F(GTAnnotateStudyTest, CountingAndPruningDistanceLines) {
  CGLImage* pShown = ImageOf(m_scene->m_pSeries, 0);
  AddMarkTo(pShown, 1, {{10, 10}, {50, 10}});
  CGLImage* pBare = ImageOf(m_pOther, 0);
  AddMarkTo(pBare, 0x100001, {{10, 10}, {50, 10}});
  AddMarkTo(pBare, 1, {{10, 20}, {50, 20}});
  AddMarkTo(pBare, 2, {{10, 30}, {50, 30}, {50, 60}});
  AddMarkTo(pBare, 6, {{10, 40}});
  AddMarkTo(pBare, 3, {{10, 50}, {50, 70}});
  AddMarkTo(pBare, 1, {{10, 80}, {50, 80}});
  CGLImage* pScaled = ImageOf(m_pOther, 1);
  AddMarkTo(pScaled, 1, {{10, 20}, {50, 20}});
  AddMarkTo(pScaled, 0x10000001, {{10, 10}, {50, 10}});
  AddMarkTo(ImageOf(m_pOther, 2), 0x100001, {{10, 10}, {50, 10}});

  EXPECT_EQ(m_kit->GetInvalidMarkCombinCount(), 1);
  pShown->SetSpace(CGLVector(0.0, 0.0, 0.0));
  EXPECT_EQ(m_kit->GetInvalidMarkCombinCount(), 2);

  EXPECT_EQ(m_kit->PruneTheStudyForInvalidMarks(nullptr), 0);
  EXPECT_EQ(m_kit->PruneTheStudyForInvalidMarks(m_pStudy), 1);
  EXPECT_TRUE(Marks(pShown).empty());
  EXPECT_EQ(Kinds(pBare), (std::vector<int>{0x100001, 2, 6, 3}));
  EXPECT_EQ(Kinds(pScaled), (std::vector<int>{1, 0x10000001}));
  EXPECT_EQ(SaveFlag(m_scene->m_pSeries), 1);
  EXPECT_EQ(SaveFlag(m_pOther), 1);
  EXPECT_EQ(m_kit->GetInvalidMarkCombinCount(), 0);

}

// Without a host, a cell or an image the kit answers neutrally and changes
// nothing.
TEST_F(GTAnnotateStudyTest, MissingHostCellOrImage) {
  MessageBoxScript script;
  CGLToken* pCell = m_scene->Cell();
  CGLImage* pShown = ImageOf(m_scene->m_pSeries, 0);
  // Numbered labels and Esc need the host.
  m_kit->SetProcessMode(GL_CMD_ANNOTATE | CGTAnnotateKit::FUNC_NUMBERED_TEXT);
  const CPoint at = pCell->GetScrRect().CenterPoint();
  m_kit->ButtonClick(at, MK_LBUTTON);
  m_kit->ReleaseCursor(at, 0, 1);
  m_kit->PressKey(27, 1, 0);
  EXPECT_TRUE(Marks(pShown).empty());

  CGTAnnotateKit idle;
  CGLMark* pLine = NewMark(1, {{10, 10}, {50, 10}});
  idle.ButtonClick(at, MK_LBUTTON);
  idle.ReleaseCursor(at, 0, 1);
  idle.DoubleClick(at, 0);
  idle.PressKey('a', 1, 0);
  idle.PressExtKey(46, 1, 0);
  idle.UnselectAnnotations(nullptr);
  idle.DeleteAllAnotations(nullptr);
  idle.CloseAnnotDialog(nullptr);
  idle.SetMark(pLine);
  EXPECT_EQ(idle.GetText(pLine, 1, 0), "");
  EXPECT_EQ(idle.GetInfo(0), "");
  EXPECT_EQ(idle.FindMark(at, 1), nullptr);
  EXPECT_EQ(idle.SetScale(10.0), 0);
  EXPECT_EQ(idle.UpdateMeasurements(1), 0);
  EXPECT_EQ(idle.FindScale(), nullptr);
  EXPECT_EQ(idle.IsShareOk(pLine), 0);
  EXPECT_EQ(idle.GetInvalidMarkCombinCount(), 0);
  int nMode = GL_CMD_ANNOTATE | 1;
  CPoint point = at;
  EXPECT_EQ(idle.ProcessData(nMode, nullptr, point, 5, 5, MK_LBUTTON), 0);
  idle.SetMark(nullptr);
  pLine->Release();
  EXPECT_TRUE(script.Beeps().empty());

  // Pruning passes images without annotation by.
  CGLImage* pBare = ImageOf(m_pOther, 0);
  AddMarkTo(pBare, 1, {{10, 10}, {50, 10}});
  EXPECT_EQ(m_kit->PruneTheStudyForInvalidMarks(m_pStudy), 1);
  EXPECT_TRUE(Marks(pBare).empty());
  EXPECT_TRUE(Marks(ImageOf(m_pOther, 1)).empty());
}

// Images arrive in a series, and half of them leave it again, while the
// study is pruned and counted: each list is walked under its own lock and
// each image is held while it is read, so that an image let go meanwhile
// stays valid (the sanitizer build sees any image read after it went).
TEST_F(GTAnnotateStudyTest, PruningWhileImagesArriveAndLeave) {
  constexpr int kImages = 300;
  std::atomic<bool> bDone{false};
  std::thread loader([&] {
    CGLImageArray* pImages = m_pOther->GetImages();
    for (int i = 0; i < kImages; i++) {
      auto* pImage = new CGLImage;
      AddMarkTo(pImage, 1, {{10, 10}, {50, 10}});
      AddMarkTo(pImage, 0x100001, {{10, 20}, {50, 20}});
      pImages->AddImage(pImage);
    }
    // Every other new image is let go again, the last first.
    for (int i = 3 + kImages - 1; i >= 3; i -= 2) pImages->RemoveAt(i, 1);
    bDone = true;
  });
  do {
    m_kit->PruneTheStudyForInvalidMarks(m_pStudy);
    m_kit->GetInvalidMarkCombinCount();
  } while (!bDone);
  loader.join();
  m_kit->PruneTheStudyForInvalidMarks(m_pStudy);
  int nImages = 0;
  CGLImageArray* pImages = m_pOther->GetImages();
  for (int i = 3; i < pImages->CGLDataArray::GetSize(); i++) {
    CGLImage* pImage = ImageOf(m_pOther, i);
    if (!pImage) continue;
    nImages++;
    EXPECT_EQ(Kinds(pImage), std::vector<int>{0x100001});
  }
  EXPECT_EQ(nImages, kImages / 2);
  EXPECT_EQ(m_kit->GetInvalidMarkCombinCount(), 0);
}

// ---------------------------------------------------------------------------
// The kit as the viewer uses it

namespace {

// The viewer's configuration serves a cursor for the annotation tool, so
// that a drag follows the mouse.
class CursorKit : public HostedKit {
 public:
  void Capture(CPoint point, UINT nFlags, CGLRegion* pRegion, int nOption) override {
    m_hToolCursor = ::LoadCursor(nullptr, IDC_CROSS);
    CGLToolKit::Capture(point, nFlags, pRegion, nOption);
  }
};

// CT_small in a panel whose cell shows it at twice its size, so that screen
// steps of 2 are image steps of 1.
class GTAnnotateFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto path = kittest::CtSmallPath();
    if (path.empty()) GTEST_SKIP() << "pydicom test files not installed";
    Host() = RecordingHost();
    m_scene = std::make_unique<kittest::Scene>([&] { return kittest::MakeSeries({kittest::LoadImage(path)}); },
                                               CRect(0, 0, 262, 262));
    m_pInfo = new CFxSeriesInfo;
    m_scene->m_pSeries->SetInfoPtr(m_pInfo);
    CGLConfig& config = CGLConfig::Get();
    config.EnableAnnotation(1);
    for (int nFunc = 1; nFunc <= 13; nFunc++) config.SetAnnotPersistence(nFunc | 0x1000);
    ConfigOptions::SetMinFontSize(config, 100);
    m_owner = std::make_unique<kittest::Owner>(CRect(700, 100, 1000, 400));
    m_kit = std::make_unique<CursorKit>();
    ASSERT_TRUE(m_kit->Create(m_owner->Ptr(), CRect(10, 10, 200, 120)));
    m_scene->m_config.m_pKit = m_kit.get();
    m_pCell = m_scene->Cell();
    ASSERT_NE(m_pCell, nullptr);
    int nMode = GL_CMD_ANNOTATE | CGTAnnotateKit::FUNC_DISTANCE;
    m_kit->Attach(nMode, m_pCell);
    ASSERT_EQ(m_pCell->GetScrRect().Width(), 2 * m_pCell->GetOrgRect().Width());
  }
  void TearDown() override {
    if (m_kit) {
      int nMode = 0;
      m_kit->Release(nMode, nullptr);
    }
    m_kit.reset();
    m_owner.reset();
    m_scene.reset();
  }
  CGLImage* Image() { return dynamic_cast<CGLImage*>(m_scene->m_pSeries->GetImages()->GetAt(0)); }
  CPoint Screen(double x, double y) {
    const CRect scr = m_pCell->GetScrRect(), org = m_pCell->GetOrgRect();
    return CPoint(int(scr.left + (x - org.left) * scr.Width() / org.Width()),
                  int(scr.top + (y - org.top) * scr.Height() / org.Height()));
  }
  void Press(CPoint at, bool bDown) {
    qor::ui::InjectMouseMove(at);
    qor::ui::InjectMouseButton(at, qor::ui::MouseButton::Left, bDown);
    Pump();
  }
  // A press, a drag (after the dead time) and the release over the panel.
  void DragOnPanel(CPoint from, CPoint to) {
    controltest::ScopedClock::Now() = controltest::ScopedClock::Now() + 1.0;
    Press(from, true);
    kittest::PassDeadTime();
    if (to != from) qor::ui::InjectMouseMove(to);
    Pump();
    Press(to, false);
  }
  std::unique_ptr<kittest::Scene> m_scene;
  std::unique_ptr<kittest::Owner> m_owner;
  std::unique_ptr<CursorKit> m_kit;
  CGLToken* m_pCell = nullptr;
  CFxSeriesInfo* m_pInfo = nullptr;
};

}  // namespace

// A distance line drawn with the mouse shows on the panel with its text; an
// angle from a drag and a click reads 90 degrees; an ellipse region shows HU
// statistics; the series must save its annotations; the host heard of the
// series once.
TEST_F(GTAnnotateFlowTest, DrawingWithTheMouseOnThePanel) {
  const CPoint from = Screen(10, 20), to = Screen(110, 20);
  DragOnPanel(from, to);
  EXPECT_EQ(::GetCapture(), nullptr);
  auto marks = Marks(Image());
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->GetText(), " 66.15 mm");
  EXPECT_DOUBLE_EQ(marks[0]->GetPerimeter(1.0, 1.0), 100.0);
  EXPECT_EQ(m_pInfo->GetSeriesMustSaveAnnotaions(), 1);

  // The line and its text on the screen.
  const CPoint middle((from.x + to.x) / 2, from.y);
  auto whiteNear = [&](CPoint centre, int nReach) {
    std::vector<CPoint> points;
    for (int dy = -nReach; dy <= nReach; dy++)
      for (int dx = -nReach; dx <= nReach; dx++) points.emplace_back(centre.x + dx, centre.y + dy);
    int nWhite = 0;
    for (COLORREF c : m_scene->Screenshot(points)) nWhite += c == RGB(255, 255, 255);
    return nWhite;
  };
  EXPECT_TRUE(displaytest::PumpUntil([&] { return whiteNear(middle, 2) > 0; }, 5000));
  // The text where the cell's picture (drawn at the cell's size) put it.
  auto textShows = [&] {
    const CRect text = marks[0]->GetTextRect(), scr = m_pCell->GetScrRect();
    if (text.IsRectEmpty()) return false;
    std::vector<CPoint> points;
    for (int y = text.top; y < text.bottom; y++)
      for (int x = text.left; x < text.right; x++) points.emplace_back(scr.left + x, scr.top + y);
    int nWhite = 0;
    for (COLORREF c : m_scene->Screenshot(points)) nWhite += c == RGB(255, 255, 255);
    return nWhite > 10;
  };
  EXPECT_TRUE(displaytest::PumpUntil(textShows, 5000));
  ASSERT_TRUE(qor::ui::SaveWindowScreenshot(m_scene->m_top.GetSafeHwnd(),
                                            (std::filesystem::temp_directory_path() / "annotate-flow.png").string()));

  m_kit->SetProcessMode(GL_CMD_ANNOTATE | CGTAnnotateKit::FUNC_ANGLE);
  const CPoint A = Screen(40, 60), B = Screen(90, 60), C = Screen(90, 100);
  DragOnPanel(A, B);
  DragOnPanel(C, C);
  marks = Marks(Image());
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1]->GetCount(), 3);
  EXPECT_EQ(marks[1]->GetText(), CString("90") + char(176));

  m_kit->SetProcessMode(GL_CMD_ANNOTATE | CGTAnnotateKit::FUNC_ELLIPSE_REGION);
  DragOnPanel(Screen(30, 30), Screen(70, 50));
  marks = Marks(Image());
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[2]->GetShape(), 8);
  EXPECT_NE(marks[2]->GetText().Find(" HU, Min/Max="), -1) << marks[2]->GetText();
  EXPECT_NE(marks[2]->GetText().Find("Std.Dev.="), -1);
  EXPECT_EQ(Host().m_nReinitialize, 1);

  // A typed label, once drawn, is hit inside its text box only.
  m_kit->SetProcessMode(GL_CMD_ANNOTATE | CGTAnnotateKit::FUNC_TEXT);
  const CPoint cursor = Screen(40, 110);
  ::SetCursorPos(cursor.x, cursor.y);
  for (UINT nChar : {UINT('H'), UINT('i'), 13u}) m_kit->PressKey(nChar, 1, 0);
  marks = Marks(Image());
  ASSERT_EQ(marks.size(), 4u);
  CGLMark* pLabel = marks[3];
  EXPECT_EQ(pLabel->GetText(), "Hi");
  ASSERT_TRUE(displaytest::PumpUntil([&] { return pLabel->GetTextSize().cx > 0; }, 5000));
  const CPoint corner = pLabel->GetPoint(0, m_pCell->GetOrgRect(), m_pCell->GetScrRect(), 0);
  EXPECT_EQ(m_kit->FindMark(CPoint(corner.x - 1, corner.y + 2), 0), nullptr);
  EXPECT_EQ(m_kit->FindMark(CPoint(corner.x + 2, corner.y + 2), 0), pLabel);
  EXPECT_TRUE(pLabel->IsInFocus());
}
