// Automation across processes: a child program's window and class object,
// driven through the dispatch driver.
#include "framework/OleDispatch.h"

#include "../../desktop/tests/BusFixture.h"
#include "desktop/Desktop.h"
#include "kernel/Settings.h"
#include "ui/Message.h"

#include <gtest/gtest.h>

#include <string>

using qor::test::Child;
using qor::test::WaitFor;

namespace {

// Checks automation calls when client and server are separate processes. Three tests construct a
// Child, connect by this ProgID and have the server answer, fail, hang or die; the fourth
// registers a command line and lets COM start the server. The helpers below read server state or
// turn a failed call into its error code, so a test can follow an event in the server through
// further calls on its connection.
const char* kProgId = "QorTest.BusChild";

CString State(COleDispatchDriver& d) {
  CString state;
  d.InvokeHelper(3, DISPATCH_PROPERTYGET, VT_BSTR, &state, reinterpret_cast<const BYTE*>(VTS_NONE));
  return state;
}

long LiveObjects(COleDispatchDriver& d) {
  // The start value of -1 cannot be mistaken for a count if the call writes nothing.
  long n = -1;
  d.InvokeHelper(6, DISPATCH_PROPERTYGET, VT_I4, &n, reinterpret_cast<const BYTE*>(VTS_NONE));
  return n;
}

SCODE OleErrorOf(COleDispatchDriver& d, DISPID dispid) {
  // Calls the member without arguments and drops its result. Only COleException is caught: an
  // error raised by the server's own code arrives as COleDispatchException, a separate class, and
  // passes through to the caller.
  try {
    d.InvokeHelper(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, reinterpret_cast<const BYTE*>(VTS_NONE));
  } catch (COleException* e) {
    SCODE sc = e->m_sc;
    // MFC exceptions caught by pointer belong to the catcher and are freed with Delete, so the
    // code is copied out first.
    e->Delete();
    return sc;
  }
  return S_OK;
}

TEST(OleBus, ChildFoundCopiedToCalledByProgIdAndGoneWhenKilled) {
  Child child("done");
  HWND hwnd = qor::test::FindByClassPart("BusChildWindow:done");
  ASSERT_NE(hwnd, nullptr);
  // The size of 12 is the 11 characters of the text plus its terminator.
  COPYDATASTRUCT cds{1, 12, const_cast<char*>("GotoInbox()")};
  EXPECT_EQ(SendMessage(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), TRUE);

  ASSERT_TRUE(AfxOleInit());
  COleDispatchDriver viewer;
  COleException error;
  ASSERT_TRUE(viewer.CreateDispatch(kProgId, &error)) << std::hex << error.m_sc;
  long postedAtReturn = -1;
  viewer.InvokeHelper(1, DISPATCH_METHOD, VT_I4, &postedAtReturn,
                      reinterpret_cast<const BYTE*>(VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR), 42L, "D:\\disc\\é path",
                      static_cast<const char*>(nullptr), "login");
  EXPECT_EQ(postedAtReturn, 0);  // its post runs after the call returned
  // The posted work runs in the server some time after the call returned, so the state is polled
  // until it shows posted=1. The null argument appears as (null).
  EXPECT_TRUE(WaitFor([&] { return State(viewer) == "42|D:\\disc\\é path|(null)|login|main|posted=1"; }))
      << static_cast<LPCSTR>(State(viewer));

  child.Kill();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(qor::test::FindByClassPart("BusChildWindow:done"), nullptr);
  // The driver still holds its interface after the kill; the call reports the lost server as an
  // error code.
  EXPECT_EQ(OleErrorOf(viewer, 1), RPC_E_DISCONNECTED);
  CLSID clsid{};
  // The ProgID still resolves to a class id with the server dead, so the failure below comes from
  // creating the object and not from the name.
  ASSERT_EQ(CLSIDFromProgID(kProgId, &clsid), S_OK);
  IDispatch* again = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&again)),
            REGDB_E_CLASSNOTREG);
}

TEST(OleBus, ServerErrorsHangsAndBadCallsGiveTheirResults) {
  Child child("errors");
  ASSERT_NE(child.Window(), nullptr);
  COleDispatchDriver d;
  ASSERT_TRUE(d.CreateDispatch(kProgId));
  try {
    // Member 2 fails inside the server. Its description and code must both cross the process
    // boundary.
    d.InvokeHelper(2, DISPATCH_METHOD, VT_EMPTY, nullptr, reinterpret_cast<const BYTE*>(VTS_NONE));
    ADD_FAILURE() << "no exception";
  } catch (COleDispatchException* e) {
    EXPECT_EQ(CString(e->m_strDescription), CString("Study source unavailable"));
    EXPECT_EQ(e->m_scError, E_FAIL);
    e->Delete();
  }
  EXPECT_EQ(OleErrorOf(d, 99), DISP_E_MEMBERNOTFOUND);
  try {
    // Member 1 takes four arguments, as the first test shows; passing one must be refused by
    // count.
    d.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, reinterpret_cast<const BYTE*>(VTS_I4), 1L);
    ADD_FAILURE() << "no exception";
  } catch (COleException* e) {
    EXPECT_EQ(e->m_sc, DISP_E_BADPARAMCOUNT);
    e->Delete();
  }
  COleDispatchDriver unknown;
  COleException error;
  EXPECT_FALSE(unknown.CreateDispatch("QorTest.NoSuchThing", &error));
  EXPECT_EQ(error.m_sc, CO_E_CLASSSTRING);
  EXPECT_EQ(OleErrorOf(unknown, 1), E_POINTER);  // no interface: E_POINTER

  // The send timeout outlives this test, so the old value is kept and put back at the end.
  const DWORD saved = qor::desktop::SendTimeout();
  qor::desktop::SetSendTimeout(300);
  // Member 4 does not answer within the 300 ms set above.
  EXPECT_EQ(OleErrorOf(d, 4), RPC_E_TIMEOUT);
  d.ReleaseDispatch();  // the hung server cannot take it back either
  qor::desktop::SetSendTimeout(saved);
}

TEST(OleBus, ServerSideDeathAndClientSideDeath) {
  Child child("death");
  ASSERT_NE(child.Window(), nullptr);
  COleDispatchDriver d;
  ASSERT_TRUE(d.CreateDispatch(kProgId));
  // The one object is the driver's own and serves as the baseline for the check after the client's
  // death.
  EXPECT_EQ(LiveObjects(d), 1);
  // A client that dies holding an object: the server frees it.
  DWORD pid = 0;
  HANDLE client = qor::kernel::StartProcess({qor::test::ChildPath(), "client", kProgId}, nullptr, &pid);
  ASSERT_NE(client, nullptr);
  WaitForSingleObject(client, INFINITE);
  // Starts at a value other than 0, so a failed query cannot pass for a clean exit.
  DWORD code = 99;
  GetExitCodeProcess(client, &code);
  CloseHandle(client);
  EXPECT_EQ(code, 0u);
  // The server may notice the client's death only later, so the count is polled until it is back
  // at the baseline.
  EXPECT_TRUE(WaitFor([&] { return LiveObjects(d) == 1; }));
  // The server dies inside a call.
  EXPECT_EQ(OleErrorOf(d, 5), RPC_E_DISCONNECTED);
}

TEST(OleBus, LocalServerStartsOnDemandAndEndsAfterTheLastRelease) {
  qor::test::BusTempFolder();
  const std::string key = "CLSID\\{6E0C1F52-3B8D-4C55-9A41-2D7B9C0E5A11}\\LocalServer32";
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  // The quotes keep a path with spaces together as one program name.
  const std::string command = "\"" + qor::test::ChildPath() + "\"";
  // For REG_SZ the size includes the terminating null, hence the + 1. The empty name sets the
  // key's default value, where COM looks for the command.
  RegSetValueEx(h, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), DWORD(command.size() + 1));
  RegCloseKey(h);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromString("{6E0C1F52-3B8D-4C55-9A41-2D7B9C0E5A11}", &clsid), S_OK);
  IDispatch* object = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
  COleDispatchDriver d(object);
  long serverPid = 0;
  d.InvokeHelper(7, DISPATCH_PROPERTYGET, VT_I4, &serverPid, reinterpret_cast<const BYTE*>(VTS_NONE));
  ASSERT_GT(serverPid, 0);
  // The handle is opened while the driver still keeps the server alive. After the release the
  // process may be gone and its id no longer usable.
  HANDLE server = OpenProcess(SYNCHRONIZE, FALSE, DWORD(serverPid));
  ASSERT_NE(server, nullptr);
  d.ReleaseDispatch();
  EXPECT_EQ(WaitForSingleObject(server, 20000), WAIT_OBJECT_0);
  CloseHandle(server);
  RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
  RegDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
}

}  // namespace
