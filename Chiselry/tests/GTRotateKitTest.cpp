// The rotate kit's commands: any command but "apply to series" turns the
// cell's pixels by its argument and resets the zoom.
#include "GTRotateKit.h"

#include "GTTestSupport.h"

#include <gtest/gtest.h>

using kittest::Scene;

namespace {

// A 4 x 2 image whose units are 10 y + x.
CGLImage* NumberedImage() {
  CGLImage* pImage = seriestest::MakeImage(0, 4, 2, 0, 100);
  auto* pUnits = static_cast<uint16_t*>(pImage->GetBuffer(1, -1)->GetDataPtr());
  const int nPitch = pImage->GetBuffer(1, -1)->GetPitch() / 2;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++) pUnits[y * nPitch + x] = uint16_t(10 * y + x);
  return pImage;
}

int UnitAt(CGLBuffer* pBuffer, int x, int y) {
  const auto* pUnits = static_cast<const uint16_t*>(pBuffer->GetDataPtr());
  return pUnits[y * (pBuffer->GetPitch() / 2) + x];
}

}  // namespace

// The command's value does not matter: the argument turns the buffer (1 a
// quarter turn clockwise, 2 a half turn), the image takes the new size, the
// cell's zoom goes back to 1.
TEST(GTRotateKitTest, AnyOtherCommandTurnsThePixelsAndResetsTheZoom) {
  struct Case {
    int nCommand, nArgument;
    CSize size;
    int nTopLeft;  // the unit now at (0, 0)
  };
  const Case cases[] = {{0, 1, CSize(2, 4), 10}, {0x1050000, 2, CSize(4, 2), 13}, {0x7FFF0000, 1, CSize(2, 4), 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nCommand);
    Scene scene([] { return kittest::MakeSeries({NumberedImage()}); });
    CGLToken* pCell = scene.Cell();
    CGTRotateKit kit;
    int nMode = 0x90000;
    kit.Attach(nMode, pCell);
    pCell->SetZoom(2.5, 0);
    ASSERT_EQ(kit.Execute(c.nCommand, c.nArgument), 0);
    CGLImage* pImage = pCell->GetImage(-1);
    CGLBuffer* pPixels = pImage->GetBuffer(1, -1);
    EXPECT_EQ(pPixels->GetRect().Size(), c.size);
    EXPECT_EQ(pImage->GetRect().Size(), c.size);
    EXPECT_EQ(UnitAt(pPixels, 0, 0), c.nTopLeft);
    EXPECT_EQ(pCell->GetZoom(), 1.0);
    kit.Release(nMode, nullptr);
  }
}

// Apply to series needs a cell (-1 without); a cell of no series: 0 and no
// change. Turning needs a cell with an image and pixels.
TEST(GTRotateKitTest, MissingCellSeriesOrPixels) {
  Scene scene([] { return kittest::MakeSeries({NumberedImage()}); });
  CGTRotateKit kit;
  EXPECT_EQ(kit.Execute(CGTRotateKit::CMD_APPLY_SERIES, 0), -1);
  EXPECT_EQ(kit.Execute(0, 1), -1);
  auto* pLoose = new CGLToken(scene.Panel());
  pLoose->Attach();
  int nMode = 0x90000;
  kit.Attach(nMode, pLoose);
  pLoose->SetZoom(2.0, 0);
  EXPECT_EQ(kit.Execute(CGTRotateKit::CMD_APPLY_SERIES, 0), 0);
  EXPECT_EQ(kit.Execute(0, 1), -1) << "no image";
  kit.Release(nMode, nullptr);
  pLoose->Release();

  // With a series the series takes the cell's view.
  kit.Attach(nMode, scene.Cell());
  scene.Cell()->SetZoom(2.0, 0);
  EXPECT_EQ(kit.Execute(CGTRotateKit::CMD_APPLY_SERIES, 0), 0);
  EXPECT_EQ(scene.Cell()->GetZoom(), 2.0);
  kit.Release(nMode, nullptr);
}
