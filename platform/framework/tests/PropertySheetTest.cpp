/*
 * Drives a property sheet of three pages through window messages and injected input, and checks
 * what the sheet asks of its pages. The test pages append each call to one shared log, so the
 * tests compare the order of calls as well as the end state. Modeless tests act on the fixture's
 * sheet from outside and pump the queue after input. DoModal blocks, so the modal test instead
 * gives the sheet a list of steps that run from its own message queue. The page templates are
 * registered once for the suite, under the ids the page constructors take.
 */
#include "framework/ControlWrappers.h"
#include "framework/PropertySheet.h"
#include "framework/Resources.h"

#include "ui/Input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using qor::framework::DialogTemplate;

namespace {

constexpr UINT kPageFirst = 810, kPageSecond = 811, kPageThird = 812;
constexpr UINT kSheetCaption = 813;
constexpr int kEdit = 1101;

// Sizes are dialog units, not pixels. Each page gets the same single edit, which lets the modal
// test check by kEdit that the focus starts on the page.
DialogTemplate PageTemplate(const char* caption, short cx, short cy) {
  DialogTemplate t;
  t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
  t.cx = cx;
  t.cy = cy;
  t.caption = caption;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.items = {{"Edit", kEdit, "", 7, 7, 100, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER}};
  return t;
}

// Drains the queue without blocking, including messages posted by the handlers it runs, so the
// effects of injected input are complete when it returns.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Does not pump: in the modal test the loop inside DoModal picks the key up after the step has
// returned.
void Key(UINT vk) {
  qor::ui::InjectKey(vk, true);
  qor::ui::InjectKey(vk, false);
}

using Log = std::vector<std::string>;

// A page that records what the sheet asks of it, and may refuse.
class CTestPage : public CPropertyPage {
 public:
  CTestPage(UINT id, std::string name, Log& log) : CPropertyPage(id), m_name(std::move(name)), m_log(log) {}

  BOOL OnSetActive() override {
    m_log.push_back(m_name + " set");
    return CPropertyPage::OnSetActive();
  }
  // Logs before it decides, so a refused leave still shows as a kill in the log. The base is not
  // called on a refusal.
  BOOL OnKillActive() override {
    m_log.push_back(m_name + " kill");
    return !m_bRefuseLeave && CPropertyPage::OnKillActive();
  }
  BOOL OnApply() override {
    m_log.push_back(m_name + " apply");
    return !m_bRefuseApply && CPropertyPage::OnApply();
  }
  void OnReset() override {
    m_log.push_back(m_name + " reset");
    CPropertyPage::OnReset();
  }

  bool m_bRefuseLeave = false;
  bool m_bRefuseApply = false;

 private:
  std::string m_name;
  Log& m_log;
};

// A sheet driven by a script: each step runs from the sheet's own queue after
// the input of the step before has been handled.
class CScriptedSheet : public CPropertySheet {
 public:
  using Step = std::function<void(CScriptedSheet&)>;
  using CPropertySheet::CPropertySheet;

  // The first step is posted, not called, so it runs once the message loop is dispatching and not
  // in the middle of the sheet's initialisation.
  BOOL OnInitDialog() override {
    const BOOL result = CPropertySheet::OnInitDialog();
    if (!m_steps.empty()) PostMessage(WM_APP);
    return result;
  }
  LRESULT OnStep(WPARAM, LPARAM) {
    if (m_next < m_steps.size()) {
      // Copied and counted before the call, so a WM_APP handled while the step runs moves on to
      // the next step instead of repeating this one.
      Step step = m_steps[m_next++];
      step(*this);
      // A step may have ended the sheet, and then there is no window left to post to.
      if (m_next < m_steps.size() && m_hWnd) PostMessage(WM_APP);
    }
    return 0;
  }

  std::vector<Step> m_steps;
  DECLARE_MESSAGE_MAP()

 private:
  size_t m_next = 0;
};

BEGIN_MESSAGE_MAP(CScriptedSheet, CPropertySheet)
ON_MESSAGE(WM_APP, OnStep)
END_MESSAGE_MAP()

// A modeless sheet made with new that owns its pages and deletes them, and
// itself, when its window goes.
class COwningSheet : public CPropertySheet {
 public:
  explicit COwningSheet(bool& gone) : CPropertySheet("Owning"), m_gone(gone) {}

 protected:
  void OnDestroy() override {
    std::vector<CPropertyPage*> pages;
    // The pointers are collected first, so the loop does not index the sheet's list while pages
    // are being destroyed.
    for (int i = 0; i < GetPageCount(); ++i) pages.push_back(GetPage(i));
    for (CPropertyPage* page : pages) delete page;
    CPropertySheet::OnDestroy();
  }
  // Runs after the window is gone, as the last call on the object. No member may be touched after
  // the delete, so the flag is set before it; the object must come from new.
  void PostNcDestroy() override {
    m_gone = true;
    delete this;
  }

 private:
  bool& m_gone;
};

class PropertySheetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qor::framework::ModuleResources resources;
    // No page is both the widest and the highest: 200 comes from the second and 120 from the
    // third, so a sheet sized by one page alone fails the room check.
    resources.dialogs[kPageFirst] = PageTemplate("First", 160, 90);
    resources.dialogs[kPageSecond] = PageTemplate("Second", 200, 60);  // wider, lower
    resources.dialogs[kPageThird] = PageTemplate("Third", 120, 120);   // higher
    resources.strings[kSheetCaption] = "Configuration";
    qor::framework::RegisterModuleResources("PropertySheetTest", std::move(resources));
  }

  // Pages are added here but no sheet window exists until a test calls Create, which leaves tests
  // free to change the sheet's flags first.
  void SetUp() override {
    ASSERT_TRUE(m_owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 50, 50, 700, 500, nullptr, nullptr));
    for (CTestPage* page : {&m_first, &m_second, &m_third}) m_sheet.AddPage(page);
  }

  // The tab's centre is converted from client to screen coordinates for the injected click, and
  // the pump finishes the page switch before the caller looks at the log.
  void ClickTab(int index) {
    CRect item;
    ASSERT_TRUE(m_sheet.GetTabControl()->GetItemRect(index, &item));
    POINT pt = item.CenterPoint();
    m_sheet.GetTabControl()->ClientToScreen(&pt);
    qor::ui::InjectMouseButton(pt, qor::ui::MouseButton::Left, true);
    qor::ui::InjectMouseButton(pt, qor::ui::MouseButton::Left, false);
    Pump();
  }

  bool ApplyEnabled() const { return ::IsWindowEnabled(::GetDlgItem(m_sheet.m_hWnd, ID_APPLY_NOW)) != FALSE; }

  // Declared before the pages, which hold a reference to it: members are destroyed in reverse
  // order, so the log outlives them.
  Log m_log;
  CTestPage m_first{kPageFirst, "first", m_log};
  CTestPage m_second{kPageSecond, "second", m_log};
  CTestPage m_third{kPageThird, "third", m_log};
  CScriptedSheet m_sheet{kSheetCaption};
  CWnd m_owner;
};

}  // namespace

TEST_F(PropertySheetTest, TabsSwitchPagesAndAPageThatRefusesToBeLeftKeepsTheSelection) {
  ASSERT_TRUE(m_sheet.Create(&m_owner));
  Pump();
  CString caption;
  m_sheet.GetWindowText(caption);
  EXPECT_EQ(caption, "Configuration");
  CTabCtrl& tab = *m_sheet.GetTabControl();
  ASSERT_EQ(tab.GetItemCount(), 3);
  char text[32] = {};
  TCITEM item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  tab.GetItem(1, &item);
  EXPECT_STREQ(text, "Second");
  // Create activates the first page by itself, and no kill comes before it because no page was
  // active.
  EXPECT_EQ(m_log, (Log{"first set"}));
  EXPECT_EQ(m_second.m_hWnd, nullptr) << "pages are made when first shown";

  // Every page fits the room the tabs leave: the widest and the highest page decide.
  RECT largest{0, 0, 200, 120};
  // One rectangle in dialog units joins the greatest width and the greatest height, and is
  // converted with the face and size that PageTemplate sets, as other base units could give other
  // pixels.
  qor::framework::DialogUnitsToPixels(qor::framework::DialogBaseUnits("MS Sans Serif", 8), &largest);
  CRect room;
  m_first.GetWindowRect(&room);
  EXPECT_EQ(room.Width(), largest.right);
  EXPECT_EQ(room.Height(), largest.bottom);

  m_log.clear();
  ClickTab(1);
  // The old page must agree to be left before the new one is set, so a refusal leaves nothing to
  // undo.
  EXPECT_EQ(m_log, (Log{"first kill", "second set"}));
  EXPECT_EQ(m_sheet.GetActiveIndex(), 1);
  EXPECT_EQ(m_sheet.GetActivePage(), &m_second);
  EXPECT_TRUE(m_second.IsWindowVisible());
  EXPECT_FALSE(m_first.IsWindowVisible());
  EXPECT_EQ(::GetParent(m_second.m_hWnd), m_sheet.m_hWnd);

  m_log.clear();
  EXPECT_TRUE(m_sheet.SetActivePage(&m_third));
  // Switching by code asks the pages in the same order as a click and moves the tab selection too.
  EXPECT_EQ(m_log, (Log{"second kill", "third set"}));
  EXPECT_EQ(tab.GetCurSel(), 2);

  m_third.m_bRefuseLeave = true;
  m_log.clear();
  ClickTab(0);
  // No set follows the refused kill. The tab control itself received the click, so its selection
  // is checked apart from the sheet's active index.
  EXPECT_EQ(m_log, (Log{"third kill"}));
  EXPECT_EQ(tab.GetCurSel(), 2);
  EXPECT_EQ(m_sheet.GetActiveIndex(), 2);
  EXPECT_TRUE(m_third.IsWindowVisible());
  EXPECT_FALSE(m_sheet.SetActivePage(0));
  EXPECT_EQ(m_sheet.GetActiveIndex(), 2);

  // Removing the active page shows its neighbour; the page object stays the caller's.
  m_third.m_bRefuseLeave = false;
  m_sheet.RemovePage(&m_third);
  EXPECT_EQ(m_third.m_hWnd, nullptr);
  EXPECT_EQ(m_sheet.GetPageCount(), 2);
  EXPECT_EQ(tab.GetItemCount(), 2);
  // The removed page was the last, index 2, so its neighbour is the one before it.
  EXPECT_EQ(m_sheet.GetActivePage(), &m_second);
  EXPECT_TRUE(m_second.IsWindowVisible());
  m_sheet.DestroyWindow();
}

TEST_F(PropertySheetTest, ApplyRunsOnEveryMadePageAndFollowsTheModifiedState) {
  ASSERT_TRUE(m_sheet.Create(&m_owner));
  Pump();
  EXPECT_FALSE(ApplyEnabled());
  m_first.SetModified();
  EXPECT_TRUE(ApplyEnabled());
  m_first.SetModified(FALSE);
  EXPECT_FALSE(ApplyEnabled());

  // Shows the second page so that two pages are made; the third stays unmade for the rest of the
  // test.
  ClickTab(1);
  m_second.SetModified();
  m_first.SetModified();
  m_second.SetModified(FALSE);
  EXPECT_TRUE(ApplyEnabled()) << "another page still has changes";

  // A refusing page stops the apply, becomes the active page and keeps Apply enabled.
  m_first.m_bRefuseApply = true;
  m_log.clear();
  m_sheet.SendMessage(WM_COMMAND, ID_APPLY_NOW);
  // The active second page is asked to be left first. The first page then refuses its apply, so
  // "second apply" is never logged, and is set active.
  EXPECT_EQ(m_log, (Log{"second kill", "first apply", "first set"}));
  EXPECT_EQ(m_sheet.GetActivePage(), &m_first);
  EXPECT_TRUE(ApplyEnabled());

  m_first.m_bRefuseApply = false;
  m_log.clear();
  m_sheet.SendMessage(WM_COMMAND, ID_APPLY_NOW);
  // No set at the end: the first page stays active and is not activated again.
  EXPECT_EQ(m_log, (Log{"first kill", "first apply", "second apply"})) << "the third page was never made";
  EXPECT_FALSE(ApplyEnabled());
  EXPECT_FALSE(m_first.IsModified());
  EXPECT_TRUE(m_sheet.IsWindowVisible()) << "apply leaves the sheet open";

  // OK on a modeless sheet applies and destroys it.
  m_log.clear();
  m_sheet.SendMessage(WM_COMMAND, IDOK);
  EXPECT_EQ(m_log, (Log{"first kill", "first apply", "second apply"}));
  EXPECT_EQ(m_sheet.m_hWnd, nullptr);
}

TEST_F(PropertySheetTest, WithoutApplyNowThereIsNoApplyButton) {
  // Set before Create, which makes the buttons.
  m_sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
  ASSERT_TRUE(m_sheet.Create(&m_owner));
  EXPECT_EQ(::GetDlgItem(m_sheet.m_hWnd, ID_APPLY_NOW), nullptr);
  EXPECT_NE(::GetDlgItem(m_sheet.m_hWnd, IDCANCEL), nullptr);
  m_first.SetModified();  // nothing to enable
  m_sheet.DestroyWindow();
}

TEST_F(PropertySheetTest, TheModalSheetEndsWithTheCodeOfTheKeyOrButton) {
  using Step = CScriptedSheet::Step;
  // The helpers capture their arguments by value, because the steps run later, inside DoModal,
  // when the arguments themselves are gone.
  auto press = [](UINT vk) { return Step([vk](CScriptedSheet&) { Key(vk); }); };
  auto log = [this](Log expected) { return Step([this, expected](CScriptedSheet&) { EXPECT_EQ(m_log, expected); }); };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int result;
    Log log;
  };
  const Case cases[] = {
      {"enter applies the made pages and ends with OK",
       {[](CScriptedSheet& s) { s.SetActivePage(1); }, press(VK_RETURN)},
       IDOK,
       {"first set", "first kill", "second set", "second kill", "first apply", "second apply"}},
      {"escape resets the made pages and cancels", {press(VK_ESCAPE)}, IDCANCEL, {"first set", "first reset"}},
      {"the close box cancels",
       {[](CScriptedSheet& s) { s.PostMessage(WM_CLOSE); }},
       IDCANCEL,
       {"first set", "first reset"}},
      {"OK is refused while the active page refuses to be left",
       {[this](CScriptedSheet& s) {
          m_first.m_bRefuseLeave = true;
          s.SendDlgItemMessage(IDOK, BM_CLICK);
        },
        log({"first set", "first kill"}),
        [](CScriptedSheet& s) {
          EXPECT_TRUE(s.IsWindowVisible());
          // Cancel logs a reset and no kill, so it ends the sheet even while the page still
          // refuses to be left.
          s.SendDlgItemMessage(IDCANCEL, BM_CLICK);
        }},
       IDCANCEL,
       {"first set", "first kill", "first reset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    // The last case turns the refusal on from within a step, so each case starts by clearing it.
    m_first.m_bRefuseLeave = false;
    // Each case has a new sheet but shares the pages, so DoModal has to leave them without windows
    // for the next sheet to make again; the check after it confirms this for the first page.
    CScriptedSheet sheet("Modal", &m_owner, 0);
    for (CTestPage* page : {&m_first, &m_second, &m_third}) sheet.AddPage(page);
    sheet.m_steps = c.steps;
    // Put before each script, so the starting state is checked before any input changes it.
    sheet.m_steps.insert(sheet.m_steps.begin(), [this](CScriptedSheet& s) {
      EXPECT_FALSE(m_owner.IsWindowEnabled());
      EXPECT_TRUE(s.IsWindowVisible());
      EXPECT_EQ(::GetFocus(), ::GetDlgItem(m_first.m_hWnd, kEdit)) << "the focus starts on the page";
    });
    // Runs the steps from its own loop and returns when one ends the sheet; a script that never
    // ended it would hang here.
    EXPECT_EQ(sheet.DoModal(), c.result);
    EXPECT_EQ(sheet.m_hWnd, nullptr);
    EXPECT_EQ(m_first.m_hWnd, nullptr);
    EXPECT_TRUE(m_owner.IsWindowEnabled());
    EXPECT_EQ(m_log, c.log);
  }
}

TEST_F(PropertySheetTest, ASheetMayDeleteItsPagesAndItselfWhenItsWindowGoes) {
  bool gone = false;
  auto* sheet = new COwningSheet(gone);
  sheet->AddPage(new CTestPage(kPageFirst, "first", m_log));
  sheet->AddPage(new CTestPage(kPageSecond, "second", m_log));
  ASSERT_TRUE(sheet->Create(&m_owner));
  // Shows the second page so that both are made: a page never shown gets no reset, as the escape
  // case of the modal test shows.
  EXPECT_TRUE(sheet->SetActivePage(1));
  m_log.clear();
  // The sheet deletes itself during this call, so the pointer dangles afterwards and only the flag
  // and the log are read.
  sheet->SendMessage(WM_COMMAND, IDCANCEL);
  EXPECT_TRUE(gone);
  EXPECT_EQ(m_log, (Log{"first reset", "second reset"}));
}
