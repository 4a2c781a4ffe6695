// A 2 x 2 frame in a top-level window takes a drop of two files over its
// bottom-right panel: a CT file of pydicom's test data, read by a loader
// over Tagmill, shows there; the other file is named in a message box. Then
// the top-left panel's series is dragged with the mouse onto the bottom-right
// one and the two swap.
#include "GLControlTestSupport.h"
#include "GLFrameTestSupport.h"

#include "GLImageArray.h"
#include "GLLoader.h"
#include "Tagmill.h"
#include "kernel/MessageBox.h"
#include "ui/Input.h"
#include "ui/ShellDrop.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>
#include <set>
#include <filesystem>
#include <string>

using frametest::FrameWorld;

namespace {

// Loads the first frame of a grey DICOM file into a 16-bit image.
class TagmillLoader : public CGLLoader {
 public:
  TagmillLoader() : CGLLoader("tagmill") {}
  int TestName(const char*) override { return 1; }
  int Load(const char* pszFile, CGLDataArray* pTarget, int, int nNotify) override {
    DIOBJ_META* pMeta = nullptr;
    DCM_OBJECT* pDataSet = nullptr;
    const int nOpen = diobj_open_from_file(pszFile, &pMeta, &pDataSet);
    if (nOpen != TM_OK && nOpen != TM_OPENED_WITHOUT_META) return 0;
    int nResult = 0;
    DIF_IMAGE_INFO* pInfo = nullptr;
    void* pBlock = nullptr;
    int nCompression = DIF_CMP_NONE;
    DIOBJ_UI szUID = {};
    if (dif_get_image_info(pDataSet, &pInfo) == TM_OK &&
        (!pMeta || (diobj_meta_info_mand1_get_transfer_syntax_UID(pMeta, szUID) == TM_OK &&
                    dif_cmp_get_type(szUID, &nCompression) == TM_OK)) &&
        dif_get_image_data_at(pDataSet, pInfo, nCompression, 1, &pBlock) == TM_OK && pInfo->bitsAllocated == 16 &&
        pInfo->samplesPerPixel == 1) {
      qor_difutil_process_image_data(pInfo, pBlock, 0);
      const int w = pInfo->columns, h = pInfo->rows;
      auto* pImage = seriestest::MakeImage(0, w, h, 0, 1);
      auto* pUnits = static_cast<int16_t*>(pImage->GetBuffer(1, -1)->GetDataPtr());
      std::memcpy(pUnits, pBlock, size_t(w) * h * 2);
      double dLow = pInfo->windowCenter - pInfo->windowWidth / 2, dHigh = pInfo->windowCenter + pInfo->windowWidth / 2;
      if (!pInfo->windowPresent) dLow = -1000, dHigh = 1000;
      pImage->GetBuffer(1, -1)->SetRange(dLow, dHigh);
      pImage->SetRange(dLow, dHigh);
      nResult = pTarget->Add(pImage) >= 0 ? 1 : 0;
      // As a loader does: the list's owners hear of the new image.
      pTarget->Refresh(nullptr, nNotify, -1, CRect(0, 0, 0, 0));
    }
    dif_free_image_data(&pBlock);
    dif_free_image_info(&pInfo);
    diobj_close_dcm_object(&pDataSet);
    diobj_close_meta_info(&pMeta);
    return nResult;
  }
};

// Where the samples round a point of the slice take nearly one grey of the
// table, the panel shows that grey there: the air (the slice's darkest
// greys), the bone (the table's top) and the soft tissue between.
void ExpectTheTablesGreys(FrameWorld& world, CGLPanel* pPanel, CGLSeries* pSeries) {
  CGLToken* pToken = pSeries->GetToken(0);
  ASSERT_NE(pToken, nullptr);
  CGLLUT* pLUT = pToken->GetLUT();
  CGLImage* pImage = pToken->TakeImage(0, 0);
  ASSERT_TRUE(pLUT && pImage);
  CGLBuffer* pPixels = pImage->GetBuffer(1, -1);
  const int w = pPixels->GetWidth(), h = pPixels->GetHeight();
  const auto* pUnits = static_cast<const int16_t*>(pPixels->GetDataPtr());
  const auto* pEntries = static_cast<const BYTE*>(pLUT->GetData());
  ASSERT_TRUE(pUnits && pEntries);
  auto grey = [&](int x, int y) { return int(pEntries[uint16_t(pUnits[size_t(y) * w + x])]); };
  int nLowest = 255, nHighest = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) nLowest = std::min(nLowest, grey(x, y)), nHighest = std::max(nHighest, grey(x, y));
  ASSERT_LT(nLowest, nHighest);

  qor::ui::PresentDesktop();
  const auto image = qor::ui::CaptureWindow(world.m_top->GetSafeHwnd());
  CRect top, panel;
  world.m_top->GetWindowRect(&top);
  pPanel->GetWindowRect(&panel);
  const CRect out = pToken->GetOutRect() + (panel.TopLeft() - top.TopLeft());
  int nAir = 0, nTissue = 0, nBone = 0, nWrong = 0;
  for (int y = 2; y < h - 2; y++)
    for (int x = 2; x < w - 2; x++) {
      const int g = grey(x, y);
      int nMin = g, nMax = g;
      for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++)
          nMin = std::min(nMin, grey(x + dx, y + dy)), nMax = std::max(nMax, grey(x + dx, y + dy));
      if (nMax - nMin > 6) continue;
      const int sx = out.left + (2 * x + 1) * out.Width() / (2 * w);
      const int sy = out.top + (2 * y + 1) * out.Height() / (2 * h);
      const int shown = GetRValue(displaytest::PixelAt(image, sx, sy));
      // The smooth stretch mixes the samples round the point (and its
      // weights may lose a unit).
      const bool bRight = shown >= nMin - 1 && shown <= nMax;
      nWrong += !bRight;
      if (!bRight && nWrong < 5) ADD_FAILURE() << "sample " << x << "," << y << " grey " << g << " shown " << shown;
      if (g < nLowest + (nHighest - nLowest) / 8) nAir++;
      else if (g == nHighest) nBone++;
      else nTissue++;
    }
  EXPECT_EQ(nWrong, 0);
  EXPECT_GT(nAir, 0);
  EXPECT_GT(nTissue, 0);
  EXPECT_GT(nBone, 0);
  pImage->Release();
}

// Input steps of a drag, one per timer tick; a step answering false is
// tried again on the next tick.
std::vector<std::function<bool()>> g_steps;
size_t g_nStep = 0;
void CALLBACK NextStep(HWND, UINT, UINT_PTR, DWORD) {
  if (g_nStep < g_steps.size() && g_steps[g_nStep]()) g_nStep++;
}

TEST(GLFrameDiscTest, TwoFilesDroppedOnTheBottomRightPanel) {
  const std::filesystem::path ct = std::filesystem::path(PYDICOM_DATA_DIR) / "test_files" / "CT_small.dcm";
  if (!std::filesystem::exists(ct)) GTEST_SKIP() << "pydicom test files not installed";
  FrameWorld world(CRect(0, 0, 400, 400));
  CGLFrame* pFrame = world.m_pFrame;
  ASSERT_EQ(pFrame->SetLayout(2, 2), 1);
  CGLGlobal::Get()->AddLoader(new TagmillLoader);
  qor::kernel::MessageBoxScript script;
  const std::string strBroken = "/nowhere/broken.dcm";
  ASSERT_EQ(qor::ui::InjectFileDrop(POINT{300, 300}, {ct.string(), strBroken}), pFrame->GetSafeHwnd());
  gltest::PumpMessages();
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, "Could not insert file:" + strBroken);
  CGLSeries* pSeries = pFrame->GetSeries(3);
  ASSERT_NE(pSeries, nullptr);
  EXPECT_EQ(pSeries->GetImages()->GetSize(), 1);
  // The panel's drawing thread puts the CT slice on screen: many greys
  // where the empty panel had one colour.
  auto shows = [&] {
    qor::ui::PresentDesktop();
    const auto image = qor::ui::CaptureWindow(world.m_top->GetSafeHwnd());
    std::set<COLORREF> greys;
    for (int y = 200; y < 400; y += 3)
      for (int x = 200; x < 400; x += 3) greys.insert(displaytest::PixelAt(image, x, y));
    return greys.size() > 20;
  };
  EXPECT_TRUE(displaytest::PumpUntil(shows));
  ExpectTheTablesGreys(world, pFrame->GetPanel(3), pSeries);
  ASSERT_TRUE(qor::ui::SaveWindowScreenshot(world.m_top->GetSafeHwnd(),
                                            (std::filesystem::temp_directory_path() / "frame-drop.png").string()));

  // An injected left-button drag from the top-left panel to the
  // bottom-right one: past the 10-pixel threshold it leaves the series,
  // the frame drags the series' icon and drops it where the button goes up.
  CGLSeries* pTopLeft = FrameWorld::MakeSeries(1);
  CGLPanel* pSource = pFrame->GetPanel(0);
  CGLPanel* pTarget = pFrame->GetPanel(3);
  pFrame->SetSeries(pSource, pTopLeft);
  controltest::Pump();
  world.Main().m_calls.clear();
  const CPoint from = world.ScreenPoint(100, 100), to = world.ScreenPoint(300, 300);
  qor::ui::InjectMouseMove(from);
  controltest::Pump();
  // Each step runs on a timer tick, once the input before it is handled,
  // inside whichever drag loop is running by then; the button goes up once
  // the frame's own drag has begun.
  g_steps = {[&] { return qor::ui::InjectMouseButton(from, qor::ui::MouseButton::Left, true), true; },
             [&] { return qor::ui::InjectMouseMove(CPoint(from.x + 15, from.y + 15)), true; },
             // The series' drag loop lets the first move after it begins
             // go by: a second one ends it.
             [&] { return qor::ui::InjectMouseMove(to), true; },
             [&] { return qor::ui::InjectMouseMove(CPoint(to.x + 1, to.y)), true; },
             [&] {
               if (pFrame->GetDragMode() != 1) return false;
               qor::ui::InjectMouseButton(to, qor::ui::MouseButton::Left, false);
               return true;
             }};
  g_nStep = 0;
  const UINT_PTR nTimer = ::SetTimer(nullptr, 0, 5, NextStep);
  ASSERT_TRUE(displaytest::PumpUntil([&] { return g_nStep == g_steps.size() && pFrame->GetDragMode() == 0; }));
  ::KillTimer(nullptr, nTimer);
  gltest::PumpMessages();
  // The two panels swapped places and series.
  CRect rect;
  pSource->GetWindowRect(&rect);
  EXPECT_GEOM(rect, CRect(200, 200, 400, 400));
  pTarget->GetWindowRect(&rect);
  EXPECT_GEOM(rect, CRect(0, 0, 200, 200));
  EXPECT_EQ(pSource->GetSeries(-1), pTopLeft);
  EXPECT_EQ(pTarget->GetSeries(-1), pSeries);
  EXPECT_EQ(::GetCapture(), nullptr);
  // The main window heard of the commands (the press's activation, the
  // drop's selection) and of the drop.
  std::vector<WPARAM> commands;
  int nDrops = 0;
  for (const auto& call : world.Main().m_calls) {
    if (call.nMessage == WM_USER + 25) commands.push_back(call.wParam);
    nDrops += call.nMessage == WM_USER + 18 && call.lParam == reinterpret_cast<LPARAM>(pTopLeft);
  }
  EXPECT_NE(std::find(commands.begin(), commands.end(), WPARAM(0x10D0000)), commands.end());
  EXPECT_EQ(nDrops, 1);
  pFrame->RemoveSeries(nullptr);
  pTopLeft->Release();
}

}  // namespace
