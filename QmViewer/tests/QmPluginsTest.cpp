// Binding the image loader and the display driver by name.
#include "GLGlobal.h"
#include "GLLoader.h"
#include "GLMonitor.h"
#include "QmConfig.h"
#include "display/Backend.h"
#include "gdi/Escape.h"
#include "kernel/MessageBox.h"
#include "ui/Input.h"
#include "ui/Message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

// Fixes the computer name, because monitor entries are kept per machine under
// "System`Monitor`TESTPC". The using line makes the entry list public, so a test can fill it
// directly.
class TestConfig : public CQmConfig {
 public:
  TestConfig() { SetComputerNameA("TESTPC"); }
  ~TestConfig() override { m_List.Close(); }
  using CFxConfig::m_List;
};

// The monitor's screen offset, read through a member pointer of the base.
struct MonitorOffset : CGLMonitor {
  // Naming the member through the derived struct satisfies the access check, while the resulting
  // pointer still belongs to the base and so works on a plain CGLMonitor.
  static DWORD Of(CGLMonitor* pMonitor) { return pMonitor->*(&MonitorOffset::m_dwOffset); }
};

// The quit code left in this thread's queue, or none.
std::optional<int> TakeQuit() {
  // Looks for WM_QUIT alone and removes it, so one case's quit is not counted again in the next.
  MSG msg{};
  if (!::PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return std::nullopt;
  return int(msg.wParam);
}

// A headless display with the given monitors for one test.
class Display {
 public:
  explicit Display(const char* pszMonitors) {
    ::setenv("QOR_HEADLESS_MONITORS", pszMonitors, 1);
    // The backend is made after the variable is set, so that it comes up with these monitors. The
    // destructor clears the variable and makes another, which undoes the change.
    qor::display::SetBackend(qor::display::MakeHeadlessBackend());
  }
  ~Display() {
    ::unsetenv("QOR_HEADLESS_MONITORS");
    qor::display::SetBackend(qor::display::MakeHeadlessBackend());
  }
};

// A Metheus board of four screens behind the driver's escapes.
class PlayedBoard {
 public:
  PlayedBoard() {
    // Answers two escapes: the technology name, copied within cjOut bytes, and escape 128, which
    // puts the screen count 4 as a 16-bit number at byte 16. Any other escape returns 0.
    m_previous = qor::gdi::SetEscapeHandler([](HDC, int iEscape, int, LPCSTR, int cjOut, LPSTR pOut) -> int {
      switch (iEscape) {
        case GETTECHNOLOGY: std::strncpy(pOut, "Metheus Corp. display driver", size_t(cjOut)); return 1;
        case 128: {
          const uint16_t nScreens = 4;
          std::memcpy(pOut + 16, &nScreens, 2);
          return 1;
        }
      }
      return 0;
    });
  }
  ~PlayedBoard() { qor::gdi::SetEscapeHandler(m_previous); }

 private:
  // The handler found at construction, put back by the destructor so the board lasts only as long
  // as its scope.
  qor::gdi::EscapeHandler m_previous;
};

}  // namespace

TEST(QmPlugins, AttachesTheRealLoader) {
  TestConfig config;
  qor::kernel::MessageBoxScript script;
  CGLLoader* pLoader = config.AttachLoader(config.GetLoaderName(), config.GetLoaderEntry());
  ASSERT_NE(pLoader, nullptr);
  EXPECT_EQ(CGLGlobal::Get()->GetLoaders()->GetSize(), 1);
  EXPECT_EQ(CGLGlobal::Get()->GetLoaders()->GetAt(0), pLoader);
  EXPECT_TRUE(script.Shown().empty());
  EXPECT_FALSE(TakeQuit().has_value());
  // The loader list is global; the next test expects it to be empty.
  CGLGlobal::Get()->Close();
}

TEST(QmPlugins, MissingLoaderShowsABoxAndQuits) {
  const struct {
    const char* library;
    const char* entry;
    const char* box;  // null: silent
  } table[] = {
      {"NoSuchLoader.dll", "CreateDataLoader", "Could not find image loader DLL NoSuchLoader.dll"},
      {"../bin/Fetchling.dll", "CreateDataLoader", "Could not find image loader DLL ../bin/Fetchling.dll"},
      {"Screenwise.dll", "CreateDataLoader",
       "Could not find entry function CreateDataLoader in image loader DLL Screenwise.dll"},
      {"QmTestPlugins.dll", "CreateNullLoader", nullptr},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.library);
    TestConfig config;
    qor::kernel::MessageBoxScript script;
    // Retry is answered, yet exactly one box is expected: the answer does not start a second
    // attempt. The row with a null box leaves the answer unused.
    script.Answer(IDRETRY);
    EXPECT_EQ(config.AttachLoader(row.library, row.entry), nullptr);
    EXPECT_EQ(CGLGlobal::Get()->GetLoaders()->GetSize(), 0);
    const auto shown = script.Shown();
    if (row.box) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, row.box);
      // The low four bits hold the button set; the mask drops the icon and other flags.
      EXPECT_EQ(shown[0].type & 0xF, UINT(MB_ABORTRETRYIGNORE));
      // A reported failure also posts a quit with code -1; the silent row must post none.
      EXPECT_EQ(TakeQuit(), std::optional<int>(-1));
    } else {
      EXPECT_TRUE(shown.empty());
      EXPECT_FALSE(TakeQuit().has_value());
    }
  }
}

TEST(QmPlugins, MonitorsFromTheDriverOrTheDisplays) {
  struct Case {
    const char* name;
    const char* monitors;
    bool board;
    std::map<std::string, std::string> entries;  // "node`entry" -> value
    std::vector<CRect> rects;
    // Unsigned, so negative offsets wrap. With Count 2 on a 1280 wide display the second monitor
    // starts at 640 and has offset 0 - 640; with Offset 1000 and a width of 800 it has 1000 - 800
    // = 200.
    std::vector<DWORD> offsets;
    const char* screen;
  } cases[] = {
      {"one display, no board", "1280x1024", false, {}, {CRect(0, 0, 1280, 1024)}, {0}, "1280x1024"},
      {"two displays, no board", "1280x1024,1024x768@1280,0", false, {},
       {CRect(0, 0, 1280, 1024), CRect(1280, 0, 2304, 768)}, {0, 0}, "2304x1024"},
      {"no driver, Count 2", "1280x1024", false,
       {{"System`Monitor`TESTPC`Driver", "NoDriver.dll"}, {"System`Monitor`TESTPC`Count", "2"}},
       {CRect(0, 0, 640, 1024), CRect(640, 0, 1280, 1024)}, {0, DWORD(-640)}, "1280x1024"},
      {"no driver, Count 2, Offset and Size of the default board", "1280x1024", false,
       {{"System`Monitor`TESTPC`Driver", "NoDriver.dll"},
        {"System`Monitor`TESTPC`Count", "2"},
        {"System`Monitor`Default`Offset", "1000"},
        {"System`Monitor`Default`Size", "800,600"}},
       {CRect(0, 0, 800, 600), CRect(800, 0, 1600, 600)}, {0, 200}, "1280x1024"},
      {"driver named with a folder part", "1280x1024", false,
       {{"System`Monitor`TESTPC`Driver", "../bin/Screenwise.dll"}, {"System`Monitor`TESTPC`Count", "2"}},
       {CRect(0, 0, 640, 1024), CRect(640, 0, 1280, 1024)}, {0, DWORD(-640)}, "1280x1024"},
      {"played board of four screens", "5120x2048", true, {},
       {CRect(0, 0, 1280, 2048), CRect(1280, 0, 2560, 2048), CRect(2560, 0, 3840, 2048), CRect(3840, 0, 5120, 2048)},
       {0, DWORD(-1280), DWORD(-2560), DWORD(-3840)}, "5120x2048"},
      {"board type 4 without name, no monitor at index 1", "1280x1024", false,
       {{"System`Monitor`TESTPC`Driver", "QmTestPlugins.dll"}, {"System`Monitor`Md4`Size", "300,200"}},
       {CRect(0, 0, 300, 200)}, {0}, "1280x1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Display, board and entries must all be in place before EnumMonitors reads them. Being local
    // to the loop body, they are undone in reverse order before the next case.
    Display display(c.monitors);
    std::optional<PlayedBoard> board;
    if (c.board) board.emplace();
    TestConfig config;
    for (const auto& [key, value] : c.entries) {
      // Splits at the last backtick, as the node contains some itself:
      // "System`Monitor`TESTPC`Count" becomes node "System`Monitor`TESTPC" and entry "Count".
      const size_t quote = key.rfind('`');
      config.m_List.SetValue(key.substr(0, quote).c_str(), key.substr(quote + 1).c_str(), value.c_str(), FALSE);
    }
    config.EnumMonitors();
    CGLGlobal* pGlobal = CGLGlobal::Get();
    // Asserted, since the loop below indexes the monitors by the expected count.
    ASSERT_EQ(pGlobal->GetMonitors()->GetSize(), int(c.rects.size()));
    for (size_t i = 0; i < c.rects.size(); i++) {
      CGLMonitor* pMonitor = pGlobal->GetMonitor(int(i));
      EXPECT_EQ(pMonitor->GetRect(), c.rects[i]) << i;
      EXPECT_EQ(MonitorOffset::Of(pMonitor), c.offsets[i]) << i;
    }
    // The screen size text is the whole desktop's, before any adjustment.
    EXPECT_EQ(config.GetMonitorInfoA(), c.screen);
    // The monitor under the cursor.
    const CRect last = c.rects.back();
    ::SetCursorPos(last.left + 1, last.top + 1);
    // The cursor now stands one pixel inside the last rectangle, at 1281, 1 for the two displays,
    // so a lookup that took the first monitor would fail wherever there are several.
    CRect rect;
    CQmConfig::GetCursorMonitorRect(rect);
    EXPECT_EQ(rect, last);
    pGlobal->Close();
  }
  // The last Close left no monitors. The rectangle starts with other values so that an empty
  // result proves it was written.
  CRect rect(1, 2, 3, 4);
  CQmConfig::GetCursorMonitorRect(rect);
  EXPECT_EQ(rect, CRect());
}
