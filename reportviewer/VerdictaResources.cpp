/*
 * Builds the server's two dialog templates, its strings and its sort arrows in code and registers
 * them together under one module handle. Two functions return a template as a list of controls, a
 * third draws an arrow's pixels, and VerdictaResources files the results by the ids of
 * VerdictaModule.h. The first call does all of this and keeps the handle in a function static,
 * which later calls return. Control ids come from the dialog classes' enums, so a template and the
 * class that looks up its controls share the same numbers.
 */
#include "FindReportDlg.h"
#include "ReportViewerDlg.h"
#include "VerdictaModule.h"

#include "controls/CommCtrl.h"
#include "controls/RichEdit.h"
#include "framework/Resources.h"

namespace {

using qor::framework::DialogTemplate;
using qor::framework::ResourceImage;

// Shared by the labels and two of the group boxes, so GetDlgItem cannot single one of them out. A
// control whose text, place or state must change needs an id of its own, as IDC_REPORT_GROUP has.
constexpr UINT kStatic = UINT(-1);

DialogTemplate FindTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.cx = 180;
  t.cy = 62;
  // The find test looks the open dialog up by exactly this caption.
  t.caption = "Find Report";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 10;
  const DWORD edit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
  // Each label stands directly before its edit because a mnemonic on a static control moves the
  // focus to the next control that can take it. Accession and View start disabled and wait for a
  // patient id.
  t.items = {
      {WC_STATIC, kStatic, "&Patient ID: ", 6, 8, 50, 10, WS_VISIBLE | SS_LEFT},
      {WC_EDIT, CFindReportDlg::IDC_PATIENT_ID, "", 58, 6, 116, 12, edit | WS_GROUP},
      {WC_STATIC, kStatic, "&Accession: ", 6, 24, 50, 10, WS_VISIBLE | SS_LEFT},
      {WC_EDIT, CFindReportDlg::IDC_ACCESSION, "", 58, 22, 116, 12, edit | WS_DISABLED},
      {WC_BUTTON, IDOK, "&View", 58, 42, 54, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_DISABLED},
      {WC_BUTTON, IDCANCEL, "Cancel", 120, 42, 54, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
  };
  return t;
}

DialogTemplate ReportTemplate() {
  using D = CReportViewerDlg;
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
  t.cx = 320;
  t.cy = 300;
  t.caption = "QOR Report";
  t.fontFace = "Arial";
  t.pointSize = 8;
  const DWORD label = WS_VISIBLE | SS_LEFT;
  const DWORD field = WS_VISIBLE | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL;
  // The group boxes end at 48, 138 and 296 of the 300 units. The report text comes last, with no
  // scroll bar in its style; the window adds one when the text needs it.
  t.items = {
      {WC_BUTTON, kStatic, "PATIENT", 4, 2, 312, 46, WS_VISIBLE | BS_GROUPBOX},
      {WC_STATIC, kStatic, "Name:", 10, 14, 40, 10, label},
      {WC_EDIT, D::IDC_PATIENT_NAME, "", 52, 12, 150, 12, field},
      {WC_STATIC, kStatic, "Patient ID:", 10, 30, 40, 10, label},
      {WC_EDIT, D::IDC_PATIENT_ID, "", 52, 28, 80, 12, field},
      {WC_STATIC, kStatic, "Birth Date:", 140, 30, 38, 10, label},
      {WC_STATIC, D::IDC_BIRTH_DATE, "", 180, 30, 70, 10, label},
      {WC_STATIC, kStatic, "Age:", 208, 14, 18, 10, label},
      {WC_STATIC, D::IDC_AGE, "", 228, 14, 22, 10, label},
      {WC_STATIC, kStatic, "Gender:", 254, 30, 28, 10, label},
      {WC_STATIC, D::IDC_GENDER, "", 284, 30, 20, 10, label},
      {WC_BUTTON, IDCANCEL, "Close", 266, 10, 44, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
      {WC_BUTTON, kStatic, "STUDIES with reports", 4, 50, 312, 88, WS_VISIBLE | BS_GROUPBOX},
      {WC_LISTVIEW, D::IDC_REPORT_LIST, "", 10, 62, 300, 70,
       WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
      {WC_BUTTON, D::IDC_REPORT_GROUP, "REPORT", 4, 140, 312, 156, WS_VISIBLE | BS_GROUPBOX},
      {WC_STATIC, kStatic, "Study Accession:", 10, 154, 60, 10, label},
      {WC_EDIT, D::IDC_ACCESSION, "", 72, 152, 80, 12, field},
      {WC_STATIC, kStatic, "Study Procedures:", 10, 170, 60, 10, label},
      {WC_EDIT, D::IDC_STUDY_DESCRIPTION, "", 72, 168, 238, 12, field},
      {WC_STATIC, kStatic, "Author:", 160, 154, 28, 10, label},
      {WC_STATIC, D::IDC_AUTHOR, "", 190, 154, 70, 10, label},
      {WC_STATIC, kStatic, "Date:", 262, 154, 20, 10, label},
      {WC_STATIC, D::IDC_REPORT_DATE, "", 284, 154, 30, 10, label},
      {WC_STATIC, kStatic, "Description:", 10, 186, 60, 10, label},
      {WC_EDIT, D::IDC_DESCRIPTION, "", 72, 184, 238, 12, field},
      {WC_STATIC, kStatic, "Interpretation: ", 10, 202, 60, 10, label},
      {RICHEDIT_CLASS, D::IDC_REPORT_TEXT, "", 10, 214, 300, 76,
       WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_READONLY},
  };
  return t;
}

// A 16x16 sort arrow, pointing up or down, on a transparent ground.
ResourceImage Arrow(bool up) {
  ResourceImage image{16, 16, std::vector<uint32_t>(16 * 16, 0u), {}};
  // Row r paints the 2r columns from 8 - r to 7 + r. Row 0 paints none (8 to 7), row 1 paints
  // columns 7 and 8, row 5 columns 3 to 12. Pointing up, y runs from 6 down to the wide base at
  // 10; pointing down, from the tip at 9 up to the base at 5.
  for (int row = 0; row < 6; ++row) {
    const int y = up ? 5 + row : 10 - row;
    for (int x = 8 - row; x <= 7 + row; ++x) image.pixels[size_t(y * 16 + x)] = 0xFF404040u;
  }
  return image;
}

}  // namespace

HINSTANCE VerdictaResources() {
  static const HINSTANCE module = [] {
    qor::framework::ModuleResources resources;
    // Dialogs, icons and strings are separate maps, so 201 can be both IDD_FIND_REPORT and
    // IDS_COLUMN_STUDY_DESCRIPTION.
    resources.dialogs[IDD_FIND_REPORT] = FindTemplate();
    resources.dialogs[IDD_REPORT_VIEWER] = ReportTemplate();
    resources.icons[IDI_SORT_ASCENDING] = Arrow(true);
    resources.icons[IDI_SORT_DESCENDING] = Arrow(false);
    // Ends in a space because the subject follows directly, as in "No reports were found for
    // StudyID: 1004".
    resources.strings[IDS_NO_REPORTS] = "No reports were found for ";
    resources.strings[IDS_UNKNOWN_ERROR] = "Unknown Error.";
    resources.strings[IDS_COLUMN_STUDY_DATE] = "Study Date";
    resources.strings[IDS_COLUMN_STUDY_DESCRIPTION] = "Study Description";
    resources.strings[IDS_COLUMN_ACCESSION] = "Accession";
    resources.strings[IDS_COLUMN_REPORT_DATE] = "Report Date";
    resources.strings[IDS_COLUMN_REPORT_DESCRIPTION] = "Report Description";
    return qor::framework::RegisterModuleResources("Verdicta", std::move(resources));
  }();
  return module;
}
