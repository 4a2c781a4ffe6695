// Bitmap resources kept as packed DIBs, resource modules named by loaded
// libraries, the half-tone brush, the resource exception and resizing a
// floating bar from its mini frame's border.
#include "framework/Afx.h"
#include "framework/DockContext.h"
#include "framework/FrameWnd.h"
#include "framework/MiniDockFrame.h"
#include "framework/ToolBar.h"

#include "base/FrameworkException.h"
#include "kernel/Module.h"
#include "ui/Input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds small bitmaps in memory, registers them as resources of one module and checks how they
// are found, parsed, loaded and used by a toolbar. FourBitDib makes the blocks and Register stores
// them under these ids, two of them damaged on purpose; tests that look up resources call Register
// first. The halftone brush and the resource exception are tested without them. The last test
// floats a toolbar and drags its mini frame's border with injected mouse input.
constexpr UINT kFourBit = 7101, kShort = 7102, kToolBar = 7103, kTooManyColours = 7104;

// A 4-bit packed DIB, rows bottom-up: the top row in colour 1, the rest in colour 2.
std::vector<BYTE> FourBitDib(int width, int height) {
  // The block is laid out as header, colour table and rows without gaps: 40 + 64 bytes, then the
  // pixels.
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 4;
  RGBQUAD table[16] = {};
  // RGBQUAD stores blue first, the reverse of RGB(), so 255 in the first place is blue.
  table[1] = RGBQUAD{255, 0, 0, 0};  // blue
  table[2] = RGBQUAD{0, 255, 0, 0};  // green
  // Rows are padded to a multiple of 4 bytes. A width of 20 needs 80 bits: (80 + 31) / 32 = 3
  // words, or 12 bytes. A width of 32 gives 16 bytes.
  const size_t rowBytes = ((size_t(width) * 4 + 31) / 32) * 4;
  std::vector<BYTE> block(sizeof h + sizeof table + rowBytes * size_t(height));
  std::memcpy(block.data(), &h, sizeof h);
  std::memcpy(block.data() + sizeof h, table, sizeof table);
  for (int y = 0; y < height; ++y) {
    // One byte holds two pixels, so 0x11 is two pixels of colour 1. A positive biHeight means that
    // rows are stored from the bottom up.
    const BYTE pair = (y == height - 1) ? 0x11 : 0x22;  // the last stored row is the top one
    std::memset(block.data() + sizeof h + sizeof table + rowBytes * size_t(y), pair, rowBytes);
  }
  return block;
}

HINSTANCE Register() {
  // The static makes the registration run once however many tests call this, and they all get the
  // same module handle.
  static HINSTANCE module = [] {
    qor::framework::ModuleResources res;
    res.packedBitmaps[kFourBit] = FourBitDib(20, 10);
    std::vector<BYTE> cut = FourBitDib(20, 10);
    // One byte less leaves header and colour table whole, so only the last stored row is
    // incomplete.
    cut.resize(cut.size() - 1);
    res.packedBitmaps[kShort] = cut;
    std::vector<BYTE> many = FourBitDib(20, 10);
    // Four bits can address 16 colours; 17 is the first count that does not fit.
    reinterpret_cast<BITMAPINFOHEADER*>(many.data())->biClrUsed = 17;
    res.packedBitmaps[kTooManyColours] = many;
    res.packedBitmaps[kToolBar] = FourBitDib(32, 15);
    // The strip is 32 pixels wide and so holds two 16 by 15 images, one for each of the two
    // commands.
    res.toolbars[kToolBar] = {16, 15, {301, 302}};
    return qor::framework::RegisterModuleResources("PlatformFramework.dll", std::move(res));
  }();
  return module;
}

TEST(PackedBitmapTest, RawBlockAndLoadBitmap) {
  HINSTANCE module = Register();
  HRSRC found = FindResource(module, MAKEINTRESOURCE(kFourBit), RT_BITMAP);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(FindResource(nullptr, MAKEINTRESOURCE(kFourBit), RT_BITMAP), found) << "the search order finds it too";
  HGLOBAL loaded = LoadResource(module, found);
  const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(loaded));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biBitCount, 4);
  // Header, table and ten rows of 12 bytes: 40 + 64 + 120 = 224.
  EXPECT_EQ(SizeofResource(module, found), DWORD(40 + 64 + 12 * 10));
  // The type is part of the lookup: the same id under another type is not found.
  EXPECT_EQ(FindResource(module, MAKEINTRESOURCE(kFourBit), RT_ICON), nullptr);
  EXPECT_EQ(FindResource(module, MAKEINTRESOURCE(7199), RT_BITMAP), nullptr);
  EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCE(kFourBit), RT_BITMAP), module);

  HBITMAP bitmap = LoadBitmap(module, MAKEINTRESOURCE(kFourBit));
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm{};
  GetObject(bitmap, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 20);
  EXPECT_EQ(bm.bmHeight, 10);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // Row 0 is the top of the loaded bitmap and must be the last stored row, blue; row 9 is green.
  // The mask keeps only the three colour bytes.
  EXPECT_EQ(GetPixel(dc, 3, 0) & 0xFFFFFF, RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 3, 9) & 0xFFFFFF, RGB(0, 255, 0));
  // The bitmap has to be out of the device context before DeleteObject can free it.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  EXPECT_EQ(LoadBitmap(module, MAKEINTRESOURCE(kShort)), nullptr) << "rows cut short";
  EXPECT_EQ(LoadBitmap(module, MAKEINTRESOURCE(kTooManyColours)), nullptr) << "17 colours in 4 bits";
}

TEST(PackedBitmapTest, ParseRefusesWhatTheBlockCannotHold) {
  const std::vector<BYTE> good = FourBitDib(20, 10);
  qor::framework::PackedDib dib;
  ASSERT_TRUE(qor::framework::ParsePackedDib(good.data(), good.size(), dib));
  // The header leaves biClrUsed at 0, which for 4 bits means the full table of 16.
  EXPECT_EQ(dib.colorCount, 16);
  EXPECT_EQ(dib.rowBytes, 12u);
  // The sizes lie one byte below each limit: 39 against the 40-byte header, and 103 against the
  // 104 bytes of header and table.
  EXPECT_FALSE(qor::framework::ParsePackedDib(good.data(), 39, dib)) << "shorter than the header";
  EXPECT_FALSE(qor::framework::ParsePackedDib(good.data(), 40 + 63, dib)) << "shorter than the table";
  // The size of 400 would be ample, so the refusal is due to the null pointer.
  EXPECT_FALSE(qor::framework::ParsePackedDib(nullptr, 400, dib));
}

TEST(PackedBitmapTest, LoadedLibraryNamesItsResourceModule) {
  HINSTANCE module = Register();
  // The resource handle outlives this test, so it is saved and put back for the code that runs
  // later.
  const HINSTANCE before = AfxGetResourceHandle();
  HMODULE library = GetModuleHandle("PlatformFramework.dll");
  ASSERT_NE(library, nullptr);
  // The library handle goes in, but the getter must answer the module under which the resources
  // were registered.
  AfxSetResourceHandle(library);
  EXPECT_EQ(AfxGetResourceHandle(), module);
  AfxSetResourceHandle(before);
  EXPECT_EQ(AfxGetResourceHandle(), before);
}

TEST(PackedBitmapTest, HalftoneBrushAlternatesPixels) {
  CBrush* brush = CDC::GetHalftoneBrush();
  ASSERT_NE(brush, nullptr);
  // The same pointer comes back each time: the brush is shared, and the caller must not delete it.
  EXPECT_EQ(CDC::GetHalftoneBrush(), brush);
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
  CDC dc;
  dc.Attach(CreateCompatibleDC(screen));
  HGDIOBJ old = dc.SelectObject(static_cast<HGDIOBJ>(bitmap));
  // The pattern brush is painted in the context's text and background colours. White and black
  // make neighbouring pixels differ.
  dc.SetTextColor(RGB(255, 255, 255));
  dc.SetBkColor(RGB(0, 0, 0));
  const CRect all(0, 0, 4, 4);
  dc.FillRect(&all, brush);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_NE(dc.GetPixel(x, y), dc.GetPixel(x + 1, y)) << x << "," << y;
  // The loop compares pixels only along rows. This check shows that the next row is shifted, so
  // the pattern is not one of vertical stripes.
  EXPECT_NE(dc.GetPixel(0, 0), dc.GetPixel(0, 1));
  dc.SelectObject(old);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
}

TEST(PackedBitmapTest, ResourceExceptionIsThrownOnTheHeap) {
  try {
    AfxThrowResourceException();
    FAIL();
  } catch (CException* e) {
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CResourceException)));
    char text[64];
    EXPECT_TRUE(e->GetErrorMessage(text, sizeof text));
    e->Delete();
  }
}

// Handles what is queued and returns once the queue is empty, without waiting for more.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

TEST(PackedBitmapTest, FloatingBarResizesFromTheMiniFramesBorder) {
  Register();
  CFrameWnd frame;
  // The frame lives on the stack, so it must not delete itself when its window is destroyed.
  frame.m_bAutoDelete = FALSE;
  ASSERT_TRUE(frame.Create(nullptr, "Resize", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600)));
  CToolBar bar;
  ASSERT_TRUE(bar.Create(&frame, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_SIZE_DYNAMIC, AFX_IDW_TOOLBAR + 9));
  ASSERT_TRUE(bar.LoadToolBar(kToolBar)) << "toolbar template and packed bitmap";
  // The two commands are repeated to give six buttons, enough for the bar to wrap when it gets
  // narrower.
  static const UINT ids[] = {301, 302, 301, 302, 301, 302};
  bar.SetButtons(ids, 6);
  frame.EnableDocking(CBRS_ALIGN_ANY);
  bar.EnableDocking(CBRS_ALIGN_ANY);
  frame.FloatControlBar(&bar, CPoint(200, 200));
  Pump();
  ASSERT_TRUE(bar.IsFloating());
  CWnd* mini = bar.m_pDockBar->GetParent();
  ASSERT_TRUE(mini->GetStyle() & WS_THICKFRAME);
  CRect before;
  bar.GetWindowRect(&before);
  CRect frameRect;
  mini->GetWindowRect(&frameRect);
  // The right side of a window rectangle is exclusive, so the last pixel of the border is at right
  // - 1.
  const CPoint edge(frameRect.right - 1, frameRect.CenterPoint().y);
  const CPoint narrower(edge.x - 2 * 23 - 5, edge.y);
  // The move and the button release are queued before the press is sent. Resizing runs its own
  // loop inside SendMessage and would otherwise wait for input that never comes. The target lies 2
  // * 23 + 5 = 51 pixels left of the border.
  qor::ui::InjectMouseMove(narrower);
  qor::ui::InjectMouseButton(narrower, qor::ui::MouseButton::Left, false);
  mini->SendMessage(WM_NCLBUTTONDOWN, HTRIGHT, MAKELPARAM(edge.x, edge.y));
  Pump();
  CRect after;
  bar.GetWindowRect(&after);
  EXPECT_LT(after.Width(), before.Width());
  EXPECT_GT(after.Height(), before.Height()) << "the buttons wrap into more rows";
  frame.DestroyWindow();
  Pump();
}

}  // namespace
