// A level kit and then a zoom kit used as the viewer uses them: CT_small in
// the panel of a top-level window on the headless display, input injected
// over the panel, the owner window recording the kits' notices, the screen
// read back.
#include "GLLUT.h"
#include "GTLevelKit.h"
#include "GTTestSupport.h"
#include "GTZoomKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using controltest::Pump;
using controltest::ScopedClock;
using kittest::Owner;
using kittest::Scene;
using qor::ui::MouseButton;

namespace {

// The greys the table gives the units around an image point (the panel may
// interpolate between them).
std::pair<int, int> GreysAround(CGLToken* pCell, CPoint image) {
  CGLBuffer* pPixels = pCell->GetBuffer(1, -1);
  auto* pTable = dynamic_cast<CGLLUT*>(pCell->GetBuffer(4, -1));
  const auto* pUnits = static_cast<const uint16_t*>(pPixels->GetDataPtr());
  const auto* pEntries = static_cast<const BYTE*>(pTable->GetData());
  int nLow = 255, nHigh = 0;
  for (int y = image.y - 1; y <= image.y + 1; y++)
    for (int x = image.x - 1; x <= image.x + 1; x++) {
      const int xi = std::clamp(x, 0, pPixels->GetWidth() - 1), yi = std::clamp(y, 0, pPixels->GetHeight() - 1);
      const int e = pEntries[pUnits[yi * (pPixels->GetPitch() / 2) + xi]];
      nLow = std::min(nLow, e);
      nHigh = std::max(nHigh, e);
    }
  return {nLow, nHigh};
}

bool IsGreyWithin(COLORREF colour, std::pair<int, int> range) {
  const int r = GetRValue(colour);
  return r == GetGValue(colour) && r == GetBValue(colour) && r >= range.first && r <= range.second;
}

void PressAndRelease(CPoint at) {
  qor::ui::InjectMouseMove(at);
  qor::ui::InjectMouseButton(at, MouseButton::Left, true);
  Pump();
  qor::ui::InjectMouseButton(at, MouseButton::Left, false);
  Pump();
}

}  // namespace

TEST(GTKitFlowTest, ALevelDragThenAZoomDoubleClickOnCtSmall) {
  const auto path = kittest::CtSmallPath();
  if (path.empty()) GTEST_SKIP() << "pydicom test files not installed";
  Scene scene([&] { return kittest::MakeSeries({kittest::LoadImage(path)}); });
  CGLToken* pCell = scene.Cell();
  ASSERT_NE(pCell, nullptr);
  Owner owner(CRect(700, 100, 1000, 400));
  CGTLevelKit level;
  ASSERT_TRUE(level.Create(owner.Ptr(), CRect(10, 10, 268, 140)));
  scene.m_config.m_pKit = &level;
  int nMode = 0x30000;
  level.Attach(nMode, pCell);
  Owner::Take();

  const CRect cell = scene.CellRect();
  const CPoint at(cell.left + cell.Width() / 2 + 7, cell.top + cell.Height() / 2 - 5);
  CPoint image = at;
  pCell->ScrToOrg(image);
  CGLVector before;
  level.GetValue(before, 0, nullptr);
  CGLBuffer* pHist = pCell->GetBuffer(5, -1);
  ASSERT_NE(pHist, nullptr);
  const double dSpan = pHist->GetMaxValue() - pHist->GetMinValue() + 10.0;

  // Press over the image, drag 100 pixels right, release.
  ScopedClock::Now() = ScopedClock::Now() + 1.0;
  qor::ui::InjectMouseMove(at);
  qor::ui::InjectMouseButton(at, MouseButton::Left, true);
  Pump();
  ASSERT_EQ(::GetCapture(), level.m_hWnd);
  kittest::PassDeadTime();
  qor::ui::InjectMouseMove(CPoint(kittest::kMonitorCentre.x + 100, kittest::kMonitorCentre.y));
  Pump();
  qor::ui::InjectMouseButton(kittest::kMonitorCentre, MouseButton::Left, false);
  Pump();
  EXPECT_EQ(::GetCapture(), nullptr);

  CGLVector after;
  level.GetValue(after, 0, nullptr);
  EXPECT_EQ(after.x, 255.0);
  EXPECT_NEAR(after.y, before.y - 0.02 * dSpan, 1e-6);
  EXPECT_NEAR(after.z, before.z + 0.02 * dSpan, 1e-6);
  const auto notices = Owner::Take();
  EXPECT_EQ(Owner::Count(notices, WM_TOOLKIT_CAPTURE), 1);
  EXPECT_GE(Owner::Count(notices, WM_TOOLKIT_REFRESH), 1);
  EXPECT_EQ(Owner::Count(notices, WM_TOOLKIT_RELEASE), 1);

  // The panel shows the pixel in the new table's grey (a grey between the
  // table's ends, so that the check means something).
  const auto greys = GreysAround(pCell, image);
  EXPECT_GT(greys.first, 10);
  EXPECT_LT(greys.second, 245);
  EXPECT_TRUE(displaytest::PumpUntil([&] { return IsGreyWithin(scene.Screenshot({at})[0], greys); }, 5000))
      << std::hex << scene.Screenshot({at})[0] << std::dec << " not in " << greys.first << ".." << greys.second;

  // The pad shows the histogram and the table's curve.
  auto padShows = [&] {
    qor::ui::PresentDesktop();
    const auto picture = qor::ui::CaptureWindow(owner.Ptr()->m_hWnd);
    int nOutput = 0, nLight = 0;
    for (int y = 12; y < 138; y++)
      for (int x = 12; x < 266; x++) {
        const COLORREF c = displaytest::PixelAt(picture, x, y);
        nOutput += c == kittest::kToolOutput;
        nLight += c == kittest::kToolLight;
      }
    return nOutput > 50 && nLight > 50;
  };
  EXPECT_TRUE(displaytest::PumpUntil(padShows, 5000));

  // A zoom kit's double click over the same point: zoom 3 for the series,
  // centred on that image point, the panel showing it in the middle.
  CGTZoomKit zoom;
  ASSERT_TRUE(zoom.Create(owner.Ptr(), CRect(10, 150, 110, 250)));
  scene.m_config.m_pKit = &zoom;
  nMode = CGTZoomKit::MODE_ZOOM;
  zoom.Attach(nMode, pCell);
  ScopedClock::Now() = ScopedClock::Now() + 1.0;
  PressAndRelease(at);
  ScopedClock::Now() = ScopedClock::Now() + 0.2;
  PressAndRelease(at);
  EXPECT_EQ(pCell->GetZoom(), 3.0);
  const CPoint centre = pCell->GetOrgRect().CenterPoint();
  EXPECT_LE(std::abs(centre.x - image.x), 1);
  EXPECT_LE(std::abs(centre.y - image.y), 1);
  const CPoint middle = scene.CellRect().CenterPoint();
  CPoint shown = middle;
  pCell->ScrToOrg(shown);
  const auto zoomed = GreysAround(pCell, shown);
  EXPECT_TRUE(displaytest::PumpUntil([&] { return IsGreyWithin(scene.Screenshot({middle})[0], zoomed); }, 5000));
  ASSERT_TRUE(qor::ui::SaveWindowScreenshot(scene.m_top.GetSafeHwnd(),
                                            (std::filesystem::temp_directory_path() / "kit-flow.png").string()));

  // The information gives the shown part in millimetres: a third of the
  // 84.67 mm image.
  const CString info = zoom.GetInfo(0);
  int nZoom = 0;
  double w = 0, h = 0;
  ASSERT_EQ(std::sscanf(info, "Zoom%d%%\nW:%lfmm\nH:%lfmm", &nZoom, &w, &h), 3) << info;
  EXPECT_NEAR(w, 84.667904 / 3, 1.0);
  EXPECT_NEAR(h, 84.667904 / 3, 1.0);

  int nRelease = 0;
  zoom.Release(nRelease, nullptr);
  level.Release(nRelease, nullptr);
  scene.m_config.m_pKit = nullptr;
}
