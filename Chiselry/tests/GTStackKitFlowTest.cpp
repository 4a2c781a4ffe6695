// The four kits of this group as the viewer uses them, on one headless
// top-level window over two monitors whose frame shows two axial stacks
// (1 mm and 5 mm slices), one panel above the other, each spanning both
// monitors: injected wheel notches page with the stack kit, an injected
// drag shows the glass, link notches move the offset of the linked stacks,
// and a click on the tile kit's chooser lays a series out over both
// monitors. (Paging comes before the link: a linked partner would pull a
// fractional index back to its own nearest slice.)
#include "GLCommand.h"
#include "GLGlass.h"
#include "GLStackTestSupport.h"
#include "GLTruncate.h"
#include "GTGlassKit.h"
#include "GTLinkKit.h"
#include "GTStackKit.h"
#include "GTTestSupport.h"
#include "GTTileKit.h"

#include "SampleDisc/SdDicomWriter.h"
#include "SampleDisc/SdPlan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <algorithm>
#include <string>
#include <vector>

using controltest::Pump;
using qor::ui::MouseButton;

namespace {

// An axial 64 x 64 slice at z with a texture that differs from pixel to
// pixel, so that a magnified part looks different from the part itself.
CGLImage* TexturedSlice(int k, double dz) {
  stacktest::Plane plane;
  plane.origin = CGLVector(0, 0, k * dz);
  return stacktest::MakeSlice(64, 64, plane, [k](int x, int y) { return unsigned((x * 61 + y * 17 + k) % 4096); });
}

CGLStack* MakeStack(int n, double dz) {
  auto* pStack = new CGLStack;
  pStack->Attach();
  pStack->SetFlag(CGLStack::FLAG_FOLLOW | CGLStack::FLAG_LINES);
  for (int k = 0; k < n; k++) pStack->AddImage(TexturedSlice(k, dz));
  return pStack;
}

// The image of a DICOM file read through Tagmill as the loader reads it,
// placed by its position and orientation; null when it does not read.
CGLImage* LoadPlacedImage(const std::filesystem::path& file) {
  CGLImage* pImage = kittest::LoadImage(file);
  if (!pImage) return nullptr;
  DIOBJ_META* pMeta = nullptr;
  DCM_OBJECT* pDataSet = nullptr;
  DIOBJ_DS position[3] = {}, cosines[6] = {};
  const int nOpen = diobj_open_from_file(file.string().c_str(), &pMeta, &pDataSet);
  const bool bPlaced = (nOpen == TM_OK || nOpen == TM_OPENED_WITHOUT_META) &&
                       diobj_image_plane_mand1_get_image_position(pDataSet, position) == TM_OK &&
                       diobj_image_plane_mand1_get_image_orientation(pDataSet, cosines) == TM_OK;
  diobj_close_dcm_object(&pDataSet);
  diobj_close_meta_info(&pMeta);
  if (bPlaced) {
    stacktest::Plane plane;
    plane.origin = CGLVector(std::atof(position[0]), std::atof(position[1]), std::atof(position[2]));
    plane.row = CGLVector(std::atof(cosines[0]), std::atof(cosines[1]), std::atof(cosines[2]));
    plane.column = CGLVector(std::atof(cosines[3]), std::atof(cosines[4]), std::atof(cosines[5]));
    const CGLVector space = pImage->GetSpace();
    const CRect rect = pImage->GetRect();
    for (CGLBox* pBox : {static_cast<CGLBox*>(pImage), static_cast<CGLBox*>(pImage->GetBuffer(1, -1))}) {
      stacktest::PlaceBox(pBox, plane, rect.Width(), rect.Height());
      pBox->SetSpace(space);
    }
  }
  return pImage;
}

class GTKitGroupFlowTest : public ::testing::Test {
 protected:
  GTKitGroupFlowTest() : m_monitors({CRect(0, 0, 640, 480), CRect(640, 0, 1280, 480)}), m_top(0, 0, 1280, 480) {}
  // The 1 mm and the 5 mm stack, referenced once each.
  virtual void MakeStacks() {
    m_pThin = MakeStack(40, 1.0);
    m_pThick = MakeStack(24, 5.0);
  }
  void SetUp() override {
    m_pFrame = new CGLFrame(nullptr, 0);
    m_pFrame->Create(&m_top, CRect(0, 0, 1280, 480));
    m_pFrame->SetLayout(1, 2);
    MakeStacks();
    if (HasFatalFailure() || IsSkipped()) return;
    m_pFrame->SetSeries(m_pFrame->GetPanel(0), m_pThin);
    m_pFrame->SetSeries(m_pFrame->GetPanel(1), m_pThick);
    m_pThin->SetLayout(1, 1);
    m_pThick->SetLayout(1, 1);
    Pump();
  }
  void TearDown() override {
    m_config.m_pKit = nullptr;
    m_pFrame->RemoveSeries(nullptr);
    delete m_pFrame;
    if (m_pThin) m_pThin->Release();
    if (m_pThick) m_pThick->Release();
  }
  // The whole flow; pszOffset is the link kit's text after two forward
  // notches on the 5 mm stack (half a slice along its slices' order).
  void RunFlow(const char* pszOffset);
  // The middle of a panel on the screen.
  CPoint PanelCentre(int nPanel) {
    CRect rect;
    m_pFrame->GetPanel(nPanel)->GetWindowRect(&rect);
    return rect.CenterPoint();
  }
  void Serve(CGTToolKit& kit, int nMode, CGLSeries* pSeries) {
    ASSERT_TRUE(kit.Create(m_owner.Ptr(), CRect(10, 10, 172, 172)));
    m_config.m_pKit = &kit;
    kit.Attach(nMode, pSeries->GetToken(-1));
  }
  void Unserve(CGTToolKit& kit) {
    int nMode = 0;
    kit.Release(nMode, nullptr);
    m_config.m_pKit = nullptr;
  }
  std::vector<COLORREF> Screenshot(const std::vector<CPoint>& points) {
    qor::ui::PresentDesktop();
    const auto image = qor::ui::CaptureWindow(m_top.GetSafeHwnd());
    std::vector<COLORREF> colours;
    for (const CPoint& point : points) colours.push_back(displaytest::PixelAt(image, point.x, point.y));
    return colours;
  }
  // Whether the stack's current cell shows its current image drawn, with
  // nothing left in the panel's queue.
  static bool Drawn(CGLStack* pStack) {
    CGLToken* pCell = pStack->GetToken(-1);
    CGLWindow* pWindow = pStack->GetWindow();
    return pCell && pWindow && pCell->IsBitmapValid() && pWindow->GetDrawQueue()->GetSize() == 0 &&
           pCell->GetImage(-1) == pStack->GetImages()->GetAt(Truncate(pStack->GetImageIndex()));
  }
  std::vector<COLORREF> Settled(const std::vector<CPoint>& points) {
    EXPECT_TRUE(displaytest::PumpUntil([&] { return Drawn(m_pThin); }));
    std::vector<COLORREF> last = Screenshot(points);
    EXPECT_TRUE(displaytest::PumpUntil([&] {
      const auto now = Screenshot(points);
      const bool bSame = now == last;
      last = now;
      return bSame;
    }));
    return last;
  }

  controltest::ScopedClock m_clock;
  celltest::ScopedRegistry m_registry;
  kittest::KitConfig m_config;
  displaytest::ScopedMonitors m_monitors;
  gltest::TestApp m_app;
  displaytest::TopWindow m_top;
  kittest::Owner m_owner{CRect(700, 500, 1000, 800)};
  CGLFrame* m_pFrame = nullptr;
  CGLStack* m_pThin = nullptr;
  CGLStack* m_pThick = nullptr;
};

}  // namespace

void GTKitGroupFlowTest::RunFlow(const char* pszOffset) {
  // Wheel notches with the stack kit page the 1 mm stack.
  {
    CGTStackKit stack;
    Serve(stack, GL_CMD_STACK, m_pThin);
    ASSERT_EQ(stack.GetBoundToken(), m_pThin);
    m_pThin->SetImageIndex(20, 1);
    ::SetFocus(m_pFrame->GetPanel(0)->m_hWnd);  // the wheel goes to the focus
    for (int i = 0; i < 2; i++) {
      qor::ui::InjectMouseWheel(PanelCentre(0), 120);
      Pump();
    }
    EXPECT_NEAR(m_pThin->GetImageIndex(), 17.6, 1e-9) << "two notches of 1.2 images";
    Unserve(stack);
  }

  // An injected drag with the glass kit shows the glass under the cursor,
  // gone after the release.
  {
    CGTGlassKit glass;
    Serve(glass, GL_CMD_GLASS, m_pThin);
    const CPoint at = PanelCentre(0);
    std::vector<CPoint> points;
    for (int dx = -20; dx <= 20; dx += 2) points.push_back(at + CPoint(dx, 3));
    const auto before = Settled(points);
    // The fake clock moves on while the test waits, as time would.
    auto differing = [&] {
      controltest::ScopedClock::Now() = controltest::ScopedClock::Now() + 0.05;
      const auto now = Screenshot(points);
      int n = 0;
      for (size_t i = 0; i < now.size(); i++) n += now[i] != before[i];
      return n;
    };
    controltest::ScopedClock::Now() = controltest::ScopedClock::Now() + 1.0;
    qor::ui::InjectMouseMove(at);
    qor::ui::InjectMouseButton(at, MouseButton::Left, true);
    Pump();
    ASSERT_NE(glass.GetGlass(), nullptr);
    const CRect cell = m_pThin->GetToken(-1)->GetRect();
    EXPECT_EQ(glass.GetGlass()->GetRect().Width(), 20 * std::min(cell.Width(), cell.Height()) / 100);
    EXPECT_TRUE(displaytest::PumpUntil([&] { return differing() >= 5; }, 5000)) << "the glass on the screen";
    qor::ui::InjectMouseButton(at, MouseButton::Left, false);
    Pump();
    EXPECT_TRUE(displaytest::PumpUntil([&] { return differing() == 0; }, 5000)) << "gone after the release";
    Unserve(glass);
  }

  // Linked, two forward notches with the link kit (function 2) move the
  // 5 mm stack's offset 2.5 mm along its normal.
  stacktest::LinkBothWays(m_pThin, m_pThick);
  {
    CGTLinkKit link;
    Serve(link, GL_CMD_LINK | CGTLinkKit::FUNC_OFFSET, m_pThick);
    m_pThick->SetImageIndex(3, 1);
    ::SetFocus(m_pFrame->GetPanel(1)->m_hWnd);
    for (int i = 0; i < 2; i++) {
      qor::ui::InjectMouseWheel(PanelCentre(1), 120);
      Pump();
    }
    EXPECT_EQ(std::string(link.GetInfo(0)), pszOffset);
    Unserve(link);
  }

  // A click on the tile kit's grid cell (3, 2) lays the 1 mm stack, which
  // spans both monitors, out 6 x 2.
  {
    CGTTileKit tile;
    Serve(tile, GL_CMD_TILE, m_pThin);
    EXPECT_EQ(CGTTileKit::MonitorCount(m_pThin), 2);
    CRect client;
    tile.GetClientRect(&client);
    CPoint click(client.Width() / 8 * 2 + client.Width() / 16, client.Height() / 8 + client.Height() / 16);
    tile.ClientToScreen(&click);
    controltest::ScopedClock::Now() = controltest::ScopedClock::Now() + 1.0;
    qor::ui::InjectMouseMove(click);
    qor::ui::InjectMouseButton(click, MouseButton::Left, true);
    qor::ui::InjectMouseButton(click, MouseButton::Left, false);
    Pump();
    EXPECT_EQ(std::string(tile.GetInfo(0)), "6 x 2");
    // Twelve cells on the screen, each showing its slice (a grey picture).
    std::vector<CPoint> centres;
    for (int i = 0; i < 12; i++) {
      CGLToken* pCell = m_pThin->GetToken(i);
      ASSERT_NE(pCell, nullptr) << i;
      CRect rect = pCell->GetScrRect();
      CPoint centre = rect.CenterPoint();
      ::ScreenToClient(m_top.GetSafeHwnd(), &centre);
      centres.push_back(centre);
    }
    std::vector<int> columns;
    for (const CPoint& centre : centres) columns.push_back(centre.x * 6 / 1280);
    EXPECT_EQ(columns, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(displaytest::PumpUntil([&] {
      for (COLORREF colour : Screenshot(centres))
        if (GetRValue(colour) != GetGValue(colour) || GetGValue(colour) != GetBValue(colour) || colour == RGB(255, 255, 255))
          return false;
      return true;
    }, 5000)) << "each cell shows its picture";
    Unserve(tile);
  }
}

TEST_F(GTKitGroupFlowTest, PagingGlassLinkOffsetAndTilesOverTwoMonitors) { RunFlow("Offset\nX: 0.0\nY: 0.0\nZ: 2.5"); }

namespace {

// The same flow on the small sample disc's two axial CT series (1 mm and
// 5 mm), written into a folder of the test's own and read through Tagmill.
class GTKitGroupDiscTest : public GTKitGroupFlowTest {
 protected:
  void MakeStacks() override {
    using namespace sampledisc;
    const SdDisc disc = SdBuildDisc(SdSize::Small);
    const SdStudy* pStudy = nullptr;
    for (const SdStudy& study : disc.aStudies)
      if (study.sFolder == "CT1001") pStudy = &study;
    ASSERT_NE(pStudy, nullptr);
    m_folder = std::filesystem::temp_directory_path() / ("kit-flow-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
    SdPrepareDicomEncoding();
    for (const SdSeries& series : pStudy->aSeries) {
      if (series.nNumber != 1 && series.nNumber != 2) continue;
      CGLStack*& pStack = series.nNumber == 1 ? m_pThin : m_pThick;
      pStack = new CGLStack;
      pStack->Attach();
      pStack->SetFlag(CGLStack::FLAG_FOLLOW | CGLStack::FLAG_LINES);
      for (const SdImage& image : series.aImages) {
        std::string sBytes, sError;
        ASSERT_TRUE(SdEncodeDicom(disc, *pStudy, series, image, sBytes, sError)) << sError;
        const std::filesystem::path file = m_folder / image.sFileName;
        std::ofstream(file, std::ios::binary) << sBytes;
        CGLImage* pImage = LoadPlacedImage(file);
        ASSERT_NE(pImage, nullptr) << image.sFileName;
        pStack->AddImage(pImage);
      }
    }
    ASSERT_NE(m_pThin, nullptr);
    ASSERT_NE(m_pThick, nullptr);
    ASSERT_EQ(m_pThin->GetImageCount(), 24);
    ASSERT_EQ(m_pThick->GetImageCount(), 6);
  }
  void TearDown() override {
    GTKitGroupFlowTest::TearDown();
    std::error_code error;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, error);
  }
  std::filesystem::path m_folder;
};

}  // namespace

// The disc's slices run from head to feet (z falls with the index), so the
// next slice lies 5 mm below.
TEST_F(GTKitGroupDiscTest, PagingGlassLinkOffsetAndTilesOnTheSampleDisc) { RunFlow("Offset\nX: 0.0\nY: 0.0\nZ:-2.5"); }
