// Stack commands (tool buttons, selection and link toggles) and bad input:
// empty stacks, broken geometry, and stacks that go while the system timer
// runs their cine.
#include "GLStackTestSupport.h"

#include "GLCaption.h"
#include "GLLink.h"
#include "GLToolBar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace stacktest;

namespace {

class GLStackCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { CGLGlobal::Get()->Init(); }
  StackConfig m_config;
};

std::vector<CGLImage*> Axial(int n) {
  return Slices(n, [](int k) { return AxialSlice(k); });
}

// Gives a stack that no holder keeps (the test lets go of it itself) n axial
// slices in one cell.
void FillOneByOne(CGLStack* pStack, int n) {
  auto* pList = new CGLImageArray;
  for (CGLImage* pImage : Axial(n)) pList->AddImage(pImage);
  pStack->SetImages(pList, FALSE);
  pStack->SetRect(CRect(0, 0, 64, 64), CSize(0, 0));
  pStack->SetLayout(1, 1);
}

// A tool bar that records the buttons it is told to enable or disable.
class RecordingBar : public CGLToolBar {
 public:
  void Enable(int nCommand, int bEnable) override { m_calls.emplace_back(nCommand, bEnable); }
  std::vector<std::pair<int, int>> m_calls;
};

TEST_F(GLStackCommandTest, IsToolActiveByCommand) {
  StackHolder stack(new CGLStack);
  stack.Fill(Axial(10));
  struct Case {
    int nCommand;
    double dIndex;
    int nResult;
  };
  const Case cases[] = {
      {0x60000, 0, 0},   {0x50000, 0, 1},   {0x80000, 0, 1},   {0xA0000, 0, 0},   {0xE0000, 0, 0},
      {0x1180000, 9, 0}, {0x1180000, 8, 1}, {0x1190000, 0, 0}, {0x1190000, 1, 1}, {0x11B0000, 0, 1},
      {0x11C0000, 0, 0}, {0x11D0000, 0, 1}, {0x1410000, 0, 1}, {0x1180005, 8, 1},  // sub-value ignored
      {0xF0000, 0, 1},                                                             // the cell's answer
  };
  for (const Case& c : cases) {
    stack->SetImageIndex(c.dIndex, 0);
    EXPECT_EQ(stack->IsToolActive(c.nCommand), c.nResult) << std::hex << c.nCommand << " at " << c.dIndex;
  }
  stack->SetToolMask(0);
  EXPECT_EQ(stack->IsToolActive(0x50000), 0);
  EXPECT_EQ(stack->IsToolActive(0x80000), 0);
  stack->SetProcessMode(0x1410000);  // command 0: the process mode
  EXPECT_EQ(stack->IsToolActive(0), 1);
  StackHolder one(new CGLStack);
  one.Fill(Axial(1));
  EXPECT_EQ(one->IsToolActive(0x1410000), 0);
  StackHolder empty(new CGLStack);
  EXPECT_EQ(empty->IsToolActive(0xF0000), 0);  // no cell to ask
}

TEST_F(GLStackCommandTest, CreateToolBarEnablesByTheMaskInOrder) {
  StackHolder stack(new CGLStack);
  stack.Fill(Axial(4));
  stack.Cell(0)->SetToolMask(0);
  RecordingBar bar;
  int nCommand = 0;
  UINT nFlags = 0;
  stack->SetToolMask(0x40);
  EXPECT_EQ(stack->CreateToolBar(nCommand, &bar, CPoint(0, 0), nFlags), 1);  // the cell's answer
  using Calls = std::vector<std::pair<int, int>>;
  EXPECT_EQ(bar.m_calls, (Calls{{0x60000, 1}, {0xE0000, 1}}));
  bar.m_calls.clear();
  stack->SetToolMask(0x40 | 0x100 | 0x2000 | 0x8000 | 0x400);
  stack->CreateToolBar(nCommand, &bar, CPoint(0, 0), nFlags);
  EXPECT_EQ(bar.m_calls, (Calls{{0x60000, 1}, {0x80000, 1}, {0xD0000, 1}, {0xF0000, 1}, {0xE0000, 1}}));
  // Without a cell the glass button goes off.
  StackHolder empty(new CGLStack);
  empty->SetToolMask(0x400);
  bar.m_calls.clear();
  EXPECT_EQ(empty->CreateToolBar(nCommand, &bar, CPoint(0, 0), nFlags), 1);
  EXPECT_EQ(bar.m_calls, (Calls{{0xA0000, 0}}));
  EXPECT_EQ(empty->CreateToolBar(nCommand, nullptr, CPoint(0, 0), nFlags), 1);
}

TEST_F(GLStackCommandTest, SelectionAndItsToggleSwitchLinking) {
  StackHolder a(new CGLStack);
  StackHolder b(new CGLStack);
  a.Fill(Slices(32, [](int k) { return CoronalSlice(k); }));
  b.Fill(Slices(32, [](int k) { return AxialSlice(k, 0, 4, 32); }));
  b->ChangeFrameMode(0, 0x20000);
  b->Create(0, 0, nullptr);
  m_config.SetMultiLink(1);
  LinkBothWays(a.Get(), b.Get());
  a->SetImageIndex(5, 0);
  auto aLines = [&] { return LiveMarks(b.Cell(0), CGLMark::TYPE_THIN).size(); };
  ASSERT_EQ(aLines(), 1u);
  // The toggle on an enabled group switches linking off, lines and all.
  b->Execute(0x10C0000, 0, CPoint(0, 0), 0);
  EXPECT_FALSE(b->GetLink()->IsEnabled());
  EXPECT_EQ(aLines(), 0u);
  EXPECT_EQ(b->GetCaption()->GetLink(), 0);
  // Select with value 1 switches it on and draws the partner's lines again.
  b->Execute(0xB0000, 1, CPoint(0, 0), 0);
  EXPECT_TRUE(b->GetLink()->IsEnabled());
  EXPECT_EQ(aLines(), 1u);
  EXPECT_EQ(b->GetCaption()->GetLink(), 1);
  b->Execute(0xB0000, 0, CPoint(0, 0), 0);
  EXPECT_FALSE(b->GetLink()->IsEnabled());
  b->Execute(0x10C0000, 0, CPoint(0, 0), 0);  // disabled group: on again
  EXPECT_TRUE(b->GetLink()->IsEnabled());
  EXPECT_EQ(aLines(), 1u);
  // Without a group the toggle sends link off, which finds nothing.
  StackHolder c(new CGLStack);
  c.Fill(Axial(3));
  c->Execute(0x10C0000, 0, CPoint(0, 0), 0);
  EXPECT_EQ(c->GetLink(), nullptr);
  // The 3D cursor needs a window: without one it does nothing.
  EXPECT_EQ(c->Execute(0x10F0000, 0, CPoint(5, 5), 0x1), 1);
}

TEST_F(GLStackCommandTest, EmptyStacksAnswerAndChangeNothing) {
  StackHolder empty(new CGLStack);
  EXPECT_EQ(empty->SetImages(0, 1), 0);
  EXPECT_EQ(empty->SetLayout(2, 2), 1);
  EXPECT_EQ(empty->GetTokens()->GetSize(), 0);
  EXPECT_EQ(empty->TakeImage(0, 1), nullptr);
  EXPECT_EQ(empty->GetToken(0), nullptr);
  empty->Timer(3, 1000);
  empty->SetImageIndex(4, 0);
  empty->SetPage(2, 0);
  empty->Refresh(nullptr, 0x1000000, -1, CRect(0, 0, 0, 0));
  empty->Rotate(1, CGLVector());
  EXPECT_EQ(empty->Execute(0x10C0000, 0, CPoint(0, 0), 0), 0);
  empty->SetDrawMode(CGLStack::CUT_COLUMNS);
  EXPECT_EQ(empty->GetLastImage(), 0);
  EXPECT_EQ(empty->TakeImage(0, 1), nullptr);
  // Images but no cells yet (never laid out): nothing to fill.
  StackHolder bare(new CGLStack);
  auto* pList = new CGLImageArray;
  for (CGLImage* pImage : Axial(5)) pList->AddImage(pImage);
  bare->SetImages(pList, FALSE);
  EXPECT_EQ(bare->SetImages(3, 1), 0);
  EXPECT_EQ(bare->CheckImageIndex(std::numeric_limits<double>::quiet_NaN(), 0), 0);
}

TEST_F(GLStackCommandTest, BrokenDirectionsNeitherMoveNorDraw) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  StackHolder a(new CGLStack);
  StackHolder b(new CGLStack);
  a.Fill(Slices(10, [](int k) { return AxialSlice(k); }));
  b.Fill(Slices(10, [nan](int k) {
    Plane plane;
    plane.origin = CGLVector(0, 0, 5.0 * k);
    plane.row = CGLVector(nan, 0, 0);
    plane.column = CGLVector(0, nan, 0);
    return MakeSlice(8, 8, plane, [](int, int) { return 1u; });
  }));
  m_config.SetMultiLink(1);
  LinkBothWays(a.Get(), b.Get());
  b->SetImageIndex(4, 0);
  a->SetImageIndex(6, 0);
  EXPECT_EQ(b->GetImageIndex(), 4);
  EXPECT_TRUE(LiveMarks(b.Cell(0), CGLMark::TYPE_THIN).empty());
  EXPECT_TRUE(LiveMarks(a.Cell(0), CGLMark::TYPE_THIN).empty());
  a->SetImageIndex(nan, 0);
  EXPECT_EQ(a->GetImageIndex(), 0);
}

// Waits (briefly yielding) until done() holds; false after the limit, which
// only a broken build reaches.
bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The system timer runs A's cine while its partner, then A itself, go.
TEST_F(GLStackCommandTest, StacksGoWhileTheSystemTimerRunsTheirCine) {
  auto* pA = new CGLStack;
  auto* pB = new CGLStack;
  {
    StackHolder a(pA);
    StackHolder b(pB);
    a.Fill(Axial(40));
    b.Fill(Axial(40));
    pA->Attach();
    pB->Attach();
  }
  LinkBothWays(pA, pB);
  pA->SetWrapMode(1);
  ASSERT_TRUE(CGLGlobal::Get()->Start());
  pA->GetSync()->SetSpeed(50, FALSE);
  pA->GetSync()->Start(0);
  ASSERT_TRUE(WaitFor([&] { return LockedIndex(pA) != 0 && LockedIndex(pB) != 0; }));
  pB->Release();  // the partner goes: A's cine goes on alone
  const double dSeen = LockedIndex(pA);
  ASSERT_TRUE(WaitFor([&] { return LockedIndex(pA) != dSeen; }));
  pA->Release();  // the stack goes while its synchroniser is ticked
  CGLGlobal::Get()->Close();
  CGLGlobal::Get()->Init();
}

// Round after round, a stack whose cine runs goes on this thread while the
// system timer ticks it back to back (now and then just before the engine
// closes, while the timer's thread still runs its last rounds). Its
// synchroniser must leave the timer's list before any part of it goes; the
// address and thread sanitizers watch the timer's side.
TEST_F(GLStackCommandTest, StacksGoOnThisThreadWhileTheTimerTicksThem) {
  constexpr int kRounds = 120;
  for (int nRound = 0; nRound < kRounds; nRound++) {
    ASSERT_TRUE(CGLGlobal::Get()->Start());
    CGLGlobal::Get()->SetTimerRate(0);  // no waiting between the timer's rounds
    auto* pStack = new CGLStack;
    pStack->Attach();
    FillOneByOne(pStack, 8);
    pStack->SetWrapMode(1);
    pStack->GetSync()->SetSpeed(50, FALSE);
    pStack->GetSync()->Start(0);
    ASSERT_TRUE(WaitFor([&] { return LockedIndex(pStack) != 0; })) << "round " << nRound;
    pStack->Release();
    if (nRound % 10 == 9) {
      CGLGlobal::Get()->Close();
      CGLGlobal::Get()->Init();
    }
  }
  CGLGlobal::Get()->Close();
  CGLGlobal::Get()->Init();
}

}  // namespace

namespace {

// A stack whose holder lets go of it in the middle of a cine step, so that
// the step's own release is its last and it goes on the timer thread.
class DroppedInStep : public CGLStack {
 public:
  int Timer(int nFrames, int nStepMilli) override {
    const int nResult = CGLStack::Timer(nFrames, nStepMilli);
    if (m_bDrop.exchange(false)) Release();
    return nResult;
  }
  ~DroppedInStep() override { *m_pGone = true; }
  std::atomic<bool> m_bDrop{true};
  std::atomic<bool>* m_pGone = nullptr;
};

TEST_F(GLStackCommandTest, AStackThatGoesInItsOwnStepTakesItsSynchroniserAfterTheStep) {
  std::atomic<bool> bGone{false};
  auto* pStack = new DroppedInStep;
  pStack->m_pGone = &bGone;
  pStack->Attach();
  FillOneByOne(pStack, 10);
  pStack->SetWrapMode(1);
  StackHolder other(new CGLStack);  // ticked after it in the same rounds
  other.Fill(Axial(10));
  other->SetWrapMode(1);
  for (CGLSync* pSync : {pStack->GetSync(), other->GetSync()}) {
    pSync->SetSpeed(50, FALSE);
    pSync->Start(0);
  }
  ASSERT_TRUE(CGLGlobal::Get()->Start());
  ASSERT_TRUE(WaitFor([&] { return bGone.load(); }));
  const double dSeen = LockedIndex(other.Get());
  ASSERT_TRUE(WaitFor([&] { return LockedIndex(other.Get()) != dSeen; }));  // the rounds go on
  CGLGlobal::Get()->Close();
  CGLGlobal::Get()->Init();
}

}  // namespace
