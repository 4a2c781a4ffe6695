#include "GLControlTestSupport.h"
#include "GLGlobal.h"
#include "GLSeriesTestSupport.h"
#include "GLTestSupport.h"

#include "ui/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using controltest::Script;
using qor::ui::MouseButton;

namespace {

// A registered drop target of its own class that accepts everything.
struct Target {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  explicit Target(CRect rect) {
    m_wnd.m_hWnd = controltest::CreateClassWindow("SeriesDragTarget", &Proc, rect);
    CGLGlobal::Get()->RegisterDropTarget(&m_wnd);
  }
  ~Target() {
    CGLGlobal::Get()->RemoveDropTarget(&m_wnd);
    if (::IsWindow(m_wnd.m_hWnd)) ::DestroyWindow(m_wnd.m_hWnd);
    m_wnd.m_hWnd = nullptr;
  }
  CWnd m_wnd;
};

}  // namespace

// A cell dragged within its series takes the place of the cell it is dropped
// on; dropped beside the series in its frame it asks for the whole series to
// move; dropped on another window, or on itself, nothing changes. The drag
// icon never outlives the drag.
TEST(GLSeriesDragTest, ADraggedCellReordersTheSeriesOrLeavesIt) {
  struct Case {
    const char* pszName;
    int nDropOn;  // the cell dropped on, -1: beside the series, -2: on the other window
    bool bReturnsSeries;
    std::vector<int> order;  // the images' cells after the drop
  };
  const Case cases[] = {
      {"onto another cell", 2, false, {1, 2, 0, 3}},
      {"onto itself", 0, false, {0, 1, 2, 3}},
      {"beside the series", -1, true, {0, 1, 2, 3}},
      {"onto another window", -2, false, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    gltest::TestApp app;
    seriestest::SeriesWorld world(CRect(0, 0, 640, 480), {CRect(0, 0, 1280, 480)});
    CGLSeries* pSeries = world.m_pSeries;
    std::vector<CGLToken*> cells;
    for (int i = 0; i < 4; i++) {
      cells.push_back(new CGLToken(world.m_pWindow));
      pSeries->AddToken(cells.back(), nullptr);
    }
    world.AddImages(4);
    world.m_pWindow->SetRegion(pSeries);
    pSeries->Enable(TRUE);
    pSeries->SetRect(CRect(0, 0, 400, 400), CSize(0, 0));
    pSeries->SetLayout(2, 2);
    // The frame that holds the series, and another one.
    CGLGlobal::Get()->RegisterDropTarget(&world.m_top);
    Target other(CRect(800, 0, 1200, 400));

    auto centre = [&](int i) {
      CPoint point = cells[i]->GetOutRect().CenterPoint();
      world.m_pWindow->ClientToScreen(&point);
      return point;
    };
    const CPoint start = centre(0);
    const CPoint drop = c.nDropOn >= 0 ? centre(c.nDropOn) : c.nDropOn == -1 ? CPoint(500, 300) : CPoint(1000, 200);
    qor::ui::InjectMouseMove(start);
    controltest::Pump();
    Script script({[&] { qor::ui::InjectMouseButton(start, MouseButton::Left, true); },
                   [&] { qor::ui::InjectMouseMove(CPoint(start.x + 5, start.y + 5)); },
                   [&] { qor::ui::InjectMouseMove(drop); },
                   [&] { qor::ui::InjectMouseButton(drop, MouseButton::Left, false); }});
    CGLRegion* pResult = pSeries->Drag(nullptr, nullptr);
    EXPECT_EQ(pResult, c.bReturnsSeries ? pSeries : nullptr);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(::FindWindow(nullptr, "Tools"), nullptr);  // the drag icon is gone
    std::vector<int> order;
    for (int i = 0; i < 4; i++) {
      const auto it = std::find(cells.begin(), cells.end(), world.Token(i));
      order.push_back(int(it - cells.begin()));
    }
    EXPECT_EQ(order, c.order);
    CGLGlobal::Get()->RemoveDropTarget(&world.m_top);
    controltest::Pump();
  }
}
