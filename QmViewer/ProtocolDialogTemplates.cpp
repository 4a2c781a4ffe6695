/*
 * Builds five dialog templates in code and enters them in the module's resource table by number.
 * Each builder takes a common frame from Frame, sets its list of items and returns the result by
 * value. Positions and sizes are in dialog units, so they scale with the font that Frame sets. The
 * control numbers are the link to the dialog classes and must agree with the ones used there.
 */
#include "ProtocolDialogTemplates.h"

#include "controls/CommCtrl.h"
#include "framework/DialogTemplate.h"

namespace {

using qor::framework::DialogTemplate;

// The button, radio and check styles build on this one, so a change here reaches all of them.
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kButton = kTab | BS_PUSHBUTTON;
// Has no tab stop, since labels take no input.
constexpr DWORD kText = WS_VISIBLE | SS_LEFT;
constexpr DWORD kRadio = kTab | BS_AUTORADIOBUTTON;
constexpr DWORD kCheck = kTab | BS_AUTOCHECKBOX;

DialogTemplate Frame(const char* pszCaption, short cx, short cy) {
  DialogTemplate t;
  // DS_SETFONT is what makes the font face and point size below count.
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.cx = cx;
  t.cy = cy;
  t.caption = pszCaption;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  return t;
}

DialogTemplate DefaultProtocol() {
  DialogTemplate t = Frame("Make Default Protocol", 156, 150);
  // Each item gives class, id, text, x, y, width, height and style; 0xFFFF marks a label that code
  // does not address. WS_GROUP on the first radio button opens the group and WS_GROUP on the list
  // box closes it, so the two buttons exclude each other. The %s in the first button's text is
  // left unfilled here.
  t.items = {
      {WC_STATIC, 0xFFFF, "Please select whether to make this protocol a default for the modality or a procedure.", 7,
       7, 142, 26, kText},
      {WC_BUTTON, 1192, "For Modality %s", 7, 36, 142, 10, kRadio | WS_GROUP},
      {WC_BUTTON, 1193, "For Procedure:", 7, 50, 142, 10, kRadio},
      {WC_LISTBOX, 1166, "", 7, 63, 142, 60, kTab | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_GROUP},
      {WC_BUTTON, IDOK, "OK", 27, 129, 50, 14, kTab | BS_DEFPUSHBUTTON},
      {WC_BUTTON, IDCANCEL, "Cancel", 81, 129, 50, 14, kButton},
  };
  return t;
}

DialogTemplate SaveProtocol() {
  DialogTemplate t = Frame("", 117, 188);
  // The combo box height of 80 covers its opened list, so it may overlap the check boxes below it
  // without hiding them while closed. Its WS_GROUP ends the group of the two radio buttons above.
  t.items = {
      {WC_STATIC, 0xFFFF, "Name:", 7, 7, 103, 8, kText},
      {WC_EDIT, 1147, "", 7, 17, 103, 12, kTab | WS_BORDER | ES_AUTOHSCROLL},
      {WC_BUTTON, 1133, "For Modality", 7, 34, 103, 10, kRadio | WS_GROUP},
      {WC_BUTTON, 1158, "For Procedure", 7, 46, 103, 10, kRadio},
      {WC_COMBOBOX, 1165, "", 7, 58, 103, 80, kTab | CBS_DROPDOWNLIST | WS_VSCROLL | WS_GROUP},
      {WC_BUTTON, 1149, "Default", 7, 76, 103, 10, kCheck},
      {WC_STATIC, 0xFFFF, "Remember current:", 7, 90, 103, 8, kText},
      {WC_BUTTON, 1150, "Window/Level", 14, 101, 96, 10, kCheck},
      {WC_BUTTON, 1151, "Zoom/Pan", 14, 112, 96, 10, kCheck},
      {WC_BUTTON, 1152, "Rotation", 14, 123, 96, 10, kCheck},
      {WC_BUTTON, 1153, "Series Placement", 14, 134, 96, 10, kCheck},
      {WC_STATIC, 1206, "Prior Studies:", 7, 148, 103, 8, kText},
      {WC_BUTTON, 1195, "Load Automatically", 14, 158, 74, 10, kCheck},
      {WC_BUTTON, 1057, "...", 92, 157, 18, 12, kButton},
      {WC_BUTTON, IDOK, "OK", 7, 172, 50, 14, kTab | BS_DEFPUSHBUTTON},
      {WC_BUTTON, IDCANCEL, "Cancel", 60, 172, 50, 14, kButton},
  };
  return t;
}

DialogTemplate OtherProtocols() {
  DialogTemplate t = Frame("Other Protocols", 216, 153);
  // LBS_SORT orders the entries by text, so a row number does not tell in which order the entries
  // were added.
  t.items = {
      {WC_STATIC, 0xFFFF, "Please select a protocol to use:", 7, 7, 202, 8, kText},
      {WC_LISTBOX, 1190, "", 7, 18, 202, 108, kTab | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_SORT},
      {WC_BUTTON, IDOK, "OK", 51, 132, 50, 14, kTab | BS_DEFPUSHBUTTON},
      {WC_BUTTON, IDCANCEL, "Cancel", 105, 132, 50, 14, kButton},
      {WC_BUTTON, 1250, "Delete", 159, 132, 50, 14, kButton},
  };
  return t;
}

DialogTemplate SelectItems() {
  DialogTemplate t = Frame("", 199, 126);
  // LBS_EXTENDEDSEL allows several rows to be selected at once, so code must ask for the set of
  // selected rows and not for a single one.
  constexpr DWORD kList = kTab | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_SORT | LBS_EXTENDEDSEL;
  // Three columns with gaps of 5: the left list spans 7 to 77, the buttons 82 to 117 and the right
  // list 122 to 192, leaving a margin of 7 in the width of 199. Widening a column means moving
  // those to its right.
  t.items = {
      {WC_STATIC, 1209, "", 7, 7, 185, 8, kText},
      {WC_LISTBOX, 1216, "", 7, 18, 70, 100, kList},
      {WC_BUTTON, 1057, "Add >", 82, 30, 35, 14, kButton},
      {WC_BUTTON, 1218, "< Remove", 82, 48, 35, 14, kButton},
      {WC_BUTTON, 1219, "< Remove All", 82, 66, 35, 14, kButton},
      {WC_LISTBOX, 1217, "", 122, 18, 70, 80, kList},
      {WC_BUTTON, IDOK, "OK", 122, 104, 33, 14, kTab | BS_DEFPUSHBUTTON},
      {WC_BUTTON, IDCANCEL, "Cancel", 159, 104, 33, 14, kButton},
  };
  return t;
}

DialogTemplate PriorStudy() {
  DialogTemplate t = Frame("Prior Study Details", 229, 194);
  // These lists only display names: LBS_NOSEL prevents selection, and there is no tab stop.
  // Changes go through the "Change..." buttons.
  constexpr DWORD kList = WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOSEL;
  // The count accepts digits only through ES_NUMBER. The spin control has no WS_VISIBLE and
  // overlaps the label after it by 5 units, so showing it would need a new layout. DTS_SHOWNONE
  // gives the date picker the check box with which CPriorStudyDlg tells "no limit" from a date.
  // The date label stands directly before the picker because its & shortcut moves the focus to the
  // next control that can take it.
  t.items = {
      {WC_STATIC, 0xFFFF, "Load at most", 7, 9, 44, 8, kText},
      {WC_EDIT, 1172, "", 53, 7, 30, 12, kTab | WS_BORDER | ES_NUMBER},
      {UPDOWN_CLASS, 1201, "", 83, 7, 10, 12, 0},
      {WC_STATIC, 0xFFFF, "study(s).", 88, 9, 40, 8, kText},
      {WC_STATIC, 1205, "Include studies:", 7, 24, 100, 8, kText},
      {WC_BUTTON, 1203, "of any modality", 7, 35, 100, 10, kRadio | WS_GROUP},
      {WC_BUTTON, 1204, "of the following modalities:", 7, 47, 100, 10, kRadio},
      {WC_LISTBOX, 1133, "", 14, 59, 60, 48, kList | WS_HSCROLL},
      {WC_BUTTON, 1057, "Change...", 78, 59, 35, 14, kButton},
      {WC_BUTTON, 1212, "of any procedure type", 117, 35, 105, 10, kRadio | WS_GROUP},
      {WC_BUTTON, 1213, "of the following procedure types:", 117, 47, 105, 10, kRadio},
      {WC_LISTBOX, 1158, "", 124, 59, 60, 48, kList},
      {WC_BUTTON, 1215, "Change...", 188, 59, 35, 14, kButton},
      {WC_BUTTON, 1199, "Ignore unreported studies.", 7, 113, 215, 10, kCheck},
      {WC_BUTTON, 1200, "Include same day study even if performed after current study.", 7, 125, 215, 10, kCheck},
      {WC_STATIC, 0xFFFF, "Do not load studies &older than:", 7, 141, 110, 8, kText},
      {DATETIMEPICK_CLASS, 1251, "", 117, 139, 105, 14, kTab | DTS_SHOWNONE},
      {WC_BUTTON, IDOK, "OK", 117, 173, 50, 14, kTab | BS_DEFPUSHBUTTON},
      {WC_BUTTON, IDCANCEL, "Cancel", 172, 173, 50, 14, kButton},
  };
  return t;
}

}  // namespace

// The keys are the dialog numbers; 297 equals CPriorStudyDlg::IDD, and the two must change
// together. An entry already stored under one of these numbers is replaced.
void AddProtocolDialogTemplates(qor::framework::ModuleResources& resources) {
  resources.dialogs[265] = DefaultProtocol();
  resources.dialogs[254] = SaveProtocol();
  resources.dialogs[268] = OtherProtocols();
  resources.dialogs[305] = SelectItems();
  resources.dialogs[297] = PriorStudy();
}
