// Shared pieces of the toolbar tests: a host's resources (a 4-bit bitmap of
// 23 images of 48 x 48 and toolbar 364 with the viewer's 22 commands), a
// host bar class and factory, a frame that answers the bars' queries, and
// a fixture that gives every test a fresh registry.
#pragma once

#include "TbControl.h"
#include "TbLayoutText.h"
#include "ToolDockBar.h"

#include "framework/FrameWnd.h"
#include "framework/Resources.h"
#include "kernel/MessageBox.h"
#include "ui/Input.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace rtest {

constexpr UINT kBitmap = 367, kToolBar = 364, kPreferences = 32772;
// The toolbar bitmap is 1056 pixels wide, 22 images of 48, one for each entry here; a command
// added to this list needs a wider bitmap in RegisterHostResources.
inline const std::vector<UINT> kCommands = {5,     1,  7,     53,    52,    59,    64,    32772, 32899, 3,     32777,
                                            32906, 14, 32912, 32919, 32921, 32923, 32924, 32814, 57665, 32784, 32910};

// Palette index of the test bitmaps: 0 black, 1 cyan, 2 magenta, 3 nearly cyan, then one colour per image.
inline RGBQUAD Quad(BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; }

// A packed DIB: header, colour table, rows bottom-up. Image i (imageSize
// wide) is painted in colour index 4 + i % 12, with a frame of index 1
// (cyan) at its top row and index 2 (magenta) at its bottom row.
inline std::vector<BYTE> PackedDib(int bpp, int width, int height, int imageSize) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = WORD(bpp);
  const int colors = bpp == 24 ? 0 : (1 << bpp);
  std::vector<RGBQUAD> table(static_cast<size_t>(colors));
  for (int i = 0; i < colors; ++i) table[size_t(i)] = Quad(BYTE(i * 13), BYTE(100 + i), BYTE(200 - i * 3));
  if (colors >= 16) {
    table[0] = Quad(0, 0, 0);
    table[1] = Quad(0, 255, 255);
    table[2] = Quad(255, 0, 255);
    table[3] = Quad(0, 254, 255);
  }
  // DIB rows are padded to a multiple of four bytes: 32 pixels at 24 bits are 768 bits, 24 double
  // words, 96 bytes.
  const size_t rowBytes = ((size_t(width) * size_t(bpp) + 31) / 32) * 4;
  std::vector<BYTE> rows(rowBytes * size_t(height), 0);
  auto put = [&](int x, int yTop, int index, RGBQUAD rgb) {
    // Callers count rows from the top, while the block keeps the bottom row first, so yTop 0 lands
    // in the last row of the buffer.
    BYTE* row = rows.data() + rowBytes * size_t(height - 1 - yTop);
    // Two pixels share a byte, the even x in the high half. The OR needs the zero-filled buffer
    // and one write per pixel.
    if (bpp == 4) row[x / 2] |= BYTE(x % 2 ? index : index << 4);
    else if (bpp == 8) row[x] = BYTE(index);
    else {
      row[x * 3] = rgb.rgbBlue;
      row[x * 3 + 1] = rgb.rgbGreen;
      row[x * 3 + 2] = rgb.rgbRed;
    }
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int image = x / imageSize;
      // Later tests override earlier ones, so the image colour is left only between the second row
      // and the last. Images 12 apart share a colour: image 0 and image 12 both use index 4.
      int index = 4 + image % 12;
      if (y == 0) index = 1;
      if (y == height - 1) index = 2;
      if (y == 1) index = 3;
      // Used for 24 bits alone, where index 3 has no colour of its own and the second row keeps
      // the image colour.
      RGBQUAD rgb = index == 1 ? Quad(0, 255, 255) : index == 2 ? Quad(255, 0, 255) : Quad(BYTE(10 * image), 50, 60);
      put(x, y, index, rgb);
    }
  std::vector<BYTE> block(sizeof h + sizeof(RGBQUAD) * table.size() + rows.size());
  std::memcpy(block.data(), &h, sizeof h);
  if (!table.empty()) std::memcpy(block.data() + sizeof h, table.data(), sizeof(RGBQUAD) * table.size());
  std::memcpy(block.data() + sizeof h + sizeof(RGBQUAD) * table.size(), rows.data(), rows.size());
  return block;
}

// The static is initialised once, so the frame and the fixture can both call this and get the same
// module handle.
inline HINSTANCE RegisterHostResources() {
  static HINSTANCE module = [] {
    qor::framework::ModuleResources res;
    res.packedBitmaps[kBitmap] = PackedDib(4, 1104, 48, 48);
    res.packedBitmaps[kToolBar] = PackedDib(4, 1056, 48, 48);
    res.packedBitmaps[500] = PackedDib(24, 32, 16, 16);
    res.toolbars[kToolBar] = {48, 48, kCommands};
    // By the MFC convention the part before the newline is the status-bar prompt and the part
    // after it the tooltip.
    for (UINT command : kCommands) res.strings[command] = "Prompt " + std::to_string(command) + "\nTip";
    return qor::framework::RegisterModuleResources("RibbonryTest", std::move(res));
  }();
  return module;
}

class CHostBar : public CTbControl {
 public:
  CHostBar() { SetConfigDlgCmd(int(kPreferences)); }
  UINT GetBitmapID() override { return kBitmap; }
  UINT GetToolBarID() override { return kToolBar; }
  using CTbControl::ButtonAt;
};

class CHostBuilder : public CTbBuilder {
 public:
  CTbControl* CreateToolBar() override { return new CHostBar; }
  void GetSizeRange(int& low, int& high) override {
    low = 2;
    high = 15;
  }
  float GetStep() override { return 0.25f; }
};

// Handles the messages already queued and those they post, then returns without waiting. Tests
// call it after a change so that layout and input have taken effect before they look at the
// result.
inline void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (CWnd* wnd = CWnd::FromHandlePermanent(msg.hwnd); wnd && wnd->PreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

class CHostFrame : public CFrameWnd {
 public:
  // The frame is a fixture member or a local variable, so destroying its window must not delete
  // the object.
  CHostFrame() { m_bAutoDelete = FALSE; }
  BOOL Build(const CRect& rect = CRect(0, 0, 1280, 1000)) {
    RegisterHostResources();
    return Create(nullptr, "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, rect);
  }
  BOOL allowInsert = TRUE, allowDelete = TRUE;
  std::vector<std::string> log;
  LRESULT customAnswer = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
  // Item whose default drawing is suppressed; 0 matches none of kCommands.
  UINT skipItem = 0;

 protected:
  // Answers the queries from the fields above and logs the four custom-draw stages it knows in the
  // order they arrive, so a test can compare a whole sequence, such as pre, item 5, itempost 5,
  // post. Other codes go to the base class.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code == UINT(TBN_QUERYINSERT) || header->code == UINT(TBN_QUERYDELETE)) {
      *pResult = header->code == UINT(TBN_QUERYINSERT) ? allowInsert : allowDelete;
      return TRUE;
    }
    if (header->code == UINT(NM_CUSTOMDRAW)) {
      auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
      switch (cd->dwDrawStage) {
        case CDDS_PREPAINT:
          log.push_back("pre");
          *pResult = customAnswer;
          break;
        case CDDS_ITEMPREPAINT:
          log.push_back("item " + std::to_string(cd->dwItemSpec) + (cd->uItemState & CDIS_DISABLED ? " disabled" : ""));
          *pResult = cd->dwItemSpec == skipItem ? CDRF_SKIPDEFAULT : CDRF_NOTIFYPOSTPAINT;
          break;
        case CDDS_ITEMPOSTPAINT: log.push_back("itempost " + std::to_string(cd->dwItemSpec)); break;
        case CDDS_POSTPAINT: log.push_back("post"); break;
        default: break;
      }
      return TRUE;
    }
    return CFrameWnd::OnNotify(wParam, lParam, pResult);
  }
};

// A fresh registry and configuration for every test; the bars are deleted at the end.
class ToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterHostResources();
    CTbControl::m_tbArray.clear();
    CTbControl::SetToolBarBuilder(&m_builder);
    CTbControl::SetConfig(&m_config, "1280x1024");
    CToolBarEx::m_CustomizeMode = FALSE;
    CTbControl::m_bRunningCustomizationPageFlag = 0;
  }
  // Bars go first, while their frame still has a window, and Pump clears what the destruction
  // posted. The static configuration and builder pointers are reset because they point to members
  // that die with the fixture.
  void TearDown() override {
    DeleteBars();
    m_frame.DestroyWindow();
    Pump();
    CTbControl::SetConfig(nullptr, "");
    CTbControl::SetToolBarBuilder(&CTbControl::m_DefaultTbBuilder);
    CToolBarEx::m_CustomizeMode = FALSE;
    m_config.RemoveAll(TRUE);
  }
  void DeleteBars() {
    // Iterates over a copy, so a destructor that takes its bar out of m_tbArray does not disturb
    // the loop.
    const std::vector<CTbControl*> bars = CTbControl::m_tbArray;
    for (CTbControl* bar : bars) delete bar;
    CTbControl::m_tbArray.clear();
  }
  // The frame with the library's dock bars and a main bar.
  CHostBar* BuildMain() {
    if (!m_frame.m_hWnd) {
      EXPECT_TRUE(m_frame.Build());
      FrameEnableDocking(&m_frame, CBRS_ALIGN_ANY);
    }
    auto* bar = new CHostBar;
    EXPECT_TRUE(CTbControl::CreateToolControl(bar, &m_frame, CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM, -1));
    m_frame.RecalcLayout();
    Pump();
    return bar;
  }
  static std::vector<int> Commands(CToolBar* bar) {
    std::vector<int> ids;
    for (int i = 0; i < bar->GetCount(); ++i) {
      TBBUTTON b{};
      bar->GetToolBarCtrl().GetButton(i, &b);
      ids.push_back(b.idCommand);
    }
    return ids;
  }
  static void SetItems(CTbControl* bar, const std::vector<int>& ids) {
    bar->SetButtonsInfo(tblayout::FormatItems(ids).c_str());
    bar->RecalcLayout();
    Pump();
  }
  // Gives screen coordinates, as the injected mouse input takes them. A negative dx moves the
  // point into the left half of the button.
  static CPoint ButtonCenter(CToolBar* bar, int index, int dx = 0) {
    CRect rect;
    bar->GetItemRect(index, &rect);
    bar->ClientToScreen(&rect);
    return CPoint(rect.CenterPoint().x + dx, rect.CenterPoint().y);
  }

  CHostBuilder m_builder;
  CCfList m_config;
  CHostFrame m_frame;
};

}  // namespace rtest
