/*
 * Exposes a shared header window as a COM automation object whose methods show, place and hide it.
 * The view calls first make sure the dialog behind sm_pMe exists, then hand it the file, and show
 * the window only if its content was updated. A caller in another process can have itself watched:
 * a thread waits for its exit and then asks the window to terminate. FinalRelease stops that
 * thread before it ends the dialog.
 */
#include "DICOMHeader.h"

#include "DICOMHeaderDlg.h"
#include "TagscopeModule.h"

#include "framework/WinApp.h"
#include "kernel/Process.h"
#include "kernel/Sync.h"
#include "kernel/Thread.h"
#include "kernel/Waitable.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <cmath>
#include <cstdlib>

namespace {

_ATL_OBJMAP_ENTRY g_objects[] = {{&CLSID_DICOMHeader, CDICOMHeader::Create, nullptr, 0},
                                 {nullptr, nullptr, nullptr, 0}};

#define HEADER_CLSID "{C0FA1036-FA13-11D3-A928-0060B0C483E5}"
#define HEADER_LIBID "{C0FA1028-FA13-11D3-A928-0060B0C483E5}"
const _ATL_REGMAP_ENTRY g_registry[] = {
    {"QOR.DICOMHeader.1", "", "QOR DICOMHeader Class", false},
    {"QOR.DICOMHeader.1\\CLSID", "", HEADER_CLSID, false},
    {"QOR.DICOMHeader", "", "QOR DICOMHeader Class", false},
    {"QOR.DICOMHeader\\CLSID", "", HEADER_CLSID, false},
    {"QOR.DICOMHeader\\CurVer", "", "QOR.DICOMHeader.1", false},
    {"CLSID", nullptr, nullptr, true},
    {"CLSID\\" HEADER_CLSID, "", "QOR DICOMHeader Class", false, true},
    {"CLSID\\" HEADER_CLSID, "AppID", HEADER_CLSID, false, true},
    {"CLSID\\" HEADER_CLSID "\\ProgID", "", "QOR.DICOMHeader.1", false},
    {"CLSID\\" HEADER_CLSID "\\VersionIndependentProgID", "", "QOR.DICOMHeader", false},
    {"CLSID\\" HEADER_CLSID "\\Programmable", nullptr, nullptr, false},
    {"CLSID\\" HEADER_CLSID "\\InprocServer32", "", "%MODULE%", false},
    {"CLSID\\" HEADER_CLSID "\\InprocServer32", "ThreadingModel", "Apartment", false},
    {"CLSID\\" HEADER_CLSID "\\TypeLib", "", HEADER_LIBID, false},
    {"AppID", nullptr, nullptr, true},
    {"AppID\\" HEADER_CLSID, "DllSurrogate", "", false},
    {nullptr, nullptr, nullptr, false}};

const _ATL_TYPELIB_INTERFACE g_interfaces[] = {{&IID_IDICOMHeader, "IDICOMHeader"}, {nullptr, nullptr}};
const _ATL_TYPELIB g_typeLib = {&LIBID_DICOMHeader, 1, 0, "QOR DICOMHeader 1.0 Type Library", g_interfaces};

// A BSTR argument as text (null reads empty).
const char* Text(BSTR text) { return text ? reinterpret_cast<const char*>(text) : ""; }

}  // namespace

CComModule& TagscopeModule() {
  static CComModule module;
  // A function-local static is initialised exactly once, even with concurrent first calls, so Init
  // has run before a caller gets the module and is not repeated.
  static const bool initialised = [] {
    module.Init(g_objects, TagscopeResources(), g_registry, &g_typeLib);
    return true;
  }();
  (void)initialised;
  return module;
}

CDICOMHeader::CDICOMHeader() : IDispatchDualImpl(&TagscopeModule(), IID_IDICOMHeader) {
  // Handlers index their arguments in the order of the declared type list, so the two have to
  // change together.
  AddMember({1, "InitializeOutOfProcServer", DISPATCH_METHOD, {VT_I4},
             [this](const std::vector<VARIANT>& a, VARIANT*) { return InitializeOutOfProcServer(a[0].lVal); }});
  AddMember({2, "ViewHeader", DISPATCH_METHOD, {VT_BSTR},
             [this](const std::vector<VARIANT>& a, VARIANT*) { return ViewHeader(a[0].bstrVal); }});
  AddMember({3, "HideWindow", DISPATCH_METHOD, {}, [this](const std::vector<VARIANT>&, VARIANT*) { return HideWindow(); }});
  AddMember({4, "ViewHeaderEx", DISPATCH_METHOD, {VT_BSTR, VT_I4, VT_I4, VT_I4, VT_I4},
             [this](const std::vector<VARIANT>& a, VARIANT*) {
               return ViewHeaderEx(a[0].bstrVal, a[1].lVal, a[2].lVal, a[3].lVal, a[4].lVal);
             }});
}

CDICOMHeader::~CDICOMHeader() = default;

HRESULT CDICOMHeader::Create(REFIID riid, void** ppv) { return AtlCreateObject<CDICOMHeader>(riid, ppv); }

HRESULT CDICOMHeader::InitializeOutOfProcServer(LONG CallerProcessID) {
  // The pointer is not kept here; later code reaches the dialog through sm_pMe, so the constructor
  // is relied on to set it.
  if (!DICOMHeaderDlg::sm_pMe) new DICOMHeaderDlg(nullptr, nullptr, nullptr);
  // One watcher per object is enough, and a caller in this same process needs none.
  if (m_hThread || DWORD(CallerProcessID) == GetCurrentProcessId()) return S_OK;
  DICOMHeaderDlg::SetServesOtherProcess(true);
  m_dwCallerId = DWORD(CallerProcessID);
  m_hStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  m_hThread = m_hStop ? CreateThread(nullptr, 0, WatchHeaderCaller, this, 0, &m_dwThreadId) : nullptr;
  // S_FALSE tells the caller that the event or the thread could not be created.
  return m_hThread ? S_OK : S_FALSE;
}

DWORD WINAPI CDICOMHeader::WatchHeaderCaller(LPVOID parameter) {
  auto* self = static_cast<CDICOMHeader*>(parameter);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, self->m_dwCallerId);
  if (!process) return 0;
  const HANDLE handles[] = {process, self->m_hStop};
  // WAIT_OBJECT_0 is the process handle, signalled when the caller exits; the stop event gives the
  // next index and ends the thread quietly. Posting keeps the watcher from waiting on the window's
  // thread.
  if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0)
    if (HWND window = DICOMHeaderDlg::WindowForWatcher()) ::PostMessage(window, WM_HEADER_TERMINATE, 0, 0);
  CloseHandle(process);
  return 0;
}

void CDICOMHeader::PrepareWindow() {
  CWnd* mainWindow = AfxGetMainWnd();
  if (!DICOMHeaderDlg::sm_pMe) new DICOMHeaderDlg(nullptr, nullptr, nullptr);
  DICOMHeaderDlg* dialog = DICOMHeaderDlg::sm_pMe;
  // A full-screen client height of 1200 gives 0.75, and 1600 gives 1.0.
  dialog->m_dScale = GetSystemMetrics(SM_CYFULLSCREEN) * 0.000625;
  dialog->SetParentWnd(mainWindow);
}

HRESULT CDICOMHeader::ViewHeader(BSTR sFullFileName) {
  PrepareWindow();
  DICOMHeaderDlg* dialog = DICOMHeaderDlg::sm_pMe;
  if (!dialog->UpdateDialogContent(Text(sFullFileName))) return S_OK;
  dialog->ShowWindow(SW_SHOW);
  return S_OK;
}

HRESULT CDICOMHeader::ViewHeaderEx(BSTR sFullFileName, int left, int top, int right, int bottom) {
  PrepareWindow();
  DICOMHeaderDlg* dialog = DICOMHeaderDlg::sm_pMe;
  if (!dialog->UpdateDialogContent(Text(sFullFileName))) return S_OK;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  dialog->GetWindowPlacement(&placement);
  RECT& normal = placement.rcNormalPosition;
  // Taken before the rectangle is overwritten, as a negative right or bottom keeps the current
  // size: left 100, width 400 and right -1 give a right edge of 500.
  const int width = std::abs(normal.right - normal.left), height = std::abs(normal.bottom - normal.top);
  normal = {left, top, right < 0 ? left + width : right, bottom < 0 ? top + height : bottom};
  // Keeps the visibility as it is for now; SW_SHOWNA leaves a visible window up without activating
  // it.
  placement.showCmd = dialog->IsWindowVisible() ? SW_SHOWNA : SW_HIDE;
  dialog->SetWindowPlacement(&placement);
  // Showing moves the window to its remembered placement: this one.
  dialog->m_placement = placement;
  dialog->m_bPlacedByCaller = true;
  dialog->ShowWindow(SW_SHOW);
  return S_OK;
}

HRESULT CDICOMHeader::HideWindow() {
  if (DICOMHeaderDlg* dialog = DICOMHeaderDlg::sm_pMe; dialog && dialog->m_hWnd) dialog->ShowWindow(SW_HIDE);
  return S_OK;
}

void CDICOMHeader::FinalRelease() {
  // The watcher ends with its object.
  if (m_hThread) {
    SetEvent(m_hStop);
    // The thread reads this object and waits on m_hStop, so it has to be gone before the event is
    // closed and the object destroyed.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
  if (m_hStop) CloseHandle(m_hStop);
  m_hStop = nullptr;
  if (DICOMHeaderDlg* dialog = DICOMHeaderDlg::sm_pMe) {
    // With a window the dialog is asked to end by message; without one no message could reach it,
    // so it is deleted directly.
    if (dialog->m_hWnd) dialog->PostMessage(WM_HEADER_TERMINATE, 0, 0);
    else delete dialog;
  }
}
