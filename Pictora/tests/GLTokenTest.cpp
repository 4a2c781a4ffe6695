// Image cells: the tool mask, the cached stages of the render pipeline,
// buffers and filters, tool binding.
#include "GLToken.h"

#include "GLBitmap.h"
#include "GLCellTestSupport.h"
#include "GLDisplayTestSupport.h"
#include "GLFilter.h"
#include "GLMark.h"
#include "GLMarkArray.h"
#include "GLToolKit.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using celltest::Entry;
using celltest::MakeImage;
using celltest::MakeLUT;
using celltest::RecordingBar;
using celltest::TextBrand;
using displaytest::DisplayConfig;

using ToolConfig = celltest::CellConfig;

// A cell (referenced) with an image of w x h units of nBits.
struct Cell {
  CGLToken* pToken = new CGLToken;
  CGLImage* pImage = nullptr;
  Cell(
      int w, int h, int nBits, const std::function<int(int, int)>& value = [](int x, int) { return x; }) {
    pToken->Attach();
    pImage = MakeImage(w, h, nBits, value);
    pToken->SetImage(pImage, nullptr);
  }
  ~Cell() {
    pToken->Close();
    pToken->Release();
    pImage->Release();
  }
};

// ---------------------------------------------------------------------------
// Tool mask

TEST(GLTokenTest, ToolMaskAnswersPerBitAndByDataDepth) {
  ToolConfig config;
  struct Case {
    int nMask;
    int nBits;
    int nCode;
    int bActive;
  };
  const Case cases[] = {
      {0x2, 16, 0x10000, 1},     {0x4, 16, 0x20000, 1},     {0x4, 16, 0x90000, 1},    {0x200, 16, 0x90000, 0},
      {0x8, 16, 0x30000, 1},     {0x10, 16, 0x40000, 1},    {0x400, 16, 0xA0000, 1},  {0x400, 8, 0xA0000, 0},
      {0x800, 16, 0xB0000, 1},   {0x1000, 16, 0xC0000, 1},  {0x2000, 16, 0xC0000, 1}, {0x2000, 16, 0xD0000, 1},
      {0x1000, 16, 0xD0000, 0},  {0, 16, 0xF0000, 1},       {0, 16, 0x1460000, 1},    {0x8000, 16, 0x100000, 0},
      {0x4BE1A, 16, 0x90000, 0}, {0x4BE19, 16, 0x10000, 0}, {0x4BE1A, 8, 0xA0000, 0},
  };
  for (const Case& c : cases) {
    Cell cell(4, 4, c.nBits);
    cell.pToken->SetToolMask(c.nMask);
    EXPECT_EQ(cell.pToken->IsToolActive(c.nCode), c.bActive) << std::hex << c.nMask << " " << c.nCode;
  }
  // Code 0 asks about the cell's current command.
  Cell cell(4, 4, 16);
  cell.pToken->SetToolMask(0x8);
  cell.pToken->SetCommand(0x30000);
  EXPECT_EQ(cell.pToken->IsToolActive(0), 1);
  cell.pToken->SetCommand(0x10000);
  EXPECT_EQ(cell.pToken->IsToolActive(0), 0);
  // The default: the rotate button is enabled (0x200) while the rotate tool
  // does not report itself active (0x4 is clear).
  CGLToken plain;
  EXPECT_EQ(plain.GetToolMask(), 0x4BE1A);
  EXPECT_EQ(plain.IsToolActive(0x90000), 0);
}

TEST(GLTokenTest, CreateToolBarEnablesTheButtonsOfTheMask) {
  ToolConfig config;
  using Calls = std::vector<std::pair<int, int>>;
  struct Case {
    int nMask;
    int nBits;
    int bSend, b3d, bNM;
    Calls expected;
  };
  const Case cases[] = {
      {0x2, 16, 0, 0, 0, {{0x10000, 1}}},
      {0x4, 16, 0, 0, 0, {}},
      {0x8, 16, 0, 0, 0, {{0x30000, 1}}},
      {0x8, 24, 0, 0, 0, {}},
      {0x10, 16, 0, 0, 0, {{0x40000, 1}}},
      {0x200, 16, 0, 0, 0, {{0x90000, 1}}},
      {0x400, 16, 0, 0, 0, {{0xA0000, 1}}},
      {0x400, 8, 0, 0, 0, {{0xA0000, 0}}},
      {0x800, 16, 0, 0, 0, {{0xB0000, 1}}},
      {0x1000, 16, 0, 0, 0, {{0xC0000, 1}}},
      {0x2000, 16, 0, 0, 0, {{0xD0000, 1}}},
      {0x8000, 16, 1, 0, 0, {{0xF0000, 1}}},
      {0x8000, 16, 0, 0, 0, {}},
      {0x40000, 16, 0, 1, 0, {{0x120000, 1}}},
      {0x40000, 16, 0, 0, 0, {}},
      {0, 16, 0, 0, 1, {{0x140000, 1}}},
  };
  for (const Case& c : cases) {
    config.SetTools(c.bSend, c.b3d, c.bNM);
    Cell cell(4, 4, c.nBits);
    cell.pToken->SetToolMask(c.nMask);
    RecordingBar bar;
    int nCommand = 0;
    UINT nFlags = 0;
    EXPECT_EQ(cell.pToken->CreateToolBar(nCommand, &bar, CPoint(), nFlags), 1);
    EXPECT_EQ(bar.m_arrCalls, c.expected) << std::hex << c.nMask << " bits " << std::dec << c.nBits;
  }
}

TEST(GLTokenTest, ProcessFlagsKeepBitThirtyOneClear) {
  CGLToken token;
  EXPECT_EQ(token.GetProcessFlag(), 0xFFFF);
  EXPECT_EQ(token.ChangeProcessFlag(0, static_cast<int>(0x80000000u)), 0xFFFF);
  EXPECT_EQ(token.ChangeProcessFlag(0x0F, 0x10000), 0x1FFF0);
  token.SetProcessFlag(-5);
  EXPECT_EQ(token.ChangeProcessFlag(0, 0x2), 0x2);
  EXPECT_EQ(token.GetIndex(), -1);
  EXPECT_EQ(token.SetIndex(7.9, CPoint(), 0), 7);
  EXPECT_EQ(token.GetText(), "Token");
}

// ---------------------------------------------------------------------------
// Buffers and filters

TEST(GLTokenTest, BuffersByKindAndFiltersByKind) {
  DisplayConfig config;
  Cell cell(8, 8, 16);
  CGLToken& token = *cell.pToken;
  // Kind 8 is the image, kind 1 its data; the table falls back to the
  // image's own until the cell has one.
  EXPECT_EQ(token.GetBuffer(8, -1), cell.pImage);
  EXPECT_EQ(token.GetBuffer(1, -1), cell.pImage->GetBuffer(1, -1));
  EXPECT_EQ(token.GetBuffer(4, -1), nullptr);
  CGLLUT* pLUT = MakeLUT(0, 100);
  token.SetBuffer(pLUT);
  EXPECT_EQ(token.GetLUT(), pLUT);
  EXPECT_EQ(pLUT->GetRefCount(), 2);
  token.SetLUT(nullptr, nullptr);
  EXPECT_EQ(pLUT->GetRefCount(), 1);
  pLUT->Release();

  auto* pInvert = new CGLFilter(CGLFilter::INVERT);
  auto* pSharpen = new CGLFilter(CGLFilter::CONVOLVE);
  auto* pSmooth = new CGLFilter(CGLFilter::CONVOLVE);
  EXPECT_EQ(token.AddFilter(nullptr), -1);
  EXPECT_EQ(token.AddFilter(pInvert), 0);
  EXPECT_EQ(token.SetFilter(pSharpen), 1);  // no filter of its kind: appended
  EXPECT_EQ(token.SetFilter(pSmooth), 1);   // replaces the filter of its kind
  EXPECT_EQ(token.GetFilter(-3), pInvert);
  EXPECT_EQ(token.GetFilter(1), pSmooth);
  EXPECT_EQ(token.GetFilter(2), nullptr);
  EXPECT_EQ(token.RemoveFilter(CGLFilter::INVERT), 0);
  EXPECT_EQ(token.GetFilter(0), nullptr);
  EXPECT_EQ(token.GetFilter(1), pSmooth);
}

TEST(GLTokenTest, SetImageNullFlagsEveryMarkAndEmptiesTheOutput) {
  DisplayConfig config;
  Cell cell(64, 64, 16);
  CGLToken& token = *cell.pToken;
  token.SetRect(CRect(0, 0, 200, 200), CSize(0, 0));
  EXPECT_FALSE(token.GetOutRect().IsRectEmpty());
  auto* pOwned = new CGLMark;
  pOwned->SetOwner(&token);
  auto* pOwn = new CGLMark;  // without an owner: the cell's own
  token.AddMark(pOwned);
  token.AddMark(pOwn);
  // A new image: only the cell's own mark goes.
  CGLImage* pOther = MakeImage(64, 64, 16, [](int, int) { return 1; });
  token.SetImage(pOther, nullptr);
  EXPECT_TRUE(pOwn->GetMode() & CGLMark::MODE_ERASE);
  EXPECT_FALSE(pOwned->GetMode() & CGLMark::MODE_ERASE);
  EXPECT_EQ(cell.pImage->GetRefCount(), 1);  // the old image was let go
  // No image: every mark goes, and nothing is shown.
  token.SetImage(nullptr, nullptr);
  EXPECT_TRUE(pOwned->GetMode() & CGLMark::MODE_ERASE);
  EXPECT_TRUE(token.GetOutRect().IsRectEmpty());
  EXPECT_EQ(token.GetBuffer(8, -1), nullptr);
  EXPECT_EQ(pOther->GetRefCount(), 1);
  pOther->Release();
}

// ---------------------------------------------------------------------------
// Pipeline stages, run on a memory context

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pLUT = MakeLUT(0, 255);
    m_cell.pToken->SetLUT(m_pLUT, nullptr);
    m_cell.pToken->SetRect(CRect(0, 0, 100, 80), CSize(0, 0));
  }
  void TearDown() override { m_pLUT->Release(); }
  CGLToken& Token() { return *m_cell.pToken; }

  // One pass as the drawing pass runs it; the buffer it hands out.
  int Run(CGLBuffer*& pOut) {
    CGLRgnBox box = Token().CopyRgnBox();
    CRect org = box.m_rectOrg;
    CRect out = box.m_rectOut;
    CGLBuffer* pTable = nullptr;
    pOut = nullptr;
    int nFlags = 0;
    const int nResult = Token().Pipeline(&m_canvas.dc, org, out, pOut, pTable, nFlags, nullptr);
    if (pTable) pTable->Release();
    m_nLastTable = pTable != nullptr;
    return nResult;
  }

  celltest::CellConfig m_config{0};
  drawtest::Canvas m_canvas{16, 16, RGB(0, 0, 0)};
  // 50 x 40 units, the unit at (x, y) is 2x + y.
  Cell m_cell{50, 40, 16, [](int x, int y) { return 2 * x + y; }};
  CGLLUT* m_pLUT = nullptr;
  bool m_nLastTable = false;
};

TEST_F(PipelineTest, StagesRerunOnlyWhatTheirFlagsAsk) {
  const CRect out = Token().GetOutRect();
  ASSERT_EQ(out.Width(), 100);
  ASSERT_EQ(out.Height(), 80);
  CGLBuffer* pFirst = nullptr;
  EXPECT_EQ(Run(pFirst), 1);
  ASSERT_NE(pFirst, nullptr);
  EXPECT_EQ(pFirst, Token().GetBitmap());
  EXPECT_FALSE(m_nLastTable);  // the bitmap already holds the mapped values
  EXPECT_EQ(pFirst->GetWidth(), 100);
  EXPECT_EQ(pFirst->GetHeight(), 80);
  // The stretched data is kept at output size, 16 bits.
  CGLBuffer* pOutput = Token().GetOutput();
  ASSERT_NE(pOutput, nullptr);
  EXPECT_EQ(pOutput->GetWidth(), 100);
  EXPECT_EQ(pOutput->GetBitsPerUnit(), 16);
  EXPECT_EQ(gltest::Unit(*pOutput, 10, 0), 10);  // x 10 of 100 is x 5 of 50
  EXPECT_EQ(gltest::Unit(*pFirst, 10, 0), Entry(m_pLUT, 10));
  EXPECT_TRUE(Token().IsBitmapValid());

  // A valid bitmap comes back as it is, with result 0.
  CGLBuffer* pAgain = nullptr;
  EXPECT_EQ(Run(pAgain), 0);
  EXPECT_EQ(pAgain, pFirst);
  pAgain->Release();

  // 0x100: the kept stretched buffer is converted again, not stretched:
  // a unit written into it shows through the new table.
  *static_cast<uint16_t*>(pOutput->GetData(10, 0)) = 200;
  CGLLUT* pNewLUT = MakeLUT(0, 511);
  Token().SetLUT(pNewLUT, nullptr);
  Token().Invalidate(0x100);
  CGLBuffer* pConverted = nullptr;
  EXPECT_EQ(Run(pConverted), 1);
  EXPECT_EQ(Token().GetOutput(), pOutput);
  EXPECT_EQ(pConverted, pFirst);  // same geometry: the bitmap is reused
  EXPECT_EQ(gltest::Unit(*pConverted, 10, 0), Entry(pNewLUT, 200));
  EXPECT_EQ(gltest::Unit(*pConverted, 20, 0), Entry(pNewLUT, 20));
  pConverted->Release();

  // 0x200: stretched again from the data, the written unit is gone.
  Token().Invalidate(0x200);
  CGLBuffer* pRestretched = nullptr;
  EXPECT_EQ(Run(pRestretched), 1);
  EXPECT_EQ(gltest::Unit(*Token().GetOutput(), 10, 0), 10);
  EXPECT_EQ(gltest::Unit(*pRestretched, 10, 0), Entry(pNewLUT, 10));
  pRestretched->Release();
  pFirst->Release();
  pNewLUT->Release();
  EXPECT_TRUE(m_cell.pImage->IsViewed());
}

TEST_F(PipelineTest, StretchModeZeroConvertsTheUnstretchedData) {
  Token().SetStretchMode(0);
  CGLBuffer* pBitmap = nullptr;
  EXPECT_EQ(Run(pBitmap), 1);
  ASSERT_NE(pBitmap, nullptr);
  EXPECT_EQ(Token().GetOutput(), nullptr);
  EXPECT_EQ(pBitmap->GetWidth(), 50);
  EXPECT_EQ(pBitmap->GetHeight(), 40);
  EXPECT_EQ(gltest::Unit(*pBitmap, 7, 3), Entry(m_pLUT, 17));
  pBitmap->Release();
}

TEST_F(PipelineTest, DisablingDropsTheOutputAndTheBitmap) {
  CGLBuffer* pBitmap = nullptr;
  Run(pBitmap);
  CGLBuffer* pOutput = Token().GetOutput();
  pOutput->Attach();
  EXPECT_EQ(pOutput->IsUsed(), 1);  // held while the cell keeps it
  EXPECT_EQ(Token().Enable(FALSE), TRUE);
  EXPECT_EQ(Token().GetOutput(), nullptr);
  EXPECT_EQ(Token().GetBitmap(), nullptr);
  EXPECT_EQ(pOutput->IsUsed(), 0);
  EXPECT_FALSE(m_pLUT->IsEnabled());
  EXPECT_EQ(Token().Enable(TRUE), FALSE);
  EXPECT_TRUE(m_pLUT->IsEnabled());
  pOutput->Release();
  pBitmap->Release();
}

TEST_F(PipelineTest, OverlayTextIsDrawnWithTheFontHeldToItsLimits) {
  auto* pBrand = new TextBrand;
  m_cell.pImage->AddBuffer(pBrand);
  struct Case {
    int nSize;  // cell side
    int nExpectedTenths;
  };
  // 20 per mille of the side, held to 20 .. 200 tenths of a point.
  m_config.SetOverlayFont(20, 20, 200);
  const Case cases[] = {{10, 20}, {2000, 40}, {30000, 200}};
  for (const Case& c : cases) {
    Token().SetRect(CRect(0, 0, c.nSize, c.nSize), CSize(0, 0));
    Token().Invalidate(0x200);
    CGLBuffer* pBitmap = nullptr;
    CGLRgnBox box = Token().CopyRgnBox();
    CRect org = box.m_rectOrg;
    CRect out(0, 0, c.nSize, c.nSize);
    CGLBuffer* pTable = nullptr;
    int nFlags = 0;
    const int nDrawn = pBrand->m_nDrawn;
    // The stretch is skipped (a side of 30000 would not fit in memory); the
    // font still follows the destination.
    Token().SetStretchMode(0);
    Token().Pipeline(&m_canvas.dc, org, out, pBitmap, pTable, nFlags, nullptr);
    EXPECT_EQ(pBrand->m_nDrawn, nDrawn + 1);
    EXPECT_EQ(pBrand->m_nFontHeight, CFont::PointFontHeight(c.nExpectedTenths, &m_canvas.dc)) << c.nSize;
    if (pBitmap) pBitmap->Release();
    if (pTable) pTable->Release();
  }
}

TEST_F(PipelineTest, TakeBitmapAndCreateBitmapRefuseEmptyDestinations) {
  for (const CRect& dst : {CRect(0, 0, 0, 0), CRect(0, 0, 1, 1), CRect(5, 5, 6, 30), CRect(10, 10, 4, 4)})
    EXPECT_EQ(Token().CreateBitmap(&m_canvas.dc, CRect(0, 0, 50, 40), dst, 0, nullptr), nullptr);
  for (const CRect& dst : {CRect(0, 0, 1, 1), CRect(5, 5, 6, 30)})
    EXPECT_EQ(Token().TakeBitmap(&m_canvas.dc, CRect(0, 0, 50, 40), dst, 0), nullptr);
  // An empty destination takes the source, which is empty here.
  EXPECT_EQ(Token().TakeBitmap(&m_canvas.dc, CRect(3, 3, 3, 9), CRect(), 0), nullptr);
  // Both empty before anything was drawn: no bitmap yet.
  EXPECT_EQ(Token().TakeBitmap(&m_canvas.dc, CRect(), CRect(), 0), nullptr);
  // A picture of the image at a size of its own, without the cell's text.
  CGLBitmap* pPicture = Token().TakeBitmap(&m_canvas.dc, CRect(0, 0, 50, 40), CRect(0, 0, 25, 20), 0);
  ASSERT_NE(pPicture, nullptr);
  EXPECT_EQ(pPicture->GetWidth(), 25);
  EXPECT_EQ(pPicture->GetBitsPerUnit(), 8);  // never more than the 16 bits of the data: a grey bitmap
  pPicture->Release();
  // Printing: stretched to one less than the destination, through the table.
  CGLBitmap* pPrint = Token().CreateBitmap(&m_canvas.dc, CRect(0, 0, 50, 40), CRect(0, 0, 101, 81), 0, nullptr);
  ASSERT_NE(pPrint, nullptr);
  EXPECT_EQ(pPrint->GetWidth(), 100);
  EXPECT_EQ(pPrint->GetHeight(), 80);
  EXPECT_EQ(gltest::Unit(*pPrint, 10, 0), Entry(m_pLUT, 10));
  pPrint->Release();
}

TEST(GLTokenTest, CellsWithoutImageDataOrTableSkipTheirStages) {
  DisplayConfig config;
  drawtest::Canvas canvas(8, 8, RGB(0, 0, 0));
  auto* pToken = new CGLToken;
  pToken->Attach();
  CGLToken& token = *pToken;
  CRect org(0, 0, 10, 10);
  CRect out(0, 0, 10, 10);
  CGLBuffer* pBuffer = nullptr;
  CGLBuffer* pTable = nullptr;
  int nFlags = 0;
  EXPECT_EQ(token.Pipeline(&canvas.dc, org, out, pBuffer, pTable, nFlags, nullptr), 1);
  EXPECT_EQ(pBuffer, nullptr);
  EXPECT_EQ(pTable, nullptr);
  // An image without data.
  auto* pEmpty = new CGLImage;
  pEmpty->Attach();
  token.SetImage(pEmpty, nullptr);
  EXPECT_EQ(token.Pipeline(&canvas.dc, org, out, pBuffer, pTable, nFlags, nullptr), 1);
  EXPECT_EQ(pBuffer, nullptr);
  // Data without a table of any kind: converted through the data's range.
  CGLImage* pImage = MakeImage(10, 10, 8, [](int x, int) { return x * 20; });
  token.SetImage(pImage, nullptr);
  token.SetRect(CRect(0, 0, 11, 11), CSize(0, 0));
  EXPECT_EQ(token.Pipeline(&canvas.dc, org, out, pBuffer, pTable, nFlags, nullptr), 1);
  EXPECT_NE(pBuffer, nullptr);
  if (pBuffer) pBuffer->Release();
  token.SetImage(nullptr, nullptr);
  pImage->Release();
  pEmpty->Release();
  pToken->Release();
}

// ---------------------------------------------------------------------------
// Tool binding

class CountingKit : public CGLToolKit {
 public:
  void Redraw() override {
    m_nRedraws++;
    CGLToolKit::Redraw();
  }
  std::atomic<int> m_nRedraws{0};
};

TEST(GLTokenTest, ToolsBindUnbindAndRedrawOnlyWithTheCellsLockFree) {
  DisplayConfig config;
  Cell cell(4, 4, 16);
  CGLToken& token = *cell.pToken;
  CountingKit first;
  CountingKit second;
  int nMode = 0x30005;
  first.Attach(nMode, &token);
  EXPECT_EQ(token.GetToolKit(), &first);
  EXPECT_EQ(first.GetBoundToken(), &token);
  EXPECT_EQ(first.GetProcessMode(), 0x30005);
  EXPECT_EQ(token.GetCommand(), 0x30000);
  // Another tool takes the cell: the first one is unbound.
  int nOther = 0x10000;
  second.Attach(nOther, &token);
  EXPECT_EQ(token.GetToolKit(), &second);
  EXPECT_EQ(first.GetBoundToken(), nullptr);
  EXPECT_EQ(token.GetCommand(), 0x10000);

  // Refresh lets the tool redraw only when the cell's lock is free.
  std::mutex mutex;
  std::condition_variable changed;
  int nStage = 0;
  std::thread holder([&] {
    token.Lock();
    {
      std::unique_lock lock(mutex);
      nStage = 1;
      changed.notify_all();
      changed.wait(lock, [&] { return nStage == 2; });
    }
    token.Unlock();
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return nStage == 1; });
  }
  token.Refresh(nullptr, 0, 0, CRect());
  EXPECT_EQ(second.m_nRedraws, 0);
  {
    std::lock_guard lock(mutex);
    nStage = 2;
  }
  changed.notify_all();
  holder.join();
  token.Refresh(nullptr, 0, 0, CRect());
  EXPECT_EQ(second.m_nRedraws, 1);
  EXPECT_EQ(second.IsValid(), 0);

  // Close unbinds the tool under its own mutex.
  token.Close();
  EXPECT_EQ(token.GetToolKit(), nullptr);
  EXPECT_EQ(second.GetBoundToken(), nullptr);
  // Release gives the cell command 0 and the caller's mode 0.
  second.Attach(nOther, &token);
  second.Release(nOther, &token);
  EXPECT_EQ(nOther, 0);
  EXPECT_EQ(token.GetCommand(), 0);
  EXPECT_EQ(token.GetToolKit(), nullptr);
}

TEST(GLTokenTest, ToolKitModesAndItsReentrantMutex) {
  DisplayConfig config;
  Cell cell(4, 4, 16);
  struct Case {
    int nToolMode, nCallerMode, nExpectedMode, nCommand;
  };
  for (const Case& c : {Case{0, 0x10000, 0x10000, 0x10000}, Case{0x30005, 0x10000, 0x30005, 0x30000}}) {
    CGLToolKit kit;
    kit.SetProcessMode(c.nToolMode);
    int nMode = c.nCallerMode;
    kit.Attach(nMode, cell.pToken);
    EXPECT_EQ(nMode, c.nExpectedMode);
    EXPECT_EQ(kit.GetProcessMode(), c.nExpectedMode);
    EXPECT_EQ(cell.pToken->GetCommand(), c.nCommand);
  }
  // A destroyed tool leaves the cell unbound.
  EXPECT_EQ(cell.pToken->GetToolKit(), nullptr);
  CGLToolKit kit;
  kit.SetProcessMode(0x30005);
  kit.SelectTool(0x60000);
  EXPECT_EQ(kit.GetProcessMode(), 0x60005);
  kit.SetProcessMode(0x30005);
  kit.SelectFunc(0x12);
  EXPECT_EQ(kit.GetProcessMode(), 0x30012);
  // The same thread takes the mutex again; another thread waits for it.
  kit.Lock(INFINITE);
  kit.Lock(INFINITE);
  std::atomic<bool> bTaken{false};
  std::thread other([&] {
    kit.Lock(INFINITE);
    bTaken = true;
    kit.Unlock();
  });
  kit.Unlock();
  EXPECT_FALSE(bTaken);
  kit.Unlock();
  other.join();
  EXPECT_TRUE(bTaken);
}

// A window that records the tool notifications it receives.
class OwnerWindow : public CWnd {
 public:
  OwnerWindow() { CreateEx(0, AfxRegisterWndClass(0), "Owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
  ~OwnerWindow() override { DestroyWindow(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER + 19 && message <= WM_USER + 22) m_arrMessages.push_back(message);
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<UINT> m_arrMessages;
};

// A tool placed in an owner window, as its Create does.
class OwnedKit : public CGLToolKit {
 public:
  explicit OwnedKit(CWnd* pOwner) { m_pOwner = pOwner; }
};

TEST(GLTokenTest, ToolTellsItsOwnerOfRefreshAndResetOnBinding) {
  DisplayConfig config;
  Cell cell(4, 4, 16);
  OwnerWindow owner;
  OwnedKit kit(&owner);
  int nMode = 0x10000;
  // Binding a new cell resets, then refreshes; binding it again only refreshes.
  kit.Attach(nMode, cell.pToken);
  EXPECT_EQ(owner.m_arrMessages, (std::vector<UINT>{WM_TOOLKIT_RESET, WM_TOOLKIT_REFRESH}));
  owner.m_arrMessages.clear();
  kit.Attach(nMode, cell.pToken);
  EXPECT_EQ(owner.m_arrMessages, (std::vector<UINT>{WM_TOOLKIT_REFRESH}));
  owner.m_arrMessages.clear();
  kit.Release(nMode, cell.pToken);
  EXPECT_TRUE(owner.m_arrMessages.empty());  // no refresh on release
  // Without an owner nothing is sent.
  CGLToolKit alone;
  alone.Refresh();
  alone.Reset();
  EXPECT_TRUE(owner.m_arrMessages.empty());
}

TEST_F(PipelineTest, OverlayIsConvertedOnceAndReusedWhileValid) {
  CGLBuffer* pBuffer = m_cell.pImage->GetBuffer(1, -1);
  pBuffer->Attach();
  CGLBuffer* pTable = m_pLUT;
  pTable->Attach();
  CRect org(0, 0, 50, 40);
  CRect out(0, 0, 100, 80);
  int nFlags = 0;
  // Overlay mode 0: nothing.
  EXPECT_EQ(Token().CreateOverlay(&m_canvas.dc, org, out, pBuffer, pTable, nFlags, nullptr), 0);
  EXPECT_EQ(Token().GetOverlay(), nullptr);
  Token().SetOverlayMode(0x100);
  EXPECT_EQ(Token().CreateOverlay(&m_canvas.dc, org, out, pBuffer, pTable, nFlags, nullptr), 1);
  CGLBitmap* pOverlay = Token().GetOverlay();
  ASSERT_EQ(pBuffer, pOverlay);
  EXPECT_EQ(pTable, nullptr);
  EXPECT_EQ(pOverlay->GetWidth(), 50);
  EXPECT_EQ(gltest::Unit(*pOverlay, 7, 3), Entry(m_pLUT, 17));
  EXPECT_TRUE(Token().IsOverlayValid());
  EXPECT_FALSE(Token().IsStretchValid());  // the stretch follows the new overlay
  // Valid: the same overlay comes back unconverted.
  *static_cast<BYTE*>(pOverlay->GetData(7, 3)) = 1;
  CGLBuffer* pAgain = m_cell.pImage->GetBuffer(1, -1);
  pAgain->Attach();
  EXPECT_EQ(Token().CreateOverlay(&m_canvas.dc, org, out, pAgain, pTable, nFlags, nullptr), 1);
  EXPECT_EQ(pAgain, pOverlay);
  EXPECT_EQ(gltest::Unit(*pOverlay, 7, 3), 1);
  pAgain->Release();
  pBuffer->Release();
}

TEST(GLTokenTest, LinkOfACellGoesToTheCellThatHoldsIt) {
  celltest::ScopedRegistry registry;
  DisplayConfig config;
  Cell series(4, 4, 16);
  Cell cell(4, 4, 16);
  Cell other(4, 4, 16);
  series.pToken->SetName("Series 1");
  cell.pToken->SetOwner(series.pToken);
  EXPECT_EQ(cell.pToken->Link(nullptr, other.pToken, 0x20, CGLVector(), nullptr), 1);
  EXPECT_EQ(series.pToken->Link(nullptr, other.pToken, 0x80, CGLVector(), nullptr), 1);
  EXPECT_EQ(cell.pToken->GetLink(), nullptr);
  // A cell of its own links itself.
  EXPECT_EQ(other.pToken->Link(nullptr, cell.pToken, 0x20, CGLVector(), nullptr), 1);
  EXPECT_NE(other.pToken->GetLink(), nullptr);
  EXPECT_EQ(other.pToken->Link(nullptr, cell.pToken, 0x40, CGLVector(), nullptr), 1);
  series.pToken->Link(nullptr, other.pToken, 0x40, CGLVector(), nullptr);
}

TEST(GLTokenTest, ValidBitmapIsBlittedOnlyWhereTheWindowWasDamaged) {
  celltest::ScopedRegistry registry;
  DisplayConfig config(0);
  displaytest::ScopedMonitors monitors;
  displaytest::TopWindow top(0, 0, 400, 400);
  CGLWindow window;
  window.SetOwned(TRUE);
  ASSERT_TRUE(window.Create(&top, CRect()));
  auto* pToken = new CGLToken(&window);
  pToken->Attach();
  pToken->SetRect(CRect(0, 0, 200, 200), CSize(0, 0));
  CGLImage* pImage = MakeImage(100, 100, 16, [](int x, int) { return x; });
  pToken->SetImage(pImage, nullptr);
  pToken->Draw(0x2000);
  displaytest::CountingMonitor* pMonitor = monitors.Get(0);
  // Built anew: the whole output at once.
  EXPECT_EQ(displaytest::Str(pMonitor->TakeDrawn().at(0)), "(0, 0, 200, 200)");
  // Valid: only the two damaged pieces.
  CRgn damage;
  damage.CreateRectRgn(10, 10, 30, 30);
  CRgn other;
  other.CreateRectRgn(100, 150, 120, 170);
  damage.CombineRgn(&damage, &other, RGN_OR);
  CGLRgnBox box = pToken->CopyRgnBox();
  box.m_nFlags = 0x2000;
  pToken->Draw(&damage, box, nullptr);
  const std::vector<CRect> drawn = pMonitor->TakeDrawn();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(displaytest::Str(drawn[0]), "(10, 10, 30, 30)");
  EXPECT_EQ(displaytest::Str(drawn[1]), "(100, 150, 120, 170)");
  top.DestroyWindow();
  pToken->Close();
  pToken->Release();
  pImage->Release();
}

}  // namespace
