/*
 * Makes the viewer usable as a COM server: it holds the object map, the registry table, the type
 * library description and the module, and implements the automation object. A call reaches that
 * object either directly through the interface or by dispatch id, where the entries made in
 * AddDispatchMembers unpack the arguments and call the same methods. Opening a study becomes
 * messages posted to the main window, while the current study's id is read straight from the
 * frame. Without a live main window both calls fail with E_FAIL.
 */
#include "QorQmViewer.h"

#include "MainFrm.h"
#include "QmMessages.h"

#include "Underlay/QorBackendAbstraction.h"
#include "framework/OleDispatch.h"
#include "framework/WinApp.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Text forms of CLSID_QorQmViewer and LIBID_QmViewerLib. They are macros so that they join with
// the key paths in the table below, and they must stay equal to the binary values in the header.
#define QMVIEWER_CLSID "{FDFE889A-061A-48D8-AE3D-0B6E54873A77}"
#define QMVIEWER_LIBID "{58422C39-2FF2-404E-959F-E4D35800CCF3}"

// The row of nulls ends the table; new classes go before it.
_ATL_OBJMAP_ENTRY g_objects[] = {{&CLSID_QorQmViewer, CQorQmViewer::Create, nullptr, 0},
                                 {nullptr, nullptr, nullptr, 0}};

// The program's registration: both ProgIDs and the class, whose local
// server is the running program. The CLSID root itself is never removed.
const _ATL_REGMAP_ENTRY g_registry[] = {
    {"QmViewer.QorQmViewer.1", "", "QorQmViewer Class", false},
    {"QmViewer.QorQmViewer.1\\CLSID", "", QMVIEWER_CLSID, false},
    {"QmViewer.QorQmViewer", "", "QorQmViewer Class", false},
    {"QmViewer.QorQmViewer\\CLSID", "", QMVIEWER_CLSID, false},
    {"QmViewer.QorQmViewer\\CurVer", "", "QmViewer.QorQmViewer.1", false},
    {"CLSID", nullptr, nullptr, true},
    {"CLSID\\" QMVIEWER_CLSID, "", "QorQmViewer Class", false, true},
    {"CLSID\\" QMVIEWER_CLSID, "AppID", "{1680E196-3E30-43AD-A1AA-2F99468E6BE6}", false},
    {"CLSID\\" QMVIEWER_CLSID "\\ProgID", "", "QmViewer.QorQmViewer.1", false},
    {"CLSID\\" QMVIEWER_CLSID "\\VersionIndependentProgID", "", "QmViewer.QorQmViewer", false},
    {"CLSID\\" QMVIEWER_CLSID "\\Programmable", nullptr, nullptr, false, true},
    {"CLSID\\" QMVIEWER_CLSID "\\LocalServer32", "", "%MODULE%", false},
    {"CLSID\\" QMVIEWER_CLSID "\\TypeLib", "", QMVIEWER_LIBID, false},
    {nullptr, nullptr, nullptr, false}};

const _ATL_TYPELIB_INTERFACE g_interfaces[] = {{&IID_IQorQmViewer, "IQorQmViewer Interface"}, {nullptr, nullptr}};
const _ATL_TYPELIB g_typeLib = {&LIBID_QmViewerLib, 1, 0, "QmViewer 1.0 Type Library", g_interfaces};

// The main window while it exists, else null.
HWND MainWindow() {
  CWinApp* pApp = AfxGetApp();
  CWnd* pMain = pApp ? pApp->m_pMainWnd : nullptr;
  HWND hWnd = pMain ? pMain->GetSafeHwnd() : nullptr;
  // The window object can outlive its window, so the handle itself is tested as well.
  return hWnd && ::IsWindow(hWnd) ? hWnd : nullptr;
}

}  // namespace

CQmViewerModule& QmViewerModule() {
  // Built on the first call; each CQorQmViewer is constructed with this same instance.
  static CQmViewerModule module;
  return module;
}

_ATL_OBJMAP_ENTRY* QmViewerObjectMap() { return g_objects; }
const _ATL_REGMAP_ENTRY* QmViewerRegistry() { return g_registry; }
const _ATL_TYPELIB* QmViewerTypeLib() { return &g_typeLib; }

LONG CQmViewerModule::Lock() {
  // The application lock is taken before the module's count rises and, in Unlock, given back after
  // it has dropped, so the program is held for as long as the module counts a lock.
  AfxOleLockApp();
  return CComModule::Lock();
}

LONG CQmViewerModule::Unlock() {
  const LONG nCount = CComModule::Unlock();
  AfxOleUnlockApp();
  return nCount;
}

CQorQmViewer::CQorQmViewer() : IDispatchDualImpl(&QmViewerModule(), IID_IQorQmViewer) { AddDispatchMembers(); }

CQorQmViewer::~CQorQmViewer() = default;

HRESULT CQorQmViewer::Create(REFIID riid, void** ppv) { return AtlCreateObject<CQorQmViewer>(riid, ppv); }

// Each entry gives the dispatch id, name, kind, argument types and the function to run. The
// functions read the VARIANT field that belongs to the listed type, lVal for VT_I4 and bstrVal for
// VT_BSTR, so a type list and its function must be changed together. They capture this and are
// valid only while the object lives.
void CQorQmViewer::AddDispatchMembers() {
  using Args = const std::vector<VARIANT>&;
  AddMember({1, "LoadStudyWithPrivateID", DISPATCH_METHOD, {VT_I4, VT_BSTR, VT_BSTR, VT_BSTR},
             [this](Args a, VARIANT*) {
               return LoadStudyWithPrivateID(a[0].lVal, a[1].bstrVal, a[2].bstrVal, a[3].bstrVal);
             }});
  AddMember({2, "LoadStudyWithUniqueID", DISPATCH_METHOD, {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR},
             [this](Args a, VARIANT*) {
               return LoadStudyWithUniqueID(a[0].bstrVal, a[1].bstrVal, a[2].bstrVal, a[3].bstrVal);
             }});
  // Both flags let a script read the id as a property or call it as a method.
  AddMember({3, "GetCurrentStudyPrivateID", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {},
             [this](Args, VARIANT* r) {
               LONG nId = 0;
               const HRESULT hr = GetCurrentStudyPrivateID(&nId);
               // The result is filled only on success and only when the caller supplied a place
               // for it.
               if (SUCCEEDED(hr) && r) {
                 r->vt = VT_I4;
                 r->lVal = nId;
               }
               return hr;
             }});
}

HRESULT CQorQmViewer::LoadStudyWithPrivateID(LONG inPrivateID, BSTR isSessionURL, BSTR isSessionID,
                                             BSTR isLoginID) {
  const HWND hMain = MainWindow();
  // Tested before the session is set, so a call that fails here leaves the current session as it
  // was.
  if (!hMain) return E_FAIL;
  // Texts are 8-bit already; a null text stays null.
  CQorBackendAbstraction::setSession(isSessionURL, isSessionID, isLoginID);
  // The status text is posted as a copy that the main window frees, ahead
  // of the open request: the caller never waits for the status bar's
  // drawing.
  char szStatus[64];
  // The longest text is 13 characters plus 11 for -2147483648 and the terminator, 25 in all, well
  // within the buffer.
  std::snprintf(szStatus, sizeof(szStatus), "OPEN StudyID=%d", int(inPrivateID));
  char* pszCopy = strdup(szStatus);
  // Once posted, the copy belongs to the receiver; if posting fails nobody else would free it. It
  // comes from strdup, so it must be released with free.
  if (!::PostMessage(hMain, WM_STATUSBARTEXT, 0, reinterpret_cast<LPARAM>(pszCopy))) std::free(pszCopy);
  ::PostMessage(hMain, WM_OPENSTUDY, WPARAM(inPrivateID), 0);
  // Tells the caller nothing about whether the study could be opened, since that happens later.
  return S_OK;
}

// Still registered under dispatch id 2, so callers get E_NOTIMPL rather than an unknown member.
HRESULT CQorQmViewer::LoadStudyWithUniqueID(BSTR, BSTR, BSTR, BSTR) { return E_NOTIMPL; }

HRESULT CQorQmViewer::GetCurrentStudyPrivateID(LONG* opnPrivateStudyID) {
  // After this check the result is set to 0 first, so the failing paths below leave a defined
  // value.
  if (!opnPrivateStudyID) return E_POINTER;
  *opnPrivateStudyID = 0;
  if (!MainWindow()) return E_FAIL;
  CMainFrame* pFrame = CMainFrame::Get();
  if (!pFrame) return E_FAIL;
  *opnPrivateStudyID = pFrame->GetCurrentStudyId();
  return S_OK;
}

const char* FindOneOf(const char* pszText, const char* pszSeparators) {
  if (!pszText || !pszSeparators) return nullptr;
  const char* pszMark = std::strpbrk(pszText, pszSeparators);
  // For "a-b/c" with the set "/-" the result is "b/c". A match on the last character gives an
  // empty text, not null.
  return pszMark ? pszMark + 1 : nullptr;
}

BOOL IsRegistrarAvailable() { return TRUE; }

BOOL InstallAtlRuntime(const char*) { return IsRegistrarAvailable(); }

BOOL IsWindowsNT() { return TRUE; }
