// The program Trayhold in child processes, headless: started by a stand-in
// viewer from the Viewer folder of a disc cut to one study, it sends the
// viewer the study at once, hides on close while the viewer runs, and when
// the viewer is killed writes its settings and ends with 0; started without
// a caller, a close writes the settings and ends it with 0.
#include "InboxTestSupport.h"

#include "MailwickDlgAutoProxy.h"

#include "com/Com.h"
#include "framework/OleDispatch.h"
#include "framework/WinApp.h"
#include "kernel/UserFolders.h"

namespace {

using qor::test::InboxScratch;
using qor::test::StandInViewer;
using qor::test::WaitFor;

// The inbox's dialog of the process.
HWND FindInbox(DWORD pid) {
  // The pair carries the wanted process id in and the found window out through the one LPARAM that
  // EnumWindows hands on, since a callback without captures has no other way to reach them.
  std::pair<DWORD, HWND> search{pid, nullptr};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<std::pair<DWORD, HWND>*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        char caption[64] = {};
        GetWindowText(h, caption, sizeof caption);
        // Owner and caption must both match, so an "InBox" of another process is passed over. TRUE
        // goes on to the next window, FALSE ends the search at the first hit; without a hit the
        // result stays null.
        if (owner != s->first || std::string(caption) != "InBox") return TRUE;
        s->second = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.second;
}

// Holds one child process at a time: Start fills m_inbox and m_pid, ExitCode gives the handle back
// and nulls it, and TearDown kills whatever a failed assertion left running.
class TrayholdProgramTest : public ::testing::Test {
 protected:
  // The display variable is set in the test's own environment before Start, so that the child
  // inherits it. The old settings file goes first, because the tests take its presence as proof
  // that this run wrote it.
  void SetUp() override {
    setenv("QOR_DISPLAY", "headless", 1);
    m_settings = std::filesystem::path(qor::kernel::UserConfigFolder()) / "QOR_USER_CONFIG" / "Trayhold.user";
    std::filesystem::remove(m_settings);
  }
  void TearDown() override {
    if (m_inbox) {
      TerminateProcess(m_inbox, 9);
      WaitForSingleObject(m_inbox, 10000);
      CloseHandle(m_inbox);
    }
  }
  // Starts the program from the folder with the arguments; its window.
  HWND Start(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{(folder / "Trayhold").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_inbox = qor::kernel::StartProcess(argv, folder.string().c_str(), &m_pid);
    HWND window = nullptr;
    // The dialog appears some time after the process starts, so the search is repeated; if the
    // wait runs out, the last look has left null in window.
    if (m_inbox) WaitFor([&] { return (window = FindInbox(m_pid)) != nullptr; });
    return window;
  }
  // Waits for the program's end; its exit code, or -1.
  int ExitCode() {
    // On a timeout the handle is kept, so that TearDown still ends the process.
    if (WaitForSingleObject(m_inbox, 30000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_inbox, &code);
    CloseHandle(m_inbox);
    // Nulled so that TearDown does not close the handle a second time.
    m_inbox = nullptr;
    return int(code);
  }

  std::filesystem::path m_settings;
  HANDLE m_inbox = nullptr;
  DWORD m_pid = 0;
};

TEST_F(TrayholdProgramTest, StartedByTheViewerOnALoneStudyItOpensItHidesOnCloseAndEndsWithTheViewer) {
  const auto disc = InboxScratch() / "programdisc";
  const std::string make = std::string(QOR_BIN_DIR) + "/MakeSampleDisc --output '" + disc.string() +
                           "' --size small --force --programs '" + QOR_BIN_DIR + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // With these three folders gone, study 1001 is the one left, which is what makes the program
  // send it without being asked.
  for (const char* other : {"MR1002", "CR1003", "US1004"}) std::filesystem::remove_all(disc / other);

  StandInViewer viewer((InboxScratch() / "program.log").string());
  ASSERT_NE(viewer.Window(), nullptr);
  HWND inbox = Start(disc / "Viewer", {"/CallerProcessID=" + std::to_string(viewer.Pid())});
  ASSERT_NE(inbox, nullptr);
  // Waits for at least two lines, then demands exactly two below, so a surplus line already logged
  // fails the test too.
  ASSERT_TRUE(WaitFor([&] { return viewer.Lines().size() >= 2; })) << "the lone study was not sent";
  // The log writes CR and LF as %0D and %0A, so the expected text is spelled in that form. The
  // login's value is left open here.
  const std::string request = "StudyPrivateID=1001%0D%0ASessionURL=" + disc.string() + "%0D%0ASessionLoginID=";
  const auto lines = viewer.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("copydata 0 ", 0), 0u);
  EXPECT_NE(lines[0].find(request), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "%0A") << "no zero byte sent";
  EXPECT_EQ(lines[1], "open 1001 0");

  SendMessage(inbox, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(inbox); })) << "hidden while the viewer runs";
  EXPECT_TRUE(IsWindow(inbox));
  // Hiding is not ending: the settings are written when the program ends, so the file must not
  // exist yet.
  EXPECT_FALSE(std::filesystem::exists(m_settings));

  viewer.Kill();
  EXPECT_EQ(ExitCode(), 0);
  // Read after ExitCode has seen the process end, so the file is complete.
  const std::string bytes = qor::test::ReadBytes(m_settings);
  EXPECT_EQ(bytes.rfind("0 \"Id\" 0 \r\r\n", 0), 0u) << bytes;
  EXPECT_NE(bytes.find("3 \"Patient Name\" 0 \r\r\n"), std::string::npos) << bytes;
  std::filesystem::remove_all(disc);
}

TEST_F(TrayholdProgramTest, StartedWithoutCallerACloseWritesTheSettingsAndEndsWithZero) {
  // A disc without studies: the program folder's files linked into Viewer/.
  const auto viewerFolder = InboxScratch() / "emptydisc" / "Viewer";
  // A folder left by an earlier run would make create_symlink throw on the names that already
  // exist.
  std::filesystem::remove_all(viewerFolder.parent_path());
  std::filesystem::create_directories(viewerFolder);
  for (const auto& entry : std::filesystem::directory_iterator(QOR_BIN_DIR))
    if (entry.is_regular_file()) std::filesystem::create_symlink(entry.path(), viewerFolder / entry.path().filename());
  HWND inbox = Start(viewerFolder, {});
  ASSERT_NE(inbox, nullptr);
  SendMessage(inbox, WM_CLOSE, 0, 0);
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_TRUE(std::filesystem::exists(m_settings));
  // A plain start writes the automation object's registration.
  CLSID clsid{};
  // The child wrote the registration, and this process reads it back through the ProgID.
  ASSERT_EQ(CLSIDFromProgID("Mailwick.Application", &clsid), S_OK);
  EXPECT_EQ(qor::com::GuidText(clsid), "{86D17610-7E6C-4C1B-A4C1-937C1B7DCE0E}");
}

TEST_F(TrayholdProgramTest, AnAutomationClientsInboxHidesOnCloseAndEndsWithTheClient) {
  // A plain start writes the registration; the clients' servers start from it.
  const auto viewerFolder = InboxScratch() / "comdisc" / "Viewer";
  std::filesystem::remove_all(viewerFolder.parent_path());
  std::filesystem::create_directories(viewerFolder);
  for (const auto& entry : std::filesystem::directory_iterator(QOR_BIN_DIR))
    if (entry.is_regular_file()) std::filesystem::create_symlink(entry.path(), viewerFolder / entry.path().filename());
  HWND plain = Start(viewerFolder, {});
  ASSERT_NE(plain, nullptr);
  SendMessage(plain, WM_CLOSE, 0, 0);
  // The plain inbox must be gone before the client starts its own, since the search below goes by
  // class and caption and could otherwise find the wrong window.
  ASSERT_EQ(ExitCode(), 0);

  ASSERT_TRUE(AfxOleInit());
  COleDispatchDriver client;
  COleException error;
  ASSERT_TRUE(client.CreateDispatch("Mailwick.Application", &error)) << std::hex << error.m_sc;
  HWND inbox = nullptr;
  // The server is not started through Start, so its process id is unknown here; "#32770" is the
  // standard class of dialogs.
  ASSERT_TRUE(WaitFor([&] { return (inbox = FindWindow("#32770", "InBox")) != nullptr; }));

  SendMessage(inbox, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(inbox); })) << "hidden while its client holds it";
  EXPECT_TRUE(IsWindow(inbox));
  // Dropping the client's reference is what lets the hidden inbox end; no second close is sent.
  client.ReleaseDispatch();
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(inbox); })) << "ends with its client";
}

TEST(MailwickAutomation, TheObjectAnswersItsDispatchInterfaceIdAndAttachesToNoDialogWithoutOne) {
  auto proxy = std::make_unique<CMailwickDlgAutoProxy>();
  EXPECT_EQ(proxy->m_pDialog, nullptr);
  // FALSE asks for the pointer without a new reference, so dispatch is not released here;
  // QueryInterface below does add one, which the Release at the end gives back.
  IDispatch* dispatch = proxy->GetIDispatch(FALSE);
  ASSERT_NE(dispatch, nullptr);
  IUnknown* mailwick = nullptr;
  ASSERT_EQ(dispatch->QueryInterface(IID_IMailwick, reinterpret_cast<void**>(&mailwick)), S_OK);
  EXPECT_EQ(mailwick, static_cast<IUnknown*>(dispatch));
  mailwick->Release();
}

}  // namespace
