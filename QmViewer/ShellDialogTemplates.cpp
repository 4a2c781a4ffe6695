/*
 * Builds the shell's dialog templates in memory and stores them in the module's resource table
 * under their dialog ids. One helper gives the question and notice boxes their common frame, width
 * and font, and the builders add the caption, height and items. The splash is built apart from it,
 * since it has neither caption nor items.
 */
#include "ShellDialogTemplates.h"

#include "LargeStudyDlg.h"
#include "NoStudiesDlg.h"
#include "SplashDlg.h"

#include "controls/CommCtrl.h"
#include "framework/DialogTemplate.h"

namespace {

using qor::framework::DialogTemplate;

constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// SS_NOPREFIX makes an ampersand in a text show as it is instead of underlining the next letter.
constexpr DWORD kText = WS_VISIBLE | SS_LEFT | SS_NOPREFIX;

// Sizes are in dialog units. The texts start at 7 and are 236 wide, which leaves 7 of the 250 free
// on the right.
DialogTemplate Question(const char* pszCaption, short cy) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.cx = 250;
  t.cy = cy;
  t.caption = pszCaption;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  return t;
}

// IDOK goes on with the opening, while the button that reads "OK" is IDCANCEL and the default, so
// both Enter and Escape decline.
DialogTemplate LowResources() {
  DialogTemplate t = Question("QOR Vondra ZU", 86);
  t.items = {
      {WC_STATIC, 0xFFFF,
       "The system resources are nearly exhausted. If you load the selected study, system performance will likely "
       "degrade severely. It is recommended that you close one or more of the currently open studies prior to "
       "opening this study.",
       7, 7, 236, 50, kText},
      {WC_BUTTON, IDOK, "Open study anyway", 60, 64, 80, 14, kButton},
      {WC_BUTTON, IDCANCEL, "OK", 150, 64, 60, 14, kButton | BS_DEFPUSHBUTTON},
  };
  return t;
}

DialogTemplate LargeStudy() {
  DialogTemplate t = Question("QOR Vondra ZU", 76);
  // The text starts empty but has its own id instead of 0xFFFF, so it can be set once the dialog
  // exists.
  t.items = {
      {WC_STATIC, IDC_LARGE_STUDY_TEXT, "", 7, 7, 236, 40, kText},
      {WC_BUTTON, IDOK, "Open it", 60, 54, 60, 14, kButton},
      {WC_BUTTON, IDCANCEL, "Do not open it", 130, 54, 70, 14, kButton | BS_DEFPUSHBUTTON},
  };
  return t;
}

DialogTemplate NoStudies(const char* pszText, DWORD dwExtraStyle) {
  DialogTemplate t = Question("No Studies to Report", 66);
  t.style |= dwExtraStyle;
  t.items = {
      {WC_STATIC, 0xFFFF, pszText, 7, 7, 236, 30, kText},
      {WC_BUTTON, IDOK, "OK", 95, 44, 60, 14, kButton | BS_DEFPUSHBUTTON},
  };
  return t;
}

// The splash: a visible popup without frame that shows only its picture.
DialogTemplate Splash() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
  // This size is provisional: CSplashDlg::OnInitDialog replaces it with the picture's size in
  // pixels.
  t.cx = 467;
  t.cy = 198;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  return t;
}

}  // namespace

void AddShellDialogTemplates(qor::framework::ModuleResources& resources) {
  resources.dialogs[IDD_LOW_RESOURCES] = LowResources();
  resources.dialogs[IDD_LARGE_STUDY] = LargeStudy();
  resources.dialogs[IDD_SPLASH] = Splash();
  resources.dialogs[IDD_NO_STUDIES] = NoStudies(
      "There are no studies in the In-Box that need to be reported. Try again later when one becomes available.", 0);
  resources.dialogs[IDD_NO_STUDIES_NOTIFY] =
      NoStudies("There are no more unreported studies in the In-Box. When one is detected it will be automatically "
                "opened.",
                0);
}
