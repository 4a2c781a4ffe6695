// Object factories: registration, objects for in-process clients, and a
// framework program started for its clients, once for all or once for each.
#include "framework/OleObjectFactory.h"

#include "../../desktop/tests/BusFixture.h"
#include "kernel/Settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

namespace {

using qor::test::WaitFor;

// Tests class factories in two settings: one held by the test program itself, and those of a child
// program reached across processes. The in-process test writes and removes the registry keys, then
// creates an object through the factory. The child tests first run the child once so that its
// classes are registered, then create objects by ProgID and ask the server for its process id to
// learn which process answers. This flag is set by the in-process test once its object exists and
// cleared by the destructor, so it tells when the object is destroyed.
bool g_served = false;

// EnableAutomation in the constructor is what gives the object its IDispatch; the dispatch map
// then binds id 1 to Twice with one long argument.
class CServed : public CCmdTarget {
  DECLARE_DYNCREATE(CServed)
  DECLARE_OLECREATE(CServed)

 public:
  CServed() { EnableAutomation(); }
  ~CServed() override { g_served = false; }
  long Twice(long n) { return 2 * n; }
  DECLARE_DISPATCH_MAP()
};

IMPLEMENT_DYNCREATE(CServed, CCmdTarget)
// {3C6E51A2-7D2B-4E8F-9B1C-5A4D2E6F7081}
IMPLEMENT_OLECREATE(CServed, "QorTest.Served", 0x3C6E51A2, 0x7D2B, 0x4E8F, 0x9B, 0x1C, 0x5A, 0x4D, 0x2E, 0x6F, 0x70,
                    0x81)

BEGIN_DISPATCH_MAP(CServed, CCmdTarget)
DISP_FUNCTION_ID(CServed, "Twice", 1, Twice, VT_I4, VTS_I4)
END_DISPATCH_MAP()

std::string ClassValue(const std::string& key, const char* name = "") {
  // A missing key and a missing value both come back as "(none)", so callers can compare strings
  // without a separate error path. An empty name reads the key's default value.
  HKEY h = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "(none)";
  // The buffer is zeroed and its last byte kept out of size, so the text ends in a null even if
  // the stored value has none. A value longer than 1023 bytes fails to read and gives "(none)".
  char buf[1024] = {};
  DWORD size = sizeof(buf) - 1, type = 0;
  const LONG r = RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
  RegCloseKey(h);
  return r == ERROR_SUCCESS ? std::string(buf) : "(none)";
}

std::string Program() {
  // readlink writes no terminator and answers the length, so the string is built from n. A failure
  // gives an empty string.
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  return n > 0 ? std::string(self, size_t(n)) : std::string();
}

TEST(ObjectFactory, RegistrationKeysAndInProcessObjects) {
  qor::test::BusTempFolder();
  const std::string classKey = "CLSID\\{3C6E51A2-7D2B-4E8F-9B1C-5A4D2E6F7081}";
  ASSERT_TRUE(CServed::factory.UpdateRegistry(TRUE));
  EXPECT_EQ(ClassValue("QorTest.Served\\CLSID"), "{3C6E51A2-7D2B-4E8F-9B1C-5A4D2E6F7081}");
  EXPECT_EQ(ClassValue(classKey + "\\ProgID"), "QorTest.Served");
  EXPECT_EQ(ClassValue(classKey + "\\LocalServer32"), Program());  // the test program holds the factory
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID("QorTest.Served", &clsid), S_OK);
  EXPECT_EQ(clsid, CServed::guid);
  ASSERT_TRUE(CServed::factory.UpdateRegistry(FALSE));
  EXPECT_EQ(ClassValue("QorTest.Served\\CLSID"), "(none)");
  EXPECT_EQ(ClassValue(classKey), "(none)");

  // The registry keys were removed just above, so this lookup can only rest on the factory within
  // the program.
  IClassFactory* cf = nullptr;
  ASSERT_EQ(AfxDllGetClassObject(CServed::guid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
  IDispatch* object = nullptr;
  ASSERT_EQ(cf->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
  g_served = true;
  // The driver takes over the reference from CreateInstance without adding one, so ReleaseDispatch
  // below drops the only reference and the destructor runs at once.
  COleDispatchDriver d(object);
  long twice = 0;
  d.InvokeHelper(1, DISPATCH_METHOD, VT_I4, &twice, reinterpret_cast<const BYTE*>(VTS_I4), 21L);
  EXPECT_EQ(twice, 42);
  d.ReleaseDispatch();
  EXPECT_FALSE(g_served);  // the client's release was the last
  cf->Release();
  const CLSID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(AfxDllGetClassObject(unknown, IID_IClassFactory, reinterpret_cast<void**>(&cf)), CLASS_E_CLASSNOTAVAILABLE);
}

std::string ChildProgram() { return std::string(QOR_BIN_DIR) + "/QorAutomationChild"; }

// A normal start of the child writes the registration of both its classes.
bool RegisterChild() {
  // Waiting for the child to end means its registry writes are finished before the caller reads
  // them. False says only that the process could not be started.
  HANDLE reg = qor::kernel::StartProcess({ChildProgram()}, nullptr, nullptr);
  if (!reg) return false;
  WaitForSingleObject(reg, INFINITE);
  CloseHandle(reg);
  return true;
}

// Asks the server through dispatch id 3. A failed call throws, so calling this also proves that
// the server still answers.
long ServerPid(COleDispatchDriver& d) {
  long pid = 0;
  d.InvokeHelper(3, DISPATCH_METHOD, VT_I4, &pid, reinterpret_cast<const BYTE*>(VTS_NONE));
  return pid;
}

// Waits until the process pid ended.
bool Ends(long pid) {
  // No handle is taken to mean that the process has already gone, which counts as ended.
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
  if (!h) return true;
  const bool ended = WaitForSingleObject(h, 20000) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

TEST(ObjectFactory, ProgramStartedForItsClientsServesThemAndEnds) {
  qor::test::BusTempFolder();
  ASSERT_TRUE(RegisterChild());
  EXPECT_EQ(ClassValue("CLSID\\{3C6E51A0-7D2B-4E8F-9B1C-5A4D2E6F7081}\\LocalServer32"), ChildProgram());
  EXPECT_EQ(ClassValue("QorTest.AutoChild.Multi\\CLSID"), "{3C6E51A1-7D2B-4E8F-9B1C-5A4D2E6F7081}");

  ASSERT_TRUE(AfxOleInit());
  COleDispatchDriver first, second;
  COleException error;
  // The registering run has ended, so this first creation has to start a server through
  // LocalServer32.
  ASSERT_TRUE(first.CreateDispatch("QorTest.AutoChild", &error)) << std::hex << error.m_sc;
  ASSERT_TRUE(second.CreateDispatch("QorTest.AutoChild", &error)) << std::hex << error.m_sc;
  const long pid = ServerPid(first);
  EXPECT_EQ(ServerPid(second), pid);  // one server for all its clients
  long answer = 0;
  // The variadic arguments must match the VTS list in number and type, hence 21L for VTS_I4. The
  // null string is kept apart from an empty one: the server's record below shows it as (null).
  first.InvokeHelper(1, DISPATCH_METHOD, VT_I4, &answer,
                     reinterpret_cast<const BYTE*>(VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR), 21L, "D:\\disc",
                     static_cast<const char*>(nullptr), "login");
  EXPECT_EQ(answer, 42);
  CString text;
  first.InvokeHelper(2, DISPATCH_METHOD, VT_BSTR, &text, reinterpret_cast<const BYTE*>(VTS_NONE));
  EXPECT_STREQ(text, "21|D:\\disc|(null)|login");
  first.InvokeHelper(4, DISPATCH_METHOD, VT_BSTR, &text, reinterpret_cast<const BYTE*>(VTS_NONE));
  EXPECT_STREQ(text, "");  // the option left the command line
  // Starts as TRUE so that a call which leaves the result unwritten fails the check.
  BOOL userCtrl = TRUE;
  first.InvokeHelper(5, DISPATCH_METHOD, VT_BOOL, &userCtrl, reinterpret_cast<const BYTE*>(VTS_NONE));
  EXPECT_FALSE(userCtrl);
  first.ReleaseDispatch();
  ServerPid(second);  // still served after the other client went
  second.ReleaseDispatch();
  EXPECT_TRUE(Ends(pid));

  // Multiple instances: each client gets its own server.
  COleDispatchDriver a, b;
  ASSERT_TRUE(a.CreateDispatch("QorTest.AutoChild.Multi", &error)) << std::hex << error.m_sc;
  ASSERT_TRUE(b.CreateDispatch("QorTest.AutoChild.Multi", &error)) << std::hex << error.m_sc;
  const long pa = ServerPid(a), pb = ServerPid(b);
  EXPECT_NE(pa, pb);
  // Both servers are alive when their ids are compared, so a reused process id cannot blur the
  // result.
  a.ReleaseDispatch();
  b.ReleaseDispatch();
  EXPECT_TRUE(Ends(pa));
  EXPECT_TRUE(Ends(pb));
}

TEST(ObjectFactory, AutomatedStartTakesOnlyItsOptionFromTheCommandLine) {
  qor::test::BusTempFolder();
  ASSERT_TRUE(AfxOleInit());
  ASSERT_TRUE(RegisterChild());
  // No server to start on demand: only the running program can serve.
  RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{3C6E51A0-7D2B-4E8F-9B1C-5A4D2E6F7081}\\LocalServer32");
  DWORD pid = 0;
  HANDLE server = qor::kernel::StartProcess({ChildProgram(), "/Automation", "D:\\disc\\index.htm"}, nullptr, &pid);
  ASSERT_NE(server, nullptr);
  COleDispatchDriver d;
  // The new process needs some time before it offers its class, so creation is retried until it
  // succeeds.
  EXPECT_TRUE(WaitFor([&] { return d.CreateDispatch("QorTest.AutoChild") != FALSE; }));
  ASSERT_NE(d.m_lpDispatch, nullptr);
  // An equal id shows that the process started by hand serves the client, and not a second one.
  EXPECT_EQ(ServerPid(d), long(pid));
  CString line;
  d.InvokeHelper(4, DISPATCH_METHOD, VT_BSTR, &line, reinterpret_cast<const BYTE*>(VTS_NONE));
  EXPECT_STREQ(line, "D:\\disc\\index.htm");
  d.ReleaseDispatch();
  EXPECT_EQ(WaitForSingleObject(server, 20000), WAIT_OBJECT_0);
  CloseHandle(server);
}

}  // namespace
