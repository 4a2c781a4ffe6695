/*
 * Builds the template of dialog 263 in memory and hands it, with the window's texts, to the
 * module's resource tables. AddPrintDlgResources is the entry point and overwrites what those
 * tables hold under the same ids. The control ids here must match the constants and members of
 * CQmPrintDlg, because the window finds its controls through them.
 */
#include "QmPrintDlgResources.h"

#include "controls/CommCtrl.h"
#include "framework/DialogTemplate.h"
#include "framework/Resources.h"

#include <utility>

namespace {

using qor::framework::DialogTemplate;

constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kPush = kTab | BS_PUSHBUTTON;
// An auto check box flips its own mark on a click, so the option checks need no click handler.
constexpr DWORD kCheck = kTab | BS_AUTOCHECKBOX;
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
constexpr DWORD kFrame = WS_VISIBLE | BS_GROUPBOX;
// In a template the height of a drop-down list includes the opened list, which is why these combo
// boxes are given 40 to 80 units although the closed box is much lower.
constexpr DWORD kDropList = kTab | CBS_DROPDOWNLIST | WS_VSCROLL;

// The print window: the kit's square at the top left, the printer, the
// options, then the action buttons. The button of
// the window's mode is moved to the place of "Print Study", just above
// Cancel, and the window is cut below Cancel.
DialogTemplate PrintTemplate() {
  DialogTemplate t;
  // Without WS_VISIBLE the window is created hidden, and WS_DISABLED keeps input from it until it
  // is enabled. DS_SETFONT is what makes the font face and size below count.
  t.style = WS_POPUP | DS_MODALFRAME | WS_CLIPCHILDREN | DS_SETFONT | WS_DISABLED;
  t.x = -1000;
  t.y = -1000;
  t.cx = 256;
  t.cy = 196;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  // The order matters: it is the tab order, and UDS_AUTOBUDDY makes the up-down control 1005 take
  // the control just before it as its buddy, so edit 1004 must stay directly ahead of it. Four
  // action buttons share y 176, below Cancel, which ends at 158 + 14 = 172; cutting the window
  // there hides those that are not moved up to y 140.
  t.items = {
      {WC_BUTTON, 0xFFFF, "P r i n t e r", 60, 2, 192, 28, kFrame},
      {WC_COMBOBOX, 1189, "", 66, 12, 180, 80, kDropList},
      {WC_BUTTON, 0xFFFF, "P r i n t i n g     o p t i o n s", 60, 32, 192, 102, kFrame},
      {WC_STATIC, 0xFFFF, "Images/Page", 66, 45, 44, 8, kLabel},
      {WC_COMBOBOX, 1185, "1", 112, 43, 36, 80, kDropList},
      {WC_STATIC, 0xFFFF, "Orientation", 156, 45, 40, 8, kLabel},
      {WC_COMBOBOX, 1188, "", 196, 43, 50, 60, kDropList},
      {WC_STATIC, 0xFFFF, "Priority", 66, 61, 44, 8, kLabel},
      {WC_COMBOBOX, 1187, "", 112, 59, 36, 40, kDropList},
      {WC_STATIC, 0xFFFF, "Copies", 156, 61, 40, 8, kLabel},
      {WC_EDIT, 1004, "1", 196, 59, 28, 12, kTab | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL},
      {UPDOWN_CLASS, 1005, "", 224, 59, 10, 12,
       WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS},
      {WC_BUTTON, 1179, "Banner", 66, 77, 56, 10, kCheck},
      {WC_BUTTON, 1180, "TextOverlay", 126, 77, 56, 10, kCheck},
      {WC_BUTTON, 1181, "Inverted", 186, 77, 56, 10, kCheck},
      {WC_BUTTON, 1182, "Annotations", 66, 91, 56, 10, kCheck},
      {WC_BUTTON, 1183, "Scale Marks", 126, 91, 56, 10, kCheck},
      {WC_BUTTON, 1184, "Orientation Marks", 186, 91, 64, 10, kCheck},
      {WC_BUTTON, 1165, "Examine Jobs...", 66, 112, 84, 14, kPush},
      {WC_BUTTON, 1166, "Print Custom...", 162, 112, 84, 14, kPush},
      {WC_BUTTON, 1161, "Print Study (??? Images)", 60, 140, 192, 14, kPush},
      {WC_BUTTON, IDOK, "Cancel", 60, 158, 192, 14, kPush},
      {WC_BUTTON, 1162, "Print ?? Selected Series (??? images)", 60, 176, 192, 14, kPush},
      {WC_BUTTON, 1163, "Print ??? Selected Images", 60, 176, 192, 14, kPush},
      {WC_BUTTON, 1167, "Print ??? Flagged Images", 60, 176, 192, 14, kPush},
      {WC_BUTTON, 1160, "Print Screen", 60, 176, 192, 14, kPush},
  };
  return t;
}

}  // namespace

void AddPrintDlgResources(qor::framework::ModuleResources& resources) {
  resources.dialogs[263] = PrintTemplate();
  // %1!d! is a FormatMessage insert for a whole number: text 252 with 12 reads "Print 12 Images".
  // Singular and plural have ids of their own.
  const std::pair<UINT, const char*> strings[] = {
      {251, "Print Image"},
      {252, "Print %1!d! Images"},
      {253, "Print Series"},
      {254, "Print %1!d! Series"},
      {255, "Print Study"},
      {256, "Print Screen"},
      {257, "Add to Custom Pages"},
      {258, "Start Custom Pages"},
      {260, "You are about to print %1!d! pages\n\nAre you sure you want to continue ?"},
      {270, "Print %1!d! Flagged Image"},
      {272, "Print %1!d! Flagged Images"},
  };
  for (const auto& [nID, text] : strings) resources.strings[nID] = text;
}
