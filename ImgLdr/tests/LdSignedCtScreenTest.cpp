// The sample disc's signed CT slice, loaded by the file loader and shown in
// a cell with the viewer's smooth stretch at the disc's window (W:400 L:40):
// its air and the padding outside the reconstruction circle stay the
// table's darkest grey on the screen, with no white ring or speckle.
#include "LdTestSupport.h"

#include "GLCellTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLLUT.h"
#include "GLToken.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace ldtest;

namespace {

// Writes the small sample disc with the generator beside this program.
bool WriteSmallDisc(const std::filesystem::path& folder) {
  const std::filesystem::path generator = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "MakeSampleDisc";
  const pid_t pid = fork();
  if (pid == 0) {
    execl(generator.c_str(), generator.c_str(), "--output", folder.c_str(), "--size", "small", "--force",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The disc's CT stores Hounsfield units + 1024 (rescale intercept -1024).
constexpr int kStored = 1024;
constexpr int kCentre = 40, kWidth = 400;
// Samples below this are air (about -1000 HU) or the padding outside the
// reconstruction circle (-2000 as stored).
constexpr int kAirBelow = -500 + kStored;

}  // namespace

TEST(SignedCtOnScreen, TheSmallDiscsOneMillimetreSeriesShowsItsAirAtTheDarkestGrey) {
  TempDir dir;
  ASSERT_TRUE(WriteSmallDisc(dir / "disc"));
  CGLImage* pImage = nullptr;
  {
    TestConfig config;
    LoadedFile file(dir / "disc" / "CT1001" / "IM000012.dcm");
    ASSERT_EQ(file.Count(), 1);
    ASSERT_EQ(file.Info(0)->GetSeriesInfo()->GetDescription(), CString("Axial 1 mm"));
    ASSERT_EQ(file.Pixels(0)->GetBitsPerUnit(), 16);
    EXPECT_TRUE(file.Pixels(0)->GetSigned());
    // The loaded pixels in an image of their own: the slice's text overlay
    // (white letters) stays out of the picture.
    CGLBuffer* pLoaded = file.Pixels(0);
    pImage = new CGLImage;
    pImage->Attach();
    pImage->AddBuffer(pLoaded);
    pImage->CGLBuffer::SetSize(pLoaded->GetWidth(), pLoaded->GetHeight());
  }
  CGLBuffer* pPixels = pImage->GetBuffer(1, 0);
  const int w = pPixels->GetWidth(), h = pPixels->GetHeight();
  const auto* pUnits = static_cast<const int16_t*>(pPixels->GetDataPtr());
  ASSERT_NE(pUnits, nullptr);
  auto unit = [&](int x, int y) { return int(pUnits[size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]); };

  displaytest::HeadlessMonitors monitor("640x480");
  celltest::ScopedRegistry registry;
  celltest::CellConfig cellConfig(3);
  displaytest::ScopedMonitors monitors;
  displaytest::TopWindow top(0, 0, 460, 460);
  auto* pWindow = new displaytest::ThreadWindow;
  pWindow->SetOwned(TRUE);
  ASSERT_TRUE(pWindow->Create(&top, CRect()));
  auto* pTop = new CGLRegion(pWindow, CRect());
  pTop->Attach();
  auto* pToken = new displaytest::DrawnToken(pWindow);
  pToken->Attach();
  pToken->SetRect(CRect(10, 10, 10 + 3 * w + 6, 10 + 3 * h + 6), CSize(0, 0));
  CGLLUT* pLUT = celltest::MakeLUT(kCentre - kWidth / 2 + kStored, kCentre + kWidth / 2 + kStored);
  pToken->SetImage(pImage, nullptr);
  pToken->SetLUT(pLUT, nullptr);
  pToken->SetDrawMode(4);  // the viewer's smooth stretch
  pTop->AddRegion(pToken);
  pWindow->SetRegion(pTop);
  pWindow->StartDrawThread();
  pToken->Refresh(nullptr, 0, -1, CRect());
  ASSERT_TRUE(displaytest::PumpUntil([&] { return pToken->m_nDrawn > 0 && pToken->IsBitmapValid(); }));
  ASSERT_TRUE(displaytest::PumpUntil(
      [&] { return !::GetUpdateRect(top.m_hWnd, nullptr, FALSE) && !::GetUpdateRect(pWindow->m_hWnd, nullptr, FALSE); }));
  pWindow->LockDrawQueue();
  pWindow->Unlock();

  const CRect out = pToken->GetOutRect();
  ASSERT_GT(out.Width(), 2 * w);
  const qor::display::Image desktop = qor::ui::CaptureDesktop();
  const int nBlack = celltest::Entry(pLUT, kAirBelow - kStored - 1000);
  const int nWhite = celltest::Entry(pLUT, 2000 + kStored);
  int nAir = 0, nNotDark = 0, nWhitePixels = 0;
  for (int sy = out.top; sy < out.bottom; sy++)
    for (int sx = out.left; sx < out.right; sx++) {
      const COLORREF c = displaytest::PixelAt(desktop, sx, sy);
      nWhitePixels += c == RGB(nWhite, nWhite, nWhite);
      // A screen pixel whose source samples round it are all air.
      const int ix = int(std::floor((sx - out.left + 0.5) * w / out.Width() - 0.5));
      const int iy = int(std::floor((sy - out.top + 0.5) * h / out.Height() - 0.5));
      bool bAir = true;
      for (int dy = -1; dy <= 2 && bAir; dy++)
        for (int dx = -1; dx <= 2 && bAir; dx++) bAir = unit(ix + dx, iy + dy) < kAirBelow;
      if (!bAir) continue;
      nAir++;
      nNotDark += c != RGB(nBlack, nBlack, nBlack);
    }
  EXPECT_GT(nAir, out.Width() * out.Height() / 10);
  EXPECT_EQ(nNotDark, 0) << "air pixels drawn lighter than the window's bottom";
  EXPECT_GT(nWhitePixels, 0) << "bone above the window is white";

  top.DestroyWindow();
  delete pWindow;
  pToken->Close();
  pToken->Release();
  pTop->Release();
  pImage->Release();
  pLUT->Release();
}
