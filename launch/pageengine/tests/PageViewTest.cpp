// The page view as a window: what it paints, its window class for dialog
// templates, and its layout following the window's size.
#include "PageTestRoot.h"

#include "ui/Headless.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using pagetest::CTempRoot;
using pagetest::CViewHost;

// Drops the top byte, so colours compare by red, green and blue alone.
uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFFu; }

// The rectangle is clipped to the image, with right and bottom exclusive, so a box partly outside
// the capture counts only its visible pixels.
int CountColour(const qor::display::Image& image, const RECT& r, uint32_t rgb) {
  int n = 0;
  for (int y = std::max(0, int(r.top)); y < std::min(image.height, int(r.bottom)); ++y)
    for (int x = std::max(0, int(r.left)); x < std::min(image.width, int(r.right)); ++x) n += Rgb(image.At(x, y)) == rgb;
  return n;
}

// The script's last expression becomes its text, for example "0,40,400,20", which gives left 0,
// top 40, right 400 and bottom 60. If four numbers can't be read, the check fails and prints the
// text, which may be a script error. The box can be compared with captured pixels directly only
// while the page is not scrolled.
RECT BoxOf(CViewHost& host, const std::string& id) {
  const std::string text = host.Exec("var e = document.getElementById('" + id +
                                     "'); e.offsetLeft + ',' + e.offsetTop + ',' + e.offsetWidth + ',' + e.offsetHeight");
  int x = 0, y = 0, w = 0, h = 0;
  EXPECT_EQ(std::sscanf(text.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4) << text;
  return RECT{x, y, x + w, y + h};
}

// Page bytes are Windows-1252 while title and script text come back as UTF-8: the single byte E9
// must return as C3 A9.
TEST(PageView, PaintsWindows1252TextAndColouredCells) {
  CTempRoot root;
  // The literal is split before "cole" because a hex escape takes every hex digit that follows, so
  // the c would otherwise become part of the escape.
  root.Write("index.htm",
             "<html><head><title>Caf\xE9</title></head><body style='margin:0'>"
             "<table><tr><td id=cell style='background-color:#ff8000;width:120px;height:50px'>"
             "<span id=text>\xC9l\xE8ve \xE0 l'\xE9" "cole</span></td></tr></table></body></html>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("index.htm"));
  EXPECT_EQ(host.Doc()->GetTitle(), "Caf\xC3\xA9");
  EXPECT_EQ(host.Exec("document.getElementById('text').innerText"), "\xC3\x89l\xC3\xA8ve \xC3\xA0 l'\xC3\xA9" "cole");
  // Forces any pending paint now, so that the capture shows the finished page.
  UpdateWindow(host.View().m_hWnd);
  const qor::display::Image shot = qor::ui::CaptureWindow(host.View().m_hWnd);
  ASSERT_EQ(shot.width, 800);
  const RECT cell = BoxOf(host, "cell");
  EXPECT_GT(cell.right - cell.left, 100);
  // The cell is orange but for its text, which is drawn in black over it.
  const int area = int((cell.right - cell.left) * (cell.bottom - cell.top));
  const int orange = CountColour(shot, cell, 0xFF8000);
  EXPECT_GT(orange, area / 2);
  EXPECT_LT(orange, area);
  // A point 20 pixels right of the cell must keep the page's white, which shows that the orange
  // stays inside the cell.
  EXPECT_EQ(Rgb(shot.At(int(cell.right) + 20, int(cell.top) + 5)), 0xFFFFFFu) << "white beside the table";
}

TEST(PageView, PaintsPngImagesAndLeavesOtherImagesEmpty) {
  CTempRoot root;
  root.Write("pic.png", pagetest::EncodePng(40, 20, 0x40));
  // This image is valid PNG data, so the error expected for it below comes from its size and not
  // from its content.
  root.Write("big.png", pagetest::EncodePng(8193, 1));
  root.Write("pic.gif", "GIF89a not painted");
  // The page asks for PIC.png while the file is pic.png, so the lookup has to ignore case even on
  // a case-sensitive file system.
  root.Write("index.htm",
             "<html><body style='margin:0'><img id=png src='PIC.png'><br>"
             "<img id=gif src='pic.gif' width=30 height=30><img src='big.png'><img src='http://example.com/x.png'>"
             "</body></html>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("index.htm"));
  UpdateWindow(host.View().m_hWnd);
  host.Pump();
  const qor::display::Image shot = qor::ui::CaptureWindow(host.View().m_hWnd);
  // The tag gives no width, so 40 can only come from the decoded image.
  const RECT png = BoxOf(host, "png");
  EXPECT_EQ(png.right - png.left, 40);
  EXPECT_EQ(CountColour(shot, png, 0x404040), 40 * 20);
  const RECT gif = BoxOf(host, "gif");
  // The area is taken from the laid-out box, and every pixel in it must still be white, so nothing
  // at all was drawn for the GIF.
  EXPECT_EQ(CountColour(shot, gif, 0xFFFFFF), int((gif.right - gif.left) * (gif.bottom - gif.top)));
  EXPECT_EQ(host.Log().Of("error:").size(), 3u) << "the GIF, the oversize PNG and the web address";
}

TEST(PageView, LinkedSheetsLoadInsideTheRootOnly) {
  CTempRoot root, outside;
  // The link below spells this path with a backslash and other capitals, so both must be resolved
  // for the box to turn green.
  root.Write("css/style.css", "#box { background-color: #00ff00; width: 50px; height: 50px; }");
  outside.Write("evil.css", "#box { background-color: #ff0000; }");
  // Both temporary folders are siblings, so the path through ".." names a file that exists. Its
  // refusal therefore shows the root's boundary at work, not a missing file.
  root.Write("index.htm", "<html><head><link rel=stylesheet href='CSS\\Style.CSS'>"
                          "<link rel=stylesheet href='http://example.com/evil.css'>"
                          "<link rel=stylesheet href='../" + outside.Path().substr(outside.Path().rfind('/') + 1) +
                              "/evil.css'></head><body><div id=box></div></body></html>");
  CViewHost host(root.Path());
  ASSERT_TRUE(host.Navigate("index.htm"));
  UpdateWindow(host.View().m_hWnd);
  const qor::display::Image shot = qor::ui::CaptureWindow(host.View().m_hWnd);
  const RECT box = BoxOf(host, "box");
  // The outside sheet is linked later with the same selector, so had it been applied, its red
  // would have replaced the green.
  EXPECT_EQ(CountColour(shot, box, 0x00FF00), 50 * 50);
  EXPECT_EQ(host.Log().Of("error:").size(), 2u);
}

TEST(PageView, ScriptChangesAreLaidOutAndPaintedAgain) {
  CTempRoot root;
  root.Write("index.htm",
             "<html><body style='margin:0'><div id=box style='width:100%;height:40px;background-color:#0000ff'>"
             "</div><div id=after>x</div></body></html>");
  CViewHost host(root.Path(), 400, 300);
  ASSERT_TRUE(host.Navigate("index.htm"));
  EXPECT_EQ(BoxOf(host, "box").right, 400);
  EXPECT_EQ(BoxOf(host, "after").top, 40);

  // The layout follows the window's size.
  host.View().MoveWindow(0, 0, 300, 200);
  host.Pump();
  EXPECT_EQ(BoxOf(host, "box").right, 300);

  // A style set by a script moves what follows and is painted.
  host.Exec("document.getElementById('box').style.height = '80px';"
            "document.getElementById('box').style.backgroundColor = '#00ff00';");
  // The box is read straight after the script without pumping, so asking for an offset must
  // already reflect the new style.
  EXPECT_EQ(BoxOf(host, "after").top, 80);
  UpdateWindow(host.View().m_hWnd);
  const qor::display::Image shot = qor::ui::CaptureWindow(host.View().m_hWnd);
  // Row 70 lies below the old 40 pixel box and inside the new 80 pixel one, so green here proves
  // both the new height and the new colour.
  EXPECT_EQ(Rgb(shot.At(10, 70)), 0x00FF00u);

  // scrollTo moves the page within the window (the page is taller now).
  host.Exec("document.body.innerHTML = '<div style=\"height:2000px;background-color:#ff0000\"></div>"
            "<div style=\"height:400px;background-color:#0000ff\"></div>'; window.scrollTo(0, 2000);");
  // The page is now 2400 pixels high and the window 200, so scrolling to 2000 is within reach.
  // Window row 10 then shows page row 2010, which is in the blue block that starts at 2000.
  UpdateWindow(host.View().m_hWnd);
  const qor::display::Image scrolled = qor::ui::CaptureWindow(host.View().m_hWnd);
  EXPECT_EQ(Rgb(scrolled.At(10, 10)), 0x0000FFu);
}

TEST(PageView, DialogTemplatesCreateTheClassByName) {
  CTempRoot root;
  root.Write("index.htm", "<html><head><title>Made by name</title></head><body></body></html>");
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "Dialog", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
  // For a child window the menu argument carries the control's number, which is how GetDlgItem
  // finds it below, as it would in a dialog.
  HWND child = CreateWindowEx(0, CPageView::kClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, parent.m_hWnd,
                              reinterpret_cast<HMENU>(1000), nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  // Nothing here constructs a view: the window made its own, and this looks it up from the handle.
  CPageView* view = CPageView::FromWindow(GetDlgItem(parent.m_hWnd, 1000));
  ASSERT_NE(view, nullptr);
  pagetest::CEventLog log;
  view->SetEvents(&log);
  ASSERT_TRUE(view->SetRoot(root.Path()));
  ASSERT_TRUE(view->Navigate("index.htm"));
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  // The whole log is compared, so the order matters and an extra status or error event would fail
  // the test.
  EXPECT_EQ(log.m_events, (std::vector<std::string>{"title:Made by name", "download"}));
  // Destroying the window deletes its view (the sanitizer sees a leak otherwise).
  parent.DestroyWindow();
  // The handle is stale by now, and the lookup must answer null for it instead of a deleted view.
  EXPECT_EQ(CPageView::FromWindow(child), nullptr);
}

}  // namespace
