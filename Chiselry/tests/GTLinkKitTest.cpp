// The link kit: the neighbouring slice position, the offset that forward
// wheel notches move by a quarter slice per unit, the information text, the
// double click that reaches every partner and the click command.
#include "GTLinkKit.h"

#include "GLCommand.h"
#include "GLLink.h"
#include "GLStackTestSupport.h"
#include "GTTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using stacktest::Plane;
using stacktest::StackHolder;

namespace {

constexpr UINT kWheel = GT_FLAG_WHEEL;

// An 8 x 8 slice at origin with the given row and column directions.
CGLImage* Slice(CGLVector origin, CGLVector row = CGLVector(1, 0, 0), CGLVector column = CGLVector(0, 1, 0)) {
  Plane plane;
  plane.origin = origin;
  plane.row = row;
  plane.column = column;
  return stacktest::MakeSlice(8, 8, plane, [](int, int) { return 1u; });
}

CGLImage* Axial(double z) { return Slice(CGLVector(0, 0, z)); }

// A stack that records the link requests it sends and receives and the
// commands it is given.
class RecordingStack : public CGLStack {
 public:
  struct Request {
    CGLRegion* pFrom;
    int nMode;
    CGLVector v;
  };
  int Link(CGLDataArray* pList, CGLRegion* pFrom, int nMode, CGLVector v, const char* pszName) override {
    m_requests.push_back({pFrom, nMode, v});
    return CGLStack::Link(pList, pFrom, nMode, v, pszName);
  }
  int Execute(int nCommand, int nValue, CPoint point, UINT nFlags) override {
    m_commands.push_back(nCommand);
    return CGLStack::Execute(nCommand, nValue, point, nFlags);
  }
  std::vector<Request> m_requests;
  std::vector<int> m_commands;
};

class GTLinkKitTest : public ::testing::Test {
 protected:
  // A kit bound to the current cell of stack in the given function.
  void Bind(CGLStack* pStack, int nFunc) {
    int nMode = GL_CMD_LINK | nFunc;
    m_kit.SetProcessMode(0);
    m_kit.Attach(nMode, pStack);
  }
  void TearDown() override {
    int nMode = 0;
    m_kit.Release(nMode, nullptr);
  }
  // A wheel step of dy through ProcessData with the kit's own mode.
  int Wheel(double dy, UINT nFlags = kWheel) {
    int nMode = m_kit.GetProcessMode();
    CPoint point;
    return m_kit.ProcessData(nMode, m_kit.GetBoundToken(), point, 0, dy, nFlags);
  }

  celltest::ScopedRegistry m_registry;
  stacktest::StackConfig m_config;
  CGTLinkKit m_kit;
};

}  // namespace

// The step to the neighbouring slice: along parallel slices in either
// direction; at an end the spacing behind, continued; slices of another
// orientation skipped, rows and columns swapped or tilted within 0.001
// still parallel; a lone slice along its normal; repeated positions passed.
TEST_F(GTLinkKitTest, TheNeighbourIsTheNextDifferentParallelSlice) {
  const CGLVector x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  struct Case {
    std::vector<CGLImage*> images;
    int nIndex, nDirection;
    CGLVector expected;
    const char* pszWhat;
  };
  auto sagittal = [&] { return Slice(CGLVector(4, 0, 0), y, CGLVector(0, 0, -1)); };
  Case cases[] = {
      {{Axial(0), Axial(5), Axial(10)}, 1, 1, {0, 0, 5}, "forward"},
      {{Axial(0), Axial(5), Axial(10)}, 1, -1, {0, 0, -5}, "backward"},
      {{Axial(0), Axial(5), Axial(10)}, 2, 1, {0, 0, 5}, "past the last: the spacing behind"},
      {{Axial(0), Axial(5), Axial(10)}, 0, -1, {0, 0, -5}, "before the first"},
      {{Axial(0), sagittal(), Axial(3)}, 0, 1, {0, 0, 3}, "another orientation is skipped"},
      {{Axial(0), Slice(CGLVector(0, 0, 2), y, x)}, 0, 1, {0, 0, 2}, "rows and columns swapped"},
      {{Axial(0), Slice(CGLVector(0, 0, 2), CGLVector(1, 0.01, 0))}, 0, 1, {0, 0, 2}, "tilted within the tolerance"},
      {{Axial(0), Slice(CGLVector(0, 0, 2), CGLVector(0.95, 0.3122, 0))}, 0, 1, {0, 0, 1}, "tilted beyond it"},
      {{Axial(0), Axial(0), Axial(4)}, 0, 1, {0, 0, 4}, "a repeated position is passed"},
      {{Axial(7)}, 0, -1, {0, 0, -1}, "one slice: along the normal"},
  };
  for (Case& c : cases) {
    StackHolder stack(new CGLStack);
    stack.Fill(c.images);
    const CGLVector step = CGTLinkKit::NeighbourStep(stack.Get(), c.nIndex, c.nDirection);
    EXPECT_TRUE(step.Equal(c.expected, 1e-9))
        << c.pszWhat << ": " << step.x << ", " << step.y << ", " << step.z;
  }
}

// Two forward notches in function 2 on slices 5 mm apart move the offset
// 1.25 mm each towards the next slice, shown by the information text, and
// relink the stack (1035); a backward notch moves it back. Ctrl or Shift,
// a drag step or another function change nothing.
TEST_F(GTLinkKitTest, ForwardNotchesMoveTheOffsetAQuarterSliceEach) {
  auto* pRecording = new RecordingStack;
  StackHolder stack(pRecording);
  stack.Fill({Axial(0), Axial(5), Axial(10), Axial(15)});
  stack->SetImageIndex(1, 1);
  Bind(stack.Get(), CGTLinkKit::FUNC_OFFSET);
  EXPECT_EQ(std::string(m_kit.GetInfo(0)), "Offset\nX: 0.0\nY: 0.0\nZ: 0.0");
  EXPECT_EQ(Wheel(-120), 0);
  EXPECT_EQ(Wheel(-120), 0);
  EXPECT_EQ(std::string(m_kit.GetInfo(0)), "Offset\nX: 0.0\nY: 0.0\nZ: 2.5");
  ASSERT_FALSE(pRecording->m_requests.empty());
  EXPECT_EQ(pRecording->m_requests.back().nMode, 1035);
  EXPECT_TRUE(m_kit.GetBoundToken()->GetFrameMode() & 0x40000);
  EXPECT_EQ(Wheel(120), 0);
  EXPECT_NEAR(stack->GetOrigin().z, 1.25, 1e-9);

  const size_t nRequests = pRecording->m_requests.size();
  for (UINT nFlags : {kWheel | MK_CONTROL, kWheel | MK_SHIFT, UINT(MK_LBUTTON)}) EXPECT_EQ(Wheel(-120, nFlags), 1);
  Bind(stack.Get(), CGTLinkKit::FUNC_CLICK);
  EXPECT_EQ(Wheel(-120), 1);
  EXPECT_NEAR(stack->GetOrigin().z, 1.25, 1e-9);
  EXPECT_EQ(pRecording->m_requests.size(), nRequests);
}

// A series whose study shares one offset for the link: the study's origin
// moves, the series' own stays; a linked partner follows the offset.
TEST_F(GTLinkKitTest, ASharedOffsetMovesInTheOwner) {
  CGLData study;
  study.Attach();
  study.SetFlag(GL_FLAG_SHARED_OFFSET);
  study.Register(INFINITE);
  StackHolder stack(new CGLStack);
  stack.Fill({Axial(0), Axial(5), Axial(10)});
  stack->SetOwner(&study);
  Bind(stack.Get(), CGTLinkKit::FUNC_OFFSET);
  Wheel(-120);
  EXPECT_NEAR(study.GetOrigin().z, 1.25, 1e-9);
  EXPECT_NEAR(stack->GetOrigin().z, 0.0, 1e-9);
  stack->SetOwner(nullptr);
}

// A double click reaches every partner of the link once, with the series as
// sender and the point (1028), but not the series itself; without a link
// only the kit is refreshed.
TEST_F(GTLinkKitTest, ADoubleClickReachesEveryPartner) {
  std::vector<RecordingStack*> stacks;
  std::vector<std::unique_ptr<StackHolder>> holders;
  for (int i = 0; i < 3; i++) {
    stacks.push_back(new RecordingStack);
    holders.push_back(std::make_unique<StackHolder>(stacks.back()));
    holders.back()->Fill({Axial(0), Axial(5)});
  }
  Bind(stacks[0], CGTLinkKit::FUNC_OFFSET);
  m_kit.DoubleClick(CPoint(30, 40), 0);
  for (RecordingStack* pStack : stacks) EXPECT_TRUE(pStack->m_requests.empty()) << "no link yet";

  stacktest::LinkBothWays(stacks[0], stacks[1]);
  stacktest::LinkBothWays(stacks[0], stacks[2]);
  for (RecordingStack* pStack : stacks) pStack->m_requests.clear();
  m_kit.DoubleClick(CPoint(30, 40), 0);
  for (int i : {0, 1, 2}) {
    int nReached = 0;
    for (const auto& request : stacks[i]->m_requests)
      if (request.pFrom == stacks[0] && request.nMode == 1028 && request.v.x == 30 && request.v.y == 40) nReached++;
    EXPECT_EQ(nReached, i == 0 ? 0 : 1) << "stack " << i;
  }
}

// A click sends the series the click command with function 5 or with Ctrl,
// and starts a drag in every case.
TEST_F(GTLinkKitTest, AClickCommandsTheSeriesWithFunctionFiveOrCtrl) {
  kittest::Owner owner(CRect(700, 100, 1000, 400));
  ASSERT_TRUE(m_kit.Create(owner.Ptr(), CRect(10, 10, 110, 110)));
  auto* pRecording = new RecordingStack;
  StackHolder stack(pRecording);
  stack.Fill({Axial(0), Axial(5)});
  struct Case {
    int nFunc;
    UINT nFlags;
    bool bCommand;
  };
  const Case cases[] = {{CGTLinkKit::FUNC_CLICK, 0, true},
                        {CGTLinkKit::FUNC_OFFSET, MK_CONTROL, true},
                        {CGTLinkKit::FUNC_OFFSET, 0, false}};
  for (const Case& c : cases) {
    Bind(stack.Get(), c.nFunc);
    pRecording->m_commands.clear();
    m_kit.ButtonClick(CPoint(20, 20), c.nFlags);
    EXPECT_EQ(pRecording->m_commands, c.bCommand ? std::vector<int>{CGTLinkKit::CMD_SERIES_CLICK} : std::vector<int>{});
    EXPECT_EQ(::GetCapture(), m_kit.m_hWnd) << "a drag started";
    m_kit.ReleaseCursor(CPoint(20, 20), 0, 1);
  }
  controltest::Pump();
}
