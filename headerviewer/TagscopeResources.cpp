/*
 * Builds the header window's dialog template in code and registers it under the name by which
 * DICOMHeaderDlg asks for it. Registration has to come before the window is created, and the
 * dialog's constructor sees to that by calling TagscopeResources.
 */
#include "DICOMHeaderDlg.h"
#include "TagscopeModule.h"

#include "controls/CommCtrl.h"
#include "framework/Resources.h"

namespace {

using qor::framework::DialogTemplate;

DialogTemplate HeaderTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT;
  t.cx = 400;
  t.cy = 260;
  t.caption = "DICOM header";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  const DWORD tab = WS_VISIBLE | WS_TABSTOP;
  // Both lists take the same rectangle, and LVS_SHOWSELALWAYS keeps chosen rows marked while the
  // focus is elsewhere. The selected list and the level buttons start without WS_VISIBLE, because
  // RedrawContols shows them only in the selected view.
  const DWORD list = WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS;
  t.items = {
      {WC_BUTTON, IDOK, "OK", 4, 4, 40, 14, tab | WS_GROUP | BS_DEFPUSHBUTTON},
      {WC_BUTTON, DICOMHeaderDlg::IDC_SHOW_SELECTED, "Show &Selected Tags", 50, 4, 80, 14,
       tab | BS_AUTOCHECKBOX | BS_PUSHLIKE},
      {WC_BUTTON, DICOMHeaderDlg::IDC_LEVEL_MINUS, "<", 134, 4, 16, 14, WS_TABSTOP | BS_PUSHBUTTON},
      {WC_BUTTON, DICOMHeaderDlg::IDC_LEVEL_PLUS, ">", 152, 4, 16, 14, WS_TABSTOP | BS_PUSHBUTTON},
      {WC_STATIC, DICOMHeaderDlg::IDC_OPEN_LABEL, "DCM_OpenFile:", 176, 3, 76, 8, WS_VISIBLE | SS_LEFT},
      {WC_STATIC, DICOMHeaderDlg::IDC_OPEN_TIME, "0", 254, 3, 50, 8, WS_VISIBLE | SS_LEFT},
      {WC_STATIC, DICOMHeaderDlg::IDC_DUMP_LABEL, "DICOM_DumpElements:", 176, 12, 76, 8, WS_VISIBLE | SS_LEFT},
      {WC_STATIC, DICOMHeaderDlg::IDC_DUMP_TIME, "0", 254, 12, 50, 8, WS_VISIBLE | SS_LEFT},
      {WC_STATIC, DICOMHeaderDlg::IDC_BLANK, "", 308, 3, 88, 8, WS_VISIBLE | SS_LEFT},
      {WC_LISTVIEW, DICOMHeaderDlg::IDC_LIST_ALL, "", 0, 22, 400, 238, WS_VISIBLE | list},
      // Shown instead of the full list while the selected tags are shown.
      {WC_LISTVIEW, DICOMHeaderDlg::IDC_LIST_SELECTED, "", 0, 22, 400, 238, list | LVS_SINGLESEL},
  };
  return t;
}

}  // namespace

HINSTANCE TagscopeResources() {
  // The static is initialised by the first call, so the template is registered once and later
  // calls return the same handle.
  static const HINSTANCE module = [] {
    qor::framework::ModuleResources resources;
    resources.namedDialogs["DICOM_HEADER_DIALOG"] = HeaderTemplate();
    return qor::framework::RegisterModuleResources("Tagscope", std::move(resources));
  }();
  return module;
}
