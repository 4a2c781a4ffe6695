// The behaviours the print, send, rotate and zoom kits share, driven through
// a panel's series on the headless display, one table of kits.
#include "GTPrintKit.h"
#include "GTRotateKit.h"
#include "GTSendKit.h"
#include "GTTestSupport.h"
#include "GTZoomKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using controltest::Pump;
using controltest::ScopedClock;
using kittest::Owner;
using kittest::Scene;
using qor::ui::MouseButton;

namespace {

// What a test reads of a kit beyond its interface.
struct Peek {
  virtual ~Peek() = default;
  virtual int Command() = 0;
  virtual CGTToolKit* Kit() = 0;
};
template <class K>
struct Open : K, Peek {
  int Command() override { return this->m_nCommand; }
  CGTToolKit* Kit() override { return this; }
};

struct KitCase {
  const char* pszName;
  std::function<std::unique_ptr<Peek>()> make;
  int nMode;
  bool bFixedDrawing;     // else the configuration chooses the drawing
  bool bDoubleClickOwner; // a double click reaches the owner
};

const KitCase kKits[] = {
    {"print", [] { return std::unique_ptr<Peek>(new Open<CGTPrintKit>); }, 0xD0000, true, false},
    {"send", [] { return std::unique_ptr<Peek>(new Open<CGTSendKit>); }, 0xF0000, true, true},
    {"rotate", [] { return std::unique_ptr<Peek>(new Open<CGTRotateKit>); }, 0x90000, true, false},
    {"zoom", [] { return std::unique_ptr<Peek>(new Open<CGTZoomKit>); }, 0x10000, false, false}};

constexpr int kDrawMode = 0x01100F2F;

// A scene of one image, an owner and, per case, its kit bound to the cell.
class GTSharedKitTest : public ::testing::Test {
 protected:
  GTSharedKitTest() : m_scene([] { return kittest::MakeSeries({seriestest::MakeImage(500, 64, 64, 0, 1000)}); }) {}
  std::unique_ptr<Peek> Bind(const KitCase& c) {
    std::unique_ptr<Peek> peek = c.make();
    CGTToolKit* pKit = peek->Kit();
    EXPECT_TRUE(pKit->Create(m_owner.Ptr(), CRect(10, 10, 110, 110)));
    m_scene.m_config.m_pKit = pKit;
    pKit->SetProcessMode(c.nMode);
    int nMode = c.nMode;
    pKit->Attach(nMode, m_scene.m_pSeries);  // a series hands its current cell
    EXPECT_EQ(pKit->GetBoundToken(), m_scene.Cell());
    Owner::Take();
    return peek;
  }
  void Unbind(Peek& peek) {
    int nMode = 0;
    peek.Kit()->Release(nMode, nullptr);
    m_scene.m_config.m_pKit = nullptr;
    Pump();
  }
  // A left press or release in the kit's window.
  void PressKit(CGTToolKit* pKit, bool bDown) {
    CPoint at(50, 50);
    pKit->ClientToScreen(&at);
    if (bDown) qor::ui::InjectMouseMove(at);
    qor::ui::InjectMouseButton(bDown ? at : kittest::kMonitorCentre, MouseButton::Left, bDown);
    Pump();
  }
  void PressCell(bool bDown) {
    const CPoint at = m_scene.CellRect().CenterPoint();
    if (bDown) qor::ui::InjectMouseMove(at);
    qor::ui::InjectMouseButton(bDown ? at : kittest::kMonitorCentre, MouseButton::Left, bDown);
    Pump();
  }

  Scene m_scene;
  Owner m_owner{CRect(700, 100, 1000, 400)};
};

}  // namespace

// A press in the kit's window starts a drag. While it runs the cell draws with output mode 1 and no overlay (or as
// the configuration says for the zoom kit); the release puts the mode back.
// A step refreshes the kit while the cell has a series.
TEST_F(GTSharedKitTest, ADragChangesTheDrawModeAndTheReleaseRestoresIt) {
  for (const KitCase& c : kKits) {
    SCOPED_TRACE(c.pszName);
    auto peek = Bind(c);
    CGLToken* pCell = m_scene.Cell();
    pCell->SetDrawMode(kDrawMode);
    m_scene.m_config.m_arrDrawModes.clear();
    ScopedClock::Now() = ScopedClock::Now() + 1.0;
    PressKit(peek->Kit(), true);
    ASSERT_EQ(::GetCapture(), peek->Kit()->m_hWnd);
    if (c.bFixedDrawing) {
      EXPECT_EQ(pCell->GetDrawMode(), (kDrawMode & ~0xFE0) | 0x10);
      EXPECT_TRUE(m_scene.m_config.m_arrDrawModes.empty());
    } else {
      EXPECT_EQ(pCell->GetDrawMode(), kDrawMode);
      EXPECT_EQ(m_scene.m_config.m_arrDrawModes, std::vector<int>{c.nMode});
    }
    kittest::PassDeadTime();
    Owner::Take();
    qor::ui::InjectMouseMove(CPoint(kittest::kMonitorCentre.x, kittest::kMonitorCentre.y + 2));
    Pump();
    EXPECT_EQ(::GetCapture(), peek->Kit()->m_hWnd) << "a step over a cell of a series goes on";
    EXPECT_GE(Owner::Count(Owner::Take(), WM_TOOLKIT_REFRESH), 1);
    PressKit(peek->Kit(), false);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(pCell->GetDrawMode(), kDrawMode);
    EXPECT_EQ(Owner::Count(Owner::Take(), WM_TOOLKIT_RELEASE), 1);
    Unbind(*peek);
  }
}

// A step over a cell that belongs to no series ends the drag at once.
TEST_F(GTSharedKitTest, AStepOnACellWithoutSeriesEndsTheDrag) {
  for (const KitCase& c : kKits) {
    SCOPED_TRACE(c.pszName);
    auto peek = Bind(c);
    auto* pLoose = new CGLToken(m_scene.Panel());
    pLoose->Attach();
    pLoose->SetDrawMode(kDrawMode);
    int nMode = c.nMode;
    peek->Kit()->Attach(nMode, pLoose);
    ScopedClock::Now() = ScopedClock::Now() + 1.0;
    ASSERT_EQ(peek->Kit()->CaptureCursor(CPoint(-5, -5), MK_LBUTTON), 1);
    kittest::PassDeadTime();
    qor::ui::InjectMouseMove(CPoint(kittest::kMonitorCentre.x + 9, kittest::kMonitorCentre.y));
    Pump();
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_TRUE(controltest::CursorShown());
    EXPECT_EQ(pLoose->GetDrawMode(), kDrawMode);
    Unbind(*peek);
    pLoose->Release();
  }
}

// Values, information and commands: print and rotate leave the vector, send
// clears it, zoom gives (zoom, 0, 6); none records a command; only the send
// kit hands a double click over the image to its owner.
TEST_F(GTSharedKitTest, ValuesCommandsAndDoubleClicks) {
  const CGLVector expected[] = {CGLVector(7, 8, 9), CGLVector(0, 0, 0), CGLVector(7, 8, 9), CGLVector(1, 0, 6)};
  int i = 0;
  for (const KitCase& c : kKits) {
    SCOPED_TRACE(c.pszName);
    auto peek = Bind(c);
    CGTToolKit* pKit = peek->Kit();
    CGLVector value(7, 8, 9);
    EXPECT_EQ(pKit->GetValue(value, 0, nullptr), 0);
    EXPECT_EQ(value.x, expected[i].x);
    EXPECT_EQ(value.y, expected[i].y);
    EXPECT_EQ(value.z, expected[i].z);
    if (c.bFixedDrawing) {
      EXPECT_EQ(pKit->GetInfo(0), CString());
    }
    const int nCommand = peek->Command();
    pKit->Execute(0x1070000, 0);
    EXPECT_EQ(peek->Command(), nCommand);

    // Press, release and press again over the image within the double-click time.
    ScopedClock::Now() = ScopedClock::Now() + 1.0;
    PressCell(true);
    PressCell(false);
    Owner::Take();
    ScopedClock::Now() = ScopedClock::Now() + 0.2;
    PressCell(true);
    PressCell(false);
    int nDouble = 0;
    for (UINT m : Owner::Take()) nDouble += m == WM_LBUTTONDBLCLK;
    EXPECT_EQ(nDouble, c.bDoubleClickOwner ? 1 : 0);
    Unbind(*peek);
    i++;
  }
}
