// The built viewer among other processes: run from a small sample disc with
// the programs linked into its viewer folder, found on the bus, driven as
// the inbox drives it (its COM object, the copied-data request) and closed,
// after which nothing of its server is left.
#include "QorQmViewer.h"

#include "desktop/tests/BusFixture.h"

#include "kernel/Handle.h"
#include "kernel/Process.h"
#include "kernel/Settings.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kCaption = "Kavo Tarsel - Advanced Viewer";
constexpr const char* kClsidKey = "CLSID\\{FDFE889A-061A-48D8-AE3D-0B6E54873A77}";

// The disc with the programs in its Viewer folder, written once.
const std::string& Disc() {
  static const std::string disc = [] {
    const std::string folder = qor::test::BusTempFolder() + "/disc";
    const std::string command = std::string(QOR_BIN_DIR) + "/MakeSampleDisc --output '" + folder +
                                "' --size small --force --programs '" + QOR_BIN_DIR + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? folder : std::string();
  }();
  return disc;
}

// One viewer started from the disc's Viewer folder with the arguments.
class ViewerRun {
 public:
  explicit ViewerRun(const std::vector<std::string>& args) {
    const std::string tmp = qor::test::BusTempFolder() + "/tmp";
    std::filesystem::create_directories(tmp);
    ::chmod(tmp.c_str(), 0700);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("QOR_DISPLAY", "headless", 1);
    std::vector<std::string> argv{Disc() + "/Viewer/Lumiscope"};
    argv.insert(argv.end(), args.begin(), args.end());
    m_process = qor::kernel::StartProcess(argv, (Disc() + "/Viewer").c_str(), nullptr);
    unsetenv("TMPDIR");
  }
  ~ViewerRun() {
    if (!m_process) return;
    if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) {
      TerminateProcess(m_process, 9);
      WaitForSingleObject(m_process, INFINITE);
    }
    CloseHandle(m_process);
  }
  ViewerRun(const ViewerRun&) = delete;
  ViewerRun& operator=(const ViewerRun&) = delete;

  HANDLE Process() const { return m_process; }
  // The main window once it is on the bus, else null after 20 s.
  HWND Window() const {
    HWND viewer = nullptr;
    qor::test::WaitFor([&] { return (viewer = FindWindow(nullptr, kCaption)) != nullptr; });
    return viewer;
  }
  // The exit code once the process ended within 30 s, else -1000.
  int WaitForExit() const {
    if (WaitForSingleObject(m_process, 30000) != WAIT_OBJECT_0) return -1000;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return int(code);
  }

 private:
  HANDLE m_process = nullptr;
};

// A value of the class store, or "<none>" when the key or value is missing.
std::string ClassValue(const std::string& key, const char* name = "") {
  HKEY h = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<none>";
  char data[1024] = {};
  DWORD size = sizeof(data) - 1, type = 0;
  const LONG r = RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size);
  RegCloseKey(h);
  return r == ERROR_SUCCESS ? std::string(data) : "<none>";
}

// The keys of the registration that a running viewer has and an ended one
// has not, with the value each holds.
std::vector<std::pair<std::string, std::string>> Registration() {
  return {{"QmViewer.QorQmViewer.1", ClassValue("QmViewer.QorQmViewer.1")},
          {"QmViewer.QorQmViewer.1\\CLSID", ClassValue("QmViewer.QorQmViewer.1\\CLSID")},
          {"QmViewer.QorQmViewer\\CurVer", ClassValue("QmViewer.QorQmViewer\\CurVer")},
          {"QmViewer.QorQmViewer\\CLSID", ClassValue("QmViewer.QorQmViewer\\CLSID")},
          {"AppID", ClassValue(kClsidKey, "AppID")},
          {"ProgID", ClassValue(std::string(kClsidKey) + "\\ProgID")},
          {"VersionIndependentProgID", ClassValue(std::string(kClsidKey) + "\\VersionIndependentProgID")},
          {"LocalServer32", ClassValue(std::string(kClsidKey) + "\\LocalServer32")},
          {"TypeLib", ClassValue(std::string(kClsidKey) + "\\TypeLib")},
          {"TypeLib 1.0", ClassValue("TypeLib\\{58422C39-2FF2-404E-959F-E4D35800CCF3}\\1.0")},
          {"Interface", ClassValue("Interface\\{C8EE80DD-5AB4-45F7-822E-392E10A4F8B2}")}};
}

bool KeyExists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

bool NoneRegistered() {
  for (const auto& [key, value] : Registration())
    if (value != "<none>") return false;
  return true;
}

// A call by dispatch id; the arguments first to last.
HRESULT Call(IDispatch* object, DISPID id, std::vector<VARIANT> args, VARIANT* result = nullptr) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
  EXCEPINFO excep{};
  UINT argErr = 0;
  return object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, &excep, &argErr);
}

VARIANT Long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// A text argument; the variant keeps its string for the test's whole run.
VARIANT Text(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text ? SysAllocString(text) : nullptr;
  return v;
}

LRESULT SendRequest(HWND viewer, const std::string& text) {
  COPYDATASTRUCT data{0, DWORD(text.size()), const_cast<char*>(text.data())};
  return SendMessage(viewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

class LumiscopePeer : public testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  void SetUp() override { ASSERT_FALSE(Disc().empty()); }
};

}  // namespace

TEST_F(LumiscopePeer, OpensAStudyForAClientAndLeavesNothingRegisteredAtExit) {
  ViewerRun run({"/Tarsel"});
  ASSERT_NE(run.Process(), nullptr);
  const HWND viewer = run.Window();
  ASSERT_NE(viewer, nullptr);
  char className[128] = {};
  GetClassName(viewer, className, sizeof(className));
  EXPECT_EQ(std::string(className).rfind("VODOVUROZAZ:DISK:", 0), 0u) << className;

  // Registered while it runs, the local server being the program itself.
  const auto registered = Registration();
  for (const auto& [key, value] : registered) EXPECT_NE(value, "<none>") << key;
  EXPECT_EQ(ClassValue(std::string(kClsidKey) + "\\LocalServer32"),
            std::filesystem::canonical(Disc() + "/Viewer/Lumiscope").string());
  EXPECT_EQ(ClassValue("QmViewer.QorQmViewer\\CurVer"), "QmViewer.QorQmViewer.1");

  IDispatch* object = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_QorQmViewer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  VARIANT id;
  VariantInit(&id);
  ASSERT_EQ(Call(object, 3, {}, &id), S_OK);
  EXPECT_EQ(id.lVal, -1);  // nothing open yet

  const std::string discFolder = Disc();
  std::vector<VARIANT> args{Long(1001), Text(discFolder.c_str()), Text(nullptr), Text("reader")};
  ASSERT_EQ(Call(object, 1, args), S_OK);
  VARIANT unique = Text("1.2.3");
  EXPECT_EQ(Call(object, 2, {unique, Text(nullptr), Text(nullptr), Text(nullptr)}), E_NOTIMPL);
  VariantClear(&unique);
  EXPECT_TRUE(qor::test::WaitFor([&] {
    VariantClear(&id);
    return Call(object, 3, {}, &id) == S_OK && id.lVal == 1001;
  })) << id.lVal;

  // The inbox's request text of another study is taken; one without id not.
  EXPECT_EQ(SendRequest(viewer, "StudyPrivateID=1002\r\nSessionURL=" + discFolder + "\r\nSessionLoginID=reader\r\n"),
            TRUE);
  EXPECT_EQ(SendRequest(viewer, "SessionURL=" + discFolder + "\r\nSessionLoginID=reader\r\n"), FALSE);
  for (VARIANT& a : args) VariantClear(&a);
  object->Release();
  VariantClear(&id);

  ASSERT_TRUE(PostMessage(viewer, WM_CLOSE, 0, 0));
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_FALSE(IsWindow(viewer));
  IDispatch* after = nullptr;
  EXPECT_NE(CoCreateInstance(CLSID_QorQmViewer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&after)),
            S_OK);
  if (after) after->Release();
  EXPECT_TRUE(NoneRegistered());
  EXPECT_TRUE(KeyExists("CLSID"));  // the root stays
  EXPECT_FALSE(KeyExists(kClsidKey));
  EXPECT_FALSE(KeyExists("QmViewer.QorQmViewer"));
}

// "RegServer" and "UnregServer" change the registration once; the viewer
// then runs without class object, and its exit leaves the store alone.
TEST_F(LumiscopePeer, RegistrationSwitchesChangeOnlyTheKeys) {
  const struct {
    const char* arg;
    bool registered;
  } table[] = {{"/RegServer", true}, {"-unregSERVER", false}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.arg);
    ViewerRun run({row.arg});
    const HWND viewer = run.Window();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(!NoneRegistered(), row.registered);
    IDispatch* object = nullptr;
    EXPECT_NE(CoCreateInstance(CLSID_QorQmViewer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    if (object) object->Release();
    ASSERT_TRUE(PostMessage(viewer, WM_CLOSE, 0, 0));
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(!NoneRegistered(), row.registered);
  }
}
