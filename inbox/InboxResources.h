// The inbox's resources, registered under the module name "Trayhold".
#pragma once

#include "base/Types.h"

namespace qor::inbox {

// Numbers need to be unique only within one kind of resource, because icons, dialogs and strings
// are kept in separate tables. 100 is therefore both a dialog and a string here.
constexpr UINT IDD_QUICKSTART = 100;
constexpr UINT IDD_MAILWICK_DIALOG = 102;
constexpr UINT IDD_STUDY_DETAILS = 130;
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDI_SORT_ASCENDING = 131;
constexpr UINT IDI_SORT_DESCENDING = 132;
constexpr UINT IDP_OLE_INIT_FAILED = 100;
constexpr UINT IDS_QUICKSTART_MENU = 101;
constexpr UINT IDM_QUICKSTART = 16;

// Control ids must differ among the controls of one dialog, since a control is looked up by id
// within its own dialog.
constexpr UINT IDC_STUDY_INFO = 1001;
constexpr UINT IDC_FILE_INFO = 1002;
constexpr UINT IDC_PATIENT_INFO = 1003;
constexpr UINT IDC_GET_FILE_INFO = 1006;
constexpr UINT IDC_UPDATE_INBOX = 1007;
constexpr UINT IDC_STUDY_ID = 1008;
constexpr UINT IDC_STUDY_LIST = 1011;
constexpr UINT IDC_EXPORT = 1012;
constexpr UINT IDC_STUDY_FOLDER = 1013;
constexpr UINT IDC_BROWSE = 1015;
constexpr UINT IDC_VIEW_STUDY = 1016;
constexpr UINT IDC_DIVIDER = 1017;
constexpr UINT IDC_SHOW_DETAILS = 1019;
constexpr UINT IDC_MARK_REPORTED = 1020;
constexpr UINT IDC_VIEW_REPORTS = 1021;
constexpr UINT IDC_STUDY_ID_LABEL = 1022;
constexpr UINT IDC_CAPTION_FIRST = 1024;
constexpr UINT IDC_CAPTION_PATIENT = 1030;
constexpr UINT IDC_DONT_SHOW_AGAIN = 1035;
constexpr UINT IDC_QUICKSTART_TEXT = 1036;
// Equal to IDC_PATIENT_INFO, which does no harm while the two controls stay in different dialogs;
// moving this one into the main dialog would need a new number.
constexpr UINT IDC_DETAILS_TEXT = 1003;

// Registers the table once; its module handle.
HINSTANCE InboxResources();

}  // namespace qor::inbox
