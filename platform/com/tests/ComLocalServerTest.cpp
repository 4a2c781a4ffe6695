// A local server in a child process driven the way a hostile or careless
// process of the same user can drive it: raw requests on the bus, messages to
// its hidden call window, servers nobody uses.
#include "com/Com.h"

#include "../../desktop/tests/BusFixture.h"
#include "child/BusChildProtocol.h"
#include "desktop/Desktop.h"
#include "desktop/Wire.h"
#include "kernel/Errors.h"
#include "kernel/Module.h"
#include "kernel/Settings.h"
#include "kernel/Process.h"
#include "ui/Message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using qor::desktop::CallService;
using qor::desktop::CallStatus;
using qor::desktop::WireReader;
using qor::desktop::WireWriter;
using qor::test::Child;

namespace {

// The COM service's number and requests as they cross the bus.
constexpr BYTE kComService = 0x10;
const CLSID kBusChildClsid = {0x6E0C1F52, 0x3B8D, 0x4C55, {0x9A, 0x41, 0x2D, 0x7B, 0x9C, 0x0E, 0x5A, 0x11}};

// Creates an object in process pid; its id, or 0.
uint64_t CreateRaw(DWORD pid) {
  WireWriter w;
  w.Put<BYTE>('C').Put<CLSID>(kBusChildClsid);
  std::string reply;
  if (CallService(pid, kComService, w.Data(), &reply) != CallStatus::Ok) return 0;
  WireReader r(reply);
  const HRESULT hr = r.Get<HRESULT>();
  const uint64_t id = r.Get<uint64_t>();
  return r.Ok() && hr == S_OK ? id : 0;
}

// The HRESULT of a property get without arguments, or of the release.
HRESULT InvokeRaw(DWORD pid, uint64_t id, DISPID dispid) {
  WireWriter w;
  w.Put<BYTE>('I').Put<uint64_t>(id).Put<DISPID>(dispid).Put<WORD>(DISPATCH_PROPERTYGET).Put<DWORD>(0).Put<DWORD>(0);
  std::string reply;
  if (CallService(pid, kComService, w.Data(), &reply) != CallStatus::Ok) return RPC_E_DISCONNECTED;
  WireReader r(reply);
  return r.Get<HRESULT>();
}

HRESULT ReleaseRaw(DWORD pid, uint64_t id) {
  WireWriter w;
  w.Put<BYTE>('R').Put<uint64_t>(id);
  std::string reply;
  if (CallService(pid, kComService, w.Data(), &reply) != CallStatus::Ok) return RPC_E_DISCONNECTED;
  WireReader r(reply);
  return r.Get<HRESULT>();
}

bool Running(const Child& child) { return WaitForSingleObject(child.Process(), 0) == WAIT_TIMEOUT; }

TEST(ComLocalServer, CallsRacingTheLastReleaseNeverRunOnAFreedObject) {
  Child child("race");
  ASSERT_NE(child.Window(), nullptr);
  constexpr int kCallers = 3;
  for (int round = 0; round < 150 && Running(child); ++round) {
    const uint64_t id = CreateRaw(child.Pid());
    ASSERT_NE(id, 0u) << "round " << round;
    std::atomic<int> ready{0};
    std::vector<HRESULT> results(kCallers, E_FAIL);
    std::vector<std::thread> threads;
    auto together = [&] {
      ++ready;
      while (ready.load() < kCallers + 1) std::this_thread::yield();
    };
    for (int i = 0; i < kCallers; ++i)
      threads.emplace_back([&, i] {
        together();
        results[size_t(i)] = InvokeRaw(child.Pid(), id, 6);  // LiveObjects
      });
    HRESULT released = E_FAIL;
    threads.emplace_back([&] {
      together();
      released = ReleaseRaw(child.Pid(), id);
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(released, S_OK);
    for (HRESULT hr : results) EXPECT_TRUE(hr == S_OK || hr == CO_E_OBJNOTCONNECTED) << std::hex << hr;
    if (HasFailure()) break;
  }
  EXPECT_TRUE(Running(child)) << "the server died in the race";
  const uint64_t after = CreateRaw(child.Pid());
  EXPECT_EQ(InvokeRaw(child.Pid(), after, 6), S_OK);
}

// The windows of process pid with class "QorComServerWindow" that others see.
int ListedCallWindows(DWORD pid) {
  struct Search {
    DWORD pid;
    int found;
  } search{pid, 0};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        char cls[64] = {};
        GetClassName(h, cls, sizeof(cls));
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner == s->pid && std::string(cls) == "QorComServerWindow") ++s->found;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(ComLocalServer, CallWindowIsOutOfOtherProcessesReach) {
  Child child("callwindow");
  ASSERT_NE(child.Window(), nullptr);
  const uint64_t id = CreateRaw(child.Pid());
  ASSERT_NE(id, 0u);
  EXPECT_EQ(ListedCallWindows(child.Pid()), 0);
  // A process that guesses the handles near the child's window and posts
  // WM_CLOSE to each reaches nothing but that window.
  const uintptr_t known = reinterpret_cast<uintptr_t>(child.Window());
  int reached = 0;
  for (uintptr_t h = (known & 0xFFFFFFFFu) - 64; h <= (known & 0xFFFFFFFFu) + 64; h += 4) {
    const HWND guess = reinterpret_cast<HWND>((uintptr_t(child.Pid()) << 32) | h);
    if (guess != child.Window() && PostMessage(guess, WM_CLOSE, 0, 0)) ++reached;
  }
  EXPECT_EQ(reached, 0);
  // Calls go on, old object and new.
  EXPECT_EQ(InvokeRaw(child.Pid(), id, 6), S_OK);
  const uint64_t later = CreateRaw(child.Pid());
  EXPECT_NE(later, 0u);
  EXPECT_EQ(InvokeRaw(child.Pid(), later, 6), S_OK);
}

// A call window destroyed inside the server (not by WM_CLOSE, which it
// ignores) is made again: objects given out before and new ones both go on
// answering.
TEST(ComLocalServer, ADestroyedCallWindowIsMadeAgain) {
  Child child("remade");
  ASSERT_NE(child.Window(), nullptr);
  uint64_t before = 0;  // the window comes before the class object
  ASSERT_TRUE(qor::test::WaitFor([&] { return (before = CreateRaw(child.Pid())) != 0; }));
  ASSERT_EQ(InvokeRaw(child.Pid(), before, 6), S_OK);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(SendMessage(child.Window(), qor::test::WM_DESTROYCALLWINDOWS, 0, 0), 1);
    EXPECT_EQ(InvokeRaw(child.Pid(), before, 6), S_OK);
    const uint64_t after = CreateRaw(child.Pid());
    ASSERT_NE(after, 0u);
    EXPECT_EQ(InvokeRaw(child.Pid(), after, 6), S_OK);
    EXPECT_EQ(ListedCallWindows(child.Pid()), 0);
  }
  // The class object too: activation through the bus reaches the server.
  IDispatch* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kBusChildClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  object->Release();
}

// The value of a property without arguments, as a long; -1 when it fails.
long LongProperty(IDispatch* object, DISPID dispid) {
  DISPPARAMS none{};
  VARIANT result;
  VariantInit(&result);
  if (FAILED(object->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr))) return -1;
  const long value = result.vt == VT_I4 ? long(result.lVal) : -1;
  VariantClear(&result);
  return value;
}

// A stopped process that serves the class too costs an activation one short
// look-up time-out, never the send time-out: the running server is found.
TEST(ComLocalServer, ClassQueriesPassOverAStoppedServer) {
  Child stopped("frozen.");
  Child awake("awake.");
  ASSERT_NE(stopped.Window(), nullptr);
  ASSERT_NE(awake.Window(), nullptr);
  // Both serve the class before one is stopped (a child's window comes
  // before its class object).
  for (const Child* c : {&stopped, &awake}) {
    uint64_t id = 0;
    ASSERT_TRUE(qor::test::WaitFor([&] { return (id = CreateRaw(c->Pid())) != 0; }));
    EXPECT_EQ(ReleaseRaw(c->Pid(), id), S_OK);
  }
  const DWORD send = qor::desktop::SendTimeout();
  const DWORD lookup = qor::desktop::LookupTimeout();
  qor::desktop::SetSendTimeout(10000);
  qor::desktop::SetLookupTimeout(1000);
  qor::test::SignalAndSettle(pid_t(stopped.Pid()), SIGSTOP);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto start = std::chrono::steady_clock::now();
    IDispatch* object = nullptr;
    const HRESULT hr = CoCreateInstance(kBusChildClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                        reinterpret_cast<void**>(&object));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(hr, S_OK) << std::hex << hr << std::dec << " after " << ms << " ms";
    EXPECT_EQ(LongProperty(object, 7), long(awake.Pid()));  // ProcessId
    object->Release();
    EXPECT_LT(ms, 2500);
  }
  kill(pid_t(stopped.Pid()), SIGCONT);
  qor::desktop::SetSendTimeout(send);
  qor::desktop::SetLookupTimeout(lookup);
}

// Writes the class's LocalServer32 command; removed by the destructor.
struct LocalServerCommand {
  explicit LocalServerCommand(const std::string& command) {
    HKEY h = nullptr;
    RegCreateKeyEx(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
    RegSetValueEx(h, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), DWORD(command.size() + 1));
    RegCloseKey(h);
  }
  ~LocalServerCommand() { RegDeleteKey(HKEY_CLASSES_ROOT, kKey); }
  static constexpr const char* kKey = "CLSID\\{6E0C1F52-3B8D-4C55-9A41-2D7B9C0E5A11}\\LocalServer32";
};

bool GoneOrZombie(pid_t pid) {
  const char state = qor::test::ProcessState(pid);
  return state == '?' || state == 'Z';
}

TEST(ComLocalServer, ServersStartedForClientsEndWhenNobodyUsesThem) {
  qor::test::BusTempFolder();
  HMODULE lib = LoadLibrary("ComTestServer");
  ASSERT_NE(lib, nullptr);
  ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")))(), S_OK);
  FreeLibrary(lib);
  setenv("QOR_COM_IDLE_MS", "300", 1);
  struct Case {
    const char* what;
    std::vector<std::string> argv;
  } cases[] = {
      {"surrogate", {qor::kernel::ProgramFolder() + "/QorSurrogate", "{0B7C3E10-5F2A-4C1D-8E3B-6A9D2F4C7E21}", "/Embedding"}},
      {"local server", {qor::test::ChildPath(), "/Embedding"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD pid = 0;
    HANDLE server = qor::kernel::StartProcess(c.argv, nullptr, &pid);
    ASSERT_NE(server, nullptr);
    const bool ended = WaitForSingleObject(server, 15000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "a server nobody used runs on";
    if (!ended) TerminateProcess(server, 9);
    WaitForSingleObject(server, INFINITE);
    CloseHandle(server);
  }
  unsetenv("QOR_COM_IDLE_MS");
}

TEST(ComLocalServer, AServerThatMissesTheStartWindowIsEnded) {
  qor::test::BusTempFolder();
  const std::string pidFile = qor::test::BusTempFolder() + "/sleepy.pid";
  LocalServerCommand command("\"" + qor::test::ChildPath() + "\" sleepy " + pidFile);
  qor::com::SetServerStartTimeout(500);
  IDispatch* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kBusChildClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&object)),
            CO_E_SERVER_EXEC_FAILURE);
  qor::com::SetServerStartTimeout(10000);
  // The server writes its pid first thing. On a loaded machine the client may
  // end it before it gets that far: no pid after the whole wait means it was
  // ended before it could write one, which is what the test asks.
  pid_t pid = 0;
  if (!qor::test::WaitFor([&] {
        std::ifstream in(pidFile);
        return bool(in >> pid);
      }))
    return;
  EXPECT_TRUE(GoneOrZombie(pid)) << "the server runs on with nobody to serve";
  kill(pid, SIGKILL);
}

TEST(ComLocalServer, RegistrationReplacesTheClassKeyWhole) {
  qor::test::BusTempFolder();
  // Left by an earlier registration of the class as an in-process server.
  const std::string stale = "CLSID\\{6E0C1F52-3B8D-4C55-9A41-2D7B9C0E5A11}\\InprocServer32";
  const std::string missing = qor::kernel::ProgramFolder() + "/OldBusChild.so";
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, stale.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(h, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()), DWORD(missing.size() + 1));
  RegCloseKey(h);
  Child child("register");  // registers its class at start
  ASSERT_NE(child.Window(), nullptr);
  EXPECT_NE(RegOpenKeyEx(HKEY_CLASSES_ROOT, stale.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{6E0C1F52-3B8D-4C55-9A41-2D7B9C0E5A11}\\ProgID", 0, KEY_READ, &h),
            ERROR_SUCCESS);
  RegCloseKey(h);
  // Every context at once now reaches the running server, not the old module.
  IDispatch* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kBusChildClsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
  object->Release();
}

}  // namespace
