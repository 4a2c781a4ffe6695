// The page host's dialog in this process, on a small page of its own: the
// command bridge, the repeat filter, libraries and icons, script delivery,
// captions and scripts sent by WM_COPYDATA.
#include "LeafkeepDlg.h"
#include "LaunchFixture.h"

#include "framework/DC.h"
#include "gdi/Gdi.h"
#include "kernel/Module.h"

#include <fstream>

namespace {

using qor::test::LaunchScratch;
using qor::test::LaunchTestDir;

// Each function the host may call adds its name to calls, which the tests read back as the record
// of what reached the page.
const char kPage[] =
    "<html><head><title>Test page</title>\n"
    "<script type=\"text/javascript\" src=\"leaf_keep.js\"></script>\n"
    "<script type=\"text/javascript\">\n"
    "var calls = [];\n"
    "function ClearStatus() { calls.push('ClearStatus'); }\n"
    "function Initialized() { calls.push('Initialized'); }\n"
    "function InitializeDll() { calls.push('InitializeDll'); }\n"
    "function Mark(t) { calls.push('Mark ' + t); }\n"
    "</script></head><body><p>page</p></body></html>\n";

// The page's end of the bridge: on a click it takes a title that starts with the nine characters
// "#COMMAND#" and runs the rest as script. The title is put back first, so a script that throws
// leaves no command behind for the next click.
const char kBridgeScript[] =
    "document.addEventListener('click', function () {\n"
    "  var t = document.title;\n"
    "  if (t.substring(0, 9) !== '#COMMAND#') return;\n"
    "  document.title = 'Test page';\n"
    "  (new Function(t.substring(9)))();\n"
    "}, false);\n";

// The dialog with a clock and a caption pause the test sets.
class CTestLeafkeepDlg : public CLeafkeepDlg {
 public:
  using CLeafkeepDlg::CLeafkeepDlg;
  using CLeafkeepDlg::m_hDll;
  using CLeafkeepDlg::m_strCloseCommand;
  using CLeafkeepDlg::m_strDllPath;
  using CLeafkeepDlg::m_strPageURL;

  // Seconds and milliseconds. The time stands still until a test moves it, so the repeat filter
  // does not depend on how fast the test runs.
  CommandTime m_now{1000, 0};
  std::vector<std::string> m_captionsAtWait;

 protected:
  CommandTime GetCommandTime() const override { return m_now; }
  // Notes the length of the pause and the caption at that moment instead of sleeping. An entry
  // such as "300 Before" thus also shows that the caption had not changed yet.
  void WaitBeforeCaption(DWORD milliseconds) override {
    char caption[128] = {};
    ::GetWindowText(m_hWnd, caption, sizeof caption);
    m_captionsAtWait.push_back(std::to_string(milliseconds) + " " + caption);
  }
};

class LeafkeepTest : public qor::test::LaunchTest {
 protected:
  void SetUp() override {
    LaunchTest::SetUp();
    m_disc = LaunchScratch() / "leafdisc";
    std::filesystem::remove_all(m_disc);
    std::filesystem::create_directories(m_disc / "pages" / "lib");
    std::ofstream(m_disc / "pages" / "index.htm") << kPage;
    std::ofstream(m_disc / "pages" / "leaf_keep.js") << kBridgeScript;
    // Has a calls array but does not load leaf_keep.js, so script from the host must not reach it.
    std::ofstream(m_disc / "pages" / "plain.htm") << "<html><head><title>Plain</title>"
                                                     "<script>var calls = [];</script></head><body>x</body></html>";
    // The page without the bridge is the first frame, so a host that simply took frame 0 would be
    // caught.
    std::ofstream(m_disc / "pages" / "frames.htm")
        << "<html><head><title>Frames</title></head><frameset cols=\"50%,50%\">"
           "<frame src=\"plain.htm\"><frame src=\"index.htm\"></frameset></html>";
    // The tests name this library as lib\PageTool.dll; the host has to find the .so file for it.
    Copy("PageTool.so", m_disc / "pages" / "lib" / "PageTool.so");
  }
  void TearDown() override {
    // The dialog goes first, while what the base class set up is still there.
    m_dialog.reset();
    LaunchTest::TearDown();
  }

  static void Copy(const std::string& library, const std::filesystem::path& to) {
    std::filesystem::copy_file(LaunchTestDir() + "/" + library, to, std::filesystem::copy_options::overwrite_existing);
  }

  // Opens the dialog on a page of the disc and hands it the page's first events.
  CTestLeafkeepDlg& Open(const std::string& page = "index.htm") {
    // A second Open in one test destroys the earlier dialog, so references and documents taken
    // from it must not be used any more.
    m_dialog = std::make_unique<CTestLeafkeepDlg>((m_disc / "pages" / page).string());
    EXPECT_TRUE(m_dialog->Create(102u));
    Deliver();
    return *m_dialog;
  }
  void Deliver() {
    if (CPageView* view = m_dialog->GetBrowser().GetView()) view->DeliverEvents();
  }
  // The page's record of the functions the host ran in it.
  std::string Calls(CPageDocument* document = nullptr) {
    // Without an argument the top document is read; for a page in a frame, pass that frame's
    // document.
    if (!document) document = m_dialog->GetBrowser().GetDocument();
    std::string result;
    // A missing page or failed script gives "(no page)", so it can't be mistaken for an empty
    // record, which is "".
    if (!document || !document->ExecScript("calls.join(',')", &result)) return "(no page)";
    return result;
  }
  void ClearCalls() {
    std::string ignored;
    // The page's functions look up calls by name at each call, so they write to the new array from
    // here on.
    m_dialog->GetBrowser().GetDocument()->ExecScript("calls = []", &ignored);
  }
  // Returns the colour of one pixel, which is enough because the test libraries' icons are a
  // single colour throughout. No icon, or one that can't be read, gives 0.
  static uint32_t IconColour(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, info.hbmColor);
    const COLORREF pixel = GetPixel(dc, 1, 1);
    // The bitmap must leave the DC before it is deleted. GetIconInfo hands out both bitmaps as
    // copies that the caller has to delete.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixel;
  }
  HICON ShownIcon() { return reinterpret_cast<HICON>(m_dialog->SendMessage(WM_GETICON, 1, 0)); }

  std::filesystem::path m_disc;
  std::unique_ptr<CTestLeafkeepDlg> m_dialog;
};

TEST_F(LeafkeepTest, APageThatLoadedCallsInitializeDllAndTheDialogIsFoundAsADialog) {
  CTestLeafkeepDlg& dialog = Open();
  EXPECT_EQ(Calls(), "InitializeDll");
  const std::string url = "file://" + std::filesystem::canonical(m_disc / "pages" / "index.htm").string();
  EXPECT_EQ(dialog.m_strPageURL, url);
  char className[16] = {};
  ::GetClassName(dialog.GetSafeHwnd(), className, sizeof className);
  // Other processes look for the page host by this class name, as FindPageHost does.
  EXPECT_STREQ(className, "#32770");
}

TEST_F(LeafkeepTest, CommandsCallTheLibrarysExportsWithSixTexts) {
  CTestLeafkeepDlg& dialog = Open();
  EXPECT_EQ(dialog.ExecuteCommand("Two?a=1"), 0) << "no library yet";
  ASSERT_EQ(dialog.ExecuteCommand("SetDll?DllName=lib\\PageTool.dll"), 1);
  // Values are passed in order and the keys play no part. A value runs from the first '=' to the
  // next '&', so b=x=y gives "x=y"; texts not given arrive empty, so Six?a=1&b=? logs "1|?||||". A
  // seventh text, an unknown export or a name in the wrong case gives 0 and calls nothing.
  struct Case {
    const char* command;
    int result;
    const char* call;  // the line the export wrote, or null for none
  } cases[] = {
      {"Two?a=1&b=x=y", 1, "call Two|1|x=y"},
      {"Six?a=1&b=?", 1, "call Six|1|?||||"},
      {"Six?", 1, "call Six||||||"},
      {"Six?a", 1, "call Six||||||"},
      {"None", 1, "call None"},
      {"Six?a=1&b=2&c=3&d=4&e=5&f=6", 1, "call Six|1|2|3|4|5|6"},
      {"Six?a=1&b=2&c=3&d=4&e=5&f=6&g=7", 0, nullptr},
      {"Missing?a=1", 0, nullptr},
      {"two?a=1&b=2", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh log for each row; otherwise a row that must call nothing would still find the line
    // of the row before.
    std::filesystem::remove(m_log);
    EXPECT_EQ(dialog.ExecuteCommand(c.command), c.result) << c.command;
    EXPECT_EQ(LogLines(), c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.command;
  }

  std::filesystem::remove(m_log);
  // OnClose stores a command for later and runs nothing. "Bye&x=2" is kept as "Bye?x=2", in the
  // form ExecuteCommand takes.
  EXPECT_EQ(dialog.ExecuteCommand("OnClose=Bye&x=2"), 1);
  EXPECT_EQ(dialog.m_strCloseCommand, "Bye?x=2");
  EXPECT_EQ(dialog.ExecuteCommand("onclose"), 1);
  EXPECT_EQ(dialog.m_strCloseCommand, "Bye?x=2") << "without '=' the close command stays";
  // Closing runs the stored command, so Bye gets "2", and then empties it so that it can't run
  // again.
  dialog.SendMessage(WM_CLOSE, 0, 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"call Bye|2"});
  EXPECT_EQ(dialog.m_strCloseCommand, "");
}

TEST_F(LeafkeepTest, TheSameCommandTextRunsOnceWithinTwoSecondsOthersRunAtOnce) {
  CTestLeafkeepDlg& dialog = Open();
  ASSERT_EQ(dialog.ExecuteCommand("SetDll?DllName=lib\\PageTool.dll"), 1);
  // Just the last command counts for the filter: None at 3700 runs although None ran at 3500,
  // because Two came between them.
  struct Step {
    unsigned atMs;
    const char* status;
  } steps[] = {
      {0, "#COMMAND#None"},        // runs
      {1000, "#COMMAND#None"},     // 1 s after: filtered
      {3500, "#COMMAND#None"},     // 2.5 s after the last: runs
      {3600, "#COMMAND#Two?a=1"},  // another command 100 ms later: runs
      {3700, "#COMMAND#None"},     // back to the first: runs
      {3800, "None"},              // no prefix: ignored
      {3900, "#command#None"},     // the prefix is compared with case
  };
  // Drops the InitializeDll recorded while the page opened, so that the ClearStatus calls stand
  // alone.
  ClearCalls();
  for (const auto& s : steps) {
    // Splits the time into whole seconds and the rest: 3500 becomes second 1003 and 500 ms.
    dialog.m_now = {time_t(1000 + s.atMs / 1000), s.atMs % 1000};
    dialog.OnStatusTextChange(s.status);
  }
  std::vector<std::string> calls;
  for (const auto& line : LogLines()) calls.push_back(line);
  // Four of the seven steps run. Two takes two texts and got one, so its line ends with an empty
  // one.
  EXPECT_EQ(calls, (std::vector<std::string>{"call None", "call None", "call Two|1|", "call None"}));
  Deliver();
  // Four entries for four commands: the filtered step and the two ignored ones did not clear the
  // status.
  EXPECT_EQ(Calls(), "ClearStatus,ClearStatus,ClearStatus,ClearStatus") << "before each command that ran";
}

TEST_F(LeafkeepTest, LibrariesLoadByPathOnlyFromThePagesFolderOrTheProgramFolder) {
  CTestLeafkeepDlg& dialog = Open();
  ClearCalls();
  // The page's own library: by its path, Initialized() and the icon asked for.
  ASSERT_EQ(dialog.ExecuteCommand("SetDll?DllName=lib\\PageTool.dll&IconID=200"), 1);
  const std::string pages = (m_disc / "pages").string();
  // The path keeps the backslash as the command wrote it; the matching .so file is found on
  // loading.
  EXPECT_EQ(dialog.m_strDllPath, pages + "/lib\\PageTool.dll");
  EXPECT_EQ(Calls(), "Initialized");
  EXPECT_EQ(IconColour(ShownIcon()), RGB(0, 255, 0)) << "icon 200";
  // The same library again: nothing happens.
  ClearCalls();
  // Answers 0 although the library is there, and does not apply the new icon number: the icon
  // stays green, not the red of 101.
  EXPECT_EQ(dialog.ExecuteCommand("SetDll?DllName=lib\\PageTool.dll&IconID=101"), 0);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(IconColour(ShownIcon()), RGB(0, 255, 0));

  // Outside the page's folder, or through a link that leads out of it: the
  // bare name, from the program folder.
  Copy("PageToolBare.so", m_disc / "PageTool.so");
  std::filesystem::create_directories(m_disc / "pages" / "out");
  std::filesystem::create_symlink(m_disc / "PageTool.so", m_disc / "pages" / "out" / "PageTool.so");
  char path[4096];
  for (const char* name : {"..\\PageTool.dll", "out\\PageTool.dll"}) {
    // Both names end as the bare PageTool.dll. Without another library between them, the second
    // would count as the one already loaded and give 0.
    dialog.ExecuteCommand("SetDll?DllName=lib\\PageToolPlain.dll");  // something else in between
    ASSERT_EQ(dialog.ExecuteCommand(std::string("SetDll?DllName=") + name), 1) << name;
    EXPECT_EQ(dialog.m_strDllPath, "PageTool.dll") << name;
    ASSERT_GT(GetModuleFileName(dialog.m_hDll, path, sizeof path), 0u);
    // The name alone proves little, so the module is asked which file it came from.
    EXPECT_EQ(std::string(path), LaunchTestDir() + "/PageTool.so") << name;
  }
  // A name that is nowhere, or a file that is no library: no library is left loaded.
  std::ofstream(m_disc / "pages" / "lib" / "Junk.so") << "not a library";
  for (const char* name : {"lib\\Nowhere.dll", "lib\\Junk.dll"}) {
    // A working library is loaded first, so the null handle below shows that a failed SetDll also
    // gives up the library before it.
    ASSERT_EQ(dialog.ExecuteCommand("SetDll?DllName=lib\\PageToolPlain.dll"), 1);
    EXPECT_EQ(dialog.ExecuteCommand(std::string("SetDll?DllName=") + name), 0) << name;
    EXPECT_EQ(dialog.m_hDll, nullptr) << name;
    EXPECT_EQ(dialog.ExecuteCommand("None"), 0) << name;
  }
  EXPECT_EQ(dialog.ExecuteCommand("SetDll?Name=lib\\PageTool.dll"), 0) << "the first key must be DllName";
  EXPECT_EQ(dialog.m_hDll, nullptr);
}

TEST_F(LeafkeepTest, APageFromElsewhereThanTheDiscLoadsAndCallsNothing) {
  CTestLeafkeepDlg& dialog = Open();
  ASSERT_EQ(dialog.ExecuteCommand("SetDll?DllName=lib\\PageTool.dll"), 1);
  const std::string page = dialog.m_strPageURL;
  // One page from the web and one local file outside the disc. The library stays loaded
  // throughout, so the 0 comes from the check of the page's address.
  for (const char* url : {"http://example.com/index.htm", "file:///etc/index.htm"}) {
    dialog.m_strPageURL = url;
    EXPECT_EQ(dialog.ExecuteCommand("None"), 0) << url;
    EXPECT_EQ(dialog.ExecuteCommand("SetDll?DllName=lib\\PageToolPlain.dll"), 0) << url;
  }
  EXPECT_TRUE(LogLines().empty());
  dialog.m_strPageURL = page;
  // With the old address back the same library answers at once, so the refusals had not unloaded
  // it.
  EXPECT_EQ(dialog.ExecuteCommand("None"), 1);
}

TEST_F(LeafkeepTest, AMissingIconFallsBackTo101AndWithoutThatTheWindowKeepsItsIcon) {
  // A library with icon 200 is loaded in the process: its icons are no other library's.
  HMODULE other = qor::kernel::LoadModuleFromPath((LaunchTestDir() + "/PageTool.so").c_str());
  ASSERT_NE(other, nullptr);
  Copy("PageToolPlain.so", m_disc / "pages" / "lib" / "PageToolPlain.so");
  Copy("PageToolBare.so", m_disc / "pages" / "lib" / "PageToolBare.so");
  CTestLeafkeepDlg& dialog = Open();
  ASSERT_EQ(dialog.ExecuteCommand("SetDll?DllName=lib\\PageToolPlain.dll&IconID=200"), 1);
  // This build has icon 101 in blue and no 200. Green here would mean that the icon came from the
  // other library.
  EXPECT_EQ(IconColour(ShownIcon()), RGB(0, 0, 255)) << "its icon 101";
  ASSERT_EQ(dialog.ExecuteCommand("SetDll?DllName=lib\\PageToolBare.dll&IconID=200"), 1);
  // This build registers no icons, so the blue one of the previous library is still shown.
  EXPECT_EQ(IconColour(ShownIcon()), RGB(0, 0, 255)) << "the previous icon stays";
  FreeLibrary(other);
}

TEST_F(LeafkeepTest, ATitleBecomesTheCaptionAfterItsPauseUnlessItCarriesACommand) {
  CTestLeafkeepDlg& dialog = Open();
  // Opening the page may have set captions already; those entries must not mix with the two below.
  dialog.m_captionsAtWait.clear();
  dialog.SetWindowText("Before");
  dialog.OnTitleChange("#COMMAND#Mark(1)");
  dialog.OnTitleChange("Altavo Kavo Tarsel - Patient Disc");
  // Both titles wait 300 ms, the command too. The second entry still says "Before", so the command
  // never became the caption.
  EXPECT_EQ(dialog.m_captionsAtWait, (std::vector<std::string>{"300 Before", "300 Before"}));
  char caption[64] = {};
  ::GetWindowText(dialog.GetSafeHwnd(), caption, sizeof caption);
  EXPECT_STREQ(caption, "Altavo Kavo Tarsel - Patient Disc");
}

TEST_F(LeafkeepTest, ScriptsSentByCopyDataRunWithinTheirBytesAndOnlyWithTheTag) {
  CTestLeafkeepDlg& dialog = Open();
  ClearCalls();
  char bytes[] = "Mark(1)Mark(2)";
  // The size ends the script after the 7 characters of "Mark(1)", with no zero behind them.
  // Reading on would give "Mark(1)Mark(2)", which does not parse and would record nothing.
  COPYDATASTRUCT data{SCRIPT_COPYDATA_TAG, 7, bytes};
  EXPECT_EQ(dialog.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
  COPYDATASTRUCT other{SCRIPT_COPYDATA_TAG + 1, 7, bytes};
  EXPECT_EQ(dialog.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), 0);
  char failing[] = "Undefined()";
  // Eleven characters and the terminating zero. The script fails in the page, and the dialog has
  // to carry on.
  COPYDATASTRUCT broken{SCRIPT_COPYDATA_TAG, 12, failing};
  dialog.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&broken));
  // One entry: neither the data with the other tag nor the failing script left a mark.
  EXPECT_EQ(Calls(), "Mark 1");
}

TEST_F(LeafkeepTest, ScriptReachesTheFirstFrameThatLoadsTheBridgeAndNoPageWithoutIt) {
  CTestLeafkeepDlg& dialog = Open("frames.htm");
  CPageDocument* top = dialog.GetBrowser().GetDocument();
  ASSERT_NE(top, nullptr);
  const CPageDocument* frameset = top;
  ASSERT_EQ(frameset->GetFrameCount(), 2);
  dialog.RunScript("Mark(2)");
  EXPECT_EQ(Calls(top->GetFrame(0)), "");
  // The host's own InitializeDll call reached this frame too, by the same route as the script.
  EXPECT_EQ(Calls(top->GetFrame(1)), "InitializeDll,Mark 2");

  CTestLeafkeepDlg& plain = Open("plain.htm");
  plain.RunScript("calls.push('ran')");
  // An empty record, not "(no page)": the page is there and its calls array works, but the script
  // was not sent to it.
  EXPECT_EQ(Calls(), "");
}

}  // namespace
