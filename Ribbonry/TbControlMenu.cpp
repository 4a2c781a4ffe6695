// CTbControl: the toolbar context menu, its commands and cloning.
#include "TbControl.h"

#include "framework/DockBar.h"
#include "framework/FrameWnd.h"

#include <algorithm>

namespace {

// The level range and step of the installed factory (none: 0, 0 and 1).
struct SizeRange {
  int low = 0, high = 0;
  float step = 1.0f;
};

// With no factory installed both ends stay 0, which the callers take to mean that there are no
// sizes to offer.
SizeRange FactoryRange() {
  SizeRange range;
  if (CTbBuilder* builder = CTbControl::GetToolBarBuilder()) {
    builder->GetSizeRange(range.low, range.high);
    range.step = builder->GetStep();
  }
  return range;
}

CString MenuName(CTbControl* bar, int index) {
  CString name = bar->GetName();
  if (index == 0 && name.IsEmpty()) name = "Main Toolbar";
  return name;
}

}  // namespace

// Remembers the bar and the point for ToolBarMenuFunctions, then builds and tracks the menu.
// TPM_RETURNCMD is not passed, so the choice reaches pParent as WM_COMMAND and the result does not
// tell which item was picked.
int CTbControl::CreateMenu(CWnd* pParent, CPoint point, CTbControl* pBar, UINT nPreferencesCmd) {
  CMenu menu;
  if (!menu.CreatePopupMenu()) return 0;
  m_pLastRightClickToolbar = pBar;
  m_pointLastRightClickPos = point;
  const SizeRange range = FactoryRange();
  float level = 0.0f;
  int bars = 0;
  BOOL overButton = FALSE;
  // pBar is only compared here; its window is read through the matching array entry. Without a
  // match level stays 0, which greys both size commands.
  for (CTbControl* bar : m_tbArray) {
    if (!bar) continue;
    ++bars;
    if (bar != pBar || !bar->m_hWnd) continue;
    level = LevelOf(bar->GetStretchValue());
    CRect window;
    bar->GetWindowRect(&window);
    // A point outside the bar moves to its top edge for the menu and the button test;
    // m_pointLastRightClickPos keeps the point as passed.
    if (!window.PtInRect(point)) point.y = window.top;
    CPoint client = point;
    bar->ScreenToClient(&client);
    overButton = bar->ButtonAt(client, TRUE) >= 0;
  }
  const UINT gray = m_bRunningCustomizationPageFlag ? MF_GRAYED : 0;
  if (nPreferencesCmd) menu.AppendMenu(MF_STRING | gray, nPreferencesCmd, "Preferences...");
  if (pBar) {
    menu.AppendMenu(MF_STRING | (overButton ? 0 : MF_GRAYED), ID_TB_REMOVE_BUTTON, "Remove Button");
    // With a range of 2 to 8, level 8 greys Larger but leaves Smaller enabled.
    const bool larger = range.high > 0 && level > 0 && level < float(range.high);
    const bool smaller = range.low > 0 && level > 0 && level > float(range.low);
    menu.AppendMenu(MF_STRING | gray | (larger ? 0 : MF_GRAYED), ID_TB_MAKE_LARGER, "Make Icons Larger");
    menu.AppendMenu(MF_STRING | gray | (smaller ? 0 : MF_GRAYED), ID_TB_MAKE_SMALLER, "Make Icons Smaller");
    // Without a factory there is no size to go back to.
    menu.AppendMenu(MF_STRING | gray | (m_pTbBuilder ? 0 : MF_GRAYED), ID_TB_DEFAULT_SIZE, "Default Icon Size");
    menu.AppendMenu(MF_STRING | gray, ID_TB_CLONE, "Clone This Toolbar");
  }
  if (bars > 1) {
    menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < GetCount(); ++i) {
      CTbControl* bar = GetItem(i);
      if (!bar || !bar->m_hWnd) continue;
      const UINT check = (bar->GetStyle() & WS_VISIBLE) ? MF_CHECKED : MF_UNCHECKED;
      menu.AppendMenu(MF_STRING | gray | check, UINT(bar->GetDlgCtrlID()), MenuName(bar, i));
    }
  }
  menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
  menu.AppendMenu(MF_STRING, ID_TB_QUIT, "Quit Application");
  const int result = menu.TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, pParent);
  menu.DestroyMenu();
  return result;
}

void CTbControl::ToolBarMenuFunctions(UINT nCommand) {
  CTbControl* bar = m_pLastRightClickToolbar;
  // The bar may have gone since the right click, so GetIndex must confirm the pointer before
  // m_hWnd is read through it.
  if (!bar || !m_pTbBuilder || GetIndex(bar) < 0 || !bar->m_hWnd) return;
  const SizeRange range = FactoryRange();
  const float level = LevelOf(bar->GetStretchValue());
  float target = 0.0f;
  switch (nCommand) {
    case ID_TB_CLONE: CloneToolBar(bar); return;
    case ID_TB_REMOVE_BUTTON: {
      // Converts the remembered point in place, so it holds client coordinates until the next
      // CreateMenu.
      bar->ScreenToClient(&m_pointLastRightClickPos);
      const int index = bar->ButtonAt(m_pointLastRightClickPos, TRUE);
      if (index < 0) return;
      // As if the button had been dragged off every bar.
      m_nDragButton = index;
      m_pDropBar = nullptr;
      bar->EndDrag(TRUE);
      return;
    }
    // With step 0.5 and high 8, level 4 goes to 5, while level 7.5 stops at 8 instead of 8.5.
    case ID_TB_MAKE_LARGER: target = std::min(level + 2 * range.step, float(range.high)); break;
    case ID_TB_MAKE_SMALLER: target = std::max(level - 2 * range.step, float(range.low)); break;
    case ID_TB_DEFAULT_SIZE: target = float(range.low + (range.high - range.low) / 2); break;
    default: return;
  }
  if (target > 0) {
    // A higher level gives a smaller stretch: with step 0.5, level 5 becomes 1.75 and level 6
    // becomes 1.25.
    bar->ChangeToolBarSize(4.25f - target * range.step);
    bar->RecalcLayout();
  }
}

void CTbControl::CloneToolBar(CTbControl* pSource) {
  if (!pSource || !pSource->m_pFrame) return;
  CTbControl* bar = CreateToolBar();
  if (!bar) return;
  CFrameWnd* frame = pSource->m_pFrame;
  if (!::IsWindow(frame->m_hWnd)) {
    delete bar;
    return;
  }
  bar->SetState(STATE_USER, TRUE);
  if (!CreateToolControl(bar, frame, CBRS_ALIGN_ANY, -1)) {
    delete bar;
    return;
  }
  CString name;
  name.Format("Toolbar %d", GetCount());
  bar->SetName(name);
  bool started = false;
  // The first button of the bar at index 0 is not copied.
  const int first = GetIndex(pSource) == 0 ? 1 : 0;
  // The CToolBar qualifier matters: CTbControl's own GetCount counts the managed bars, not
  // buttons.
  for (int i = first; i < pSource->CToolBar::GetCount(); ++i) {
    TBBUTTON button{};
    pSource->GetToolBarCtrl().GetButton(i, &button);
    // Skips leading entries without a command; later separators are kept, so ids 0, 0, 101, 0, 102
    // become 101, 0, 102.
    if (!started && button.idCommand <= 0) continue;
    started = true;
    bar->GetToolBarCtrl().InsertButton(bar->CToolBar::GetCount(), &button);
  }
  bar->ReassignImages();
  // The clone appears at the right-click point, which must still be in screen coordinates here.
  frame->FloatControlBar(bar, m_pointLastRightClickPos, CBRS_ALIGN_TOP);
  bar->EnableDocking(CBRS_ALIGN_ANY);
  bar->ChangeToolBarSize(pSource->GetStretchValue());
  bar->CalcDynamicLayout(-1, LM_HORZ | LM_COMMIT);
  bar->RecalcLayout();
}
