// The configuration object on layered files: keys against getters, the user
// level's save, series-strip positions, the launch list, tool bitmaps,
// cursors and draw modes.
#include "FxImageInfo.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLLoadItem.h"
#include "GLLoader.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "QmConfig.h"
#include "QmTestSupport.h"
#include "QmViewerResources.h"
#include "framework/Resources.h"
#include "gdi/Gdi.h"
#include "kernel/MessageBox.h"
#include "kernel/Module.h"
#include "ui/Input.h"
#include "ui/System.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Opens the protected members the tests set.
class TestConfig : public CQmConfig {
 public:
  // The name decides which per-computer nodes apply, so it is set before the first Load; the
  // default matches the TESTPC nodes in the data below.
  explicit TestConfig(const char* pszComputer = "TESTPC") { SetComputerNameA(pszComputer); }
  // Derived destructors run first, so the store is already closed when the destructor of CQmConfig
  // starts.
  ~TestConfig() override { m_List.Close(); }
  using CFxConfig::m_List;
  using CQmConfig::m_nLoaderTimeout;
  using CQmConfig::m_pfnScreenBits;
};

// Many settings appear under a general node and again under a special one (RGB, 1280x1024 or
// TESTPC) with another value, so that a getter's result tells which node was used: the folder text
// colours are 7,7 in general but 5,300 for RGB. Others are unparsable or in the wrong case to show
// the fallback.
const char kBase[] =
    "System`Folder`TextColor={7,7}\n"
    "System`Folder`RGB`TextColor={5,300}\n"
    "System`Tools`RGB`BkgndColor={-3,64}\n"
    "System`Annotation`AnnotColor={0,128,255,9}\n"
    "System`Annotation`1280x1024`AnnotColor={256,300,-1,0}\n"
    "System`Tools`Window/Level`WindowMouseDirection={LEFT}\n"
    "System`Tools`Window/Level`TESTPC`WindowMouseDirection={DOWN}\n"
    "System`Monitor`ColorZUEnabled={1}\n"
    "System`Mouse={200,50}\n"
    "System`Wheel={240,x}\n"
    "System`Caption`RGB`DrawColor={12345,4}\n"
    "System`Loader`CT_Default_Orientation={LEFT_RIGHT}\n"
    "System`Loader`MR_Default_Orientation={ORIGINAL}\n"
    "System`Loader`CR_Default_Orientation={left_right}\n"
    "System`Desktop`ThumbPos`MR={BAR_LEFT}\n"
    "System`Desktop`ThumbPos`TESTPC`CT={BAR_SIDE}\n"
    "System`Desktop`ThumbPos`US={bar_left}\n"
    "System`Cache`TESTPC`Size={5,6}\n"
    "Serialize`LastSendDestination={PACS one}\n"
    "System`Palette`Size={20,200}\n"
    "System`Loader`TESTPC`Timeout={1234}\n"
    "System`Caption`Height={40}\n"
    "System`Overlay`Max={big}\n";
// Overrides the 40 of the base level, so 77 proves that the user level was read and wins.
const char kUser[] = "System`Caption`Height={77}\n";

// Replaces the screen depth query through m_pfnScreenBits.
int EightBits(HDC) { return 8; }

// An empty request that frees itself once processed.
class DoneItem : public CGLLoadItem {
 public:
  int Process(CGLLoader* pLoader) override {
    // The result is kept in a local because the object is gone after the delete. An item must
    // therefore come from new, and its creator must not touch it once it has been handed over.
    const int nResult = CGLLoadItem::Process(pLoader);
    delete this;
    return nResult;
  }
};

class QmConfigFiles : public ::testing::Test {
 protected:
  // Each test gets its own pair of files, so one that saves the user level cannot affect another.
  void SetUp() override {
    qmtest::WriteFile(m_scratch / "Polyscope.base", kBase);
    qmtest::WriteFile(m_scratch / "Polyscope.user.tester", kUser);
  }
  // Closes the global object, so that nothing registered there by one test reaches the next.
  void TearDown() override { CGLGlobal::Get()->Close(); }

  // The start's order: base level, first Load, Init, user level, Load.
  void Start(TestConfig& config) {
    // The number is the level of the file: -1 for the shipped values and 2 for the user's, the one
    // that SaveFile writes back. The first Load runs before the monitor is known. Init then finds
    // its type and size and reads the loader time-out, which is why the base file must be in the
    // store by then. The second Load resolves the keys again, now with the monitor's nodes and the
    // user's values.
    config.m_List.LoadFile((m_scratch / "Polyscope.base").c_str(), -1);
    config.Load("");
    config.Init();
    config.m_List.LoadFile((m_scratch / "Polyscope.user.tester").c_str(), 2);
    config.Load("");
  }

  qmtest::Scratch m_scratch;
};

}  // namespace

TEST_F(QmConfigFiles, KeysFillTheGetters) {
  TestConfig config;
  // The steps of Start are written out here so that the getters can be read between the first Load
  // and Init.
  config.m_List.LoadFile((m_scratch / "Polyscope.base").c_str(), -1);
  config.Load("");
  // Before the monitors are known, keys per monitor type or screen size
  // resolve to the general node.
  EXPECT_EQ(config.GetFolderTextColor(0), GetSysColor(7));
  EXPECT_EQ(config.GetAnnotColor(), RGB(0, 128, 255));
  EXPECT_EQ(config.GetCaptionHeight(), 40);
  config.Init();
  config.m_List.LoadFile((m_scratch / "Polyscope.user.tester").c_str(), 2);
  config.Load("");

  EXPECT_EQ(config.GetMonitorType(), "RGB");
  EXPECT_EQ(config.GetMonitorInfoA(), "1280x1024");
  // Colours, flags and factors are all compared as doubles, which hold 32-bit integers exactly.
  // The annotation colour keeps the low byte of each number: 256 gives 0, 300 gives 300 - 256 =
  // 44, and -1 gives 255. The mouse pair 200,50 becomes 200/10000 = 0.02 and 50/100 = 0.5. The
  // cache row packs two getters into one number, 5 * 10 + 6 = 56.
  const struct {
    const char* what;
    double actual;
    double expected;
  } table[] = {
      {"folder text colour, system colour 5", double(config.GetFolderTextColor(0)), double(GetSysColor(5))},
      {"folder text colour, colour 300", double(config.GetFolderTextColor(1)), 300},
      {"tool background, no system colour -3", double(config.GetToolBkgrndColor()), 0},
      {"tool output, colour 64", double(config.GetToolOutputColor()), 64},
      {"annotation colour per screen size, low bytes", double(config.GetAnnotColor()), double(RGB(0, 44, 255))},
      {"colour display", double(config.GetIsColorZU()), 1},
      {"mouse step", config.GetMouseStepFactor(), 0.02},
      {"mouse acceleration", config.GetMouseAccelFactor(), 0.5},
      {"wheel: one notch of 120 at factor 240/12000", config.GetWheelDelta(50), 1.0},
      {"active border from the caption index colour", double(config.GetActiveBorderColor()), 12345},
      {"caption count colour, system colour 4", double(config.GetCaptionCountColor()), double(GetSysColor(4))},
      {"orientation CT", double(config.GetEnableImageFlip("CT")), 1},
      {"orientation MR", double(config.GetEnableImageFlip("MR")), 0},
      {"orientation in lower case is ignored", double(config.GetEnableImageFlip("CR")), 2},
      {"strip position MR", double(config.GetThumbPos("MR")), 2},
      {"strip position CT on this computer", double(config.GetThumbPos("CT")), 4},
      {"strip position in lower case is ignored", double(config.GetThumbPos("US")), 1},
      {"strip position of an unknown modality", double(config.GetThumbPos("XX")), 1},
      {"cache sizes on this computer", double(config.GetMinCacheSize() * 10 + config.GetMaxCacheSize()), 56},
      {"palette shift", double(config.GetPaletteShift()), 20},
      {"palette range", double(config.GetPaletteRange()), 200},
      {"loader time-out, read by Init", double(config.GetLoaderTimeout()), 1234},
      {"user level wins", double(config.GetCaptionHeight()), 77},
      {"unparsable number", double(config.GetMaxFontSize()), 0},
      {"annotation scale", config.GetAnnotScale(), 10},
      {"pixels per inch of the screen", double(config.m_nLogPixelsY), 96},
  };
  for (const auto& row : table) EXPECT_DOUBLE_EQ(row.actual, row.expected) << row.what;
  EXPECT_EQ(config.GetWindowDirection(), "DOWN");
  // The data has no key for the level direction, so this is the default.
  EXPECT_EQ(config.GetLevelDirection(), "UP");
  EXPECT_EQ(config.GetLastSendDestination(), "PACS one");
  // The getter follows SetValue at once, with no Load in between.
  config.SetValue("Serialize", "LastSendDestination", "PACS two", TRUE);
  EXPECT_EQ(config.GetLastSendDestination(), "PACS two");

  // Another computer sees the plain value.
  TestConfig other("OTHERPC");
  Start(other);
  // The general node applies again, since the DOWN entry belongs to TESTPC. The strip position and
  // the time-out have entries for TESTPC alone, so both fall back to their defaults, 1 and 60000.
  EXPECT_EQ(other.GetWindowDirection(), "LEFT");
  EXPECT_EQ(other.GetThumbPos("CT"), 1);
  EXPECT_EQ(other.GetLoaderTimeout(), 60000);
}

TEST_F(QmConfigFiles, EightBitScreenHasNoColourDisplay) {
  TestConfig config;
  // Must be set before Start, because the monitor type is settled during Init.
  config.m_pfnScreenBits = &EightBits;
  Start(config);
  EXPECT_EQ(config.GetMonitorType(), "B&W");
  // The base file sets ColorZUEnabled to 1, yet the screen depth overrules it.
  EXPECT_EQ(config.GetIsColorZU(), 0);
  // The colour pairs come from the plain node, not the RGB one.
  EXPECT_EQ(config.GetFolderTextColor(1), GetSysColor(7));
}

TEST_F(QmConfigFiles, CloseSavesOnlyTheUserLevel) {
  const std::string base = qmtest::ReadFile(m_scratch / "Polyscope.base");
  {
    TestConfig config;
    Start(config);
    // One key that the user file already has and one that is new in the store: both have to reach
    // the user file.
    config.SetValue("System`Caption", "Height", "88", TRUE);
    config.SetValue("System`Fresh", "Entry", "new", TRUE);
    // Close writes the user level first and then empties the list.
    config.Close();
    EXPECT_EQ(config.m_List.GetSize(), 0);
  }
  EXPECT_EQ(qmtest::ReadFile(m_scratch / "Polyscope.base"), base);
  const std::string user = qmtest::ReadFile(m_scratch / "Polyscope.user.tester");
  EXPECT_NE(user.find("Height={88}"), std::string::npos) << user;
  EXPECT_NE(user.find("Entry={new}"), std::string::npos) << user;
  // TextColor exists in the base level alone, so finding it here would mean that shipped values
  // had leaked into the user's file.
  EXPECT_EQ(user.find("TextColor"), std::string::npos) << user;

  TestConfig noUser;
  noUser.m_List.LoadFile((m_scratch / "Polyscope.base").c_str(), -1);
  // Without a user file loaded there is nowhere to save to: SaveFile returns 0, and the Close
  // after it leaves the base file as it was.
  EXPECT_EQ(noUser.SaveFile(), 0);
  noUser.Close();
  EXPECT_EQ(qmtest::ReadFile(m_scratch / "Polyscope.base"), base);
}

TEST_F(QmConfigFiles, LoadRunsWhileTheLoaderStillFillsTheStore) {
  // The path reaches the plugin through the environment, so it is set before the loader is
  // created.
  ASSERT_EQ(::setenv("QMTEST_SLOW_CONFIG", (m_scratch / "Polyscope.base").c_str(), 1), 0);
  HMODULE hPlugins = ::LoadLibrary("QmTestPlugins.dll");
  ASSERT_NE(hPlugins, nullptr);
  // The cast goes through void* because FARPROC has a different signature from the exported
  // functions.
  auto pfnStarted = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(::GetProcAddress(hPlugins, "SlowLoaderStarted")));
  auto pfnRelease = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(::GetProcAddress(hPlugins, "SlowLoaderRelease")));
  ASSERT_TRUE(pfnStarted && pfnRelease);
  {
    TestConfig config;
    // A wait this short runs out while the slow loader is still held back. The script then takes
    // the message box, which would otherwise wait for a user.
    config.m_nLoaderTimeout = 1;
    qor::kernel::MessageBoxScript script;
    CGLLoader* pLoader = config.AttachLoader("QmTestPlugins.dll", "CreateSlowLoader");
    // The time-out is reported but is not fatal: the loader is returned all the same.
    ASSERT_NE(pLoader, nullptr);
    auto shown = script.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Timeout waiting for image loader to initilize");
    EXPECT_EQ(shown[0].type & 0xF, UINT(MB_OK));
    // The loader is registered and its thread is still reading files.
    EXPECT_EQ(CGLGlobal::Get()->GetLoaders()->GetSize(), 1);
    // Its thread has read the file at least once (however slow the machine).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline turns a loader that never starts into a failed assertion below instead of a
    // hang.
    while (!pfnStarted() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(pfnStarted());
    // These calls read the store while the loader's thread is filling it. No value is checked yet,
    // since the content depends on timing; the point is that Load gets through.
    for (int n = 0; n < 50; n++) config.Load("");
    pfnRelease();
    // The queued item is processed only after the thread has finished filling the store, so
    // waiting for it makes the next Load see the complete file and its height of 40.
    pLoader->Execute(new DoneItem(), TRUE, INFINITE);
    config.Load("");
    EXPECT_EQ(config.GetCaptionHeight(), 40);
    // Closed inside the block, while the configuration that the loader works with still exists.
    CGLGlobal::Get()->Close();
  }
  ::unsetenv("QMTEST_SLOW_CONFIG");
}

TEST(QmConfig, ThumbPositionsAreStoredOnlyInRange) {
  TestConfig config;
  // A position of 1 is what the getter gives when nothing is stored. XX with 2 is refused for its
  // unknown modality although the number is in range; 5 and -1 are refused for the number.
  const struct {
    const char* modality;
    int position;
    int expected;
    const char* written;  // null: nothing
  } table[] = {
      {"MR", 3, 3, "BAR_RIGHT"},
      {"CT", 0, 0, "BAR_HIDE"},
      {"XX", 2, 1, nullptr},
      {"US", 5, 1, nullptr},
      {"US", -1, 1, nullptr},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.modality + std::string(" ") + std::to_string(row.position));
    config.SetThumbPos(row.modality, row.position);
    EXPECT_EQ(config.GetThumbPos(row.modality), row.expected);
    CString value;
    // The store is asked directly, because the getter's 1 cannot tell a refused position from a
    // stored one. Accepted positions go under the node of this computer.
    const BOOL bFound = config.m_List.GetValue("System`Desktop`ThumbPos`TESTPC", row.modality, value);
    if (row.written) {
      EXPECT_STREQ(value, row.written);
    } else {
      EXPECT_FALSE(bFound);
    }
  }
}

TEST(QmConfig, LaunchListIsRebuiltOnEveryLoad) {
  TestConfig config;
  auto set = [&config](const char* node, const char* entry, const char* value) {
    config.m_List.SetValue(node, entry, value, FALSE);
  };
  set("System", "ListOfOtherApps", "  Viewer    Notes Gone  Empty ");
  set("System`Viewer", "LaunchPath", "  C:\\Tools\\view.er.exe");
  set("System`Viewer", "AllowedRolesForLaunchingThisApp", "doctor  nurse");
  set("System`Notes`TESTPC", "LaunchPath", "/usr/bin/notes");
  set("System`Notes", "LaunchPath", "/usr/bin/other");
  set("System`Notes", "LaunchArguments", "-x 1");
  set("System`Notes", "Description", "The notes");
  set("System`Empty", "LaunchPath", "   ");
  config.Load("");
  // Runs of blanks separate the names, and all four are listed here. Only two become launch
  // entries: Gone has no path at all, and the path of Empty is nothing but blanks.
  ASSERT_EQ(config.GetOtherApps().GetSize(), 4);
  EXPECT_STREQ(config.GetOtherApps()[3], "Empty");
  const auto& apps = config.GetLaunchApps();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_STREQ(apps[0].strLaunchPath, "C:\\Tools\\view.er.exe");
  // Viewer has no description, so the file title takes its place: view.er.exe is cut at its first
  // dot.
  EXPECT_STREQ(apps[0].strDescription, "view");
  ASSERT_EQ(apps[0].arrAllowedRoles.GetSize(), 2);
  EXPECT_STREQ(apps[0].arrAllowedRoles[1], "nurse");
  EXPECT_STREQ(apps[1].strLaunchPath, "/usr/bin/notes");  // this computer's value wins
  EXPECT_STREQ(apps[1].strLaunchArguments, "-x 1");
  EXPECT_STREQ(apps[1].strDescription, "The notes");
  // An application without a role entry gets the single role "none", not an empty list.
  ASSERT_EQ(apps[1].arrAllowedRoles.GetSize(), 1);
  EXPECT_STREQ(apps[1].arrAllowedRoles[0], "none");

  set("System", "ListOfOtherApps", "Notes");
  config.Load("");
  // One entry and not three: Load replaces the list instead of adding to it.
  ASSERT_EQ(config.GetLaunchApps().size(), 1u);
  EXPECT_STREQ(config.GetLaunchApps()[0].strLaunchPath, "/usr/bin/notes");
  const struct {
    const char* path;
    const char* title;
  } titles[] = {{"plain", "plain"}, {"C:\\a.b\\view.er.exe", "view"}, {"/opt/x.y/tool.sh", "tool"}, {"", ""}};
  // The title runs from the last slash or backslash to the first dot after it, so the dots in a.b
  // and x.y do not cut it short. A name without a dot stays whole.
  for (const auto& row : titles) EXPECT_STREQ(CQmConfig::GetFileTitle(row.path), row.title) << row.path;
}

TEST(QmConfig, ToolBitmapsBySetAndGroup) {
  TestConfig config;
  // The rectangle given selects the picture size: for 0x10005, 32 by 32 gets the 48-pixel picture,
  // while one row less drops to 24. Group 0x210000 has 34 as its larger size here. 0x7770000 has a
  // picture only when no rectangle is given.
  const struct {
    UINT command;
    CRect given;  // empty: none given
    bool withRect;
    int edge;     // 0: no bitmap
  } table[] = {
      {0x10005, CRect(), false, 48},       {0x10005, CRect(0, 0, 32, 32), true, 48},
      {0x10005, CRect(0, 0, 32, 31), true, 24}, {0x50000, CRect(0, 0, 16, 16), true, 0},
      {0x210000, CRect(0, 0, 40, 40), true, 34}, {0x210000, CRect(0, 0, 8, 8), true, 24},
      {0x7770000, CRect(), false, 48},     {0x7770000, CRect(0, 0, 8, 8), true, 0},
      {0x1450000, CRect(0, 0, 20, 20), true, 24},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.command << " " << row.given.Width());
    // A copy, since the call overwrites the rectangle with the size of the chosen picture, or
    // empties it when there is none.
    CRect rect = row.given;
    HBITMAP hBitmap = config.GetToolBitmap(row.command, row.withRect ? &rect : nullptr);
    EXPECT_EQ(hBitmap != nullptr, row.edge != 0);
    if (row.withRect) {
      EXPECT_EQ(rect, row.edge ? CRect(0, 0, row.edge, row.edge) : CRect());
    }
    if (hBitmap) {
      BITMAP bm{};
      ASSERT_TRUE(::GetObject(hBitmap, sizeof(bm), &bm));
      EXPECT_GE(bm.bmWidth, 24);
      ::DeleteObject(hBitmap);
    }
  }
  // The engine's slot gives the same.
  CRect rect(0, 0, 10, 10);
  HBITMAP hBitmap = static_cast<CGLConfig&>(config).GetToolBitmap(0x30000, rect);
  EXPECT_NE(hBitmap, nullptr);
  EXPECT_EQ(rect, CRect(0, 0, 24, 24));
  ::DeleteObject(hBitmap);
  // Every picture of the table is a 16-colour packed DIB.
  for (UINT nID : QmViewerBitmapIds()) {
    HRSRC hResource = ::FindResource(QmViewerResourceHandle(), MAKEINTRESOURCE(nID), RT_BITMAP);
    ASSERT_NE(hResource, nullptr) << nID;
    // A bitmap resource has no file header, so its data starts directly with the BITMAPINFOHEADER.
    auto* pHeader = static_cast<const BITMAPINFOHEADER*>(::LockResource(::LoadResource(QmViewerResourceHandle(), hResource)));
    EXPECT_EQ(pHeader->biBitCount, 4) << nID;
  }
}

TEST(QmConfig, ToolCursorsByGroupAndAnnotationKind) {
  TestConfig config;
  // The high word picks the group. Within 0xC the low word matters as well: 6, 8, 0xD and 1 each
  // give a different cursor.
  const struct {
    UINT command;
    UINT cursor;  // 0: the arrow
  } table[] = {
      {0x10000, 202}, {0x20003, 209}, {0x1400000, 209}, {0x50000, 211}, {0x80000, 211}, {0xC0006, 240},
      {0xC0008, 241}, {0xC000D, 354}, {0xC0001, 185},  {0x11A0000, 154}, {0xB0000, 0},  {0, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.command);
    HCURSOR hCursor = config.GetToolCursor(int(row.command));
    // Comparing handles works only because loading the same cursor twice yields the same handle.
    EXPECT_EQ(hCursor, row.cursor ? QmViewerLoadCursor(row.cursor) : ::LoadCursor(nullptr, IDC_ARROW));
    EXPECT_NE(hCursor, nullptr);
  }
  // An unknown identifier gives null here; the fallback to the arrow belongs to GetToolCursor.
  EXPECT_EQ(QmViewerLoadCursor(999), nullptr);
}

TEST(QmConfig, DrawModesByCellKindModalityAndTool) {
  TestConfig config;
  auto set = [&config](const char* node, const char* entry, const char* value) {
    config.m_List.SetValue(node, entry, value, FALSE);
  };
  set("Modality`CT", "Mode", "7");
  set("Modality`CT`Tile", "TileMode", "8");
  set("Modality`CT`Stack", "StackMode", "9");
  // Without a token there is no mode to change, and the result is 0.
  EXPECT_EQ(config.SetDrawMode(nullptr, 0x10000), 0);

  // All rows start from 0x12345678, and the high word 0x1234 is kept throughout. Reduced, the low
  // word 0x5678 keeps 0x5000 and gains bit 2, giving 0x5004. A configured mode replaces the low
  // word whole, so TileMode 8 gives 0x0008, and the default of 20 for annotation tools gives
  // 0x0014. Without an image nothing changes.
  const struct {
    const char* modality;  // null: a cell without image
    int type;
    int command;
    int drawn;
  } table[] = {
      {"CT", 0, 0x40000, 0x12345004},   // low word kept to bits 2 and 12 to 15, bit 2 set
      {"CT", 11, 0x40000, 0x12340008},  // tile kind
      {"CT", 12, 0x40000, 0x12340009},  // stack kind
      {"CT", 12, 0x10000, 0x12340007},  // the tool's mode wins
      {"MR", 11, 0x40000, 0x12345004},  // no entry: the reduced mode
      {"MR", 0, 0xC0003, 0x12340014},   // annotation tools default to 20
      {nullptr, 11, 0x10000, 0x12345678},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(::testing::Message() << (row.modality ? row.modality : "none") << " " << row.type << " "
                                      << std::hex << row.command);
    auto* pToken = new CGLToken;
    pToken->Attach();
    CGLImage* pImage = nullptr;
    if (row.modality) {
      pImage = new CGLImage;
      // The test holds a reference of its own, so the image outlives the token's Close and is
      // released last.
      pImage->Attach();
      auto* pInfo = new CFxImageInfo;
      // The modality that selects the Modality node comes from this info buffer on the image.
      pInfo->GetModality().SetType(row.modality);
      pImage->AddBuffer(pInfo);
      pToken->SetImage(pImage, nullptr);
    }
    pToken->SetType(row.type);
    pToken->GetDrawMode() = 0x12345678;
    // The return value is the mode from before the call; the new one is found in the token.
    EXPECT_EQ(config.SetDrawMode(pToken, row.command), 0x12345678);
    EXPECT_EQ(pToken->GetDrawMode(), row.drawn);
    pToken->Close();
    pToken->Release();
    if (pImage) pImage->Release();
  }
}
