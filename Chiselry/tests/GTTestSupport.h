// Helpers of the tool kit tests: a configuration that serves the kit under
// test, an owner window that records the kit's notices, CT_small read through
// Tagmill into an engine image as the loader makes it, and a top-level window
// whose panel shows a series of such images on its drawing thread.
#pragma once

#include "GLCellTestSupport.h"
#include "GLControlTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLFrame.h"
#include "GLHist.h"
#include "GLImage.h"
#include "GLPanel.h"
#include "GLSeries.h"
#include "GLSeriesTestSupport.h"
#include "GLTestSupport.h"
#include "GLTokenArray.h"
#include "GLToken.h"
#include "GLToolKit.h"
#include "Tagmill.h"
#include "ui/Headless.h"
#include "ui/Input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kittest {

// The registry's one monitor; a drag without tool cursor parks the hidden
// cursor at its centre.
const CRect kMonitor(0, 0, 1280, 1024);
const CPoint kMonitorCentre(640, 512);

constexpr COLORREF kToolBkgrnd = RGB(0, 0, 96), kToolOutput = RGB(0, 200, 0), kToolLight = RGB(255, 255, 0);

// Serves m_pKit for every region; records the draw-mode requests; the kit
// pads draw in colours of their own.
class KitConfig : public displaytest::DisplayConfig {
 public:
  KitConfig() {
    m_nDoubleClickTimeout = 350;
    m_clrToolBkgrnd = kToolBkgrnd;
    m_clrToolOutput = kToolOutput;
    m_clrToolLight = kToolLight;
  }
  CGLToolKit* GetToolKit(CGLRegion*, int) override { return m_pKit; }
  int SetDrawMode(CGLToken*, int nMode) override {
    m_arrDrawModes.push_back(nMode);
    return 0;
  }
  void SetDirections(const char* pszWindow, const char* pszLevel) {
    m_strWindowDirection = pszWindow;
    m_strLevelDirection = pszLevel;
  }
  CGLToolKit* m_pKit = nullptr;
  std::vector<int> m_arrDrawModes;
};

// The window that owns a kit: records the notices WM_USER+19 to +22, the
// commands and the double clicks it receives.
class Owner {
 public:
  struct Call {
    UINT nMessage;
    WPARAM wParam;
    LPARAM lParam;
  };
  explicit Owner(CRect rect) {
    Calls().clear();
    m_wnd.m_hWnd = controltest::CreateClassWindow("KitTestOwner", &Proc, rect);
  }
  ~Owner() {
    if (::IsWindow(m_wnd.m_hWnd)) ::DestroyWindow(m_wnd.m_hWnd);
    m_wnd.m_hWnd = nullptr;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  static std::vector<Call>& Calls() {
    static std::vector<Call> s_calls;
    return s_calls;
  }
  // The message numbers that arrived (after pumping); the record is emptied.
  static std::vector<UINT> Take() {
    controltest::Pump();
    std::vector<UINT> messages;
    for (const Call& call : Calls()) messages.push_back(call.nMessage);
    Calls().clear();
    return messages;
  }
  static int Count(const std::vector<UINT>& messages, UINT nMessage) {
    int n = 0;
    for (UINT m : messages) n += m == nMessage;
    return n;
  }
  CWnd* Ptr() { return &m_wnd; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if ((msg >= WM_TOOLKIT_CAPTURE && msg <= WM_TOOLKIT_RESET) || msg == WM_COMMAND || msg == WM_LBUTTONDBLCLK ||
        msg == WM_RBUTTONDBLCLK)
      Calls().push_back({msg, wParam, lParam});
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  CWnd m_wnd;
};

// CT_small.dcm of pydicom's test files, or an empty path without them.
inline std::filesystem::path CtSmallPath() {
  const std::filesystem::path path = std::filesystem::path(PYDICOM_DATA_DIR) / "test_files" / "CT_small.dcm";
  return std::filesystem::exists(path) ? path : std::filesystem::path();
}

// Reads the first frame of a 16-bit grey DICOM file through Tagmill into an
// image (not yet referenced: a series takes it) as the loader makes it: pixel
// buffer with rescale and physical extent, histogram, window range.
inline CGLImage* LoadImage(const std::filesystem::path& file) {
  DIOBJ_META* pMeta = nullptr;
  DCM_OBJECT* pDataSet = nullptr;
  const int nOpen = diobj_open_from_file(file.string().c_str(), &pMeta, &pDataSet);
  if (nOpen != TM_OK && nOpen != TM_OPENED_WITHOUT_META) return nullptr;
  CGLImage* pImage = nullptr;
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
    auto* pPixels = new CGLBuffer;
    pPixels->SetSize(w, h, 16);
    const size_t nSize = size_t(pPixels->GetSize());
    void* pUnits = std::malloc(nSize);
    std::memcpy(pUnits, pBlock, size_t(w) * h * 2);
    pPixels->SetData(pUnits, UINT(nSize), 1, FALSE);
    DIOBJ_DS arrSpacing[2] = {};
    double dRow = 0.0, dColumn = 0.0;
    if (diobj_image_plane_mand1_get_pixel_spacing(pDataSet, arrSpacing) == TM_OK) {
      dRow = std::atof(arrSpacing[0]);
      dColumn = std::atof(arrSpacing[1]);
    }
    pPixels->SetSpace(CGLVector(w * dColumn, h * dRow, 0.0));
    pPixels->SetSlope(pInfo->rescaleSlope);
    pPixels->SetIntercept(pInfo->rescaleIntercept);
    auto* pHist = new CGLHist;
    pHist->Create(pPixels, CRect(), 0, 256);
    // The file's window in stored units, else the histogram's estimate.
    int nLow = 0, nHigh = 0;
    pHist->GetEstimatedRange(nLow, nHigh);
    double dLow = nLow, dHigh = nHigh;
    if (pInfo->windowPresent && pInfo->rescaleSlope != 0.0) {
      dLow = std::trunc((pInfo->windowCenter - pInfo->windowWidth / 2 - pInfo->rescaleIntercept) / pInfo->rescaleSlope);
      dHigh = std::trunc((pInfo->windowCenter + pInfo->windowWidth / 2 - pInfo->rescaleIntercept) / pInfo->rescaleSlope);
    }
    pImage = new CGLImage;
    pImage->SetSize(w, h, 16);
    pImage->SetRect(pPixels->GetRect(), CSize(0, 0));
    pImage->SetSpace(pPixels->GetSpace());
    pImage->AddBuffer(pPixels);
    pImage->AddBuffer(pHist);
    pImage->SetSlope(pInfo->rescaleSlope);
    pImage->SetIntercept(pInfo->rescaleIntercept);
    pPixels->SetRange(dLow, dHigh);
    pImage->SetRange(dLow, dHigh);
  }
  dif_free_image_data(&pBlock);
  dif_free_image_info(&pInfo);
  diobj_close_dcm_object(&pDataSet);
  diobj_close_meta_info(&pMeta);
  return pImage;
}

// A series (referenced once) that takes the given new images.
inline CGLSeries* MakeSeries(const std::vector<CGLImage*>& images) {
  auto* pSeries = new CGLSeries;
  pSeries->Attach();
  for (CGLImage* pImage : images) pSeries->AddImage(pImage);
  return pSeries;
}

// A top-level window at `top` whose one panel shows the series that
// `makeSeries` makes once the engine's registry runs (the scene adopts its
// reference), on the panel's drawing thread; a fake clock; the configuration
// serves the kit the test puts in m_config.m_pKit. Declare the kit after the
// scene, so that it goes first.
class Scene {
 public:
  explicit Scene(const std::function<CGLSeries*()>& makeSeries, CRect top = CRect(0, 0, 256, 256))
      : m_monitors({kMonitor}), m_top(top.left, top.top, top.Width(), top.Height()), m_pSeries(makeSeries()) {
    m_pFrame = new CGLFrame(nullptr, 0);
    m_pFrame->Create(&m_top, CRect(0, 0, top.Width(), top.Height()));
    m_pFrame->SetLayout(1, 1);
    m_pFrame->SetSeries(m_pFrame->GetPanel(0), m_pSeries);
    controltest::Pump();
  }
  ~Scene() {
    m_config.m_pKit = nullptr;
    m_pFrame->RemoveSeries(nullptr);
    delete m_pFrame;
    m_pSeries->Release();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  CGLToken* Cell() { return m_pSeries->GetTokens() ? m_pSeries->GetTokens()->GetToken(0) : nullptr; }
  CGLPanel* Panel() { return m_pFrame->GetPanel(0); }
  // The cell's screen rectangle.
  CRect CellRect() { return Cell() ? Cell()->GetScrRect() : CRect(); }
  // The panel's picture on screen, once its drawing thread has drawn.
  std::vector<COLORREF> Screenshot(const std::vector<CPoint>& points) {
    qor::ui::PresentDesktop();
    const auto image = qor::ui::CaptureWindow(m_top.GetSafeHwnd());
    std::vector<COLORREF> colours;
    for (const CPoint& point : points) colours.push_back(displaytest::PixelAt(image, point.x, point.y));
    return colours;
  }

  controltest::ScopedClock m_clock;
  celltest::ScopedRegistry m_registry;
  KitConfig m_config;
  displaytest::ScopedMonitors m_monitors;
  gltest::TestApp m_app;
  displaytest::TopWindow m_top;
  CGLFrame* m_pFrame = nullptr;
  CGLSeries* m_pSeries;
};

// Moves the fake clock past the kit's dead time after a click.
inline void PassDeadTime() { controltest::ScopedClock::Now() = controltest::ScopedClock::Now() + 0.25; }

// CT_small twice in a panel of two cells and a kit of type Kit, in its own
// owner window, bound to the first cell in the given mode. A fixture calls
// MakeScene from SetUp.
template <class Kit>
class TwoCellKitTest : public ::testing::Test {
 protected:
  void MakeScene(const CRect& rcKit, int nMode) {
    const auto path = CtSmallPath();
    if (path.empty()) GTEST_SKIP() << "pydicom test files not installed";
    m_scene = std::make_unique<Scene>([&] { return MakeSeries({LoadImage(path), LoadImage(path)}); },
                                      CRect(0, 0, 512, 256));
    ASSERT_EQ(m_scene->m_pSeries->GetImages()->GetSize(), 2);
    // As the viewer's own layout changes do, the new layout is drawn again
    // whole: a drawing already under way when the cells moved drew them at
    // their old places.
    m_scene->m_pSeries->SetLayout(2, 1);
    m_scene->m_pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
    controltest::Pump();
    m_owner = std::make_unique<Owner>(CRect(700, 100, 1000, 400));
    m_kit = std::make_unique<Kit>();
    ASSERT_TRUE(m_kit->Create(m_owner->Ptr(), rcKit));
    m_scene->m_config.m_pKit = m_kit.get();
    m_pCell = m_scene->Cell();
    ASSERT_NE(m_pCell, nullptr);
    BeforeAttach();
    if (HasFatalFailure()) return;
    m_kit->Attach(nMode, m_pCell);
  }
  // Runs once the cell is there, before the kit is bound to it.
  virtual void BeforeAttach() {}
  void TearDown() override {
    if (m_kit) {
      int nMode = 0;
      m_kit->Release(nMode, nullptr);
    }
    m_kit.reset();
    m_owner.reset();
    m_scene.reset();
  }
  // The second cell of the panel.
  CGLToken* Other() { return m_scene->m_pSeries->GetTokens()->GetToken(1); }

  std::unique_ptr<Scene> m_scene;
  std::unique_ptr<Owner> m_owner;
  std::unique_ptr<Kit> m_kit;
  CGLToken* m_pCell = nullptr;
};

}  // namespace kittest
