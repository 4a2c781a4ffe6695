/*
 * Builds the program's icon and two dialog templates in code and registers them as one resource
 * table on the first request. The templates name their controls by window class, so the page
 * view's class is registered ahead of the table that refers to it. Later requests get the handle
 * kept from the first.
 */
#include "LeafkeepResources.h"

#include "PageView.h"

#include "framework/Resources.h"
#include "ui/Controls.h"

namespace qor::launch {
namespace {

// The program's icon: a page with a blue fold on white, 32 by 32.
qor::framework::ResourceImage ProgramIcon() {
  qor::framework::ResourceImage icon{32, 32, std::vector<uint32_t>(32 * 32, 0u), {}};
  for (int y = 2; y < 30; ++y)
    for (int x = 6; x < 26; ++x) {
      const bool border = x == 6 || x == 25 || y == 2 || y == 29;
      // A triangle in the top right corner: row 3 is blue from x 20 (1 + 6 = 7), row 7 only at x
      // 24 (5 + 2 = 7).
      const bool fold = x > 19 && y < 9 && (x - 19) + (9 - y) > 6;
      // Text lines fall on rows 12, 16, 20, 24 and 28, clear of the fold, which ends above row 9.
      const bool line = !border && y % 4 == 0 && x > 8 && x < 23 && y > 10;
      uint32_t pixel = 0xFFFFFFFFu;
      // The border is tested first because the fold's condition also holds on the edge columns and
      // rows.
      if (border) pixel = 0xFF202060u;
      else if (fold) pixel = 0xFF3060C0u;
      else if (line) pixel = 0xFF8080A0u;
      icon.pixels[size_t(y) * 32 + size_t(x)] = pixel;
    }
  return icon;
}

qor::framework::DialogTemplate MainDialog() {
  qor::framework::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_MODALFRAME;
  t.cx = 600;
  t.cy = 400;
  t.caption = "Loading...Please wait";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  qor::framework::DialogItemTemplate browser;
  browser.className = CPageView::kClassName;
  browser.id = IDC_EXPLORER;
  browser.x = 1;
  browser.y = 1;
  browser.cx = 599;
  browser.cy = 399;
  browser.style = WS_VISIBLE | WS_CHILD | WS_TABSTOP;
  t.items.push_back(browser);
  return t;
}

qor::framework::DialogTemplate AboutDialog() {
  qor::framework::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = 235;
  t.cy = 55;
  t.caption = "About Leaf Keep";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  qor::framework::DialogItemTemplate text;
  text.className = "Static";
  // The customary id of a label that needs none of its own.
  text.id = 0xFFFF;
  text.text = "Leaf Keep Version 11.0";
  text.x = 40;
  text.y = 10;
  text.cx = 119;
  text.cy = 8;
  text.style = WS_VISIBLE | WS_CHILD;
  t.items.push_back(text);
  qor::framework::DialogItemTemplate ok;
  ok.className = "Button";
  ok.id = IDOK;
  ok.text = "OK";
  ok.x = 178;
  ok.y = 7;
  ok.cx = 50;
  ok.cy = 14;
  ok.style = WS_VISIBLE | WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON;
  t.items.push_back(ok);
  return t;
}

}  // namespace

HINSTANCE LeafkeepResources() {
  // A local static is initialised once, even when several threads make the first call together.
  static const HINSTANCE module = [] {
    CPageView::RegisterWndClass();
    qor::framework::ModuleResources resources;
    resources.icons[IDR_MAINFRAME] = ProgramIcon();
    resources.dialogs[IDD_LEAFKEEP_DIALOG] = MainDialog();
    resources.dialogs[IDD_ABOUTBOX] = AboutDialog();
    return qor::framework::RegisterModuleResources("Leafkeep", std::move(resources));
  }();
  return module;
}

}  // namespace qor::launch
