// The report viewer as its callers use it: the library loaded by name,
// registered, created by ProgID and run, asked for its interface, then
// unregistered and freed; a patient's reports of the small sample disc shown
// in the report window; and a release that leaves the caller's loop running.
#include "IQorReportTool.h"
#include "../../../headerviewer/IDICOMHeader.h"

#include "../../../platform/desktop/tests/BusFixture.h"
#include "../../../tools/tests/SmallDiscSupport.h"
#include "../ReportTestSupport.h"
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
#include <string>
#include <thread>

namespace {

using reporttest::ItemText;
using reporttest::Text;
using qor::test::ClassKeyExists;
using qor::test::ClassValue;
using qor::test::PumpFor;
namespace fs = std::filesystem;
// This braced form serves twice: as the expected data under both ProgID keys, and appended to
// "CLSID\\" to name the class key itself.
const char* kClsidText = "{DC0C4973-EC7F-424F-B39D-B9779B15F281}";

// The small sample disc, written once for this program.
const fs::path& SmallDisc() { return qor::test::SmallSampleDisc(qor::test::BusTempFolder()); }

// Walks the top-level windows and stops at the first whose text equals the caption exactly. The
// answer is null when none matches, so callers assert on it before using the handle.
HWND FindCaption(const char* caption) {
  struct Search {
    const char* caption;
    HWND found = nullptr;
  } search{caption};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        // The process check keeps a window of the same caption in another running program from
        // being taken for ours. Returning TRUE goes on to the next window, FALSE ends the walk.
        if (pid != GetCurrentProcessId() || Text(h) != s->caption) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Loads a server as the viewer does and answers its interface; the library
// is registered only while the object is made.
template <typename TInterface>
TInterface* CreateByProgId(const char* library, const char* progId, REFIID iid) {
  HMODULE lib = LoadLibrary(library);
  if (!lib) return nullptr;
  using Fn = HRESULT (*)();
  // The cast through void* leaves the generic function type behind before the real signature is
  // put on. A missing export stays null and is tested before it is called.
  auto reg = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")));
  auto unreg = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllUnregisterServer")));
  TInterface* object = nullptr;
  CLSID clsid{};
  IUnknown* unknown = nullptr;
  // The chain stops at the first step that fails: the ProgID can be looked up only once
  // registration has written it, and creation needs the class id found there. The block is entered
  // only with an object in hand, so the Release inside it is not reached with null.
  if (reg && unreg && reg() == S_OK && CLSIDFromProgID(progId, &clsid) == S_OK &&
      CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)) == S_OK) {
    // QueryInterface gives the result its own reference, so releasing the first pointer does not
    // end the object. If running it fails, the function answers null.
    if (OleRun(unknown) == S_OK) unknown->QueryInterface(iid, reinterpret_cast<void**>(&object));
    unknown->Release();
  }
  // Runs whether or not the steps above succeeded, so that a failed creation leaves no
  // registration behind for the next test.
  if (unreg) unreg();
  // The returned object is used after this, so something other than this handle must keep its code
  // loaded.
  FreeLibrary(lib);
  return object;
}

// Opens COM on the test's thread and closes it afterwards. Interfaces are therefore released
// within the test body, before TearDown runs.
class VerdictaServer : public testing::Test {
 protected:
  void SetUp() override {
    qor::test::BusTempFolder();
    CoInitialize(nullptr);
  }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(VerdictaServer, RegisteredByItselfCreatedByProgIdShowsThePatientsReportsAndLeavesTheCallersLoopRunning) {
  // The study source looks beside the current folder's parent unless told:
  // the disc is its own session root here.
  ASSERT_TRUE(fs::exists(SmallDisc() / "CT1001"));
  fs::current_path(SmallDisc() / "CT1001");

  // What the viewer does: load, register, create, run, ask, unregister, free.
  HMODULE lib = LoadLibrary(kQorReportToolLibrary);
  ASSERT_NE(lib, nullptr);
  using Fn = HRESULT (*)();
  auto reg = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")));
  auto unreg = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "DllUnregisterServer")));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(reg(), S_OK);
  const std::string clsKey = std::string("CLSID\\") + kClsidText;
  // Each row pairs a key path and value name with the data expected there. An empty value name
  // means the key's default value; ThreadingModel is the one named value checked.
  const std::pair<std::pair<std::string, const char*>, std::string> keys[] = {
      {{"QorReportTool.QorReportTool.1", ""}, "QorReportTool Class"},
      {{"QorReportTool.QorReportTool.1\\CLSID", ""}, kClsidText},
      {{"QorReportTool.QorReportTool", ""}, "QorReportTool Class"},
      {{"QorReportTool.QorReportTool\\CLSID", ""}, kClsidText},
      {{"QorReportTool.QorReportTool\\CurVer", ""}, "QorReportTool.QorReportTool.1"},
      {{clsKey, ""}, "QorReportTool Class"},
      {{clsKey + "\\ProgID", ""}, "QorReportTool.QorReportTool.1"},
      {{clsKey + "\\VersionIndependentProgID", ""}, "QorReportTool.QorReportTool"},
      {{clsKey + "\\InprocServer32", ""}, qor::kernel::ProgramFolder() + "/Verdicta.so"},
      {{clsKey + "\\InprocServer32", "ThreadingModel"}, "Apartment"},
      {{clsKey + "\\TypeLib", ""}, "{ABD1B763-5510-4C15-9BEF-DFEC6C5F24C8}"},
  };
  for (const auto& [where, value] : keys) EXPECT_EQ(ClassValue(where.first, where.second), value) << where.first;
  EXPECT_TRUE(ClassKeyExists(clsKey + "\\Programmable"));
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(kQorReportToolProgID, &clsid), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  ASSERT_EQ(OleRun(unknown), S_OK);
  IQorReportTool* tool = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IQorReportTool, reinterpret_cast<void**>(&tool)), S_OK);
  unknown->Release();
  // The object already exists, so the registration is no longer needed. Everything below has to
  // work without it.
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_FALSE(ClassKeyExists(clsKey));
  // Unregistering must remove the server's own keys but leave the CLSID parent, which other
  // classes share.
  EXPECT_TRUE(ClassKeyExists("CLSID"));
  EXPECT_FALSE(ClassKeyExists("QorReportTool.QorReportTool"));
  FreeLibrary(lib);

  // Patient A's three reports, the CT study's row selected.
  LONG value = 7;
  ASSERT_EQ(tool->ViewReport(1001, &value), S_OK);
  EXPECT_EQ(value, 0);
  HWND window = FindCaption("QOR Report");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  HWND list = GetDlgItem(window, 201);
  ASSERT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);
  // Index -1 makes the search begin at the first row. The answer is -1 when nothing is selected,
  // hence the check before it is used as a row.
  const int selected = int(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  ASSERT_GE(selected, 0);
  EXPECT_EQ(std::stoi(ItemText(list, selected, 7)), 1001);
  // The RTF report shown formatted: its text without control words.
  for (int row = 0; row < 3; ++row) {
    if (ItemText(list, row, 4) != "CT addendum") continue;
    LVITEM none{};
    none.stateMask = LVIS_SELECTED;
    // Index -1 addresses all rows: with the selected bit in the mask and a zero state, this clears
    // the selection. It comes before the next message so that the addendum ends up as the only
    // selected row.
    SendMessage(list, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&none));
    LVITEM item{};
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessage(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  }
  const std::string text = Text(GetDlgItem(window, 204));
  // A search from the end limited to position 0 is a prefix test: it gives 0 only if the text
  // begins with ADDENDUM.
  EXPECT_EQ(text.rfind("ADDENDUM", 0), 0u) << text;
  // RTF control words start with a backslash, so a single one left in the text would mean raw
  // source is being shown.
  EXPECT_EQ(text.find("\\"), std::string::npos) << text;

  tool->Release();
  // Gives the loop an ordinary message to handle after the release, which a quit posted by the
  // release would cut short.
  PostThreadMessage(GetCurrentThreadId(), WM_APP, 0, 0);
  EXPECT_TRUE(PumpFor(300)) << "releasing the report viewer ended the caller's loop";
  // Checked after pumping, so the window may be destroyed either in the release itself or by
  // messages handled since.
  EXPECT_FALSE(IsWindow(window));
}

// What the viewer does with both servers in its own process.
TEST_F(VerdictaServer, BesideTheHeaderViewerBothShowAndBothReleasesLeaveTheLoopRunning) {
  ASSERT_TRUE(fs::exists(SmallDisc() / "CT1001"));
  fs::current_path(SmallDisc() / "CT1001");
  // Each helper call registers its server only while creating the object, so the two registrations
  // do not overlap although both objects then live side by side.
  IQorReportTool* tool = CreateByProgId<IQorReportTool>(kQorReportToolLibrary, kQorReportToolProgID, IID_IQorReportTool);
  ASSERT_NE(tool, nullptr);
  IDICOMHeader* header = CreateByProgId<IDICOMHeader>(kDICOMHeaderLibrary, kDICOMHeaderProgID, IID_IDICOMHeader);
  ASSERT_NE(header, nullptr);

  LONG value = 0;
  BOOL started = 0;
  // The test passes its own process id to both servers, being itself the caller.
  EXPECT_EQ(tool->InitializeServer(LONG(GetCurrentProcessId()), &started), S_OK);
  EXPECT_EQ(header->InitializeOutOfProcServer(LONG(GetCurrentProcessId())), S_OK);
  ASSERT_EQ(tool->ViewReport(1001, &value), S_OK);
  const fs::path file = SmallDisc() / "CT1001" / "IM000001.dcm";
  // A BSTR carries its length in front of the text, so it has to come from SysAllocString. As an
  // input argument it remains the caller's to free.
  BSTR name = SysAllocString(file.c_str());
  EXPECT_EQ(header->ViewHeader(name), S_OK);
  SysFreeString(name);

  HWND reports = FindCaption("QOR Report");
  // The header window's caption contains the full path in quotes, so it must be built from the
  // same path that was handed to ViewHeader.
  HWND headers = FindCaption(("DICOM file '" + file.string() + "'").c_str());
  ASSERT_NE(reports, nullptr);
  ASSERT_NE(headers, nullptr);
  EXPECT_EQ(SendMessage(GetDlgItem(reports, 201), LVM_GETITEMCOUNT, 0, 0), 3);
  // Only a lower bound, as the number of header rows depends on the file.
  EXPECT_GT(SendMessage(GetDlgItem(headers, 1022), LVM_GETITEMCOUNT, 0, 0), 50);
  // Each window is built from its own server's template.
  EXPECT_NE(GetDlgItem(reports, 204), nullptr);
  EXPECT_NE(GetDlgItem(headers, 1023), nullptr);

  // Both are released before the loop is pumped, so one run catches a quit from either.
  tool->Release();
  header->Release();
  PostThreadMessage(GetCurrentThreadId(), WM_APP, 0, 0);
  EXPECT_TRUE(PumpFor(300)) << "a release ended the caller's loop";
  EXPECT_FALSE(IsWindow(reports));
  EXPECT_FALSE(IsWindow(headers));
}

}  // namespace
