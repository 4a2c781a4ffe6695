#include "GLRegion.h"

#include "GLDisplayTestSupport.h"
#include "GLGlobal.h"
#include "GLLink.h"
#include "GLMark.h"
#include "GLMarkArray.h"
#include "GLOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using displaytest::DisplayConfig;

// A region of the given rectangle in a window without a system window,
// showing a buffer of cx x cy pixels.
struct Cell {
  CGLWindow window;
  CGLRegion* pRegion;
  Cell(CRect rect, int cx, int cy) {
    pRegion = new CGLRegion(&window, rect);
    pRegion->Attach();
    auto* pBuffer = new CGLBuffer;
    pBuffer->SetSize(cx, cy, 8);
    pRegion->SetBuffer(pBuffer);
  }
  ~Cell() { pRegion->Release(); }
  CGLRegion* operator->() { return pRegion; }
};

TEST(GLRegionTest, ConstructionAndDrawFlagExpansion) {
  DisplayConfig config(3);
  CGLRegion region(nullptr, CRect(0, 0, 100, 80));
  EXPECT_EQ(region.GetType(), 9);
  EXPECT_EQ(region.GetText(), "Region");
  EXPECT_GEOM(region.GetRimRect(), CRect(3, 3, 3, 3));
  EXPECT_GEOM(region.GetRgnRect(), CRect(0, 0, 100, 80));
  EXPECT_EQ(region.GetFrameMode(), 0x10F1 | 0x8000);
  EXPECT_EQ(region.GetDrawMode(), 1);
  EXPECT_EQ(region.GetTimeout(), 10000u);
  double dMin = 0;
  double dMax = 0;
  region.GetZoomRange(dMin, dMax);
  EXPECT_EQ(dMin, 1.0);
  EXPECT_EQ(dMax, 6.0);

  struct FlagCase {
    BOOL bBitmapValid;
    int nQueued;
    int nDrawn;
  };
  const FlagCase cases[] = {
      {FALSE, 0, 0x2100},                              // a stale bitmap draws the picture, no frame or margin
      {TRUE, 0x200, 0x6300},                           // re-stretch, bitmap, picture, margin
      {TRUE, 0x8000000, 0x8000000 | 0x7000 | 0x8000},  // layout: frame, picture, margin, mark erasing
      {TRUE, 0x800, 0x800 | 0x1000 | 0x200 | 0x4100 | 0x2000 | 0x8000},
  };
  for (const FlagCase& c : cases) {
    region.SetValid(c.bBitmapValid, TRUE, TRUE, TRUE);
    EXPECT_EQ(region.ExpandFlags(c.nQueued), c.nDrawn) << std::hex << c.nQueued;
  }
  region.SetValid(TRUE, TRUE, TRUE, TRUE);
  region.ExpandFlags(0x200);
  EXPECT_FALSE(region.IsBitmapValid());
  EXPECT_FALSE(region.IsStretchValid());
  EXPECT_TRUE(region.IsBorderValid());
}

TEST(GLRegionTest, TransformsTruncateTowardZero) {
  DisplayConfig config(0);
  CGLWindow window;
  CGLRegion region(&window, CRect(0, 0, 400, 400));
  region.SetOrgRect(CRect(0, 0, 100, 100));
  region.GetRgnBox().m_rectOut = CRect(10, 10, 310, 310);
  struct Case {
    CPoint in;
    CPoint org;
  };
  for (const Case& c : {Case{{20, 20}, {3, 3}}, Case{{5, 7}, {-1, -1}}, Case{{310, 10}, {100, 0}}}) {
    CPoint p = c.in;
    region.OutToOrg(p);
    EXPECT_GEOM(p, c.org) << c.in.x;
  }
  CPoint p(3, 3);
  region.OrgToOut(p);
  EXPECT_GEOM(p, CPoint(19, 19));
  // A zero-width output leaves the point alone.
  region.GetRgnBox().m_rectOut = CRect(10, 10, 10, 310);
  p = CPoint(20, 20);
  region.OutToOrg(p);
  EXPECT_GEOM(p, CPoint(20, 20));
  // Without a window nothing maps to the output.
  CGLRegion loose(nullptr, CRect(0, 0, 10, 10));
  p = CPoint(3, 3);
  loose.OrgToOut(p);
  loose.OutToScr(p);
  EXPECT_GEOM(p, CPoint(3, 3));
  EXPECT_TRUE(loose.GetScrRect().IsRectEmpty());
}

TEST(GLRegionTest, ZoomShiftAndCentre) {
  DisplayConfig config(0);
  Cell cell(CRect(0, 0, 256, 256), 512, 512);
  // The org rectangle starts as the region's and grows to the whole buffer
  // once the zoom is applied.
  EXPECT_GEOM(cell->GetOrgRect(), CRect(0, 0, 256, 256));
  EXPECT_EQ(cell->SetZoom(1.0, 0), 1);
  EXPECT_GEOM(cell->GetOrgRect(), CRect(0, 0, 512, 512));
  EXPECT_GEOM(cell->GetOutRect(), CRect(0, 0, 256, 256));
  EXPECT_DOUBLE_EQ(cell->GetMinZoom(), 0.5);
  // One screen pixel per buffer pixel.
  cell->SetZoom(1.0, 1);
  EXPECT_DOUBLE_EQ(cell->GetZoom(), 2.0);
  EXPECT_GEOM(cell->GetOrgRect(), CRect(128, 128, 384, 384));

  // Past the right edge: flush with it.
  EXPECT_EQ(cell->SetShift(400, 10), 1);
  EXPECT_GEOM(cell->GetOrgRect(), CRect(256, 10, 512, 266));
  EXPECT_EQ(cell->Center(256, 256), 0);
  EXPECT_GEOM(cell->GetOrgRect(), CRect(128, 128, 384, 384));
  EXPECT_EQ(cell->Shift(-200, 0), 1);
  EXPECT_EQ(cell->GetOrgRect().left, 0);

  // A zoom beyond the range stops at its top.
  cell->SetZoom(100.0, 0);
  cell->SetZoom(0.0, 0);
  EXPECT_DOUBLE_EQ(cell->GetZoom(), 6.0);
  // A zoom that leaves fewer than 8 buffer pixels keeps at least 8.
  Cell tiny(CRect(0, 0, 256, 256), 12, 12);
  tiny->SetZoom(6.0, 0);
  tiny->SetZoom(0.0, 0);
  EXPECT_GE(tiny->GetOrgRect().Width(), 8);

  struct ZoomCase {
    double dFrom;
    double dStep;
    double dTo;
  };
  for (const ZoomCase& c : {ZoomCase{5.0, 0.25, 6.0}, ZoomCase{1.5, -0.5, 1.0}, ZoomCase{2.0, 0.5, 3.0}}) {
    cell->SetZoom(c.dFrom, 0);
    cell->Zoom(c.dStep);
    EXPECT_DOUBLE_EQ(cell->GetZoom(), c.dTo) << c.dFrom << " " << c.dStep;
  }
  // Zero and negative zooms keep the zoom; a region without extent does nothing.
  cell->SetZoom(0.0, 1);
  cell->SetZoom(-3.0, 0);
  EXPECT_DOUBLE_EQ(cell->GetZoom(), 3.0);
  CGLRegion empty(&cell.window, CRect());
  EXPECT_EQ(empty.SetZoom(2.0, 1), 0);
  EXPECT_DOUBLE_EQ(empty.GetMinZoom(), 1.0);
}

// Numbers from outside (a zoom typed or scripted, a spacing from a file)
// never leave the picture without a source or overflow the layout: zooms
// stop at the range (widened to hold true size), and a true size beyond
// numbers is laid out as usual.
TEST(GLRegionTest, HostileZoomsAndSpacingsKeepThePicture) {
  DisplayConfig config(0);
  config.SetPixelToSizeRatio(1.0f);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::nan("");
  enum Kind { kZoom, kAbsoluteZoom, kSpacing };
  struct Case {
    Kind kind;
    double dValue;
    double dZoom;  // the zoom afterwards (0: not checked)
  };
  // The range is 1 to 6, widened down to true size (0.5 of the fit).
  const Case cases[] = {
      {kZoom, 1e-300, 0.5},        {kZoom, 1e300, 6.0},        {kZoom, kInf, 6.0},
      {kZoom, kNaN, 1.0},          {kZoom, -kInf, 1.0},        {kAbsoluteZoom, 1e-300, 0.5},
      {kAbsoluteZoom, 1e300, 6.0}, {kAbsoluteZoom, kInf, 6.0}, {kSpacing, 1e308, 0},
      {kSpacing, kInf, 0},         {kSpacing, kNaN, 0},        {kSpacing, -1e308, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " " << c.dValue);
    // A 128 x 128 picture in a 256 x 256 cell: twice enlarged to fit.
    Cell cell(CRect(0, 0, 256, 256), 128, 128);
    if (c.kind == kSpacing) {
      cell->GetBuffer(0, -1)->SetSpace(CGLVector(c.dValue * 128, c.dValue * 128, 1.0));
      cell->SetRealZoom(TRUE);
      cell->SetRect(CRect(0, 0, 256, 256), CSize(0, 0));
    } else {
      cell->SetZoom(1.0, 0);
      cell->SetZoom(c.dValue, c.kind == kAbsoluteZoom);
    }
    if (c.dZoom != 0) {
      EXPECT_DOUBLE_EQ(cell->GetZoom(), c.dZoom);
    }
    const CRect org = cell->GetOrgRect();
    EXPECT_GE(org.Width(), 8);
    EXPECT_GE(org.Height(), 8);
    EXPECT_TRUE(org.left >= 0 && org.top >= 0 && org.right <= 128 && org.bottom <= 128) << displaytest::Str(org);
    // A zoomed picture fills the cell; a true size given up leaves the
    // ordinary one-to-one layout.
    EXPECT_GEOM(cell->GetOutRect(), c.kind == kSpacing ? CRect(64, 64, 192, 192) : CRect(0, 0, 256, 256));
  }
}

TEST(GLRegionTest, LayoutPlacesThePictureInTheRegion) {
  DisplayConfig config(0);
  struct LayoutCase {
    const char* pszName;
    int nStretch;
    bool bAspect;
    CSize buffer;
    CRect rect;
    CRect out;
    CRect org;
  };
  const LayoutCase cases[] = {
      {"stretch mode 0 centres the buffer one to one",
       0,
       true,
       {100, 50},
       {0, 0, 300, 200},
       {100, 75, 200, 125},
       {0, 0, 100, 50}},
      {"stretch mode 0, odd room", 0, true, {100, 50}, {0, 0, 301, 201}, {100, 75, 200, 125}, {0, 0, 100, 50}},
      {"aspect kept: a square in a wide region",
       1,
       true,
       {100, 100},
       {0, 0, 300, 200},
       {50, 0, 250, 200},
       {0, 0, 100, 100}},
      {"aspect kept: a square in a tall region",
       1,
       true,
       {100, 100},
       {0, 0, 200, 300},
       {0, 50, 200, 250},
       {0, 0, 100, 100}},
      {"stretched to fill", 1, false, {100, 100}, {0, 0, 300, 200}, {0, 0, 300, 200}, {0, 0, 100, 100}},
  };
  for (const LayoutCase& c : cases) {
    Cell cell(c.rect, c.buffer.cx, c.buffer.cy);
    cell->SetStretchMode(c.nStretch);
    if (!c.bAspect) cell->ChangeFrameMode(0x1000, 0);
    cell->SetRect(c.rect, CSize(0, 0));
    EXPECT_GEOM(cell->GetOutRect(), c.out) << c.pszName;
    EXPECT_GEOM(cell->GetOrgRect(), c.org) << c.pszName;
  }
  // The rim is left free; a region without a buffer has no output.
  config.SetRim(4);
  Cell framed(CRect(0, 0, 108, 108), 100, 100);
  EXPECT_GEOM(framed->GetOutRect(), CRect(4, 4, 104, 104));
  CRect clip;
  framed->GetClipRgn()->GetRgnBox(&clip);
  EXPECT_GEOM(clip, CRect(4, 4, 104, 104));
  framed->SetBuffer(nullptr);
  EXPECT_TRUE(framed->GetOutRect().IsRectEmpty());
  // Zero-size buffers and regions give empty outputs, no division by zero.
  Cell flat(CRect(0, 0, 100, 100), 0, 0);
  Cell nothing(CRect(), 64, 64);
  EXPECT_TRUE(nothing->GetOutRect().IsRectEmpty());
}

TEST(GLRegionTest, RealSizeCentresTheTruePictureOrGivesWay) {
  DisplayConfig config(0);
  config.SetPixelToSizeRatio(1.0f);
  struct RealCase {
    const char* pszName;
    double dPhysical;  // the buffer's physical width
    bool bStaysReal;
    CRect out;
  };
  const RealCase cases[] = {
      {"half size fits", 128.0, true, {64, 64, 192, 192}},
      {"true size fits", 400.0, true, {28, 28, 228, 228}},
      {"double size does not fit", 2048.0, false, {0, 0, 256, 256}},
  };
  for (const RealCase& c : cases) {
    CGLWindow window;
    auto* pRegion = new CGLRegion(&window, CRect(0, 0, 256, 256));
    pRegion->Attach();
    auto* pBuffer = new CGLBuffer;
    pBuffer->SetSize(c.dPhysical == 400.0 ? 400 : 512, c.dPhysical == 400.0 ? 400 : 512, 8);
    pBuffer->SetSpace(CGLVector(c.dPhysical / (c.dPhysical == 400.0 ? 2.0 : 1.0), 1.0, 1.0));
    pRegion->SetBuffer(pBuffer);
    pRegion->SetRealZoom(TRUE);
    pRegion->SetRect(CRect(0, 0, 256, 256), CSize(0, 0));
    EXPECT_EQ(pRegion->IsRealSize() != FALSE, c.bStaysReal) << c.pszName;
    EXPECT_GEOM(pRegion->GetOutRect(), c.out) << c.pszName;
    pRegion->Release();
  }
  // Without a known true size the picture is laid out as usual.
  config.SetPixelToSizeRatio(0.0f);
  Cell cell(CRect(0, 0, 256, 256), 512, 512);
  cell->SetRealZoom(TRUE);
  cell->SetRect(CRect(0, 0, 256, 256), CSize(0, 0));
  EXPECT_GEOM(cell->GetOutRect(), CRect(0, 0, 256, 256));
}

TEST(GLRegionTest, ExecuteTogglesSelectionAndRedrawsTheFrame) {
  DisplayConfig config;
  CGLWindow window;
  std::vector<displaytest::DrawCall> calls;
  auto* pRegion = new displaytest::RecordingRegion(&window, CRect(0, 0, 50, 50));
  pRegion->Attach();
  pRegion->SetValid(TRUE, TRUE, TRUE, TRUE);
  EXPECT_EQ(pRegion->Execute(0x10C0000, 0, CPoint(), 0), 1);
  EXPECT_TRUE(pRegion->GetFrameMode() & 0x2000);
  EXPECT_EQ(pRegion->Execute(0x10C0000, 0, CPoint(), 0), 1);
  EXPECT_FALSE(pRegion->GetFrameMode() & 0x2000);
  EXPECT_EQ(window.GetDrawQueue()->GetSize(), 2);
  EXPECT_EQ(window.GetDrawQueue()->GetRecord(1).m_nFlags, 0x1000);
  EXPECT_EQ(pRegion->Execute(0x1230000, 1, CPoint(), 0), 1);
  EXPECT_EQ(window.GetDrawQueue()->GetSize(), 2);
  // A stale bitmap queues 0x100 with the whole box.
  pRegion->Invalidate(0x100);
  pRegion->Refresh(nullptr, 0, -1, CRect());
  EXPECT_EQ(window.GetDrawQueue()->GetRecord(2).m_nFlags, 0x100);
  EXPECT_GEOM(window.GetDrawQueue()->GetRecord(2).m_rectUpdate, CRect(0, 0, 50, 50));
  // Disabled or without a window: nothing is queued.
  pRegion->Enable(FALSE);
  EXPECT_EQ(pRegion->Refresh(nullptr, 0x200, -1, CRect()), 0);
  pRegion->Enable(TRUE);
  pRegion->SetWindow(nullptr);
  EXPECT_EQ(pRegion->Redraw(0x200, CRect()), 1);
  EXPECT_EQ(window.GetDrawQueue()->GetSize(), 3);
  window.GetDrawQueue()->Remove(-1);
  pRegion->Release();
}

TEST(GLRegionTest, SetMarkReusesTheSlotOfAMarkNeverShown) {
  DisplayConfig config;
  CGLRegion region(nullptr, CRect(0, 0, 50, 50));
  CGLData owner1;
  CGLData owner2;
  auto newMark = [](CGLData* pOwner) {
    auto* pMark = new CGLMark;
    pMark->SetOwner(pOwner);
    return pMark;
  };
  CGLMark* pFirst = newMark(&owner1);
  EXPECT_EQ(region.AddMark(pFirst), 0);
  EXPECT_EQ(region.AddMark(nullptr), -1);
  CGLMark* pSecond = newMark(&owner1);
  pSecond->Attach();
  // The first was never drawn: the second takes its slot.
  EXPECT_EQ(region.SetMark(pSecond, nullptr), -1);
  EXPECT_EQ(region.GetMark(0), pSecond);
  EXPECT_EQ(region.GetMarks()->GetSize(), 1);
  // A drawn mark stays (to be erased) and the new one is appended.
  pSecond->SetMode(CGLMark::MODE_DRAWN, CGLMark::MODE_DRAWN);
  CGLMark* pThird = newMark(&owner1);
  EXPECT_EQ(region.SetMark(pThird, nullptr), 1);
  EXPECT_TRUE(pSecond->GetMode() & CGLMark::MODE_ERASE);
  CGLMark* pOther = newMark(&owner2);
  EXPECT_EQ(region.SetMark(pOther, nullptr), 2);
  EXPECT_FALSE(pThird->GetMode() & CGLMark::MODE_ERASE);
  EXPECT_EQ(region.GetMark(&owner1), pThird);
  EXPECT_EQ(region.GetMark(&owner2), pOther);
  EXPECT_EQ(region.EraseMarksForOwner(&owner1), -1);
  EXPECT_EQ(region.GetMark(&owner1), nullptr);
  EXPECT_EQ(region.GetMark(&owner2), pOther);
  EXPECT_EQ(region.SetMark(nullptr, nullptr), -1);
  EXPECT_TRUE(pOther->GetMode() & CGLMark::MODE_ERASE);
  EXPECT_EQ(region.GetMark(7), nullptr);
  pSecond->Release();
}

TEST(GLRegionTest, SubRegionsAreListedWithTheirGeometry) {
  DisplayConfig config;
  CGLRegion region(nullptr, CRect(0, 0, 100, 100));
  EXPECT_EQ(region.GetRegion(-1), &region);
  EXPECT_EQ(region.GetRegion(0), nullptr);
  EXPECT_EQ(region.GetLastRegion(), -1.0);
  auto* pSub = new CGLRegion(nullptr, CRect(10, 10, 40, 40));
  EXPECT_EQ(region.AddRegion(nullptr), -1);
  EXPECT_EQ(region.AddRegion(pSub), 0);
  EXPECT_EQ(region.GetRegion(0), pSub);
  EXPECT_EQ(region.GetLastRegion(), 0.0);
  EXPECT_EQ(region.GetRegions()->GetRecord(0).m_nFlags, 0x8000000);
  EXPECT_GEOM(region.GetRegions()->GetRecord(0).m_rectRgn, CRect(10, 10, 40, 40));
}

// --- links ---

struct Linked {
  CGLRegion* p[3];
  Linked() {
    for (CGLRegion*& pRegion : p) {
      pRegion = new CGLRegion(nullptr, CRect(0, 0, 10, 10));
      pRegion->Attach();
    }
  }
  ~Linked() {
    for (CGLRegion* pRegion : p)
      if (pRegion) pRegion->Release();
  }
  int Link(int a, CGLRegion* pOther, int nMode) { return p[a]->Link(nullptr, pOther, nMode, CGLVector(), nullptr); }
};

TEST(GLLinkTest, LinkAddsRemovesAndAnswers) {
  Linked r;
  struct Step {
    const char* pszName;
    int nFrom;
    int nOther;  // -1: null
    int nMode;
    int nResult;
  };
  const Step steps[] = {
      {"with itself", 0, 0, 0x20, 0},
      {"with null", 0, -1, 0x20, 0},
      {"query without a record", 0, 1, 0x80, 0},
      {"never linked", 2, 0, 0x80, 0},
      {"add", 0, 1, 0x20, 1},
      {"add twice", 0, 1, 0x20, 0},
      {"query", 0, 1, 0x80, 1},
      {"query another", 0, 2, 0x80, 0},
      {"remove what is not linked", 0, 2, 0x40, 0},
      {"remove", 0, 1, 0x40, 1},
      {"query after removing", 0, 1, 0x80, 0},
      {"add and query at once", 0, 2, 0xA0, 1},
  };
  for (const Step& s : steps)
    EXPECT_EQ(r.Link(s.nFrom, s.nOther < 0 ? nullptr : r.p[s.nOther], s.nMode), s.nResult) << s.pszName;
  EXPECT_EQ(r.p[2]->GetLink(), nullptr);
  ASSERT_NE(r.p[0]->GetLink(), nullptr);
  EXPECT_EQ(r.p[0]->GetLink()->Search(r.p[0]), 0);  // the creator is the first owner
}

TEST(GLLinkTest, DeadPartnerIsNeverReachedAndTheRecordGoesWithItsLastRegion) {
  Linked r;
  r.Link(0, r.p[1], 0x20);
  r.Link(0, r.p[2], 0x20);
  CGLLink* pLink = r.p[0]->GetLink();
  ASSERT_NE(pLink, nullptr);
  CGLLinkArray* pLinks = CGLGlobal::Get()->GetLinks();
  const int nIndex = pLink->GetLinkIndex();
  ASSERT_GE(nIndex, 0);
  EXPECT_EQ(pLinks->GetAt(nIndex), pLink);
  EXPECT_EQ(pLink->GetRefCount(), 3);

  // A partner dies: the walk over the owners finds only the living.
  r.p[1]->Release();
  r.p[1] = nullptr;
  std::vector<CGLData*> found;
  int nPos = 0;
  while (CGLData* pOwner = pLink->TakeOwner(&nPos)) {
    found.push_back(pOwner);
    pOwner->Release();
  }
  EXPECT_EQ(found, (std::vector<CGLData*>{r.p[0], r.p[2]}));
  EXPECT_EQ(pLink->GetRefCount(), 2);

  // The creator goes: the record stays for the region still linked.
  r.p[0]->Release();
  r.p[0] = nullptr;
  EXPECT_EQ(pLinks->GetAt(nIndex), pLink);
  EXPECT_EQ(pLink->GetRefCount(), 1);
  // The last region goes: so does the record, and its slot is freed.
  r.p[2]->Release();
  r.p[2] = nullptr;
  EXPECT_EQ(pLinks->GetAt(nIndex), nullptr);

  // Records made later keep their own slots while others come and go.
  Linked s;
  s.Link(0, s.p[1], 0x20);
  s.Link(1, s.p[2], 0x20);
  CGLLink* pA = s.p[0]->GetLink();
  CGLLink* pB = s.p[1]->GetLink();
  s.p[0]->Release();
  s.p[0] = nullptr;  // pA still held by p[1]
  EXPECT_EQ(pLinks->GetAt(pB->GetLinkIndex()), pB);
  EXPECT_EQ(pLinks->GetAt(pA->GetLinkIndex()), pA);
}

TEST(GLLinkTest, OrderOffersPositionOnly) {
  CGLOrder order(nullptr);
  CStringArray list;
  list.Add("By date");
  list.Add("By number");
  order.GetList(list);
  ASSERT_EQ(list.GetSize(), 1);
  EXPECT_EQ(list[0], "By position");
  EXPECT_EQ(order.Arrange(nullptr, 3), 1);
  EXPECT_EQ(order.GetType(), -1);
}

}  // namespace
