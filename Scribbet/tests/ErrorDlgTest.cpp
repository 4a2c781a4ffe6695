/*
 * Checks the error dialog's texts, its folded and unfolded layout, and its modal results. Most
 * tests create it modeless on the fixture's owner window, so they can inspect the controls
 * directly and click the details button by message. The layout tests compare window rectangles
 * with each other and with the size of the dialog template, so no pixel numbers are fixed here.
 * The modal test cannot act from outside while DoModal runs, so a derived dialog posts itself
 * messages that carry out a list of steps.
 */
#include "ErrorDlg.h"

#include "controls/CommCtrl.h"
#include "framework/DialogTemplate.h"
#include "ui/Input.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

CString ItemText(const CWnd& dialog, int id) {
  CString text;
  dialog.GetDlgItemText(id, text);
  return text;
}

CRect WindowRectOf(const CWnd& wnd) {
  CRect rect;
  wnd.GetWindowRect(rect);
  return rect;
}

// Reads the control's own style bit. IsWindowVisible would also depend on whether the parent
// dialog is shown. The control must exist, since the result of GetDlgItem is used unchecked.
bool HasVisibleStyle(const CWnd& dialog, int id) { return (dialog.GetDlgItem(id)->GetStyle() & WS_VISIBLE) != 0; }

// The client size of the whole template, as its font lays it out.
CSize TemplateClientSize() {
  CDialogTemplate dlt;
  EXPECT_TRUE(dlt.Load(CErrorDlg::IDD));
  SIZE size{};
  dlt.GetSizeInPixels(&size);
  return size;
}

class ErrorDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the test body be skipped, so the tests can rely on the owner
    // window.
    ASSERT_TRUE(m_owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 50, 50, 700, 500, nullptr, nullptr));
  }
  void TearDown() override { m_owner.DestroyWindow(); }

  CWnd m_owner;
};

TEST_F(ErrorDlgTest, IsCreatedByItsClassNameWithEmptyTexts) {
  ASSERT_NE(CRuntimeClass::FromName("CErrorDlg"), nullptr);
  // CreateObject returns a new heap object, which the unique_ptr deletes. The dialog window is
  // destroyed before that, at the end of the test.
  std::unique_ptr<CObject> object(CRuntimeClass::CreateObject("CErrorDlg"));
  ASSERT_NE(object, nullptr);
  ASSERT_TRUE(object->IsKindOf(RUNTIME_CLASS(CDialog)));
  auto* dialog = dynamic_cast<CErrorDlg*>(object.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->m_strMessage.IsEmpty());
  EXPECT_TRUE(dialog->m_strDetails.IsEmpty());
  EXPECT_TRUE(dialog->m_strCaption.IsEmpty());

  // The object made by name opens from the library's own template.
  dialog->m_strCaption = "Viewer";
  ASSERT_TRUE(dialog->Create(CErrorDlg::IDD, &m_owner));
  CString caption;
  dialog->GetWindowText(caption);
  EXPECT_EQ(caption, "Viewer");
  dialog->DestroyWindow();
}

TEST_F(ErrorDlgTest, OpensFoldedWithTheTextsIconAndDetailsInEditLines) {
  struct Case {
    const char* details;
    const char* shown;
  };
  // An edit control breaks lines at CR LF, so a lone LF gains a CR. In the third case only the LF
  // after "split" changes. The second case starts with an LF, where there is no character before
  // it to look at.
  const Case cases[] = {
      {"code 5\nat load\n", "code 5\r\nat load\r\n"},
      {"\n\nend", "\r\n\r\nend"},
      {"already\r\nsplit\nmixed", "already\r\nsplit\r\nmixed"},  // no second CR before a pair
      {"one line", "one line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.details);
    CErrorDlg dialog;
    dialog.m_strMessage = "Could not read the series";
    dialog.m_strDetails = c.details;
    dialog.m_strCaption = "Viewer error";
    ASSERT_TRUE(dialog.Create(CErrorDlg::IDD, &m_owner));

    CString caption;
    dialog.GetWindowText(caption);
    EXPECT_EQ(caption, "Viewer error");
    EXPECT_EQ(ItemText(dialog, CErrorDlg::IDC_MESSAGE), "Could not read the series");
    EXPECT_EQ(ItemText(dialog, CErrorDlg::IDC_DETAILS), c.shown);
    // The member itself is converted too, not just the text in the control.
    EXPECT_EQ(dialog.m_strDetails, c.shown);
    EXPECT_NE(dialog.SendDlgItemMessage(CErrorDlg::IDC_ICON, STM_GETICON), 0);

    // Folded: the window ends where the separator line begins; the details
    // are hidden and the button offers them.
    EXPECT_EQ(WindowRectOf(dialog).bottom, WindowRectOf(*dialog.GetDlgItem(CErrorDlg::IDC_SEPARATOR)).top);
    EXPECT_FALSE(HasVisibleStyle(dialog, CErrorDlg::IDC_DETAILS));
    EXPECT_TRUE(HasVisibleStyle(dialog, CErrorDlg::IDC_DETAILS_BUTTON));
    EXPECT_EQ(ItemText(dialog, CErrorDlg::IDC_DETAILS_BUTTON), "Details >>");
    dialog.DestroyWindow();
  }
}

TEST_F(ErrorDlgTest, TheDetailsButtonUnfoldsAndFoldsTheDialog) {
  CErrorDlg dialog;
  dialog.m_strDetails = "stack:\nframe 1";
  ASSERT_TRUE(dialog.Create(CErrorDlg::IDD, &m_owner));
  // The template size is the measure for the unfolded client area; the folded one must have the
  // same width but less height.
  const CSize full = TemplateClientSize();
  const CRect folded = WindowRectOf(dialog);
  CRect client;
  dialog.GetClientRect(client);
  EXPECT_EQ(client.Width(), full.cx) << "folding keeps the full width";
  EXPECT_LT(client.Height(), full.cy);

  // A second round shows that folding restores the exact starting rectangle, so nothing drifts
  // with repeated use.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The message is sent, not posted, so the dialog has already changed its layout when the call
    // returns.
    dialog.SendDlgItemMessage(CErrorDlg::IDC_DETAILS_BUTTON, BM_CLICK);
    EXPECT_TRUE(HasVisibleStyle(dialog, CErrorDlg::IDC_DETAILS));
    EXPECT_EQ(ItemText(dialog, CErrorDlg::IDC_DETAILS_BUTTON), "<< Details");
    dialog.GetClientRect(client);
    EXPECT_EQ(client.Size(), full);
    EXPECT_EQ(WindowRectOf(dialog).TopLeft(), folded.TopLeft()) << "the dialog grows downwards";
    // The whole details edit lies inside the unfolded dialog.
    CRect edit = WindowRectOf(*dialog.GetDlgItem(CErrorDlg::IDC_DETAILS));
    // Window rectangles are in screen coordinates, so the edit's must be converted before it is
    // compared with the client area.
    dialog.ScreenToClient(edit);
    EXPECT_LE(edit.bottom, client.bottom);
    EXPECT_GE(edit.top, 0);

    dialog.SendDlgItemMessage(CErrorDlg::IDC_DETAILS_BUTTON, BM_CLICK);
    EXPECT_FALSE(HasVisibleStyle(dialog, CErrorDlg::IDC_DETAILS));
    EXPECT_EQ(ItemText(dialog, CErrorDlg::IDC_DETAILS_BUTTON), "Details >>");
    EXPECT_EQ(WindowRectOf(dialog), folded);
  }
  dialog.DestroyWindow();
}

TEST_F(ErrorDlgTest, EmptyDetailsHideTheDetailsButton) {
  // The details are left empty, which is what removes the button; OK must stay so that the dialog
  // can be closed.
  CErrorDlg dialog;
  dialog.m_strMessage = "Nothing more to say";
  ASSERT_TRUE(dialog.Create(CErrorDlg::IDD, &m_owner));
  EXPECT_FALSE(HasVisibleStyle(dialog, CErrorDlg::IDC_DETAILS_BUTTON));
  EXPECT_FALSE(HasVisibleStyle(dialog, CErrorDlg::IDC_DETAILS));
  EXPECT_TRUE(HasVisibleStyle(dialog, IDOK));
  dialog.DestroyWindow();
}

// An error dialog run modally whose script steps run from its own queue, each
// after the input of the step before has been handled.
class CScriptedErrorDlg : public CErrorDlg {
 public:
  using Step = std::function<void(CScriptedErrorDlg&)>;
  // Must be filled before DoModal, because OnInitDialog posts the first message only if there are
  // steps. The last step has to lead to the dialog closing, or DoModal does not return.
  std::vector<Step> m_steps;

  BOOL OnInitDialog() override {
    const BOOL result = CErrorDlg::OnInitDialog();
    // Posted rather than sent, so the first step runs from the message loop after initialisation
    // is finished.
    if (!m_steps.empty()) PostMessage(WM_APP);
    return result;
  }

  LRESULT OnStep(WPARAM, LPARAM) {
    if (m_next < m_steps.size()) {
      // The index moves on before the step runs, so a WM_APP handled during the step would take
      // the next one and not repeat this one.
      Step step = m_steps[m_next++];
      step(*this);
      if (m_next < m_steps.size()) PostMessage(WM_APP);
    }
    return 0;
  }

  DECLARE_MESSAGE_MAP()

 private:
  size_t m_next = 0;
};

// Messages without an entry here go on to CErrorDlg's map, so the details button keeps working in
// the scripted dialog.
BEGIN_MESSAGE_MAP(CScriptedErrorDlg, CErrorDlg)
ON_MESSAGE(WM_APP, OnStep)
END_MESSAGE_MAP()

void Key(UINT vk) {
  qor::ui::InjectKey(vk, true);
  qor::ui::InjectKey(vk, false);
}

TEST_F(ErrorDlgTest, RunsModallyUntilEnterOrEscape) {
  using Step = CScriptedErrorDlg::Step;
  // Captures the key by value, because the step runs long after this lambda has returned.
  auto press = [](UINT vk) { return Step([vk](CScriptedErrorDlg&) { Key(vk); }); };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int result;
  };
  // Focus starts on OK, so Enter alone ends the first case with IDOK. In the third, Tab moves to
  // the details button and Space presses it. Focus then goes back to OK, since Enter would
  // otherwise press the focused details button.
  const Case cases[] = {
      {"enter presses OK",
       {[](CScriptedErrorDlg&) { EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDOK); }, press(VK_RETURN)},
       IDOK},
      {"escape cancels", {press(VK_ESCAPE)}, IDCANCEL},
      {"the keyboard unfolds the details before OK",
       {press(VK_TAB),
        [](CScriptedErrorDlg&) { EXPECT_EQ(GetDlgCtrlID(GetFocus()), int(CErrorDlg::IDC_DETAILS_BUTTON)); },
        press(VK_SPACE),
        [](CScriptedErrorDlg& d) {
          EXPECT_TRUE(HasVisibleStyle(d, CErrorDlg::IDC_DETAILS));
          EXPECT_EQ(ItemText(d, CErrorDlg::IDC_DETAILS_BUTTON), "<< Details");
          d.GotoDlgCtrl(d.GetDlgItem(IDOK));
        },
        press(VK_RETURN)},
       IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedErrorDlg dialog;
    dialog.m_strMessage = "Disc not readable";
    dialog.m_strDetails = "errno 5\ndrive D:";
    dialog.m_steps = c.steps;
    // Put in front of the case's own steps, so each case first checks that the dialog is already
    // shown when its steps begin.
    dialog.m_steps.insert(dialog.m_steps.begin(), [](CScriptedErrorDlg& d) { EXPECT_TRUE(d.IsWindowVisible()); });
    EXPECT_EQ(dialog.DoModal(), c.result);
    // The window is gone after DoModal, but the texts remain in the object, with the details still
    // in their converted form, after cancel as well as OK.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.m_strMessage, "Disc not readable");
    EXPECT_EQ(dialog.m_strDetails, "errno 5\r\ndrive D:");
  }
}

}  // namespace
