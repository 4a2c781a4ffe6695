// The page host as a program on the small sample disc with the programs in
// its Viewer folder: another process finds its window, hands it a script
// that opens the CT study through Kindler, and closes it, which closes the
// viewer too. The viewer is the stand-in, linked in as Viewer/Lumiscope.
#include "LaunchFixture.h"

#include "LeafkeepProtocol.h"

#include "framework/OleDispatch.h"
#include "kernel/Waitable.h"

#include <set>

namespace {

using qor::test::LaunchScratch;
using qor::test::LaunchTestDir;
using qor::test::WaitFor;

// Holds the handle of a page host that a test starts as a separate process, so that the process is
// gone after the test even if an ASSERT left the test early.
class LeafkeepProgramTest : public qor::test::LaunchTest {
 protected:
  void TearDown() override {
    if (m_leafkeep) {
      // The tests leave the handle open after the process has ended, so this also runs for a
      // finished process, where just the closing matters. For a running one, the wait makes sure
      // it is gone before the base class tears down.
      TerminateProcess(m_leafkeep, 9);
      WaitForSingleObject(m_leafkeep, 10000);
      CloseHandle(m_leafkeep);
    }
    LaunchTest::TearDown();
  }
  HANDLE m_leafkeep = nullptr;
};

// The first dialog window whose caption contains the text.
HWND FindPageHost(const std::string& captionPart) {
  // The callback is a lambda without captures, as a plain function pointer requires, so the text
  // to find and the result travel through the LPARAM.
  struct Search {
    std::string part;
    HWND found;
  } search{captionPart, nullptr};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        char cls[128] = {}, caption[256] = {};
        GetClassName(h, cls, sizeof cls);
        GetWindowText(h, caption, sizeof caption);
        // TRUE goes on to the next window and FALSE stops at the match. If no dialog matches,
        // found stays null, which lets callers poll this function with WaitFor.
        if (std::string(cls) != "#32770" || std::string(caption).find(s->part) == std::string::npos) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(LeafkeepProgramTest, OnTheSampleDiscAScriptSentToThePageOpensTheCtStudyAndClosingClosesTheViewer) {
  const auto disc = LaunchScratch() / "sampledisc";
  std::filesystem::remove_all(disc);
  ASSERT_EQ(Run({std::string(QOR_BIN_DIR) + "/MakeSampleDisc", "--output", disc.string(), "--size", "small",
                 "--programs", QOR_BIN_DIR}),
            0);
  ASSERT_TRUE(std::filesystem::exists(disc / "Viewer" / "Leafkeep"));
  std::filesystem::remove(disc / "Viewer" / "Lumiscope");
  std::filesystem::create_symlink(LaunchTestDir() + "/ViewerStandIn", disc / "Viewer" / "Lumiscope");

  // This must come before StartProcess, since the child takes its environment from this process at
  // its start.
  setenv("QOR_DISPLAY", "headless", 1);
  DWORD pid = 0;
  // The page is given relative to the current folder, here pages; "../pages/index.htm" leads to
  // the same file from there as from Viewer.
  m_leafkeep = qor::kernel::StartProcess({(disc / "Viewer" / "Leafkeep").string(), "../pages/index.htm"},
                                         (disc / "pages").string().c_str(), &pid);
  ASSERT_NE(m_leafkeep, nullptr);
  HWND host = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (host = FindPageHost("Altavo Kavo Tarsel")) != nullptr; }))
      << "the page host's dialog, captioned by its page";

  // Clicks the first table row whose fourth cell reads CT. The length test skips rows with fewer
  // than four td cells, where c[3] would be undefined, and the break keeps a second CT row from
  // being clicked.
  const std::string script =
      "var r = document.getElementsByTagName('tr');"
      "for (var i = 0; i < r.length; i++) {"
      "  var c = r[i].getElementsByTagName('td');"
      "  if (c.length > 3 && c[3].textContent == 'CT') { r[i].click(); break; }"
      "}";
  // The size includes the terminating zero, hence the + 1.
  COPYDATASTRUCT data{SCRIPT_COPYDATA_TAG, DWORD(script.size() + 1), const_cast<char*>(script.c_str())};
  // The reply does not show that a script ran: the dialog also answers 0 to data with another tag.
  // The proof is the open line, which comes from a third process and so has to be waited for.
  EXPECT_EQ(SendMessage(host, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
  ASSERT_TRUE(WaitFor([&] { return !Lines("open").empty(); })) << "the viewer got no study";
  EXPECT_EQ(Lines("open"), std::vector<std::string>{"open 1001 0"});
  const auto starts = Lines("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].find(std::filesystem::canonical(disc / "Viewer").string() + " /Tarsel"), std::string::npos)
      << starts[0];

  SendMessage(host, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !Lines("close").empty(); })) << "closing the page host closes the viewer";
  // The process handle is signalled when the process ends, so this covers the whole program and
  // not just its window.
  EXPECT_EQ(WaitForSingleObject(m_leafkeep, 20000), WAIT_OBJECT_0) << "the page host ended";
  std::filesystem::remove_all(disc);
}

// The processes that show a page host dialog with the caption.
std::set<DWORD> PageHostProcesses(const std::string& caption) {
  // Collects process ids in a set, so a process with several matching dialogs counts once.
  struct Search {
    std::string caption;
    std::set<DWORD> pids;
  } search{caption, {}};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        char cls[128] = {}, text[256] = {};
        GetClassName(h, cls, sizeof cls);
        GetWindowText(h, text, sizeof text);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        // The caption must match in full here, unlike in FindPageHost, which takes a part of it.
        if (std::string(cls) == "#32770" && s->caption == text) s->pids.insert(pid);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.pids;
}

bool Ends(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  // A process that can't be opened is taken as ended already; it may be gone before this call.
  // Otherwise it gets 20 seconds to end.
  if (!process) return true;
  const bool ended = WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST_F(LeafkeepProgramTest, EachAutomationClientGetsAPageHostThatHidesOnCloseAndEndsWithTheClient) {
  // OLE must be set up on this thread before CreateDispatch can be used below.
  ASSERT_TRUE(AfxOleInit());
  setenv("QOR_DISPLAY", "headless", 1);
  const std::string program = std::string(QOR_BIN_DIR) + "/Leafkeep";
  const char* loading = "Loading...Please wait";  // no page in the program folder
  // A plain start writes the registration.
  DWORD pid = 0;
  m_leafkeep = qor::kernel::StartProcess({program}, nullptr, &pid);
  ASSERT_NE(m_leafkeep, nullptr);
  // Looks for the started process by its id, so that another program's dialog with this caption
  // would not pass for it.
  ASSERT_TRUE(WaitFor([&] { return PageHostProcesses(loading).count(pid) == 1; }));
  HWND plain = FindPageHost(loading);
  SendMessage(plain, WM_CLOSE, 0, 0);
  // This host has to be gone before the clients come, because the counts of 1 and 2 below take in
  // every dialog with the loading caption.
  ASSERT_EQ(WaitForSingleObject(m_leafkeep, 20000), WAIT_OBJECT_0);

  COleDispatchDriver a, b;
  COleException error;
  ASSERT_TRUE(a.CreateDispatch("Leafkeep.Application", &error)) << std::hex << error.m_sc;
  ASSERT_TRUE(WaitFor([&] { return PageHostProcesses(loading).size() == 1; }));
  // The id is taken while there is one host, which tells the two apart later: the pair without
  // first leaves second.
  const DWORD first = *PageHostProcesses(loading).begin();
  ASSERT_TRUE(b.CreateDispatch("Leafkeep.Application", &error)) << std::hex << error.m_sc;
  ASSERT_TRUE(WaitFor([&] { return PageHostProcesses(loading).size() == 2; })) << "a program for each client";
  std::set<DWORD> both = PageHostProcesses(loading);
  both.erase(first);
  const DWORD second = *both.begin();

  // Both hosts show the same caption, so the window is searched by its process: the id goes in as
  // first and the window comes back as second.
  std::pair<DWORD, HWND> search{first, nullptr};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto* found = reinterpret_cast<std::pair<DWORD, HWND>*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        char cls[16] = {};
        GetClassName(h, cls, sizeof cls);
        if (owner != found->first || std::string(cls) != "#32770") return TRUE;
        found->second = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  HWND firstHost = search.second;
  ASSERT_NE(firstHost, nullptr);
  SendMessage(firstHost, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(firstHost); })) << "hidden while its client holds it";
  // Closing hid the dialog but did not destroy it, so the handle is still valid.
  EXPECT_TRUE(IsWindow(firstHost));

  a.ReleaseDispatch();
  EXPECT_TRUE(Ends(first)) << "ends with its client";
  // Checked before b lets go, to show that the end of one host does not take the other with it.
  EXPECT_TRUE(PageHostProcesses(loading).count(second)) << "the other client's program stays";
  b.ReleaseDispatch();
  EXPECT_TRUE(Ends(second));
}

}  // namespace
