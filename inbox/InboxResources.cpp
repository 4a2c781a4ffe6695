/*
 * Builds the program's icons, dialog templates and strings in code and registers them as one
 * module. InboxResources is the entry point: its first call runs the drawing and template
 * functions, collects their results by id and hands the table over, and later calls return the
 * handle kept from then. The templates share the Item helper and the style constants, so a change
 * to either reaches several dialogs at once.
 */
#include "InboxResources.h"

#include "controls/CommCtrl.h"
#include "framework/Resources.h"
#include "ui/Controls.h"

namespace qor::inbox {
namespace {

using qor::framework::DialogItemTemplate;
using qor::framework::DialogTemplate;
using qor::framework::ResourceImage;

// Positions and sizes are in the template's own units, like the cx and cy of the dialog. WS_CHILD
// is added here for every control, but WS_VISIBLE is not, so a control whose style lacks it starts
// hidden.
DialogItemTemplate Item(const char* className, UINT id, const char* text, short x, short y, short cx, short cy,
                        DWORD style) {
  DialogItemTemplate item;
  item.className = className;
  item.id = id;
  item.text = text;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.style = WS_CHILD | style;
  return item;
}

constexpr DWORD kShown = WS_VISIBLE;
// Does not include WS_VISIBLE; a button that should show from the start needs kShown as well.
constexpr DWORD kButton = WS_TABSTOP | BS_PUSHBUTTON;
// There is no ES_AUTOHSCROLL, so long lines wrap at the box's width instead of running off to the
// right.
constexpr DWORD kRecordBox = WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                             ES_AUTOVSCROLL;

// The program's icon: a tray of blue folders on white, 32 by 32.
ResourceImage ProgramIcon() {
  // Pixels start at 0 and the loops fill only columns 3 to 28 and rows 4 to 27, which leaves an
  // empty margin around the picture.
  ResourceImage icon{32, 32, std::vector<uint32_t>(32 * 32, 0u), {}};
  for (int y = 4; y < 28; ++y)
    for (int x = 3; x < 29; ++x) {
      const bool tray = y >= 20;
      const bool border = x == 3 || x == 28 || y == 4 || y == 27;
      uint32_t pixel = 0xFFFFFFFFu;
      // The border is tested first, so it also frames the tray rows. Above row 20 the sum of the
      // two cell numbers picks the colour: x 6, y 5 gives 1 + 1 = 2, even, so coloured; x 12, y 5
      // gives 3 and stays white.
      if (border) pixel = 0xFF203050u;
      else if (tray) pixel = 0xFF5070A0u;
      else if ((x / 6 + y / 5) % 2 == 0) pixel = 0xFFE0C060u;
      icon.pixels[size_t(y) * 32 + size_t(x)] = pixel;
    }
  return icon;
}

// A 16 by 16 sort arrow, pointing up or down, dark on transparent.
ResourceImage SortArrow(bool bUp) {
  ResourceImage icon{16, 16, std::vector<uint32_t>(16 * 16, 0u), {}};
  for (int row = 0; row < 5; ++row) {
    const int y = bUp ? 5 + row : 10 - row;
    for (int x = 8 - row; x <= 7 + row; ++x) icon.pixels[size_t(y) * 16 + size_t(x)] = 0xFF404040u;
  }
  return icon;
}

DialogTemplate MainDialog() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME;
  t.exStyle = WS_EX_APPWINDOW;
  t.cx = 577;
  t.cy = 375;
  t.caption = "InBox";
  t.fontFace = "Arial";
  t.pointSize = 8;
  // Items without kShown or kRecordBox, such as the study id and export row, are created hidden.
  // "View reports" is both hidden and disabled, so it has to be shown and enabled before it can be
  // used. The three headings share the id 0xFFFF and so cannot be told apart by id.
  t.items = {
      Item("Static", IDC_CAPTION_FIRST, "Please select the study to be viewed ... ", 5, 3, 145, 15, kShown),
      Item("Static", IDC_CAPTION_PATIENT, "Static", 160, 3, 413, 15, kShown),
      Item(WC_LISTVIEW, IDC_STUDY_LIST, "", 2, 20, 573, 90,
           kShown | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS),
      Item("Button", IDC_VIEW_STUDY, "&View study", 5, 115, 65, 14, kShown | kButton | BS_DEFPUSHBUTTON),
      Item("Button", IDC_SHOW_DETAILS, "Show &details...", 75, 115, 75, 14,
           kShown | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE),
      Item("Button", IDC_VIEW_REPORTS, "View &reports", 155, 115, 75, 14, kButton | WS_DISABLED),
      Item("Button", IDC_MARK_REPORTED, "&Mark study reported", 235, 115, 75, 14, kShown | kButton),
      Item("Button", IDCANCEL, "Cancel", 525, 115, 50, 14, kShown | kButton),
      Item("Button", IDC_DIVIDER, "", 10, 135, 512, 9, BS_GROUPBOX),
      Item("Static", IDC_STUDY_ID_LABEL, "StudyID", 5, 143, 26, 8, 0),
      Item("Edit", IDC_STUDY_ID, "", 35, 140, 21, 14, WS_TABSTOP | WS_BORDER),
      Item("Button", IDC_GET_FILE_INFO, "GetFileInfo", 57, 140, 43, 14, kButton),
      Item("Button", IDC_EXPORT, "&Export to >>", 131, 140, 52, 14, kButton),
      Item("Edit", IDC_STUDY_FOLDER, "", 183, 140, 140, 14, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
      Item("Button", IDC_BROWSE, "&Browse...", 327, 140, 40, 14, kButton),
      Item("Button", IDC_UPDATE_INBOX, "&UpdateInbox", 465, 140, 60, 14, kButton),
      Item("Static", 0xFFFF, "PatientInfo", 5, 160, 60, 8, kShown),
      Item("Static", 0xFFFF, "StudyInfo", 265, 160, 60, 8, kShown),
      Item("Static", 0xFFFF, "FileInfo", 5, 295, 60, 8, kShown),
      Item("Edit", IDC_PATIENT_INFO, "", 5, 168, 260, 127, kRecordBox),
      Item("Edit", IDC_STUDY_INFO, "", 265, 168, 260, 127, kRecordBox),
      Item("Edit", IDC_FILE_INFO, "", 5, 305, 521, 70, kRecordBox),
  };
  return t;
}

DialogTemplate QuickStartDialog() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = 419;
  t.cy = 103;
  t.caption = "Quick Start Instructions";
  t.fontFace = "Arial";
  t.pointSize = 8;
  // The text control is created empty; the template supplies only its place and size.
  t.items = {
      Item("Static", IDC_QUICKSTART_TEXT, "", 7, 7, 340, 89, kShown | SS_LEFT),
      Item("Button", IDOK, "OK", 362, 7, 50, 14, kShown | kButton | BS_DEFPUSHBUTTON),
      Item("Button", IDC_DONT_SHOW_AGAIN, "Don't show this again", 330, 82, 85, 14,
           kShown | WS_TABSTOP | BS_AUTOCHECKBOX),
  };
  return t;
}

// The single record box has the same read-only style as those of the main dialog, and it too
// starts empty.
DialogTemplate StudyDetailsDialog() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = 352;
  t.cy = 301;
  t.caption = "Study details";
  t.fontFace = "Arial";
  t.pointSize = 8;
  t.items = {
      Item("Edit", IDC_DETAILS_TEXT, "", 7, 7, 338, 265, kRecordBox),
      Item("Button", IDOK, "OK", 151, 280, 50, 14, kShown | kButton | BS_DEFPUSHBUTTON),
  };
  return t;
}

}  // namespace

// The static is initialized by the lambda exactly once, even if several threads call at the same
// time. InitInstance calls this before anything else, so the message for a failed OLE start is
// already registered when it is needed.
HINSTANCE InboxResources() {
  static const HINSTANCE module = [] {
    qor::framework::ModuleResources resources;
    resources.icons[IDR_MAINFRAME] = ProgramIcon();
    resources.icons[IDI_SORT_ASCENDING] = SortArrow(true);
    resources.icons[IDI_SORT_DESCENDING] = SortArrow(false);
    resources.dialogs[IDD_MAILWICK_DIALOG] = MainDialog();
    resources.dialogs[IDD_QUICKSTART] = QuickStartDialog();
    resources.dialogs[IDD_STUDY_DETAILS] = StudyDetailsDialog();
    resources.strings[IDP_OLE_INIT_FAILED] =
        "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";
    resources.strings[IDS_QUICKSTART_MENU] = "&Quick Start Instructions ...";
    return qor::framework::RegisterModuleResources("Trayhold", std::move(resources));
  }();
  return module;
}

}  // namespace qor::inbox
