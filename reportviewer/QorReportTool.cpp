/*
 * Answers the report tool's COM calls, reached through the vtable or through the dispatch members,
 * and fills the one report window from the backend's texts. The window, its rectangle, the date
 * format and the last report count sit in a state that all tool objects share, and the last object
 * to go deletes the window. A search ends in ViewReport when the typed id names a study, otherwise
 * in the window's own patient search. An object can also run a thread that waits for its caller's
 * process to end and then unlocks the module.
 */
#include "QorReportTool.h"

#include "FindReportDlg.h"
#include "ReportViewerDlg.h"
#include "VerdictaModule.h"

#include "framework/Resources.h"
#include "framework/WinApp.h"
#include "kernel/Process.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"
#include "kernel/Waitable.h"
#include "Ledgerly/QorBIPatientInfo.h"
#include "Ledgerly/QorBIStudyInfo.h"
#include "ui/System.h"

#include <cstdlib>
#include <exception>
#include <memory>

namespace {

_ATL_OBJMAP_ENTRY g_objects[] = {{&CLSID_QorReportTool, CQorReportTool::Create, nullptr, 0},
                                 {nullptr, nullptr, nullptr, 0}};

// These texts must spell the same ids as CLSID_QorReportTool and LIBID_QorReportTool, or clients
// would be sent to a class that the object map does not create.
#define REPORT_CLSID "{DC0C4973-EC7F-424F-B39D-B9779B15F281}"
#define REPORT_LIBID "{ABD1B763-5510-4C15-9BEF-DFEC6C5F24C8}"
// Both ProgIDs lead to the class id and the class key names both in return. The Apartment model
// makes COM create the object in a single-threaded apartment, which suits an object that owns a
// window.
const _ATL_REGMAP_ENTRY g_registry[] = {
    {"QorReportTool.QorReportTool.1", "", "QorReportTool Class", false},
    {"QorReportTool.QorReportTool.1\\CLSID", "", REPORT_CLSID, false},
    {"QorReportTool.QorReportTool", "", "QorReportTool Class", false},
    {"QorReportTool.QorReportTool\\CLSID", "", REPORT_CLSID, false},
    {"QorReportTool.QorReportTool\\CurVer", "", "QorReportTool.QorReportTool.1", false},
    {"CLSID", nullptr, nullptr, true},
    {"CLSID\\" REPORT_CLSID, "", "QorReportTool Class", false, true},
    {"CLSID\\" REPORT_CLSID "\\ProgID", "", "QorReportTool.QorReportTool.1", false},
    {"CLSID\\" REPORT_CLSID "\\VersionIndependentProgID", "", "QorReportTool.QorReportTool", false},
    {"CLSID\\" REPORT_CLSID "\\Programmable", nullptr, nullptr, false},
    {"CLSID\\" REPORT_CLSID "\\InprocServer32", "", "%MODULE%", false},
    {"CLSID\\" REPORT_CLSID "\\InprocServer32", "ThreadingModel", "Apartment", false},
    {"CLSID\\" REPORT_CLSID "\\TypeLib", "", REPORT_LIBID, false},
    {nullptr, nullptr, nullptr, false}};

const _ATL_TYPELIB_INTERFACE g_interfaces[] = {{&IID_IQorReportTool, "IQorReportTool"}, {nullptr, nullptr}};
const _ATL_TYPELIB g_typeLib = {&LIBID_QorReportTool, 1, 0, "QorReportTool 1.0 Type Library", g_interfaces};

// Gives "17-Jan-2023 14:05". The report window reads its list's dates back from this text to sort
// them, so a new format must stay readable to ReadShownDate.
constexpr const char* kShownDateFormat = "%d-%b-%Y %H:%M";

// A dispatch result of an automation boolean or a long.
HRESULT PutBool(HRESULT hr, BOOL value, VARIANT* result) {
  // A caller that wants no result passes null and still gets the HRESULT.
  if (result) {
    result->vt = VT_BOOL;
    result->boolVal = value ? VARIANT_TRUE : 0;
  }
  return hr;
}

HRESULT PutLong(HRESULT hr, LONG value, VARIANT* result) {
  if (result) {
    result->vt = VT_I4;
    result->lVal = value;
  }
  return hr;
}

// Makes the dialog object on first use and leaves it in the shared state, where FinalRelease
// deletes it. The window itself comes later, from EnsureWindow.
CReportViewerDlg& ReportWindow() {
  SReportServerState& state = ReportServerState();
  if (!state.m_pReportDlg) state.m_pReportDlg = new CReportViewerDlg;
  return *state.m_pReportDlg;
}

// Shows the report window as every request does before filling it.
CReportViewerDlg& ShowReportWindow() {
  CReportViewerDlg& window = ReportWindow();
  // Format and rectangle go in before the window is shown, because OnShowWindow places the window
  // by m_rcReport.
  window.m_strDateFormat = ReportServerState().m_strDateFormat;
  window.m_rcReport = ReportServerState().m_rcReport;
  window.SetReportPatient(nullptr);
  if (window.m_hWnd) window.ShowWindow(SW_SHOW);
  // A message left from an earlier request would make ShowSelectedReport empty the list again.
  window.m_strOverride.Empty();
  window.m_strCurrentAccession.Empty();
  return window;
}

}  // namespace

CComModule& VerdictaModule() {
  static CComModule module;
  // The static's initialiser runs Init exactly once, at the first call, even when several threads
  // arrive together.
  static const bool initialised = [] {
    module.Init(g_objects, VerdictaResources(), g_registry, &g_typeLib);
    return true;
  }();
  (void)initialised;
  return module;
}

CQorBackendAbstraction& GetReportBackend() {
  static const std::unique_ptr<CQorBackendAbstraction> backend = std::make_unique<CQorBackendAbstraction>("", nullptr);
  return *backend;
}

SReportServerState& ReportServerState() {
  static SReportServerState state;
  return state;
}

// Each scope puts back the handle it found, so scopes may nest: creating the report window under
// one runs SetupList, whose LoadText calls open their own.
CVerdictaResourceScope::CVerdictaResourceScope() : m_hPrevious(AfxGetResourceHandle()) {
  AfxSetResourceHandle(VerdictaResources());
}

CVerdictaResourceScope::~CVerdictaResourceScope() { AfxSetResourceHandle(m_hPrevious); }

CQorReportTool::CQorReportTool() : IDispatchDualImpl(&VerdictaModule(), IID_IQorReportTool) {
  SReportServerState& state = ReportServerState();
  // Paired with the decrement in FinalRelease, which decides when the shared window goes.
  ++state.m_nLiveObjects;
  state.m_strDateFormat = kShownDateFormat;
  // All zeros means that no rectangle has been given. The state is shared, so a new object resets
  // this for the existing ones too.
  state.m_rcReport.SetRectEmpty();
  ReportWindow();
  AddDispatchMembers();
}

CQorReportTool::~CQorReportTool() = default;

// The ids must match the order in IQorReportTool. The lambdas read their arguments by index and
// union field without a check, so each type list has to agree with what its lambda reads.
void CQorReportTool::AddDispatchMembers() {
  using Args = const std::vector<VARIANT>&;
  AddMember({1, "CanFind", DISPATCH_METHOD, {}, [this](Args, VARIANT* r) {
               BOOL v = FALSE;
               const HRESULT hr = CanFind(&v);
               return PutBool(hr, v, r);
             }});
  AddMember({2, "CanView", DISPATCH_METHOD, {}, [this](Args, VARIANT* r) {
               BOOL v = FALSE;
               const HRESULT hr = CanView(&v);
               return PutBool(hr, v, r);
             }});
  AddMember({3, "CanEdit", DISPATCH_METHOD, {}, [this](Args, VARIANT* r) {
               BOOL v = FALSE;
               const HRESULT hr = CanEdit(&v);
               return PutBool(hr, v, r);
             }});
  AddMember({4, "FindReport", DISPATCH_METHOD, {}, [this](Args, VARIANT* r) {
               LONG v = 0;
               const HRESULT hr = FindReport(&v);
               return PutLong(hr, v, r);
             }});
  AddMember({5, "ViewReport", DISPATCH_METHOD, {VT_I4}, [this](Args a, VARIANT* r) {
               LONG v = 0;
               const HRESULT hr = ViewReport(a[0].lVal, &v);
               return PutLong(hr, v, r);
             }});
  AddMember({6, "EditReport", DISPATCH_METHOD, {VT_I4}, [this](Args a, VARIANT* r) {
               LONG v = 0;
               const HRESULT hr = EditReport(a[0].lVal, &v);
               return PutLong(hr, v, r);
             }});
  AddMember({7, "HasReport", DISPATCH_METHOD, {VT_I4}, [this](Args a, VARIANT* r) {
               BOOL v = FALSE;
               const HRESULT hr = HasReport(a[0].lVal, &v);
               return PutBool(hr, v, r);
             }});
  AddMember({8, "CloseReport", DISPATCH_METHOD, {VT_I4}, [this](Args a, VARIANT* r) {
               LONG v = 0;
               const HRESULT hr = CloseReport(a[0].lVal, &v);
               return PutLong(hr, v, r);
             }});
  AddMember({9, "MoveWindow", DISPATCH_METHOD, {VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4}, [this](Args a, VARIANT* r) {
               LONG v = 0;
               const HRESULT hr = MoveWindow(a[0].lVal, a[1].lVal, a[2].lVal, a[3].lVal, a[4].lVal, a[5].lVal, &v);
               return PutLong(hr, v, r);
             }});
  AddMember({10, "HideWindow", DISPATCH_METHOD, {VT_I4}, [this](Args a, VARIANT* r) {
               LONG v = 0;
               const HRESULT hr = HideWindow(a[0].lVal, &v);
               return PutLong(hr, v, r);
             }});
  AddMember({11, "InitializeServer", DISPATCH_METHOD, {VT_I4}, [this](Args a, VARIANT* r) {
               BOOL v = FALSE;
               const HRESULT hr = InitializeServer(a[0].lVal, &v);
               return PutBool(hr, v, r);
             }});
  AddMember({12, "LoadReportControl", DISPATCH_METHOD, {VT_BSTR}, [this](Args a, VARIANT* r) {
               BOOL v = FALSE;
               const HRESULT hr = LoadReportControl(a[0].bstrVal, &v);
               return PutBool(hr, v, r);
             }});
}

HRESULT CQorReportTool::Create(REFIID riid, void** ppv) { return AtlCreateObject<CQorReportTool>(riid, ppv); }

HRESULT CQorReportTool::CanFind(BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_TRUE;
  return S_OK;
}

HRESULT CQorReportTool::CanView(BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_TRUE;
  return S_OK;
}

HRESULT CQorReportTool::CanEdit(BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = FALSE;
  return S_OK;
}

bool CQorReportTool::RunFindDialog(CString& patientId, CString& accession) {
  SReportServerState& state = ReportServerState();
  CFindReportDlg dialog(AfxGetMainWnd());
  // The first dialog goes to the left of the screen: a work area of 1920 by 1040 becomes (0, 0,
  // 480, 1040), and the dialog is centred on that, at (240, 520).
  if (!state.m_bFindPlaced) {
    CRect work;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    work.right /= 4;
    state.m_rcFindPlacement = work;
    state.m_bFindPlaced = true;
  }
  CRect placement = state.m_rcFindPlacement;
  // A remembered place whose top left corner lies outside the report rectangle gives way to that
  // rectangle. With (1000, 0, 1900, 1000) set, a corner at (0, 0) is outside, so the dialog is
  // centred on the report area.
  if (!state.m_rcReport.IsRectNull() && !state.m_rcReport.PtInRect(placement.TopLeft())) placement = state.m_rcReport;
  int result = 0;
  {
    CVerdictaResourceScope scope;
    // The scale grows with the screen's usable height: 1600 pixels give 1.0 and 1040 give 0.65.
    result = dialog.DoModal(float(GetSystemMetrics(SM_CYFULLSCREEN) * 0.000625), placement);
  }
  if (!dialog.m_rcPlacement.IsRectNull()) state.m_rcFindPlacement = dialog.m_rcPlacement;
  patientId = dialog.m_strPatientId;
  accession = dialog.m_strAccession;
  return result == IDOK;
}

// Answers S_FALSE with 0 both when the dialog is cancelled and after a patient search; only the
// study path passes on ViewReport's result.
HRESULT CQorReportTool::FindReport(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  CString patientId, accession;
  if (!RunFindDialog(patientId, accession)) return S_FALSE;
  // "-N" names study N.
  char* end = nullptr;
  const long number = strtol(patientId, &end, 10);
  // The whole text must be a negative number: "-42" views study 42, while "42" and "-42a" are
  // searched as patient ids.
  if (!patientId.IsEmpty() && end && *end == '\0' && number < 0) return ViewReport(LONG(-number), pVal);
  CReportViewerDlg& window = ShowReportWindow();
  window.FindPatientReports(patientId, accession);
  return S_FALSE;
}

// Fetches and parses the study and its patient, fills the patient fields, then picks a row in the
// present list or rebuilds it. A standard exception on the way becomes a message in the window,
// and the call still answers S_OK.
HRESULT CQorReportTool::ViewReport(LONG lStudyID, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  CWaitCursor wait;
  CReportViewerDlg& window = ShowReportWindow();
  try {
    CQorBackendAbstraction& backend = GetReportBackend();
    CString studyText, patientText;
    backend.GetStudyInfo(int(lStudyID), studyText);
    backend.GetPatientInfoForStudy(int(lStudyID), patientText);
    CQorBIStudyInfo study;
    study.CreateIndirect(studyText);
    CQorBIPatientInfo patient;
    patient.CreateIndirect(patientText);
    // Set before a row is chosen, since SelectStudyRow falls back on this date when the study has
    // no row of its own.
    window.m_dtReference = study.m_dtExamDate;
    window.SetReportPatient(&patient);
    window.m_strCurrentPatientId = patient.m_sPublicID;
    // A patient id of 0 is no patient: its list is rebuilt, so that an
    // unknown study always gets its message.
    if (patient.m_nPrivateID != 0 && patient.m_nPrivateID == window.m_nCurrentPatient) {
      window.SelectStudyRow(int(lStudyID));
    } else {
      // Set before the rebuild: if that finds no reports, ShowSelectedReport sets it back to 0,
      // and the next request for this patient loads again.
      window.m_nCurrentPatient = patient.m_nPrivateID;
      window.RefreshStudyReports(int(lStudyID));
    }
  } catch (const std::exception& e) {
    CString message = e.what();
    if (message.IsEmpty()) {
      CVerdictaResourceScope scope;
      message.LoadString(IDS_UNKNOWN_ERROR);
    }
    CString which;
    which.Format("\nStudy ID: %d\n", int(lStudyID));
    window.m_strOverride = message + which;
    if (window.m_hWnd) window.PostMessage(WM_REPORT_REFRESH, 0, 0);
    // Forgetting the patient makes the next request rebuild the list instead of selecting in it.
    window.m_nCurrentPatient = 0;
    window.m_strCurrentPatientId.Empty();
    window.m_strCurrentAccession.Empty();
  }
  // Fills the report fields that ShowReportWindow blanked, or shows the error message, whichever
  // path was taken.
  window.ShowSelectedReport();
  return S_OK;
}

HRESULT CQorReportTool::EditReport(LONG, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  return S_FALSE;
}

// Answers for the study's whole patient and caches that patient's count. With study 12 of patient
// 7 cached at 3 reports, study 15 of the same patient costs one patient lookup and reuses the 3;
// study 12 stays the cached one.
HRESULT CQorReportTool::HasReport(LONG lStudyID, BOOL* pVal) {
  if (!pVal) return E_POINTER;
  SReportServerState& state = ReportServerState();
  if (int(lStudyID) != state.m_nCachedStudyID) {
    CQorBackendAbstraction& backend = GetReportBackend();
    CString patientText;
    backend.GetPatientInfoForStudy(int(lStudyID), patientText);
    CQorBIPatientInfo patient;
    patient.CreateIndirect(patientText);
    if (patient.m_nPrivateID != state.m_nCachedPatientID) {
      state.m_nCachedStudyID = int(lStudyID);
      state.m_nCachedPatientID = patient.m_nPrivateID;
      state.m_nCachedReportCount = patient.m_nPrivateID ? backend.GetPatientReportCount(patient.m_nPrivateID) : 0;
    }
  }
  *pVal = state.m_nCachedReportCount > 0 ? VARIANT_TRUE : FALSE;
  return S_OK;
}

HRESULT CQorReportTool::CloseReport(LONG, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  return S_FALSE;
}

// Only stores the rectangle; the window takes it up when it is next shown. Left 100, top 50, width
// 800 and height 600 give (100, 50, 900, 650), and four zeros mean no placement.
HRESULT CQorReportTool::MoveWindow(LONG, LONG, LONG left, LONG top, LONG width, LONG height, LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  SReportServerState& state = ReportServerState();
  state.m_rcReport.SetRect(left, top, left + width, top + height);
  if (state.m_pReportDlg) state.m_pReportDlg->m_rcReport = state.m_rcReport;
  return S_OK;
}

// Never creates a window just to hide it; an existing one keeps its list and patient.
HRESULT CQorReportTool::HideWindow(LONG, LONG* retVal) {
  if (!retVal) return E_POINTER;
  *retVal = 0;
  if (CReportViewerDlg* window = ReportServerState().m_pReportDlg; window && window->m_hWnd) window->ShowWindow(SW_HIDE);
  return S_OK;
}

HRESULT CQorReportTool::InitializeServer(LONG ParentProcessID, BOOL* pVal) {
  if (!pVal) return E_POINTER;
  // One watcher per object: a later call starts no second thread.
  if (m_hThread || m_dwThreadId) return S_OK;
  m_dwParentId = DWORD(ParentProcessID);
  if (!m_hStop) m_hStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Counted before the thread starts, because a quick watcher could otherwise decrement first. The
  // count is taken back when no thread came about.
  if (m_hStop) ++ms_nRunningWatchers;
  m_hThread = m_hStop ? CreateThread(nullptr, 0, WatchParentProcess, this, 0, &m_dwThreadId) : nullptr;
  if (m_hStop && !m_hThread) --ms_nRunningWatchers;
  *pVal = m_hThread ? VARIANT_TRUE : FALSE;
  return S_OK;
}

DWORD WINAPI CQorReportTool::WatchParentProcess(LPVOID parameter) {
  auto* self = static_cast<CQorReportTool*>(parameter);
  // A process that cannot be opened ends the watcher at once, with nothing unlocked.
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, self->m_dwParentId);
  if (process) {
    // The process stands first, so WAIT_OBJECT_0 means that the parent ended; the stop event gives
    // the next value and leaves the module's count alone.
    const HANDLE handles[] = {process, self->m_hStop};
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
      // The count stops at 0.
      VerdictaModule().Unlock();
      VerdictaModule().Unlock();
    }
    CloseHandle(process);
  }
  --ms_nRunningWatchers;
  return 0;
}

HRESULT CQorReportTool::LoadReportControl(BSTR, BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_TRUE;
  return S_OK;
}

void CQorReportTool::FinalRelease() {
  // The watcher ends with its object.
  if (m_hThread) {
    SetEvent(m_hStop);
    // The thread uses this object and m_hStop through a plain pointer, so it must have returned
    // before the event is closed and the object goes.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
  if (m_hStop) CloseHandle(m_hStop);
  m_hStop = nullptr;
  SReportServerState& state = ReportServerState();
  if (--state.m_nLiveObjects == 0) {
    delete state.m_pReportDlg;
    state.m_pReportDlg = nullptr;
  }
}
