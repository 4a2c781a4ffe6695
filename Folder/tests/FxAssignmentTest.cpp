// Panel settings and series assignments: clamps, look-ups ignoring case,
// merging, and who owns the nodes (run under the leak checker).
#include "FxPanelInfo.h"
#include "FxSeriesAssignment.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(FxPanelInfoTest, SettingsAreClampedOrStoredAsGiven) {
  CFxPanelInfo info;
  EXPECT_EQ(info.GetZoom(), 100);
  EXPECT_EQ(info.GetSeriesType(), 12);
  // One input goes to all three setters. Zoom is held to 25..6000 and turn state to 0..7, so 9000
  // gives 6000 and 7. The row for 5 follows the one for 11, so its 12 shows that another type
  // replaces the stored 11 and is not just ignored.
  const struct {
    int nIn, nZoom, nTurn, nType;
  } cases[] = {{10, 25, 7, 12}, {9000, 6000, 7, 12}, {-3, 25, 0, 12}, {11, 25, 7, 11},
               {5, 25, 5, 12},  {400, 400, 7, 12},   {12, 25, 7, 12}, {0, 25, 0, 12}};
  for (const auto& c : cases) {
    info.SetZoom(c.nIn);
    info.SetTurnState(c.nIn);
    info.SetSeriesType(c.nIn);
    EXPECT_EQ(info.GetZoom(), c.nZoom) << c.nIn;
    EXPECT_EQ(info.GetTurnState(), c.nTurn) << c.nIn;
    EXPECT_EQ(info.GetSeriesType(), c.nType) << c.nIn;
  }
  // Each edge is clamped by itself to 0..1000000: only -5 and 2000000 move, and the rectangle is
  // not shifted as a whole.
  info.SetGlbRect(CRect(-5, 20, 2000000, 40));
  EXPECT_EQ(info.GetGlbRect(), CRect(0, 20, 1000000, 40));
  info.SetSeriesNode("  Modality`CT ");
  EXPECT_STREQ(info.GetSeriesNode(), "Modality`CT");
  info.SetSymbol("A");
  // Null clears the symbol set just before it; the getter then answers an empty string, not null.
  info.SetSymbol(nullptr);
  EXPECT_STREQ(info.GetSymbol(), "");
  CStringArray arrPlacements;
  arrPlacements.Add("A");
  info.SetPlacements(arrPlacements);
  // The record holds its own copy of the list, so a later change to the caller's array does not
  // reach it.
  arrPlacements.Add("B");
  EXPECT_EQ(info.GetPlacements().GetSize(), 1);
  info.SetShift(CPoint(-4, 9));
  info.SetMinValue(-100);
  info.SetMaxValue(300);
  EXPECT_EQ(info.GetShift(), CPoint(-4, 9));
  EXPECT_EQ(info.GetMinValue(), -100);
  EXPECT_EQ(info.GetMaxValue(), 300);
}

TEST(FxSeriesAssignmentTest, SymbolsAndDescriptionsIgnoreCase) {
  CFxSeriesAssignment assignment;
  EXPECT_EQ(assignment.AddSymbol("A"), 0);
  EXPECT_EQ(assignment.AddSymbol("B"), 1);
  // Adding a known symbol answers its existing index, so callers can pass the result straight on
  // to AddDescription. A duplicate description on a node answers -1 instead.
  EXPECT_EQ(assignment.AddSymbol("A"), 0);
  EXPECT_EQ(assignment.GetSymbol("a"), 0);
  EXPECT_EQ(assignment.GetSymbol("C"), -1);
  EXPECT_EQ(assignment.GetNode("b"), assignment.GetAt(1));
  EXPECT_EQ(assignment.GetNode("c"), nullptr);
  EXPECT_STREQ(assignment.GetSymbol(1), "B");
  EXPECT_EQ(assignment.GetSymbol(2), nullptr);
  EXPECT_EQ(assignment.GetSymbol(-1), nullptr);
  EXPECT_EQ(assignment.AddDescription(0, "Axial"), 0);
  EXPECT_EQ(assignment.AddDescription(5, "Axial"), -1);
  CFxSeriesAssignmentNode* pNode = assignment.GetAt(0);
  EXPECT_EQ(pNode->AddDescription("AXIAL"), -1);
  EXPECT_EQ(pNode->GetDescriptionCount(), 1);
  EXPECT_EQ(pNode->AddDescription("Cor"), 1);
  EXPECT_EQ(pNode->GetDescription(1), "Cor");
  // Past the end a description reads as an empty string, whereas GetSymbol answers null for a bad
  // index.
  EXPECT_EQ(pNode->GetDescription(2), "");

  CFxSeriesAssignmentNode copy(*pNode);
  EXPECT_STREQ(copy.GetSymbol(), "A");
  EXPECT_EQ(copy.GetDescriptionCount(), 2);
  copy.ResetDescriptions();
  EXPECT_EQ(copy.GetDescriptionCount(), 0);
  EXPECT_STREQ(copy.GetSymbol(), "A");
  copy.Reset();
  EXPECT_STREQ(copy.GetSymbol(), "");
}

TEST(FxSeriesAssignmentTest, PlacementsShareNodesAndMergesOwnTheirs) {
  auto pFrame = std::make_unique<CFxSeriesAssignment>();
  pFrame->AddDescription(pFrame->AddSymbol("A"), "Axial");
  pFrame->AddDescription(pFrame->AddSymbol("B"), "Sag");
  const int c = pFrame->AddSymbol("C");
  pFrame->AddDescription(c, "AXIAL");
  pFrame->AddDescription(c, "Cor");

  // The match ignores case, so "axial" picks A and C (indexes 0 and 2) into a new list that the
  // caller must delete. With no match the result is null, not an empty list.
  CFxSeriesAssignment* pPlacement = pFrame->GetAllPlacement("axial");
  ASSERT_NE(pPlacement, nullptr);
  ASSERT_EQ(pPlacement->GetSize(), 2);
  EXPECT_EQ(pPlacement->GetAt(0), pFrame->GetAt(0));
  EXPECT_EQ(pPlacement->GetAt(1), pFrame->GetAt(2));
  delete pPlacement;  // the frame's nodes stay
  EXPECT_STREQ(pFrame->GetSymbol(0), "A");
  EXPECT_EQ(pFrame->GetAt(2)->GetDescriptionCount(), 2);
  EXPECT_EQ(pFrame->GetAllPlacement("Oblique"), nullptr);

  // Merging adds symbols and descriptions and removes nothing; the nodes
  // the merge creates belong to the target.
  CFxSeriesAssignment target;
  target.AddDescription(target.AddSymbol("c"), "Tra");
  // "C" meets the existing "c": that node keeps its index and spelling and goes from one
  // description to three. A and B are appended as 1 and 2.
  target = *pFrame;
  ASSERT_EQ(target.GetSize(), 3);
  EXPECT_STREQ(target.GetSymbol(0), "c");
  EXPECT_EQ(target.GetAt(0)->GetDescriptionCount(), 3);
  EXPECT_NE(target.GetAt(1), pFrame->GetAt(0));
  // The source goes first, so the read that follows works only if the target has nodes of its own.
  pFrame.reset();
  EXPECT_EQ(target.GetAt(1)->GetDescription(0), "Axial");

  // A merge through a placement copies the shared nodes; deleting both
  // leaves nothing behind for the leak checker.
  CFxSeriesAssignment source;
  source.AddDescription(source.AddSymbol("X"), "Axial");
  std::unique_ptr<CFxSeriesAssignment> pShared(source.GetAllPlacement("Axial"));
  CFxSeriesAssignment merged;
  merged = *pShared;
  EXPECT_NE(merged.GetAt(0), source.GetAt(0));
  EXPECT_EQ(merged.GetSymbol("x"), 0);
}

}  // namespace
