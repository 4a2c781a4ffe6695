#include "PrintPageResources.h"

#include "QmPrintCustomDlg.h"

#include "controls/CommCtrl.h"
#include "framework/DialogTemplate.h"
#include "framework/Resources.h"

namespace {

using qor::framework::DialogTemplate;

constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kPush = kTab | BS_PUSHBUTTON;
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
constexpr DWORD kDropList = kTab | CBS_DROPDOWNLIST | WS_VSCROLL;

// "Print Customization": the controls at the top, the page area below them
// (its height is set at run time from the page's orientation).
DialogTemplate PrintCustomTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN | DS_SETFONT;
  t.cx = 200;
  t.cy = 330;
  t.caption = "Print Customization";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.items = {
      {WC_BUTTON, IDOK, "Print", 4, 4, 44, 16, kPush},
      {WC_BUTTON, IDCANCEL, "Cancel", 52, 4, 44, 16, kPush},
      {WC_STATIC, 0xFFFF, "Printer", 102, 2, 94, 8, kLabel},
      {WC_COMBOBOX, 1162, "", 102, 11, 94, 80, kDropList},
      {WC_STATIC, 0xFFFF, "Orientation", 4, 24, 60, 8, kLabel},
      {WC_COMBOBOX, 1188, "", 4, 33, 60, 60, kDropList},
      {WC_STATIC, 0xFFFF, "Copies", 68, 24, 34, 8, kLabel},
      {WC_EDIT, 1004, "1", 68, 33, 24, 12, kTab | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL},
      {UPDOWN_CLASS, 1005, "", 92, 33, 10, 12, WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY |
                                                  UDS_ARROWKEYS},
      {WC_BUTTON, 1179, "Banner", 108, 34, 48, 10, kTab | BS_AUTOCHECKBOX},
      {WC_BUTTON, 1057, "<", 4, 50, 16, 14, kPush},
      {WC_BUTTON, 1163, ">", 22, 50, 16, 14, kPush},
      {WC_BUTTON, 1164, "+", 40, 50, 16, 14, kPush},
      {WC_BUTTON, 1165, "X", 58, 50, 16, 14, kPush},
      {WC_STATIC, 1169, "Page 1 of 1", 80, 53, 64, 8, kLabel},
      {WC_BUTTON, 1170, "LY", 160, 48, 36, 16, kPush},
      {WC_STATIC, 1172, "", 0, 0, 200, 66, 0},
      {WC_STATIC, 1175, "", 0, 68, 200, 258, 0},
  };
  return t;
}

}  // namespace

void AddPrintPageResources(qor::framework::ModuleResources& resources) {
  resources.dialogs[IDD_PRINT_CUSTOM] = PrintCustomTemplate();
}
