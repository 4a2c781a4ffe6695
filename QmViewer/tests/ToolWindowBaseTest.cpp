// The tool window base: the codes a window answers, the kit's square, the
// move by the background, and the lifetime shared with the creator's list.
#include "QmDesk.h"
#include "QmToolDlg.h"

#include "GTToolKit.h"
#include "framework/Resources.h"
#include "kernel/MessageBox.h"
#include "ui/Input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises real tool windows built from a small dialog template that is registered in code, so no
// resource file is needed. A window and kit subclass add to integer counters in their destructors,
// and the tests read those counters to see that each object is deleted exactly once. The counters
// belong to the fixture, so they outlive every window a test makes. Mouse input is injected and
// takes effect only when the message queue is pumped, so each injection is followed by a pump
// before its result is checked.
constexpr UINT kToolTemplate = 9200;

void RegisterToolTemplate() {
  // SetUp runs before every test, but the registration lasts for the whole process, so it is done
  // only once.
  static bool done = false;
  if (done) return;
  done = true;
  qor::framework::DialogTemplate t;
  t.style = WS_POPUP | WS_CLIPCHILDREN;
  t.x = 300;
  t.y = 200;
  // 200 x 60 pixels in the system font's dialog units.
  const LONG units = GetDialogBaseUnits();
  const int cxUnit = LOWORD(units), cyUnit = HIWORD(units);
  t.cx = short(200 * 4 / cxUnit);
  // Adding half a unit rounds to the nearest. With a base unit 13 pixels high, 480 / 13 would
  // truncate to 36 units, about 58 pixels; rounded it is 37, which gives the 60 pixels the tests
  // expect.
  t.cy = short((60 * 8 + cyUnit / 2) / cyUnit);
  t.items = {{"Button", IDOK, "Close", 70, 2, 28, 10, WS_VISIBLE | WS_TABSTOP}};
  qor::framework::ModuleResources resources;
  resources.dialogs[kToolTemplate] = t;
  qor::framework::RegisterModuleResources("ToolWindowBaseTest", std::move(resources));
}

void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

// Counts its deletions.
class CountedKit : public CGTToolKit {
 public:
  explicit CountedKit(int* pDeleted) : m_pDeleted(pDeleted) {}
  ~CountedKit() override { ++*m_pDeleted; }

 private:
  int* m_pDeleted;
};

class CountedWindow : public CQmToolDlg {
 public:
  CountedWindow(int* pWindows, int* pKits, std::vector<DWORD> codes = {}) : m_pWindows(pWindows) {
    // The kit must be on the heap, because it is deleted together with its window.
    m_pKit = new CountedKit(pKits);
    for (DWORD nCode : codes) m_aCodes.Add(nCode);
  }
  ~CountedWindow() override { ++*m_pWindows; }
  UINT GetDialogID() override { return kToolTemplate; }

 private:
  int* m_pWindows;
};

class ToolWindowBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterToolTemplate(); }
  int m_nWindows = 0;
  int m_nKits = 0;
  // Answers every box, also one another test posted to this thread earlier.
  qor::kernel::MessageBoxScript m_boxes;
};

TEST_F(ToolWindowBaseTest, AnswersCodesWithoutToolPartAndItsOwnTools) {
  // These windows are never created; the codes can be asked without a window handle.
  CountedWindow level(&m_nWindows, &m_nKits, {0x30000});
  CountedWindow zoom(&m_nWindows, &m_nKits, {0x10000, 0x20000});
  CountedWindow none(&m_nWindows, &m_nKits);
  struct Case {
    CQmToolDlg* pWindow;
    unsigned nCode;
    BOOL bExpected;
  };
  // The high word names the tool: 0x30005 matches 0x30000. A code with a zero high word, such as
  // 0x1234, is answered even by a window with no codes. 0x1030000 has the high word 0x103, not 3,
  // so the whole high word has to match.
  const Case cases[] = {
      {&level, 0x30005, TRUE}, {&level, 0x30000, TRUE},  {&level, 0x1234, TRUE},   {&level, 0x40000, FALSE},
      {&zoom, 0x20003, TRUE},  {&zoom, 0x10000, TRUE},   {&zoom, 0x1234, TRUE},    {&zoom, 0x40000, FALSE},
      {&zoom, 0x30000, FALSE}, {&none, 0x1234, TRUE},    {&none, 0x40000, FALSE},  {&none, 0xFFFF, TRUE},
      {&level, 0x1030000, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.nCode);
    EXPECT_EQ(c.bExpected, c.pWindow->HasCommand(c.nCode));
  }
}

TEST_F(ToolWindowBaseTest, CreatesHiddenTopmostWithTheKitInTheLeftSquare) {
  CQmToolDlgArray list;
  CQmToolDlg* pBack = nullptr;
  auto* pWindow = new CountedWindow(&m_nWindows, &m_nKits);
  list.Add(pWindow);
  pBack = pWindow;
  ASSERT_TRUE(pWindow->Create(&list, &pBack, 0));
  EXPECT_FALSE(pWindow->IsWindowVisible());
  EXPECT_TRUE(::GetWindowLong(pWindow->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  CRect client;
  pWindow->GetClientRect(&client);
  ASSERT_EQ(CSize(200, 60), client.Size());
  CRect kit;
  pWindow->GetToolKit()->GetWindowRect(&kit);
  pWindow->ScreenToClient(&kit);
  // The client is 60 pixels high, and a margin of 2 on each side leaves a square of 56, from 2 to
  // 58.
  EXPECT_EQ(CRect(2, 2, 58, 58), kit);

  // Deleting the window must clear both places that point to it: the creator's pointer given by
  // address and the list slot, which stays in the list as null.
  delete pWindow;
  EXPECT_EQ(nullptr, pBack);
  EXPECT_EQ(nullptr, list.GetAt(0));
  EXPECT_EQ(1, m_nWindows);
  EXPECT_EQ(1, m_nKits);
}

TEST_F(ToolWindowBaseTest, BackgroundDragMovesByTheCursorTravelAndEndsOutside) {
  CQmToolDlgArray list;
  auto* pWindow = new CountedWindow(&m_nWindows, &m_nKits);
  list.Add(pWindow);
  ASSERT_TRUE(pWindow->Create(&list, nullptr, 0));
  pWindow->SetWindowPos(nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  pWindow->EnableWindow(TRUE);
  Pump();
  CRect before;
  pWindow->GetWindowRect(&before);
  // The background right of the kit and below the button.
  const CPoint start(before.left + 120, before.top + 50);
  qor::ui::InjectMouseMove(start);
  qor::ui::InjectMouseButton(start, qor::ui::MouseButton::Left, true);
  Pump();
  ASSERT_TRUE(pWindow->m_bDragging);
  qor::ui::InjectMouseMove(start + CSize(37, -25));
  Pump();
  CRect moved;
  pWindow->GetWindowRect(&moved);
  // From (300, 200) the window goes to (337, 175).
  EXPECT_EQ(before.TopLeft() + CSize(37, -25), moved.TopLeft());
  EXPECT_EQ(before.Size(), moved.Size());
  // Released far outside the window: the move ends there.
  qor::ui::InjectMouseMove(start + CSize(600, 400));
  Pump();
  qor::ui::InjectMouseButton(start + CSize(600, 400), qor::ui::MouseButton::Left, false);
  Pump();
  EXPECT_FALSE(pWindow->m_bDragging);
  EXPECT_EQ(nullptr, ::GetCapture());
  pWindow->GetWindowRect(&moved);
  // The travel counts from where the button went down, not from the previous move, so the total is
  // (600, 400) and the earlier (37, -25) is not added.
  EXPECT_EQ(before.TopLeft() + CSize(600, 400), moved.TopLeft());
  // Further moves do not move it.
  qor::ui::InjectMouseMove(start);
  Pump();
  CRect after;
  pWindow->GetWindowRect(&after);
  EXPECT_EQ(moved, after);
}

TEST_F(ToolWindowBaseTest, DeskAndWindowsGoOnceWhicheverGoesFirst) {
  auto* pDesk = new CQmDesk(nullptr);
  CQmToolDlgArray* pList = pDesk->GetToolWindows();
  CQmToolDlg* windows[3] = {};
  for (auto*& pWindow : windows) {
    pWindow = new CountedWindow(&m_nWindows, &m_nKits);
    pList->Add(pWindow);
    ASSERT_TRUE(pWindow->Create(pList, nullptr, 0));
  }
  // One window is shown and windows[0] stays hidden, so the desk's deletion meets both states.
  windows[1]->ShowWindow(SW_SHOWNOACTIVATE);
  // One window is destroyed first: it deletes itself and leaves its slot empty.
  windows[2]->DestroyWindow();
  EXPECT_EQ(1, m_nWindows);
  EXPECT_EQ(1, m_nKits);
  EXPECT_EQ(nullptr, pList->GetAt(2));
  EXPECT_EQ(windows[0], pList->GetAt(0));
  // The desk goes while a window shows: every other window and kit once.
  const HWND hShown = windows[1]->m_hWnd;
  // The handle was read beforehand because windows[1] is freed here. The desk has to pass over the
  // null slot 2; the two windows left bring the count from 1 to 3.
  delete pDesk;
  EXPECT_EQ(3, m_nWindows);
  EXPECT_EQ(3, m_nKits);
  EXPECT_FALSE(::IsWindow(hShown));
}

}  // namespace
