// The header viewer: the engine's series asks for the DICOM header of a
// cell's current image (WM_USER+10); the main window shows that image file's
// header in the header viewer, created on first use by temporary
// self-registration of its library, and remembers the study it belongs to.
#include "MainFrm.h"
#include "ReportToolCalls.h"

#include "IDICOMHeader.h"

#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLImage.h"
#include "GLToken.h"
#include "com/Com.h"
#include "com/ComSupport.h"
#include "framework/Dialog.h"
#include "kernel/Module.h"

#include <unistd.h>

namespace {

// The path of the DICOM file the image was read from: the text after the
// first "Image " of the image's text; FALSE without one.
BOOL ImageFilePath(CGLImage* pImage, CString& strPath) {
  const CString& strText = pImage->GetText();
  const int nAt = strText.Find("Image ");
  if (nAt < 0) return FALSE;
  strPath = strText.Mid(nAt + 6);
  return TRUE;
}

// Only DICOM files have a header to show.
bool IsDicomPath(const CString& strPath) { return strPath.Find(".dcm") >= 0 || strPath.Find(".DCM") >= 0; }

// The header viewer's object, asked for its interface; a failing step raises
// a COM error. The library's class is registered for the time of the
// creation only: the registration goes and the library is freed on every
// way out, also when a step raises.
IDICOMHeader* CreateHeaderViewer() {
  HMODULE hLibrary = ::LoadLibrary(kDICOMHeaderLibrary);
  if (!hLibrary) return nullptr;
  struct Registration {
    HMODULE hLibrary;
    ~Registration() {
      if (FARPROC pfnUnregister = ::GetProcAddress(hLibrary, "DllUnregisterServer")) pfnUnregister();
      ::FreeLibrary(hLibrary);
    }
  } registration{hLibrary};
  if (FARPROC pfnRegister = ::GetProcAddress(hLibrary, "DllRegisterServer")) pfnRegister();
  IUnknown* pUnknown = nullptr;
  HRESULT hr = ::CoCreateInstance(CLSID_DICOMHeader, nullptr, 0x17, IID_IUnknown, reinterpret_cast<void**>(&pUnknown));
  if (FAILED(hr)) _com_issue_error(hr);
  IDICOMHeader* pHeader = nullptr;
  hr = ::OleRun(pUnknown);
  if (SUCCEEDED(hr)) hr = pUnknown->QueryInterface(IID_IDICOMHeader, reinterpret_cast<void**>(&pHeader));
  pUnknown->Release();
  if (FAILED(hr)) _com_issue_error(hr);
  return pHeader;
}

}  // namespace

LRESULT CMainFrame::OnViewHeader(WPARAM wParam, LPARAM) {
  auto* pCell = reinterpret_cast<CGLToken*>(wParam);
  CGLImage* pImage = pCell ? pCell->GetImage(-1) : nullptr;
  if (!pImage) return 0;
  CString strPath;
  if (!ImageFilePath(pImage, strPath)) return 0;
  if (!IsDicomPath(strPath)) return 1;
  try {
    if (!m_spHeaderViewer) {
      m_spHeaderViewer = CreateHeaderViewer();
      CheckComCall(m_spHeaderViewer ? m_spHeaderViewer->InitializeOutOfProcServer(LONG(::getpid())) : E_POINTER,
                   m_spHeaderViewer, IID_IDICOMHeader);
    }
    BSTR bstrPath = ::SysAllocString(strPath);
    const HRESULT hr = m_spHeaderViewer->ViewHeader(bstrPath);
    ::SysFreeString(bstrPath);
    CheckComCall(hr, m_spHeaderViewer, IID_IDICOMHeader);
  } catch (const _com_error& error) {
    const _bstr_t helpFile = error.HelpFile();
    AfxMessageBox(ComErrorText(error), MB_OK, helpFile.length() > 0 ? UINT(error.HelpContext()) : 0);
    m_nHeaderStudyId = 0;
    return 0;
  }
  CGLData* pSeries = pCell->GetOwner();
  auto* pStudy = pSeries ? dynamic_cast<CFxStudy*>(pSeries->GetOwner()) : nullptr;
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  if (!pInfo) return 0;
  m_nHeaderStudyId = pInfo->GetFormalID();
  return 1;
}
