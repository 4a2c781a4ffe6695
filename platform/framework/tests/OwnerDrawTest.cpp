// Owner-drawn buttons and list boxes drawn by their own objects whatever
// their parent, also once made top-level; dialogs made without a template.
#include "framework/Afx.h"
#include "framework/ControlWrappers.h"
#include "framework/Dialog.h"

#include "ui/Input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What reached a control's own DrawItem and MeasureItem.
struct Drawn {
  std::vector<UINT> items;  // itemID of every DrawItem
  int measured = 0;
};

class DrawnButton : public CButton {
 public:
  explicit DrawnButton(Drawn& log) : m_log(log) {}
  void DrawItem(LPDRAWITEMSTRUCT d) override { m_log.items.push_back(d->itemID); }
  void MeasureItem(LPMEASUREITEMSTRUCT) override { m_log.measured++; }
  Drawn& m_log;
};

class DrawnList : public CListBox {
 public:
  explicit DrawnList(Drawn& log) : m_log(log) {}
  void DrawItem(LPDRAWITEMSTRUCT d) override { m_log.items.push_back(d->itemID); }
  void MeasureItem(LPMEASUREITEMSTRUCT m) override {
    m_log.measured++;
    m->itemHeight = 23;
  }
  Drawn& m_log;
};

class DrawnTabs : public CTabCtrl {
 public:
  explicit DrawnTabs(Drawn& log) : m_log(log) {}
  void DrawItem(LPDRAWITEMSTRUCT d) override {
    EXPECT_EQ(d->CtlType, UINT(ODT_TAB));
    m_log.items.push_back(d->itemID);
  }
  Drawn& m_log;
};

// A plain window of its own class (no framework object) that records the
// owner-draw and command messages it gets and may take WM_DRAWITEM itself.
struct RawParent {
  static inline std::vector<UINT> s_messages;
  static inline bool s_bTakeDraw = false;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DRAWITEM || msg == WM_MEASUREITEM || msg == WM_COMMAND) {
      s_messages.push_back(msg == WM_COMMAND ? msg | (UINT(HIWORD(wParam)) << 16) : msg);
      if (msg == WM_DRAWITEM && s_bTakeDraw) return TRUE;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  static HWND Create() {
    static const bool registered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = "OwnerDrawRawParent";
      return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    s_messages.clear();
    s_bTakeDraw = false;
    return CreateWindowEx(0, "OwnerDrawRawParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                          nullptr);
  }
};

// Paints the control now and answers the items its object drew.
std::vector<UINT> Paint(CWnd& control, Drawn& log) {
  log.items.clear();
  control.Invalidate();
  control.UpdateWindow();
  return log.items;
}

}  // namespace

// Every kind of parent: a framework window, a dialog, a plain window of its
// own class, and none at all after SetParent(NULL) once the creation parent
// is gone. The objects draw and measure in each case.
TEST(OwnerDrawTest, ButtonsAndListsDrawThemselvesWhateverTheParent) {
  enum class Parent { Framework, Dialog, Raw, TopLevelWithoutCreator };
  for (Parent kind : {Parent::Framework, Parent::Dialog, Parent::Raw, Parent::TopLevelWithoutCreator}) {
    SCOPED_TRACE(int(kind));
    CWnd frameworkParent;
    CDialog dialog;
    HWND parent = nullptr;
    if (kind == Parent::Dialog) {
      ASSERT_TRUE(dialog.CreateEx(0, nullptr, "Tools", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
      parent = dialog.m_hWnd;
    } else if (kind == Parent::Raw) {
      parent = RawParent::Create();
    } else {
      ASSERT_TRUE(
          frameworkParent.CreateEx(0, nullptr, "parent", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
      parent = frameworkParent.m_hWnd;
    }
    CWnd* parentWnd = CWnd::FromHandle(parent);

    Drawn buttonLog, listLog;
    DrawnButton button(buttonLog);
    ASSERT_TRUE(button.Create("", WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 60, 40), parentWnd, 7));
    DrawnList list(listLog);
    ASSERT_TRUE(list.Create(WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, CRect(10, 50, 200, 150), parentWnd, 8));
    EXPECT_EQ(listLog.measured, 1);
    EXPECT_EQ(list.GetItemHeight(0), 23);
    list.AddString("one");
    list.AddString("two");

    if (kind == Parent::TopLevelWithoutCreator) {
      button.SetParent(nullptr);
      list.SetParent(nullptr);
      ::DestroyWindow(parent);
      ASSERT_TRUE(::IsWindow(button.m_hWnd));
      button.ShowWindow(SW_SHOWNA);
      list.ShowWindow(SW_SHOWNA);
    }
    EXPECT_EQ(Paint(button, buttonLog), std::vector<UINT>{0});
    EXPECT_EQ(Paint(list, listLog), (std::vector<UINT>{0, 1}));
    if (kind == Parent::Raw) {
      // The plain parent was asked first.
      EXPECT_EQ(std::count(RawParent::s_messages.begin(), RawParent::s_messages.end(), UINT(WM_DRAWITEM)), 3);
      EXPECT_EQ(std::count(RawParent::s_messages.begin(), RawParent::s_messages.end(), UINT(WM_MEASUREITEM)), 1);
      ::DestroyWindow(parent);
    }
  }
}

// A control made top-level keeps telling the window that was its parent at
// creation, which is also asked first about drawing; a parent that draws the
// item itself keeps the object from drawing it again.
TEST(OwnerDrawTest, AControlMadeTopLevelKeepsItsCreationParent) {
  HWND parent = RawParent::Create();
  Drawn log;
  DrawnButton button(log);
  ASSERT_TRUE(
      button.Create("", WS_VISIBLE | BS_OWNERDRAW | BS_NOTIFY, CRect(10, 10, 60, 40), CWnd::FromHandle(parent), 7));
  button.SetParent(nullptr);
  button.ShowWindow(SW_SHOWNA);
  ASSERT_EQ(::GetParent(button.m_hWnd), nullptr);
  RawParent::s_messages.clear();

  button.SendMessage(BM_CLICK);
  EXPECT_EQ(RawParent::s_messages, std::vector<UINT>{WM_COMMAND | (BN_CLICKED << 16)});
  EXPECT_EQ(Paint(button, log), std::vector<UINT>{0});

  RawParent::s_bTakeDraw = true;
  RawParent::s_messages.clear();
  EXPECT_TRUE(Paint(button, log).empty());
  EXPECT_EQ(RawParent::s_messages, std::vector<UINT>{WM_DRAWITEM});
  button.DestroyWindow();
  ::DestroyWindow(parent);
}

namespace {

// A dialog made with CreateEx, without a template, whose buttons' clicks and
// focus notifications go through its message map and OnCommand.
class BarDialog : public CDialog {
 public:
  std::vector<std::string> m_log;
  std::vector<HWND> m_senders;

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    m_senders.push_back(reinterpret_cast<HWND>(lParam));
    return CDialog::OnCommand(wParam, lParam);
  }
  void OnFirstClicked() { m_log.push_back("clicked 11"); }
  void OnFirstFocus() { m_log.push_back("focus 11"); }
  void OnSecondClicked() { m_log.push_back("clicked 12"); }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BarDialog, CDialog)
ON_BN_CLICKED(11, OnFirstClicked)
ON_CONTROL(BN_SETFOCUS, 11, OnFirstFocus)
ON_BN_CLICKED(12, OnSecondClicked)
END_MESSAGE_MAP()

}  // namespace

TEST(OwnerDrawTest, ADialogWithoutTemplateRoutesItsButtonsCommands) {
  BarDialog bar;
  ASSERT_TRUE(bar.CreateEx(WS_EX_TOOLWINDOW, nullptr, "Tools", WS_POPUP | WS_VISIBLE | WS_DLGFRAME, 100, 100, 200, 80,
                           nullptr, nullptr));
  CButton first, second;
  ASSERT_TRUE(first.Create("1", WS_VISIBLE | WS_BORDER | BS_NOTIFY, CRect(0, 0, 50, 50), &bar, 11));
  ASSERT_TRUE(second.Create("2", WS_VISIBLE | WS_BORDER | BS_NOTIFY, CRect(50, 0, 100, 50), &bar, 12));
  bar.SetActiveWindow();

  first.SetFocus();
  CRect r;
  second.GetWindowRect(&r);
  qor::ui::InjectMouseButton(r.CenterPoint(), qor::ui::MouseButton::Left, true);
  qor::ui::InjectMouseButton(r.CenterPoint(), qor::ui::MouseButton::Left, false);
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
  first.SendMessage(BM_CLICK);

  EXPECT_EQ(bar.m_log, (std::vector<std::string>{"focus 11", "clicked 12", "clicked 11"}));
  // Every notification names its button.
  for (HWND sender : bar.m_senders) EXPECT_TRUE(sender == first.m_hWnd || sender == second.m_hWnd);
  EXPECT_TRUE(bar.IsWindowVisible());
}

// An owner-drawn tab control draws its items itself unless its parent takes
// the drawing; with a framework parent (which takes nothing) it always does.
TEST(OwnerDrawTest, TabControlsDrawTheirItemsThemselvesUnlessTheParentDraws) {
  for (bool bParentDraws : {false, true}) {
    SCOPED_TRACE(bParentDraws);
    HWND parent = RawParent::Create();
    RawParent::s_bTakeDraw = bParentDraws;
    Drawn log;
    DrawnTabs tabs(log);
    ASSERT_TRUE(tabs.Create(WS_VISIBLE | TCS_OWNERDRAWFIXED, CRect(0, 0, 280, 100), CWnd::FromHandle(parent), 1033));
    tabs.InsertItem(0, "one");
    tabs.InsertItem(1, "two");
    const std::vector<UINT> drawn = Paint(tabs, log);
    EXPECT_EQ(drawn, bParentDraws ? std::vector<UINT>{} : (std::vector<UINT>{0, 1}));
    EXPECT_EQ(std::count(RawParent::s_messages.begin(), RawParent::s_messages.end(), UINT(WM_DRAWITEM)), 2);
    tabs.DestroyWindow();
    ::DestroyWindow(parent);
  }
  CWnd frameworkParent;
  ASSERT_TRUE(frameworkParent.CreateEx(0, nullptr, "parent", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  Drawn log;
  DrawnTabs tabs(log);
  ASSERT_TRUE(tabs.Create(WS_VISIBLE | TCS_OWNERDRAWFIXED, CRect(0, 0, 280, 100), &frameworkParent, 1034));
  tabs.InsertItem(0, "only");
  EXPECT_EQ(Paint(tabs, log), std::vector<UINT>{0});
}
