/*
 * Checks both dialog bases by running real dialogs from templates registered in memory. A probe
 * derived from each base posts itself a message during initialisation, records the font and window
 * rectangle once the dialog is up, and closes it, so modal runs end without a user. Expected font
 * heights come from fonts the framework creates for the expected point size, and expected
 * positions are computed from the size the window actually got. The update test instead feeds
 * messages straight to PreTranslateMessage on a modeless dialog.
 */
#include "FontScaledDialog.h"
#include "ScalableDialog.h"

#include "framework/Afx.h"
#include "framework/Resources.h"
#include "gdi/Gdi.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using qor::framework::DialogTemplate;

namespace {

// The ids 4004 to 4010 end in their template's point size. kNoFont is registered without a font,
// and kMissing is not registered, so loading it fails.
constexpr UINT kDialog4 = 4004, kDialog6 = 4006, kDialog8 = 4008, kDialog10 = 4010, kNoFont = 4000, kMissing = 4999;
constexpr UINT kProbe = WM_APP + 7;
constexpr int kToggle = 1201;
const char kFace[] = "MS Sans Serif";

// Zero points leaves out DS_SETFONT, the face and the size, which makes a template that has no
// font to scale.
DialogTemplate Template(WORD points) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | (points ? DS_SETFONT : 0);
  t.x = 5;
  t.y = 5;
  t.cx = 120;
  t.cy = 60;
  t.caption = "Scaled";
  if (points) {
    t.fontFace = kFace;
    t.pointSize = points;
  }
  t.items = {{"Button", IDOK, "OK", 10, 40, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
             {"Button", kToggle, "Toggle", 60, 40, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON}};
  return t;
}

// SetUp calls this before each test; the flag keeps the module from being registered more than
// once per process.
void RegisterTemplates() {
  static bool done = false;
  if (done) return;
  done = true;
  qor::framework::ModuleResources resources;
  resources.dialogs[kDialog4] = Template(4);
  resources.dialogs[kDialog6] = Template(6);
  resources.dialogs[kDialog8] = Template(8);
  resources.dialogs[kDialog10] = Template(10);
  resources.dialogs[kNoFont] = Template(0);
  resources.namedDialogs["SCALED_BY_NAME"] = Template(6);
  qor::framework::RegisterModuleResources("DialogBasesTest", std::move(resources));
}

// The pixel height the dialog manager gives a dialog font of that size.
LONG FontHeightOf(HFONT font) {
  LOGFONT lf{};
  // Returns 0 for a null handle or a failed query, so a missing font shows up as a mismatch with a
  // real font's height.
  if (!font || !GetObject(font, sizeof(lf), &lf)) return 0;
  return lf.lfHeight;
}

// Builds the font through the framework and measures it, so the tests compare heights without
// fixed pixel values that depend on the screen's resolution.
LONG FontHeightOfPoints(WORD points) {
  HFONT font = qor::framework::CreateDialogFont(kFace, points);
  const LONG height = FontHeightOf(font);
  DeleteObject(font);
  return height;
}

// What a dialog looked like once it was shown.
struct Shown {
  LONG fontHeight = 0;
  CRect window;
};

// Each base with a probe: once the modal dialog is up, it records what it
// looks like, runs the test's step and ends with IDOK.
template <class Base>
class Probe : public Base {
 public:
  using Base::Base;
  Shown shown;
  // Optional; runs inside the modal loop after `shown` is recorded, so moving the window here
  // leaves `shown` as it was.
  std::function<void(Probe&)> step;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Posted rather than sent: the message waits in the queue until initialisation is over, so the
    // probe measures the dialog after it was shown and placed.
    if (message == WM_INITDIALOG) this->PostMessage(kProbe);
    if (message == kProbe) {
      shown.fontHeight = FontHeightOf(reinterpret_cast<HFONT>(this->SendMessage(WM_GETFONT)));
      this->GetWindowRect(&shown.window);
      if (step) step(*this);
      this->EndDialog(IDOK);
      return 0;
    }
    return Base::WindowProc(message, wParam, lParam);
  }
};

using ScalableProbe = Probe<CScalableDialog>;
using FontScaledProbe = Probe<CFontScaledDialog>;

class DialogBasesTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTemplates(); }
};

enum class Kind { Scalable, FontScaled };
enum class Method { DoModal, Create };

// For DoModal the scale is passed as the argument; for Create it is stored in the base's scale
// member first.
struct FontCase {
  Kind kind;
  Method method;
  UINT templateId;
  float scale;
  WORD expectedPoints;
};

LONG ShownFontHeight(const FontCase& c) {
  const CRect placement(300, 300, 500, 400);
  if (c.method == Method::DoModal) {
    if (c.kind == Kind::Scalable) {
      ScalableProbe dlg(c.templateId);
      EXPECT_EQ(IDOK, dlg.DoModal(c.scale, placement));
      return dlg.shown.fontHeight;
    }
    FontScaledProbe dlg(c.templateId);
    EXPECT_EQ(IDOK, dlg.DoModal(c.scale, placement));
    return dlg.shown.fontHeight;
  }
  // Takes the common base by reference so that both modeless cases share it. The font is read
  // before DestroyWindow, as WM_GETFONT needs a live window.
  auto created = [&](CDialog& dlg) {
    EXPECT_TRUE(dlg.Create(c.templateId));
    const LONG height = FontHeightOf(reinterpret_cast<HFONT>(dlg.SendMessage(WM_GETFONT)));
    dlg.DestroyWindow();
    return height;
  };
  if (c.kind == Kind::Scalable) {
    CScalableDialog dlg(c.templateId);
    dlg.m_fScale = c.scale;
    return created(dlg);
  }
  CFontScaledDialog dlg(c.templateId);
  dlg.m_dScale = c.scale;
  return created(dlg);
}

// Each row compares heights rather than points. At scale 1.0 the modeless font-scaled case
// computes 6 x 1.0 + 0.5 = 6.5, truncates to 6 and is raised to 8; the scalable one bypasses
// scaling and stays at 6.
TEST_F(DialogBasesTest, FontIsScaledRoundedAndRaisedToEachFloor) {
  const FontCase cases[] = {
      // Not above 1.0: the template as it stands.
      {Kind::Scalable, Method::DoModal, kDialog8, 0.5f, 8},
      {Kind::FontScaled, Method::DoModal, kDialog8, 0.5f, 8},
      {Kind::Scalable, Method::DoModal, kDialog4, 1.0f, 4},
      {Kind::FontScaled, Method::DoModal, kDialog4, 1.0f, 4},
      // 4 x 1.2 + 0.5 truncates to 5: raised to each floor.
      {Kind::FontScaled, Method::DoModal, kDialog4, 1.2f, 6},
      {Kind::Scalable, Method::DoModal, kDialog4, 1.2f, 8},
      // 10 x 1.25 + 0.5 = 13.
      {Kind::Scalable, Method::DoModal, kDialog10, 1.25f, 13},
      {Kind::FontScaled, Method::DoModal, kDialog10, 1.25f, 13},
      {Kind::Scalable, Method::DoModal, kDialog10, 1.4f, 14},
      // Modeless: the scalable base scales only above 1.0; the other always.
      {Kind::Scalable, Method::Create, kDialog6, 1.0f, 6},
      {Kind::FontScaled, Method::Create, kDialog6, 1.0f, 8},
      {Kind::FontScaled, Method::Create, kDialog4, 1.2f, 8},
      {Kind::Scalable, Method::Create, kDialog10, 1.25f, 13},
      {Kind::FontScaled, Method::Create, kDialog10, 1.25f, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.kind == Kind::Scalable ? "scalable " : "font-scaled ")
                                    << (c.method == Method::DoModal ? "DoModal " : "Create ") << c.templateId
                                    << " x " << c.scale);
    EXPECT_EQ(FontHeightOfPoints(c.expectedPoints), ShownFontHeight(c));
  }
}

TEST_F(DialogBasesTest, ScaleMembersFollowTheirOwnRules) {
  ScalableProbe scalable(kDialog8);
  // Preset to a value different from the argument, so that the next check shows whether the run
  // overwrote it.
  scalable.m_fScale = 1.5f;
  EXPECT_EQ(IDOK, scalable.DoModal(1.0f, CRect(0, 0, 10, 10)));
  EXPECT_FLOAT_EQ(1.5f, scalable.m_fScale);  // not above 1.0: kept
  EXPECT_EQ(IDOK, scalable.DoModal(1.3f, CRect(0, 0, 10, 10)));
  EXPECT_FLOAT_EQ(1.3f, scalable.m_fScale);

  FontScaledProbe fontScaled(kDialog8);
  EXPECT_EQ(IDOK, fontScaled.DoModal(0.75f, CRect(0, 0, 10, 10)));
  EXPECT_DOUBLE_EQ(0.75, fontScaled.m_dScale);  // kept before the test of the scale
  EXPECT_EQ(CRect(0, 0, 10, 10), fontScaled.m_rcPlacement);

  // A reversed rectangle is kept normalised.
  EXPECT_EQ(IDOK, fontScaled.DoModal(1.0f, CRect(50, 60, 10, 20)));
  EXPECT_EQ(CRect(10, 20, 50, 60), fontScaled.m_rcPlacement);
}

TEST_F(DialogBasesTest, ScaledRunLeavesTheNamedTemplateInPlace) {
  // After a scaled run the next plain run uses the registered template again.
  ScalableProbe dlg(kDialog10);
  // 10 x 1.25 + 0.5 gives 13, which differs from the registered 10, so a scaled copy left behind
  // would show in the next run.
  EXPECT_EQ(IDOK, dlg.DoModal(1.25f, CRect(0, 0, 100, 100)));
  EXPECT_EQ(FontHeightOfPoints(13), dlg.shown.fontHeight);
  EXPECT_EQ(IDOK, dlg.DoModal(1.0f, CRect(0, 0, 100, 100)));
  EXPECT_EQ(FontHeightOfPoints(10), dlg.shown.fontHeight);
  // Bypasses the override and its scale, so it depends on the template name having been restored.
  EXPECT_EQ(IDOK, dlg.CDialog::DoModal());
  EXPECT_EQ(FontHeightOfPoints(10), dlg.shown.fontHeight);
}

// Window sizes vary with font and frame, so each case supplies a function from the shown size to
// the rectangle it must occupy.
TEST_F(DialogBasesTest, PlacementPutsTheWindowOnTheRectangle) {
  const int cx = GetSystemMetrics(SM_CXSCREEN);
  const int cy = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    Kind kind;
    CRect placement;
    // What the window rectangle must satisfy, given its size.
    std::function<CRect(CSize)> expected;
  };
  auto centredOn = [](CPoint c) {
    return [c](CSize s) {
      // The window's own centre (summed edges halved) lands on c.
      CRect r(0, 0, s.cx, s.cy);
      const CPoint mine = r.CenterPoint();
      r.OffsetRect(c.x - mine.x, c.y - mine.y);
      return r;
    };
  };
  // The third row has odd edge sums: (201 + 600) / 2 and (101 + 500) / 2 truncate to 400 and 300,
  // the same target as the rows with even sums.
  const Case cases[] = {
      {Kind::Scalable, CRect(200, 100, 600, 500), centredOn(CPoint(400, 300))},
      {Kind::FontScaled, CRect(200, 100, 600, 500), centredOn(CPoint(400, 300))},
      {Kind::Scalable, CRect(201, 101, 600, 500), centredOn(CPoint(400, 300))},
      // No width: the corner for the scalable base, the centre for the other.
      {Kind::Scalable, CRect(100, 200, 100, 300), [](CSize s) { return CRect(CPoint(100, 200), s); }},
      {Kind::FontScaled, CRect(100, 200, 100, 300), centredOn(CPoint(100, 250))},
      // Near the right and bottom edges: kept on the screen, or not.
      {Kind::Scalable, CRect(cx - 20, cy - 20, cx, cy),
       [cx, cy](CSize s) { return CRect(CPoint(cx - s.cx, cy - s.cy), s); }},
      {Kind::FontScaled, CRect(cx - 20, cy - 20, cx, cy), centredOn(CPoint(cx - 10, cy - 10))},
      // Beyond the top-left: pulled to 0, 0.
      {Kind::Scalable, CRect(-50, -40, -30, -20), [](CSize s) { return CRect(CPoint(0, 0), s); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.kind == Kind::Scalable ? "scalable " : "font-scaled ") << c.placement.left
                                    << "," << c.placement.top << "," << c.placement.right << ","
                                    << c.placement.bottom);
    CRect shown;
    if (c.kind == Kind::Scalable) {
      ScalableProbe dlg(kDialog8);
      ASSERT_EQ(IDOK, dlg.DoModal(1.0f, c.placement));
      shown = dlg.shown.window;
    } else {
      FontScaledProbe dlg(kDialog8);
      ASSERT_EQ(IDOK, dlg.DoModal(1.0f, c.placement));
      shown = dlg.shown.window;
    }
    EXPECT_EQ(c.expected(shown.Size()), shown);
  }
}

// An all-zero rectangle makes OnShowWindow return before moving anything, so the outcome must
// equal a run that gave no placement.
TEST_F(DialogBasesTest, WithoutPlacementTheWindowStaysWhereTheTemplatePutsIt) {
  ScalableProbe placed(kDialog8);
  ASSERT_EQ(IDOK, placed.CDialog::DoModal());
  ScalableProbe zero(kDialog8);
  ASSERT_EQ(IDOK, zero.DoModal(1.0f, CRect(0, 0, 0, 0)));
  EXPECT_EQ(placed.shown.window, zero.shown.window);
}

// WM_SHOWWINDOW arrives on hiding as well as showing, and OnShowWindow does not look at bShow. The
// step moves the window to 5,5 and hides it, which brings it back to being centred on 400,400.
TEST_F(DialogBasesTest, HidingAFontScaledDialogPlacesItAgain) {
  FontScaledProbe dlg(kDialog8);
  CRect afterHide;
  dlg.step = [&](FontScaledProbe& d) {
    d.MoveWindow(5, 5, d.shown.window.Width(), d.shown.window.Height());
    d.ShowWindow(SW_HIDE);
    d.GetWindowRect(&afterHide);
  };
  ASSERT_EQ(IDOK, dlg.DoModal(1.0f, CRect(300, 300, 500, 500)));
  EXPECT_EQ(dlg.shown.window, afterHide);
  EXPECT_EQ(CPoint(400, 400), afterHide.CenterPoint());
}

// At 1.5 the scaled load fails and yields -1; at 1.0 the base's plain run has to report the same.
TEST_F(DialogBasesTest, MissingTemplateShowsNothing) {
  ScalableProbe scalable(kMissing);
  EXPECT_EQ(-1, scalable.DoModal(1.5f, CRect(0, 0, 10, 10)));
  EXPECT_EQ(-1, scalable.DoModal(1.0f, CRect(0, 0, 10, 10)));
  FontScaledProbe fontScaled(kMissing);
  EXPECT_EQ(-1, fontScaled.DoModal(1.5f, CRect(0, 0, 10, 10)));
  EXPECT_FALSE(fontScaled.Create(kMissing));
  CScalableDialog modeless(kMissing);
  modeless.m_fScale = 2.0f;
  EXPECT_FALSE(modeless.Create(kMissing));
  EXPECT_EQ(nullptr, modeless.GetSafeHwnd());
}

// The unscaled modeless dialog gives the reference size: a factor of 2.0 must not change it when
// the template names no font.
TEST_F(DialogBasesTest, TemplateWithoutFontIsUsedUnchanged) {
  FontScaledProbe dlg(kNoFont);
  EXPECT_EQ(IDOK, dlg.DoModal(2.0f, CRect(0, 0, 10, 10)));
  CScalableDialog plain(kNoFont);
  ASSERT_TRUE(plain.Create(kNoFont));
  CRect plainRect;
  plain.GetWindowRect(&plainRect);
  plain.DestroyWindow();
  EXPECT_EQ(plainRect.Size(), dlg.shown.window.Size());
}

TEST_F(DialogBasesTest, NamedTemplateAndRuntimeClass) {
  FontScaledProbe named("SCALED_BY_NAME");
  EXPECT_EQ(IDOK, named.DoModal(1.5f, CRect(0, 0, 10, 10)));
  EXPECT_EQ(FontHeightOfPoints(9), named.shown.fontHeight);  // 6 x 1.5 + 0.5

  CScalableDialog scalable(kDialog8);
  CFontScaledDialog fontScaled(kDialog8);
  EXPECT_STREQ("CScalableDialog", scalable.GetRuntimeClass()->m_lpszClassName);
  EXPECT_TRUE(scalable.IsKindOf(RUNTIME_CLASS(CDialog)));
  // This base has no IMPLEMENT_DYNAMIC, so the class information it reports is the one inherited
  // from CDialog.
  EXPECT_STREQ("CDialog", fontScaled.GetRuntimeClass()->m_lpszClassName);
}

// A dialog whose Toggle button is enabled by an update handler.
class UpdatedDialog : public CFontScaledDialog {
 public:
  UpdatedDialog() : CFontScaledDialog(kDialog8) {}
  // Read at each update, so the test flips it and then passes a message to see the button follow.
  bool enableToggle = true;
  int updates = 0;

 protected:
  void OnUpdateToggle(CCmdUI* pCmdUI) {
    ++updates;
    pCmdUI->Enable(enableToggle);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(UpdatedDialog, CFontScaledDialog)
ON_UPDATE_COMMAND_UI(kToggle, OnUpdateToggle)
END_MESSAGE_MAP()

TEST_F(DialogBasesTest, MessagesToTheDialogUpdateItsControls) {
  UpdatedDialog dlg;
  ASSERT_TRUE(dlg.Create(kDialog8));
  HWND toggle = ::GetDlgItem(dlg.m_hWnd, kToggle);
  ASSERT_TRUE(toggle);
  dlg.enableToggle = false;

  // A mouse move to a control is not one of the messages that update.
  MSG move{toggle, WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
  dlg.PreTranslateMessage(&move);
  EXPECT_EQ(0, dlg.updates);
  EXPECT_TRUE(::IsWindowEnabled(toggle));

  // A key press aimed at a child is one of the four control messages that update, so the handler
  // runs once and disables the button.
  MSG key{toggle, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
  dlg.PreTranslateMessage(&key);
  EXPECT_EQ(1, dlg.updates);
  EXPECT_FALSE(::IsWindowEnabled(toggle));

  dlg.enableToggle = true;
  // The same mouse move aimed at the dialog itself does update, as its own messages are not
  // filtered by kind.
  MSG own{dlg.m_hWnd, WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
  dlg.PreTranslateMessage(&own);
  EXPECT_TRUE(::IsWindowEnabled(toggle));
  // OK has no handler and is not disabled.
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDOK)));
  dlg.DestroyWindow();
}

}  // namespace
