// A framework program with two automation classes for the factory tests.
//
//   QorAutomationChild              writes the registration of both classes and ends
//   QorAutomationChild /Embedding   serves its clients until their last object goes
//
// "QorTest.AutoChild" has one server for all clients; "QorTest.AutoChild.Multi"
// starts a server for each client.
#include "framework/OleObjectFactory.h"
#include "framework/WinApp.h"

#include <string>
#include <unistd.h>

namespace {

class CAutoChild : public CCmdTarget {
  DECLARE_DYNCREATE(CAutoChild)
  DECLARE_OLECREATE(CAutoChild)

 public:
  // Each object holds one lock on the application for its whole life. The destructor must give
  // back exactly that lock, or the server would end too early or not at all.
  CAutoChild() {
    EnableAutomation();
    AfxOleLockApp();
  }
  ~CAutoChild() override { AfxOleUnlockApp(); }

  // Lets a client check arguments and result: id 7 with url "u", a null session and login "x"
  // stores "7|u|(null)|x" and returns 14. Null strings are replaced because adding one to a
  // std::string is undefined.
  long LoadStudyWithPrivateID(long id, LPCTSTR url, LPCTSTR session, LPCTSTR login) {
    m_last = std::to_string(id) + "|" + (url ? url : "(null)") + "|" + (session ? session : "(null)") + "|" +
             (login ? login : "(null)");
    return id * 2;
  }
  // The caller owns the returned BSTR and must free it.
  BSTR Last() { return SysAllocString(m_last.c_str()); }
  long ProcessId() { return long(getpid()); }
  BSTR CommandLine() { return SysAllocString(AfxGetApp()->m_lpCmdLine); }
  BOOL UserCtrl() { return AfxOleGetUserCtrl(); }

 private:
  std::string m_last;

  DECLARE_DISPATCH_MAP()
};

IMPLEMENT_DYNCREATE(CAutoChild, CCmdTarget)
// {3C6E51A0-7D2B-4E8F-9B1C-5A4D2E6F7081}
IMPLEMENT_OLECREATE(CAutoChild, "QorTest.AutoChild", 0x3C6E51A0, 0x7D2B, 0x4E8F, 0x9B, 0x1C, 0x5A, 0x4D, 0x2E, 0x6F,
                    0x70, 0x81)

BEGIN_DISPATCH_MAP(CAutoChild, CCmdTarget)
DISP_FUNCTION_ID(CAutoChild, "LoadStudyWithPrivateID", 1, LoadStudyWithPrivateID, VT_I4,
                 VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR)
DISP_FUNCTION_ID(CAutoChild, "Last", 2, Last, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CAutoChild, "ProcessId", 3, ProcessId, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CAutoChild, "CommandLine", 4, CommandLine, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CAutoChild, "UserCtrl", 5, UserCtrl, VT_BOOL, VTS_NONE)
END_DISPATCH_MAP()

class CMultiChild : public CAutoChild {
  // Declares no dispatch map of its own, so the methods and their ids are those of CAutoChild.
  DECLARE_DYNCREATE(CMultiChild)
  DECLARE_OLECREATE(CMultiChild)
};

IMPLEMENT_DYNCREATE(CMultiChild, CAutoChild)
// {3C6E51A1-7D2B-4E8F-9B1C-5A4D2E6F7081}
IMPLEMENT_OLECREATE2(CMultiChild, "QorTest.AutoChild.Multi", 0x3C6E51A1, 0x7D2B, 0x4E8F, 0x9B, 0x1C, 0x5A, 0x4D, 0x2E,
                     0x6F, 0x70, 0x81)

class CAutomationChildApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    if (!AfxOleInit()) return FALSE;
    AfxEnableControlContainer();
    // Started for a client, the factories are registered and the program goes on to serve.
    // Otherwise it writes the registration and returns FALSE, so that no message loop starts.
    if (RunEmbedded() || RunAutomated()) return COleObjectFactory::RegisterAll();
    COleObjectFactory::UpdateRegistryAll();
    return FALSE;
  }
  int ExitInstance() override {
    // Revoked before the base class shuts down, so no client can ask an ending process for a new
    // object.
    COleObjectFactory::RevokeAll();
    return CWinApp::ExitInstance();
  }
};

CAutomationChildApp theApp;

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  // Joins the arguments with single spaces and leaves out the program name. `line` owns the
  // writable buffer passed on, so it has to outlive AfxWinMain.
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  return AfxWinMain(nullptr, nullptr, line.data(), SW_HIDE);
}
