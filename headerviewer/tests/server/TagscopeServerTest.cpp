// The header viewer as its callers use it: the library loaded by name,
// registered, created by ProgID and run, asked for its interface, then
// unregistered and freed; a CT file of the small sample disc shown; and the
// surrogate that hosts it for a process that is then killed.
#include "IDICOMHeader.h"

#include "../../../platform/desktop/tests/BusFixture.h"
#include "../../../tools/tests/SmallDiscSupport.h"
#include "../../../platform/com/tests/ComTestSupport.h"
#include "com/Com.h"
#include "controls/CommCtrl.h"
#include "kernel/Module.h"
#include "kernel/Process.h"
#include "kernel/Settings.h"
#include "kernel/Thread.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using qor::test::ClassKeyExists;
using qor::test::ClassValue;
using qor::test::PumpFor;
namespace fs = std::filesystem;
const char* kClsidText = "{C0FA1036-FA13-11D3-A928-0060B0C483E5}";

HWND FindCaption(const std::string& part) {
  struct Search {
    std::string part;
    HWND found = nullptr;
  } search{part};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        char caption[512] = {};
        GetWindowText(h, caption, sizeof caption);
        if (std::string(caption).find(s->part) == std::string::npos) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The small sample disc, written once for this program.
const fs::path& SmallDisc() { return qor::test::SmallSampleDisc(qor::test::BusTempFolder()); }

fs::path FirstCtFile() {
  for (const auto& entry : fs::directory_iterator(SmallDisc() / "CT1001"))
    if (entry.path().extension() == ".dcm") return entry.path();
  return {};
}

class TagscopeServer : public testing::Test {
 protected:
  void SetUp() override {
    qor::test::BusTempFolder();
    CoInitialize(nullptr);
  }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(TagscopeServer, RegisteredByItselfCreatedByProgIdShowsAHeaderAndLeavesTheCallersLoopRunning) {
  const fs::path file = FirstCtFile();
  ASSERT_FALSE(file.empty());

  // What the viewer does: load, register, create, run, ask, unregister, free.
  HMODULE lib = LoadLibrary(kDICOMHeaderLibrary);
  ASSERT_NE(lib, nullptr);
  using Fn = HRESULT (*)();
  auto reg = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")));
  auto unreg = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllUnregisterServer")));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(reg(), S_OK);
  const std::string clsKey = std::string("CLSID\\") + kClsidText;
  EXPECT_EQ(ClassValue("QOR.DICOMHeader\\CurVer", ""), "QOR.DICOMHeader.1");
  EXPECT_EQ(ClassValue("QOR.DICOMHeader.1", ""), "QOR DICOMHeader Class");
  EXPECT_EQ(ClassValue(clsKey, "AppID"), kClsidText);
  EXPECT_EQ(ClassValue(clsKey + "\\InprocServer32", ""), qor::kernel::ProgramFolder() + "/Tagscope.so");
  EXPECT_EQ(ClassValue(clsKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(ClassValue(clsKey + "\\TypeLib", ""), "{C0FA1028-FA13-11D3-A928-0060B0C483E5}");
  EXPECT_EQ(ClassValue(std::string("AppID\\") + kClsidText, "DllSurrogate"), "");
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(kDICOMHeaderProgID, &clsid), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  ASSERT_EQ(OleRun(unknown), S_OK);
  IDICOMHeader* header = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IDICOMHeader, reinterpret_cast<void**>(&header)), S_OK);
  unknown->Release();
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_FALSE(ClassKeyExists(clsKey));
  EXPECT_TRUE(ClassKeyExists("CLSID"));
  FreeLibrary(lib);

  // Our own process: no watcher, and a release never ends our loop.
  EXPECT_EQ(header->InitializeOutOfProcServer(LONG(getpid())), S_OK);
  BSTR name = SysAllocString(file.c_str());
  EXPECT_EQ(header->ViewHeader(name), S_OK);
  HWND window = FindCaption("DICOM file '" + file.string() + "'");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  HWND all = GetDlgItem(window, 1022);
  ASSERT_NE(all, nullptr);
  EXPECT_GT(SendMessage(all, LVM_GETITEMCOUNT, 0, 0), 50);
  char time[64] = {};
  GetWindowText(GetDlgItem(window, 204), time, sizeof time);
  EXPECT_NE(std::string(time).find(" ms"), std::string::npos) << time;

  // Placed by the caller: right and bottom -1 keep the size.
  RECT before{};
  GetWindowRect(window, &before);
  EXPECT_EQ(header->ViewHeaderEx(name, 100, 200, -1, -1), S_OK);
  RECT after{};
  GetWindowRect(window, &after);
  EXPECT_EQ(after.left, 100);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(header->HideWindow(), S_OK);
  EXPECT_FALSE(IsWindowVisible(window));
  SysFreeString(name);

  header->Release();
  PostThreadMessage(GetCurrentThreadId(), WM_APP, 0, 0);
  EXPECT_TRUE(PumpFor(300)) << "releasing the header viewer ended the caller's loop";
  EXPECT_FALSE(IsWindow(window));
}

// The surrogate hosting the header viewer for a client that is then killed
// ends with the header window's exit code.
TEST_F(TagscopeServer, SurrogateEndsWith77WhenItsCallerIsKilled) {
  const fs::path file = FirstCtFile();
  ASSERT_FALSE(file.empty());
  HMODULE lib = LoadLibrary(kDICOMHeaderLibrary);
  ASSERT_NE(lib, nullptr);
  auto reg = reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")));
  ASSERT_EQ(reg(), S_OK);
  FreeLibrary(lib);
  // The surrogate is the client's child: once the client is killed it comes
  // to us, and we learn its exit code.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const fs::path marker = fs::path(qor::test::BusTempFolder()) / "client-ready";
  DWORD clientPid = 0;
  HANDLE client = qor::kernel::StartProcess(
      {std::string(QOR_BIN_DIR) + "/TagscopeClientChild", file.string(), marker.string()}, nullptr, &clientPid);
  ASSERT_NE(client, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline &&
         WaitForSingleObject(client, 20) == WAIT_TIMEOUT) {
  }
  ASSERT_TRUE(fs::exists(marker)) << "the client did not get the header shown";
  // The surrogate serving our class.
  pid_t surrogate = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find("QorSurrogate") != std::string::npos && cmdline.find(kClsidText) != std::string::npos)
      surrogate = pid_t(std::stoi(entry.path().filename().string()));
  }
  ASSERT_NE(surrogate, 0);
  TerminateProcess(client, 9);
  WaitForSingleObject(client, 10000);
  CloseHandle(client);
  int status = 0;
  pid_t waited = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((waited = waitpid(surrogate, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(waited, surrogate) << "the surrogate did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 77);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
