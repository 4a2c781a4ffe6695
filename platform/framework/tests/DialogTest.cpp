/*
 * Builds dialogs from templates held in memory and checks their layout, keyboard handling, data
 * exchange, message texts and lifetime. DoModal blocks its caller, so the modal tests hand over a
 * list of steps beforehand, which the scripted dialog runs one per posted message. Templates and
 * strings are registered once for the suite, while each test gets its own owner window, whose
 * enabled state shows whether a modal dialog holds it. Message boxes are answered by a script
 * object that must exist before the first box opens and is read afterwards.
 */
#include "framework/Afx.h"
#include "framework/ControlWrappers.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/FormatMessage.h"

#include "gdi/Gdi.h"
#include "kernel/MessageBox.h"
#include "ui/Input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using qor::framework::DialogItemTemplate;
using qor::framework::DialogTemplate;

namespace {

constexpr UINT kSampleDialog = 700;
constexpr UINT kNamedPrompt = 701;  // string: "Delete %1!s! (%2!d! images)?"
constexpr UINT kAskString = 702;    // string: "Close %1?"
// The three radio ids are consecutive because CheckRadioButton takes the group as a range from
// first to last.
constexpr int kName = 1001, kCount = 1002, kKeep = 1003, kRadioA = 1004, kRadioB = 1005, kRadioC = 1006, kCombo = 1007,
              kApply = 1008;

// Returns a new template on each call, so a test can change a style or add a control without
// touching the registered one. Positions and sizes are in dialog units: quarters of the base width
// and eighths of the base height.
DialogTemplate SampleTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.x = 10;
  t.y = 10;
  t.cx = 200;
  t.cy = 120;
  t.caption = "Sample";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  const DWORD tab = WS_VISIBLE | WS_TABSTOP;
  // The order here is also the tab order. WS_GROUP on radio A opens the group and the one on the
  // combo box closes it, so the arrow keys stay among A, B and C.
  t.items = {
      {"Static", 0xFFFF, "Name:", 7, 7, 40, 8, WS_VISIBLE},
      {"Edit", kName, "", 50, 5, 100, 12, tab | WS_BORDER | ES_AUTOHSCROLL},
      {"Edit", kCount, "", 50, 20, 40, 12, tab | WS_BORDER},
      {"Button", kKeep, "Keep", 7, 35, 60, 10, tab | BS_AUTOCHECKBOX},
      {"Button", kRadioA, "A", 7, 50, 40, 10, tab | WS_GROUP | BS_AUTORADIOBUTTON},
      {"Button", kRadioB, "B", 50, 50, 40, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
      {"Button", kRadioC, "C", 93, 50, 40, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
      {"ComboBox", kCombo, "", 7, 65, 80, 60, tab | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL},
      {"Button", kApply, "Apply", 7, 100, 50, 14, tab | WS_GROUP | BS_PUSHBUTTON},
      {"Button", IDOK, "OK", 90, 100, 50, 14, tab | BS_DEFPUSHBUTTON},
      {"Button", IDCANCEL, "Cancel", 143, 100, 50, 14, tab | BS_PUSHBUTTON},
  };
  return t;
}

class DialogTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; the tests then refer to the resources by id or
  // name.
  static void SetUpTestSuite() {
    qor::framework::ModuleResources resources;
    resources.dialogs[kSampleDialog] = SampleTemplate();
    resources.namedDialogs["SAMPLE_BY_NAME"] = SampleTemplate();
    resources.strings[kNamedPrompt] = "Delete %1!s! (%2!d! images)?";
    resources.strings[kAskString] = "Close %1?";
    qor::framework::RegisterModuleResources("DialogTest", std::move(resources));
  }

  void SetUp() override {
    ASSERT_TRUE(m_owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400, nullptr, nullptr));
  }

  CWnd m_owner;
};

// Only queues the press and the release. Their effect shows after a message loop has run, so a
// step that calls this leaves the check to a later step.
void Key(UINT vk) {
  qor::ui::InjectKey(vk, true);
  qor::ui::InjectKey(vk, false);
}

int FocusId() { return GetDlgCtrlID(GetFocus()); }

// A dialog driven by a script: each step runs from the dialog's own queue
// after the input of the step before has been handled.
class CScriptedDialog : public CDialog {
 public:
  using Step = std::function<void(CScriptedDialog&)>;
  explicit CScriptedDialog(CWnd* parent) : CDialog(kSampleDialog, parent) {}

  // Has to be filled before DoModal, since OnInitDialog posts the first message only when there is
  // a step to run.
  std::vector<Step> m_steps;
  std::function<void(CScriptedDialog&)> m_onApply;
  std::vector<std::string> m_comboItems{"First", "Second", "Third"};

  CString m_strName = "Bob";
  int m_nCount = 3;
  int m_nKeep = BST_CHECKED;
  // Radio and combo values are zero-based indexes: 1 stands for button B, 2 for "Third".
  int m_nChoice = 1;
  int m_nCombo = 2;
  // While this is false the exchange does nothing, so OK closes the dialog without reading or
  // checking any control.
  bool m_bExchange = false;

  // The combo box is filled before the base class call, because that call runs the exchange which
  // selects entry 2; in an empty list there would be nothing to select. The first step is posted
  // rather than called, so it runs once the modal loop is going.
  BOOL OnInitDialog() override {
    for (const auto& item : m_comboItems)
      SendDlgItemMessage(kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    CDialog::OnInitDialog();
    if (!m_steps.empty()) PostMessage(WM_APP);
    return TRUE;
  }

  // Saving goes through the controls in this order and stops at the first refusal, so values read
  // before it have already reached their members. Each DDV check follows the DDX call of its own
  // control, which is the one that gets the focus back on failure.
  void DoDataExchange(CDataExchange* pDX) override {
    if (!m_bExchange) return;
    DDX_Text(pDX, kName, m_strName);
    DDV_MaxChars(pDX, m_strName, 8);
    DDX_Text(pDX, kCount, m_nCount);
    DDV_MinMaxInt(pDX, m_nCount, 1, 10);
    DDX_Check(pDX, kKeep, m_nKeep);
    // Takes the first button of the group and finds the others through the WS_GROUP borders of the
    // template.
    DDX_Radio(pDX, kRadioA, m_nChoice);
    DDX_CBIndex(pDX, kCombo, m_nCombo);
  }

  // Moves m_next on before running the step and posts for the next one only after it has returned,
  // so one message runs one step. The last step posts nothing.
  LRESULT OnStep(WPARAM, LPARAM) {
    if (m_next < m_steps.size()) {
      Step step = m_steps[m_next++];
      step(*this);  // its input is queued before the next step
      if (m_next < m_steps.size()) PostMessage(WM_APP);
    }
    return 0;
  }

  void OnApply() {
    if (m_onApply) m_onApply(*this);
  }
  void OnNameChange() { ++m_nNameChanges; }
  // Counts the change notifications, to tell the exchange's own writes from later ones.
  int m_nNameChanges = 0;

  DECLARE_MESSAGE_MAP()

 private:
  size_t m_next = 0;
};

BEGIN_MESSAGE_MAP(CScriptedDialog, CDialog)
ON_MESSAGE(WM_APP, OnStep)
ON_BN_CLICKED(kApply, OnApply)
ON_EN_CHANGE(kName, OnNameChange)
END_MESSAGE_MAP()

// The base units of a face at a size, measured here the way dialogs define
// them: the 52 letters' average width halved and rounded up, and the height.
SIZE MeasureBaseUnits(const char* face, int points) {
  HDC dc = CreateCompatibleDC(nullptr);
  // Converts points to pixels at 96 dpi, rounded: 8 points give 804 / 72 = 11, 16 points give 1572
  // / 72 = 21. The minus sign asks for character height instead of cell height.
  HFONT font =
      CreateFont(-(points * 96 + 36) / 72, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &extent);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // The font must be out of the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  // Dividing by 26 gives twice the average letter width, so adding one and halving rounds up: an
  // extent of 338 gives 13, then 7.
  return SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

// Rounds to the nearest pixel for values that are not negative: 7 units at a base of 6 over 4 are
// 44 / 4 = 11.
int Round(int value, int base, int divisor) { return (value * base + divisor / 2) / divisor; }

RECT ChildRect(HWND dialog, int id) {
  RECT r{};
  HWND child = GetDlgItem(dialog, id);
  GetWindowRect(child, &r);
  // The rectangle is mapped as two points, from screen to the dialog's client coordinates, the
  // space the template uses.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&r), 2);
  return r;
}

}  // namespace

TEST_F(DialogTest, ARewrittenTemplateFontLaysTheDialogOutInItsDialogUnits) {
  CDialogTemplate dlt;
  ASSERT_TRUE(dlt.Load(kSampleDialog));
  CString face;
  WORD size = 0;
  ASSERT_TRUE(dlt.GetFont(face, size));
  EXPECT_EQ(face, "MS Sans Serif");
  EXPECT_EQ(size, 8);
  // Changes only the copy held by dlt; the dialog made from the registered template at the end
  // depends on that.
  ASSERT_TRUE(dlt.SetFont(face, 16));

  const SIZE small = MeasureBaseUnits("MS Sans Serif", 8);
  const SIZE units = MeasureBaseUnits("MS Sans Serif", 16);
  // If both sizes measured alike, the layout checks below would pass even with the old font.
  ASSERT_GT(units.cx, small.cx);
  ASSERT_GT(units.cy, small.cy);

  CDialog dialog;
  ASSERT_TRUE(dialog.CreateIndirect(dlt.m_template, &m_owner));
  RECT client{};
  dialog.GetClientRect(&client);
  // The template's 200 by 120 units describe the client area, without caption and frame.
  EXPECT_EQ(client.right, Round(200, units.cx, 4));
  EXPECT_EQ(client.bottom, Round(120, units.cy, 8));
  SIZE pixels{};
  dlt.GetSizeInPixels(&pixels);
  EXPECT_EQ(pixels.cx, client.right);
  EXPECT_EQ(pixels.cy, client.bottom);

  // Every control at its template rectangle in the new font's units.
  for (const DialogItemTemplate& item : SampleTemplate().items) {
    // Static texts share this id, so it cannot single out one control.
    if (item.id == 0xFFFF) continue;
    // Each edge is converted by itself, not the width or height. With a base height of 13, y 20
    // and height 12 give 33 and 52, so 19 pixels, although 12 units alone would convert to 20.
    const RECT expected{Round(item.x, units.cx, 4), Round(item.y, units.cy, 8), Round(item.x + item.cx, units.cx, 4),
                        Round(item.y + item.cy, units.cy, 8)};
    const RECT actual = ChildRect(dialog, int(item.id));
    EXPECT_EQ(actual.left, expected.left) << item.id;
    EXPECT_EQ(actual.top, expected.top) << item.id;
    EXPECT_EQ(actual.right, expected.right) << item.id;
    EXPECT_EQ(actual.bottom, expected.bottom) << item.id;
  }

  // The controls show the dialog's font at 16 points.
  HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessage(dialog, kName, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font, reinterpret_cast<HFONT>(dialog.SendMessage(WM_GETFONT)));
  LOGFONT lf{};
  ASSERT_EQ(GetObject(font, sizeof lf, &lf), int(sizeof lf));
  // 16 points at 96 dpi are 21.33 pixels, rounded to 21 and negative for character height.
  EXPECT_EQ(lf.lfHeight, -21);

  // MapDialogRect converts with the same units; an unknown window is refused.
  RECT r{4, 8, 40, 16};
  ASSERT_TRUE(MapDialogRect(dialog.m_hWnd, &r));
  EXPECT_EQ(r.left, units.cx);
  EXPECT_EQ(r.top, units.cy);
  EXPECT_EQ(r.right, units.cx * 10);
  EXPECT_EQ(r.bottom, units.cy * 2);
  EXPECT_FALSE(MapDialogRect(m_owner.m_hWnd, &r));
  EXPECT_NE(GetDialogBaseUnits(), 0);

  // The registered template itself is unchanged: a dialog from it is smaller.
  CDialog plain;
  ASSERT_TRUE(plain.Create(kSampleDialog, &m_owner));
  RECT plainClient{};
  plain.GetClientRect(&plainClient);
  EXPECT_EQ(plainClient.right, Round(200, small.cx, 4));
}

TEST_F(DialogTest, MissingTemplatesAndControlClassesFailCleanly) {
  CDialog missing(9999, &m_owner);
  // -1 tells a dialog that could not be created from one that ended with a button's code. The
  // owner must be usable again afterwards.
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_TRUE(m_owner.IsWindowEnabled());
  CDialog missingModeless;
  EXPECT_FALSE(missingModeless.Create(9999, &m_owner));
  EXPECT_FALSE(missingModeless.Create("NO_SUCH_DIALOG", &m_owner));

  DialogTemplate broken = SampleTemplate();
  // One control that cannot be made fails the whole dialog, even behind valid ones, and leaves no
  // window handle.
  broken.items.push_back({"NoSuchControlClass", 1200, "", 0, 0, 10, 10, WS_VISIBLE});
  CDialog dialog;
  EXPECT_FALSE(dialog.CreateIndirect(broken, &m_owner));
  EXPECT_EQ(dialog.m_hWnd, nullptr);

  CDialog byName;
  EXPECT_TRUE(byName.Create("SAMPLE_BY_NAME", &m_owner));
}

TEST_F(DialogTest, TheModalLoopEndsWithTheCodeOfTheKeyOrButton) {
  using Step = CScriptedDialog::Step;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int result;
  };
  // The key is captured by value, since the step runs long after this call has returned.
  auto press = [](UINT vk) { return Step([vk](CScriptedDialog&) { Key(vk); }); };
  auto expectFocus = [](int id) { return Step([id](CScriptedDialog&) { EXPECT_EQ(FocusId(), id); }); };
  // Results are picked to show the path taken: 42 comes only from the Apply handler, 7 only from
  // the explicit EndDialog. Where a key is meant to do nothing, a later step has to end the
  // dialog, or DoModal would not return.
  const Case cases[] = {
      {"enter presses the default button", {expectFocus(kName), press(VK_RETURN)}, IDOK},
      {"escape cancels", {press(VK_ESCAPE)}, IDCANCEL},
      {"the close box cancels", {[](CScriptedDialog& d) { d.PostMessage(WM_CLOSE); }}, IDCANCEL},
      {"enter on a focused push button presses it",
       {[](CScriptedDialog& d) { d.GotoDlgCtrl(d.GetDlgItem(kApply)); }, expectFocus(kApply), press(VK_RETURN)},
       42},
      {"a new default button takes enter",
       {[](CScriptedDialog& d) {
          d.SetDefID(kApply);
          // The low word carries the button's id, the high word the mark that a default button is
          // set.
          EXPECT_EQ(d.GetDefID(), DWORD(MAKELONG(kApply, DC_HASDEFID)));
        },
        press(VK_RETURN)},
       42},
      {"a disabled default button ignores enter",
       {[](CScriptedDialog& d) { d.GetDlgItem(IDOK)->EnableWindow(FALSE); }, press(VK_RETURN),
        [](CScriptedDialog& d) {
          EXPECT_TRUE(d.IsWindowVisible());
          d.EndDialog(7);
        }},
       7},
      {"tab order skips statics and disabled controls and wraps",
       {[](CScriptedDialog& d) { d.GetDlgItem(kCount)->EnableWindow(FALSE); }, press(VK_TAB), expectFocus(kKeep),
        press(VK_TAB), expectFocus(kRadioB),  // the checked radio button of the group
        press(VK_TAB), expectFocus(kCombo), press(VK_TAB), expectFocus(kApply), press(VK_TAB), expectFocus(IDOK),
        press(VK_TAB), expectFocus(IDCANCEL), press(VK_TAB), expectFocus(kName),
        [](CScriptedDialog&) {
          // Shift stays down until the next step, so that Tab is handled while it is held and
          // moves backwards from the name to Cancel.
          qor::ui::InjectKey(VK_SHIFT, true);
          Key(VK_TAB);
        },
        [](CScriptedDialog&) {
          qor::ui::InjectKey(VK_SHIFT, false);
          EXPECT_EQ(FocusId(), IDCANCEL);
        },
        press(VK_ESCAPE)},
       IDCANCEL},
      {"arrows move within the radio group and check",
       {[](CScriptedDialog& d) { d.GotoDlgCtrl(d.GetDlgItem(kRadioB)); }, press(VK_RIGHT), expectFocus(kRadioC),
        [](CScriptedDialog& d) {
          // An arrow moves the check together with the focus, from B to C. The next Right wraps to
          // A, and Up wraps back to C.
          EXPECT_EQ(d.IsDlgButtonChecked(kRadioC), UINT(BST_CHECKED));
          EXPECT_EQ(d.IsDlgButtonChecked(kRadioB), UINT(BST_UNCHECKED));
        },
        press(VK_RIGHT), expectFocus(kRadioA), press(VK_UP), expectFocus(kRadioC), press(VK_ESCAPE)},
       IDCANCEL},
      {"a dialog destroyed while it runs ends as cancelled", {[](CScriptedDialog& d) { d.DestroyWindow(); }}, IDCANCEL},
      {"EndDialog from a handler ends with its code", {[](CScriptedDialog& d) { d.EndDialog(IDRETRY); }}, IDRETRY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedDialog dialog(&m_owner);
    // The exchange checks radio B through m_nChoice, which the tab order case needs to land on
    // that button.
    dialog.m_bExchange = true;
    dialog.m_steps = c.steps;
    // Put in front of the case's own steps, so every case first confirms that the owner is
    // disabled while the dialog runs.
    dialog.m_steps.insert(dialog.m_steps.begin(), [this](CScriptedDialog& d) {
      EXPECT_FALSE(m_owner.IsWindowEnabled());
      EXPECT_EQ(::GetParent(d.m_hWnd), m_owner.m_hWnd);
    });
    dialog.m_onApply = [](CScriptedDialog& d) { d.EndDialog(42); };
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_TRUE(m_owner.IsWindowEnabled());
  }
}

TEST_F(DialogTest, ANestedModalDialogDisablesTheOuterOneAndEndsFirst) {
  std::vector<std::string> log;
  CScriptedDialog outer(&m_owner);
  outer.m_steps = {[](CScriptedDialog& d) { d.GotoDlgCtrl(d.GetDlgItem(kApply)); },
                   [](CScriptedDialog&) { Key(VK_RETURN); }};
  // Runs inside the outer dialog's loop. The inner DoModal starts a loop of its own and returns
  // before this handler goes on.
  outer.m_onApply = [&](CScriptedDialog& d) {
    CScriptedDialog inner(&d);
    inner.m_steps = {[&](CScriptedDialog& in) {
                       log.push_back("inner runs");
                       EXPECT_FALSE(d.IsWindowEnabled());
                       EXPECT_FALSE(m_owner.IsWindowEnabled());
                       EXPECT_EQ(::GetParent(in.m_hWnd), d.m_hWnd);
                     },
                     [](CScriptedDialog&) { Key(VK_ESCAPE); }};
    const int innerResult = inner.DoModal();
    log.push_back("inner ended " + std::to_string(innerResult));
    EXPECT_TRUE(d.IsWindowEnabled());
    // The inner dialog gives back only the window it disabled; the owner stays disabled until the
    // outer one ends.
    EXPECT_FALSE(m_owner.IsWindowEnabled());
    // Adding 100 shows that the inner result got through: IDCANCEL is 2, so the outer dialog
    // returns 102.
    d.EndDialog(100 + innerResult);
  };
  EXPECT_EQ(outer.DoModal(), 100 + IDCANCEL);
  EXPECT_EQ(log, (std::vector<std::string>{"inner runs", "inner ended 2"}));
  EXPECT_TRUE(m_owner.IsWindowEnabled());
}

TEST_F(DialogTest, DataExchangeShowsReadsAndRefusesBadValuesWithoutClosing) {
  qor::kernel::MessageBoxScript boxes;
  CScriptedDialog dialog(&m_owner);
  dialog.m_bExchange = true;
  // Each step looks at the outcome of the previous Enter, corrects the refused value and presses
  // Enter again. The first three tries fail on one control each, the fourth closes the dialog.
  dialog.m_steps = {
      [](CScriptedDialog& d) {
        // The members as the dialog opened.
        CString text;
        d.GetDlgItemText(kName, text);
        EXPECT_EQ(text, "Bob");
        EXPECT_EQ(d.GetDlgItemInt(kCount), 3u);
        EXPECT_EQ(d.IsDlgButtonChecked(kKeep), UINT(BST_CHECKED));
        EXPECT_EQ(d.IsDlgButtonChecked(kRadioB), UINT(BST_CHECKED));
        EXPECT_EQ(d.IsDlgButtonChecked(kRadioA), UINT(BST_UNCHECKED));
        EXPECT_EQ(d.SendDlgItemMessage(kCombo, CB_GETCURSEL), 2);
        // Showing the members told no handler; a change afterwards does.
        EXPECT_EQ(d.m_nNameChanges, 0);
        d.SetDlgItemText(kName, "Ann");
        EXPECT_EQ(d.m_nNameChanges, 1);
        d.SetDlgItemText(kCount, "12x");
        Key(VK_RETURN);
      },
      [](CScriptedDialog& d) {
        EXPECT_TRUE(d.IsWindowVisible());  // still open
        // A refusal puts the focus on the control at fault.
        EXPECT_EQ(FocusId(), kCount);
        d.SetDlgItemText(kCount, "99");
        Key(VK_RETURN);
      },
      [](CScriptedDialog& d) {
        EXPECT_TRUE(d.IsWindowVisible());
        // Blanks around a number are accepted. The name has 13 characters against a limit of 8 and
        // is exchanged first, so this try stops there before the count is read.
        d.SetDlgItemText(kCount, " 7 ");
        d.SetDlgItemText(kName, "Annabella-Lee");
        Key(VK_RETURN);
      },
      [](CScriptedDialog& d) {
        EXPECT_TRUE(d.IsWindowVisible());
        EXPECT_EQ(FocusId(), kName);
        d.SetDlgItemText(kName, "Ann");
        d.CheckDlgButton(kKeep, BST_UNCHECKED);
        d.CheckRadioButton(kRadioA, kRadioC, kRadioC);
        d.SendDlgItemMessage(kCombo, CB_SETCURSEL, 0);
        Key(VK_RETURN);
      },
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_strName, "Ann");
  EXPECT_EQ(dialog.m_nCount, 7);
  EXPECT_EQ(dialog.m_nKeep, BST_UNCHECKED);
  // Button C is the third of its group, hence index 2.
  EXPECT_EQ(dialog.m_nChoice, 2);
  EXPECT_EQ(dialog.m_nCombo, 0);

  const auto shown = boxes.Shown();
  // One box per refused try, in the order of the steps; the accepted one shows none.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Enter a whole number.");
  EXPECT_EQ(shown[1].text, "Enter a value between 1 and 10.");
  EXPECT_EQ(shown[2].text, "Enter no more than 8 characters.");
  EXPECT_EQ(shown[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
}

TEST_F(DialogTest, CancelLeavesTheMembersAsTheyWere) {
  CScriptedDialog dialog(&m_owner);
  dialog.m_bExchange = true;
  dialog.m_steps = {[](CScriptedDialog& d) {
    d.SetDlgItemText(kName, "Changed");
    Key(VK_ESCAPE);
  }};
  // Escape ends the dialog without a saving exchange, so the text typed into the control is
  // dropped.
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_strName, "Bob");
}

namespace {

// A command target without a window, which shows that update handlers need not belong to the
// dialog itself. OK, Cancel and the count have no handler here.
class CUpdateTarget : public CCmdTarget {
 public:
  void OnUpdateApply(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
  void OnUpdateKeep(CCmdUI* pCmdUI) { pCmdUI->SetCheck(1); }
  void OnUpdateName(CCmdUI* pCmdUI) { pCmdUI->SetText("from handler"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CUpdateTarget, CCmdTarget)
ON_UPDATE_COMMAND_UI(kApply, OnUpdateApply)
ON_UPDATE_COMMAND_UI(kKeep, OnUpdateKeep)
ON_UPDATE_COMMAND_UI(kName, OnUpdateName)
END_MESSAGE_MAP()

class CSelfDeletingDialog : public CDialog {
 public:
  // The flag belongs to the caller and must outlive the dialog, since the destructor writes to it.
  explicit CSelfDeletingDialog(bool* deleted) : m_pDeleted(deleted) {}
  ~CSelfDeletingDialog() override { *m_pDeleted = true; }

 protected:
  // This is the last call a window object gets, so it can delete itself here. Such an object must
  // come from new, and nobody may use it once its window is destroyed.
  void PostNcDestroy() override { delete this; }

 private:
  bool* m_pDeleted;
};

}  // namespace

TEST_F(DialogTest, UpdateDialogControlsFollowsTheHandlersAndDisablesOnlyUnhandledPushButtons) {
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(kSampleDialog, &m_owner));
  CUpdateTarget target;
  dialog.UpdateDialogControls(&target, TRUE);
  // Apply is disabled by its handler, OK and Cancel for having none. Radio buttons, combo box and
  // edits without a handler stay enabled, because the rule covers push buttons only.
  const struct {
    int id;
    bool enabled;
  } expected[] = {{kApply, false}, {IDOK, false},  {IDCANCEL, false}, {kKeep, true},
                  {kRadioA, true}, {kCombo, true}, {kName, true},     {kCount, true}};
  for (const auto& e : expected) EXPECT_EQ(dialog.GetDlgItem(e.id)->IsWindowEnabled() != FALSE, e.enabled) << e.id;
  EXPECT_EQ(dialog.IsDlgButtonChecked(kKeep), UINT(BST_CHECKED));
  CString text;
  dialog.GetDlgItemText(kName, text);
  EXPECT_EQ(text, "from handler");

  // Without disabling, controls without handlers keep their state.
  dialog.GetDlgItem(IDOK)->EnableWindow(TRUE);
  dialog.UpdateDialogControls(&target, FALSE);
  EXPECT_TRUE(dialog.GetDlgItem(IDOK)->IsWindowEnabled());
  EXPECT_FALSE(dialog.GetDlgItem(kApply)->IsWindowEnabled());
}

TEST_F(DialogTest, AModelessDialogLivesUntilDestroyedAndMayDeleteItself) {
  bool deleted = false;
  auto* dialog = new CSelfDeletingDialog(&deleted);
  DialogTemplate t = SampleTemplate();
  // The template itself is not visible, and a modeless dialog appears on creation only with this
  // style.
  t.style |= WS_VISIBLE;
  ASSERT_TRUE(dialog->CreateIndirect(t, &m_owner));
  EXPECT_TRUE(dialog->IsWindowVisible());
  char className[16] = {};
  ::GetClassName(dialog->GetSafeHwnd(), className, sizeof className);
  EXPECT_STREQ(className, "#32770") << "found by the system's dialog class name";
  EXPECT_TRUE(m_owner.IsWindowEnabled());  // modeless: the owner stays usable
  EXPECT_EQ(FocusId(), kName);
  dialog->EndDialog(IDOK);  // hides only
  EXPECT_FALSE(deleted);
  EXPECT_FALSE(dialog->IsWindowVisible());
  // The pointer is dead after this call; only the local flag may still be read.
  dialog->DestroyWindow();
  EXPECT_TRUE(deleted);
}

TEST(FormatMessageTest, InsertsAreNumberedTypedAndReusable) {
  using qor::framework::FormatInserts;
  // The number picks the argument and the part between exclamation marks gives its printf
  // conversion. A bare %1 inserts the argument as text.
  EXPECT_EQ(FormatInserts("%1!d! of %2!d!", 3, 12), "3 of 12");
  EXPECT_EQ(FormatInserts("New %1!s! Protocol", "CT"), "New CT Protocol");
  EXPECT_EQ(FormatInserts("%2 before %1", "one", "two"), "two before one");
  // The value does not fit in 32 bits, so the length letter in the conversion has to be honoured.
  EXPECT_EQ(FormatInserts("%1!ld! bytes", 5000000000L), "5000000000 bytes");
  EXPECT_EQ(FormatInserts("[%1!5d!] [%1!-4d!]", 42), "[   42] [42  ]");
  EXPECT_EQ(FormatInserts("%1!s!/%2!d!/%1", "a", 7), "a/7/a");
  EXPECT_EQ(FormatInserts("%1!.2f!", 2.5), "2.50");
  // A percent sign before another percent sign, an exclamation mark or a full stop yields that
  // character, and %0 ends the text there.
  EXPECT_EQ(FormatInserts("100%% done%! %.%0 not shown"), "100% done! .");
  EXPECT_EQ(FormatInserts("%1!x!h", 255), "ffh");
  // A broken conversion leaves the insert as a text.
  EXPECT_EQ(FormatInserts("%1!q! and %1", "t"), "t!q! and t");
  // %n as a conversion is never honoured.
  EXPECT_EQ(FormatInserts("%1!n!", "x"), "x!n!");
  // Inserts 10 and above.
  EXPECT_EQ(FormatInserts("%10%1", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"), "ten1");

  CString text;
  const char* inserts[] = {"alpha", "beta"};
  // Only two inserts are given, so %3 has nothing to stand for and stays in the text as written.
  AfxFormatStrings(text, "%2 %1 %3 %1!s!", inserts, 2);
  EXPECT_EQ(text, "beta alpha %3 alpha");
}

TEST_F(DialogTest, MessageBoxesCarryTheApplicationNameAndStringTableTexts) {
  qor::kernel::MessageBoxScript boxes;
  // One answer is scripted, for the first box. The second finds none left and returns IDOK.
  boxes.Answer(IDNO);
  CString text;
  AfxFormatString1(text, kAskString, "study");
  EXPECT_EQ(text, "Close study?");
  // The inserts are strings here, so "12" goes in as text although the resource marks that place
  // with !d!.
  AfxFormatString2(text, kNamedPrompt, "series 4", "12");
  EXPECT_EQ(text, "Delete series 4 (12 images)?");
  {
    // The boxes take their caption from the application object, which therefore has to be alive
    // while they are shown.
    CWinApp app("Dialog Test App");
    EXPECT_EQ(AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(AfxMessageBox(kAskString), IDOK);
  }
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Dialog Test App");
  EXPECT_EQ(shown[0].text, "Delete series 4 (12 images)?");
  EXPECT_EQ(shown[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
  // Loading the text by id fills in no inserts, so %1 appears as it stands.
  EXPECT_EQ(shown[1].text, "Close %1?");
}

TEST_F(DialogTest, TabOrderRunsThroughTheControlsOfAChildDialog) {
  DialogTemplate sheet;
  sheet.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  sheet.cx = 200;
  sheet.cy = 100;
  sheet.fontFace = "MS Sans Serif";
  sheet.pointSize = 8;
  sheet.items = {{"Edit", 10, "", 5, 5, 50, 12, WS_VISIBLE | WS_TABSTOP},
                 {"Button", IDOK, "OK", 5, 80, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON}};
  DialogTemplate page;
  page.style = WS_CHILD | WS_VISIBLE | DS_CONTROL;
  page.x = 60;
  page.cx = 100;
  page.cy = 60;
  page.fontFace = "MS Sans Serif";
  page.pointSize = 8;
  page.items = {{"Edit", 20, "", 5, 5, 50, 12, WS_VISIBLE | WS_TABSTOP},
                {"Edit", 21, "", 5, 25, 50, 12, WS_VISIBLE | WS_TABSTOP},
                {"Edit", 22, "", 5, 45, 50, 12, WS_VISIBLE}};  // no tab stop
  CDialog outer, inner;
  ASSERT_TRUE(outer.CreateIndirect(sheet, &m_owner));
  ASSERT_TRUE(inner.CreateIndirect(page, &outer));
  EXPECT_EQ(::GetParent(inner.m_hWnd), outer.m_hWnd);
  // DS_CONTROL in the page's style brings this flag, which lets the tab order enter the page
  // instead of passing over it.
  EXPECT_TRUE(inner.GetExStyle() & WS_EX_CONTROLPARENT);
  ::SetWindowPos(inner.m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  outer.ShowWindow(SW_SHOW);
  outer.GotoDlgCtrl(outer.GetDlgItem(10));
  std::vector<int> order{FocusId()};
  for (int i = 0; i < 4; ++i) {
    outer.NextDlgCtrl();
    order.push_back(FocusId());
  }
  // Tab order follows the z-order, and the page was moved to the bottom, so its edits come after
  // OK. Edit 22 is no tab stop, so the fourth move wraps to 10.
  EXPECT_EQ(order, (std::vector<int>{10, IDOK, 20, 21, 10}));
  outer.PrevDlgCtrl();
  EXPECT_EQ(FocusId(), 21);
}

TEST_F(DialogTest, AQuitMessageEndsTheDialogAndIsPostedAgainForTheOuterLoop) {
  CScriptedDialog dialog(&m_owner);
  dialog.m_steps = {[](CScriptedDialog&) { PostQuitMessage(5); }};
  // A quit message ends the loop with -1, and the dialog still destroys its window and enables the
  // owner again.
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_TRUE(m_owner.IsWindowEnabled());
  MSG msg{};
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT) DispatchMessage(&msg);
  // The loop above also stops when the queue runs dry, so the message has to be checked before its
  // exit code means anything.
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, WPARAM(5));
}

TEST_F(DialogTest, EnableModelessDisablesTheMainWindowUntilEveryCallIsUndone) {
  CWinApp app("Dialog Test App");
  app.m_pMainWnd = &m_owner;
  // The calls are counted: two that disable need two that enable, so the window is still disabled
  // after the first TRUE.
  app.EnableModeless(FALSE);
  app.EnableModeless(FALSE);
  EXPECT_FALSE(m_owner.IsWindowEnabled());
  app.EnableModeless(TRUE);
  EXPECT_FALSE(m_owner.IsWindowEnabled());
  app.EnableModeless(TRUE);
  EXPECT_TRUE(m_owner.IsWindowEnabled());
  app.EnableModeless(TRUE);  // one too many changes nothing
  EXPECT_TRUE(m_owner.IsWindowEnabled());
  // The window belongs to the fixture and is taken back before the application object goes out of
  // scope.
  app.m_pMainWnd = nullptr;
}

namespace {

class CMoreExchangeDialog : public CDialog {
 public:
  double m_dRate = 2.5;
  UINT m_nFrames = 40;
  int m_nList = 1;
  CString m_strPick = "Beta";
  CString m_strOwn = "typed";
  int m_nSlider = 6;

  // The ids match the template in the test below. Control 10 is read before 11, so 11 is reached
  // only when 10 holds a valid number.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, 10, m_dRate);
    DDX_Text(pDX, 11, m_nFrames);
    DDX_LBIndex(pDX, 12, m_nList);
    DDX_CBString(pDX, 13, m_strPick);
    DDX_CBString(pDX, 14, m_strOwn);
    DDX_Slider(pDX, 15, m_nSlider);
  }
};

}  // namespace

TEST_F(DialogTest, MoreExchangesRoundTripThroughTheirControls) {
  qor::kernel::MessageBoxScript boxes;
  DialogTemplate t;
  t.style = WS_POPUP | DS_SETFONT;
  t.cx = 200;
  t.cy = 150;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.items = {{"Edit", 10, "", 5, 5, 50, 12, WS_VISIBLE},
             {"Edit", 11, "", 5, 20, 50, 12, WS_VISIBLE},
             {"ListBox", 12, "", 5, 35, 50, 40, WS_VISIBLE},
             {"ComboBox", 13, "", 60, 5, 60, 60, WS_VISIBLE | CBS_DROPDOWNLIST},
             {"ComboBox", 14, "", 60, 25, 60, 60, WS_VISIBLE | CBS_DROPDOWN},
             {"msctls_trackbar32", 15, "", 60, 80, 100, 15, WS_VISIBLE}};
  CMoreExchangeDialog dialog;
  ASSERT_TRUE(dialog.CreateIndirect(t, &m_owner));
  // Creating the dialog ran the exchange once on empty lists. They are filled only now, so the
  // members have to be shown again with UpdateData.
  for (const char* s : {"Alpha", "Beta", "Gamma"}) {
    dialog.SendDlgItemMessage(12, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    dialog.SendDlgItemMessage(13, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    dialog.SendDlgItemMessage(14, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  // Set before the members are shown, so that the positions 6 and 9 lie inside the range.
  dialog.SendDlgItemMessage(15, TBM_SETRANGEMAX, FALSE, 10);

  ASSERT_TRUE(dialog.UpdateData(FALSE));
  CString text;
  dialog.GetDlgItemText(10, text);
  EXPECT_EQ(text, "2.5");
  EXPECT_EQ(dialog.GetDlgItemInt(11, nullptr, FALSE), 40u);
  EXPECT_EQ(dialog.SendDlgItemMessage(12, LB_GETCURSEL), 1);
  EXPECT_EQ(dialog.SendDlgItemMessage(13, CB_GETCURSEL), 1);
  dialog.GetDlgItemText(14, text);
  EXPECT_EQ(text, "typed");  // not in the list: the combo's own text
  EXPECT_EQ(dialog.SendDlgItemMessage(15, TBM_GETPOS), 6);

  dialog.SetDlgItemText(10, "0.125");
  dialog.SetDlgItemText(11, "7");
  dialog.SendDlgItemMessage(12, LB_SETCURSEL, 2);
  dialog.SendDlgItemMessage(13, CB_SETCURSEL, 0);
  // This is only the beginning of "Gamma" and must come back as typed, not completed from the
  // list.
  dialog.SetDlgItemText(14, "Gam");
  dialog.SendDlgItemMessage(15, TBM_SETPOS, TRUE, 9);
  ASSERT_TRUE(dialog.UpdateData(TRUE));
  EXPECT_DOUBLE_EQ(dialog.m_dRate, 0.125);
  EXPECT_EQ(dialog.m_nFrames, 7u);
  EXPECT_EQ(dialog.m_nList, 2);
  EXPECT_EQ(dialog.m_strPick, "Alpha");
  EXPECT_EQ(dialog.m_strOwn, "Gam");
  EXPECT_EQ(dialog.m_nSlider, 9);

  // Values that do not parse stop the exchange at their control.
  const struct {
    int id;
    const char* text;
    const char* message;
  } bad[] = {{10, "1.5e", "Enter a number."},
             {10, "", "Enter a number."},
             {11, "-3", "Enter a whole number."},
             {11, "4294967296", "Enter a whole number."}};
  for (const auto& b : bad) {
    // Both edits get a valid number first, so only the value under test can stop the exchange.
    dialog.SetDlgItemText(10, "1");
    dialog.SetDlgItemText(11, "1");
    dialog.SetDlgItemText(b.id, b.text);
    EXPECT_FALSE(dialog.UpdateData(TRUE)) << b.text;
    // Must be fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back().text, b.message) << b.text;
    EXPECT_EQ(FocusId(), b.id) << b.text;
  }
}

namespace {

// Records WM_CANCELMODE while holding the capture.
class CaptureHolder : public CWnd {
 public:
  int cancels = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CANCELMODE) ++cancels;
    // The message goes on to the base class as well, since the default handling is what releases
    // the capture.
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// Ends itself as soon as it runs.
class EndAtOnce : public CDialog {
 public:
  EndAtOnce() : CDialog(kSampleDialog) {}
  // Starts as a value that is not null, so a null afterwards proves that OnInitDialog ran and
  // found no capture.
  HWND captureAtStart = reinterpret_cast<HWND>(1);

 protected:
  BOOL OnInitDialog() override {
    captureAtStart = ::GetCapture();
    // Ending during initialisation makes DoModal return this code without waiting for input.
    EndDialog(IDCANCEL);
    return TRUE;
  }
};

TEST_F(DialogTest, AModalDialogCancelsTheCaptureOfItsThread) {
  CaptureHolder holder;
  ASSERT_TRUE(holder.CreateEx(0, nullptr, "holder", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr));
  holder.SetCapture();
  EndAtOnce dlg;
  EXPECT_EQ(IDCANCEL, dlg.DoModal());
  // Exactly one cancel is expected, and the capture must be gone by the time the dialog
  // initialises.
  EXPECT_EQ(1, holder.cancels);
  EXPECT_EQ(nullptr, dlg.captureAtStart);
  holder.DestroyWindow();
}

}  // namespace
