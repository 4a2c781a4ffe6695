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

  static CGLAnnotation* AnnotationOf(CGLImage* pImage) {
    return dynamic_cast<CGLAnnotation*>(pImage->GetBuffer(13, -1));
  }
  // The marks an image's annotation holds, empty places skipped.
  static std::vector<CGLMark*> Marks(CGLImage* pImage) {
    std::vector<CGLMark*> marks;
    CGLAnnotation* pAnnotation = AnnotationOf(pImage);
    CGLMarkArray* pList = pAnnotation ? pAnnotation->GetMarks() : nullptr;
    for (int i = 0; pList && i < pList->CGLDataArray::GetSize(); i++)
      if (auto* pMark = static_cast<CGLMark*>(pList->GetAt(i))) marks.push_back(pMark);
    return marks;
  }

  // A mark of the kind over image points, not yet in any annotation (the
  // caller's reference).
  CGLMark* NewMark(int nKind, const Points& points) {
    auto* pMark = new CGLMark;
    pMark->Attach();
    const CRect buffer = Pixels()->GetRect();
    pMark->SetImageSize(buffer, 0);
    pMark->SetSpace(buffer);
    pMark->SetShape(nKind);
    pMark->SetCount(int(points.size()));
    for (size_t i = 0; i < points.size(); i++) pMark->SetPoint(int(i), points[i].first, points[i].second, 0);
    return pMark;
  }
  // The same, put into the image's annotation (borrowed: the annotation holds it).
  CGLMark* AddMark(int nKind, const Points& points, int nImage = 0) {
    CGLMark* pMark = NewMark(nKind, points);
    CGLAnnotation* pAnnotation = AnnotationOf(Image(nImage));
    if (!pAnnotation) {
      pAnnotation = new CGLAnnotation;
      Image(nImage)->AddBuffer(pAnnotation);
    }
    pAnnotation->AddMark(pMark);
    pMark->Release();
    return pMark;
  }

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
