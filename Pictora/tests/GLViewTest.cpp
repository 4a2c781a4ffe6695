#include "GLFrameTestSupport.h"
#include "GLView.h"

using displaytest::Str;

namespace {

constexpr COLORREF kViewBkgnd = RGB(10, 120, 70);

class ViewConfig : public frametest::FrameConfig {
 public:
  ViewConfig() { m_clrViewBkgnd = kViewBkgnd; }
};

class ViewWorld {
 public:
  ViewWorld() : m_monitors(std::vector<CRect>{CRect(0, 0, 1920, 1080)}), m_top(0, 0, 400, 300) {
    m_pView = static_cast<CGLView*>(RUNTIME_CLASS(CGLView)->CreateObject());
    m_pView->Create(nullptr, "View", WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), &m_top, 1);
  }
  ~ViewWorld() { delete m_pView; }
  CRect FrameRect(int i) {
    CRect rect;
    m_pView->GetFrames()->GetAt(i)->GetWindowRect(&rect);
    m_pView->ScreenToClient(&rect);
    return rect;
  }

  celltest::ScopedRegistry m_registry;
  ViewConfig m_config;
  displaytest::ScopedMonitors m_monitors;
  displaytest::TopWindow m_top;
  CGLView* m_pView;
};

TEST(GLViewTest, FirstUpdateFillsTheViewWithOneFrame) {
  ViewWorld world;
  CGLView* pView = world.m_pView;
  EXPECT_TRUE(pView->GetStyle() & WS_CLIPCHILDREN);
  pView->OnInitialUpdate();
  ASSERT_EQ(pView->GetFrames()->GetSize(), 1);
  EXPECT_GEOM(world.FrameRect(0), CRect(0, 0, 400, 300));
  // A fresh frame has no grid to settle: it holds no panels yet.
  EXPECT_EQ(pView->GetFrames()->GetAt(0)->GetPanelCount(), 0);
  // A second layout adds frames on top of it; zero counts add nothing.
  EXPECT_EQ(pView->InitLayout(0, 3), 0);
  EXPECT_EQ(pView->InitLayout(3, 0), 0);
  EXPECT_EQ(pView->GetFrames()->GetSize(), 1);
  EXPECT_EQ(pView->InitLayout(2, 1), 1);
  ASSERT_EQ(pView->GetFrames()->GetSize(), 3);
  EXPECT_GEOM(world.FrameRect(1), CRect(0, 0, 200, 300));
  EXPECT_GEOM(world.FrameRect(2), CRect(200, 0, 400, 300));
  // Every frame takes the view's whole size on the next size change.
  pView->SetWindowPos(nullptr, 0, 0, 360, 240, SWP_NOZORDER | SWP_NOMOVE);
  for (int i = 0; i < 3; i++) {
    CRect rect = world.FrameRect(i);
    EXPECT_EQ(rect.Size(), CSize(360, 240)) << i << " " << Str(rect);
  }
}

TEST(GLViewTest, PaintsItsBackgroundAndPrintsNothing) {
  ViewWorld world;
  CGLView* pView = world.m_pView;
  pView->Invalidate(TRUE);
  pView->UpdateWindow();
  qor::ui::PresentDesktop();
  const auto image = qor::ui::CaptureWindow(world.m_top.GetSafeHwnd());
  EXPECT_EQ(displaytest::CountColour(image, kViewBkgnd, CRect(0, 0, 400, 300)), 400 * 300);
  // There are no printers: the print commands end at their preparation.
  for (UINT nCommand : {ID_FILE_PRINT, ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW})
    pView->SendMessage(WM_COMMAND, nCommand, 0);
  EXPECT_EQ(pView->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0), 0);
}

}  // namespace
