// The display-driver plug-in against a played board, no board, a null out
// pointer and a board without screens.
#include "GDMetheus.h"
#include "Screenwise.h"
#include "gdi/Escape.h"
#include "kernel/Module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The desktop of the tests: one 5120 x 2048 display.
const bool g_bDesktop = [] { return setenv("QOR_HEADLESS_MONITORS", "5120x2048", 1) == 0; }();

// A Metheus board with the given screen count, frame buffers at
// 0x10000000 + index * 0x1000000; the pass-through fails for screen 7.
class PlayedBoard {
 public:
  // Plays the driver while the object lives: ExtEscape calls go to this handler, which ignores the
  // device context, so the tests can pass null. The technology text is kept as a pointer and must
  // outlive the board.
  explicit PlayedBoard(uint16_t nScreens, const char* pszTechnology = "Metheus Corp. display driver") {
    m_previous = qor::gdi::SetEscapeHandler(
        [nScreens, pszTechnology](HDC, int iEscape, int cjIn, LPCSTR pIn, int cjOut, LPSTR pOut) -> int {
          switch (iEscape) {
            case GETTECHNOLOGY: std::strncpy(pOut, pszTechnology, size_t(cjOut)); return 1;
            case SW_ESCAPE_BOARD_INFO:
              // A wrong buffer size is refused, so the tests also check the sizes the plug-in
              // passes.
              if (cjOut != SW_BOARD_INFO_SIZE) return -1;
              std::memcpy(pOut + 16, &nScreens, 2);
              return 1;
            case PASSTHROUGH: {
              uint16_t request[2];
              if (cjIn != 4 || cjOut != 4) return -1;
              std::memcpy(request, pIn, 4);
              if (request[0] != SW_PASSTHROUGH_FRAME_BUFFER || request[1] == 7) return 0;
              // Screen 2 gives 0x10000000 + 2 * 0x1000000 = 0x12000000.
              const uint32_t nAddress = 0x10000000u + request[1] * 0x1000000u;
              std::memcpy(pOut, &nAddress, 4);
              return 1;
            }
          }
          return 0;
        });
  }
  // Puts the earlier handler back, so a later test starts without this board.
  ~PlayedBoard() { qor::gdi::SetEscapeHandler(m_previous); }

 private:
  qor::gdi::EscapeHandler m_previous;
};

struct MonitorDeleter {
  void operator()(CGLMonitor* p) const { delete p; }
};

}  // namespace

TEST(Screenwise, PlayedBoardOfFourScreens) {
  // The sizes below rest on the 5120 x 2048 desktop.
  ASSERT_TRUE(g_bDesktop);
  PlayedBoard board(4);
  // 99 is neither driver type code, so a value left unwritten shows.
  uint16_t nType = 99, nCount = 0;
  EXPECT_EQ(DGetDriverType(nullptr, &nType), 0);
  EXPECT_EQ(nType, SW_DRIVER_METHEUS);
  const char* pszName = nullptr;
  EXPECT_EQ(DGetBoardName(nullptr, &pszName), 0);
  EXPECT_STREQ(pszName, "Metheus");
  EXPECT_EQ(DGetBoardType(nullptr, nullptr), 0);
  EXPECT_EQ(DGetNumScreens(nullptr, &nCount), 0);
  EXPECT_EQ(nCount, 4);
  POINT size{}, place{};
  EXPECT_EQ(DGetScreenDimensions(nullptr, 2, &size), 0);
  // 5120 / 4 screens = 1280, and screen 2 starts at 2 * 1280 = 2560.
  EXPECT_EQ(size.x, 1280);
  EXPECT_EQ(size.y, 2048);
  EXPECT_EQ(DGetScreenPlacement(nullptr, 2, &place), 0);
  EXPECT_EQ(place.x, 2560);
  EXPECT_EQ(place.y, 0);
  EXPECT_EQ(DGetScreenDimensions(nullptr, 2, nullptr), -1);

  CGLMonitor* pRaw = nullptr;
  EXPECT_EQ(DCreateMonitor(nullptr, 2, &pRaw), 0);
  // Takes ownership at once, so a failing assertion below does not leak the monitor.
  std::unique_ptr<CGLMonitor, MonitorDeleter> pMonitor(pRaw);
  ASSERT_NE(dynamic_cast<CGDMetheus*>(pRaw), nullptr);
  EXPECT_STREQ(pRaw->GetText(), "Metheus 2");
  EXPECT_EQ(pRaw->GetIndex(), 2);
  EXPECT_EQ(pRaw->GetRect(), CRect(2560, 0, 3840, 2048));
  DDSURFACEDESC desc{};
  EXPECT_EQ(pRaw->GetSurfacePtr(nullptr, nullptr, desc), reinterpret_cast<void*>(uintptr_t(0x12000000)));

  // A screen whose pass-through fails has no frame buffer.
  CGDMetheus seventh(7, "Metheus 7");
  // The handler answers 0 for index 7, which GetSurfacePtr turns into null.
  EXPECT_EQ(seventh.GetSurfacePtr(nullptr, nullptr, desc), nullptr);
}

TEST(Screenwise, NoBoard) {
  // First no played board at all, then a driver whose technology text lacks the board name; both
  // must give the same results.
  for (const char* pszTechnology : {static_cast<const char*>(nullptr), "Other display"}) {
    SCOPED_TRACE(pszTechnology ? pszTechnology : "no driver answer");
    std::unique_ptr<PlayedBoard> pBoard;
    if (pszTechnology) pBoard = std::make_unique<PlayedBoard>(4, pszTechnology);
    uint16_t nType = 99, nCount = 99;
    EXPECT_EQ(DGetDriverType(nullptr, &nType), -1);
    EXPECT_EQ(nType, SW_DRIVER_OTHER);
    const char* pszName = nullptr;
    EXPECT_EQ(DGetBoardName(nullptr, &pszName), -1);
    EXPECT_STREQ(pszName, "Default");
    EXPECT_EQ(DGetNumScreens(nullptr, &nCount), -1);
    // The count stays as the caller set it, unlike the type, which is overwritten on failure too.
    EXPECT_EQ(nCount, 99);
    POINT size{1, 1}, place{5, 5};
    EXPECT_EQ(DGetScreenDimensions(nullptr, 0, &size), -1);
    EXPECT_EQ(DGetScreenPlacement(nullptr, 1, &place), -1);
    // A failed placement still writes 0, 0 over the caller's 5, 5.
    EXPECT_EQ(place.x, 0);
    EXPECT_EQ(place.y, 0);

    CGLMonitor* pRaw = nullptr;
    // A monitor comes back even with -1, so the test has to delete it.
    EXPECT_EQ(DCreateMonitor(nullptr, 1, &pRaw), -1);
    std::unique_ptr<CGLMonitor, MonitorDeleter> pMonitor(pRaw);
    ASSERT_NE(pRaw, nullptr);
    EXPECT_EQ(dynamic_cast<CGDMetheus*>(pRaw), nullptr);
    EXPECT_STREQ(pRaw->GetText(), "Default monitor driver");
    EXPECT_EQ(pRaw->GetIndex(), 1);
  }
}

// The result still tells whether a board is there: -1 without one, 0 with one.
TEST(Screenwise, NullOutPointerCreatesNothing) {
  EXPECT_EQ(DCreateMonitor(nullptr, 0, nullptr), -1);
  PlayedBoard board(4);
  EXPECT_EQ(DCreateMonitor(nullptr, 0, nullptr), 0);
}

TEST(Screenwise, BoardWithoutScreens) {
  PlayedBoard board(0);
  uint16_t nCount = 99;
  EXPECT_EQ(DGetNumScreens(nullptr, &nCount), 0);
  EXPECT_EQ(nCount, 0);
  POINT size{};
  // Zero screens must be refused before the width is divided by the count.
  EXPECT_EQ(DGetScreenDimensions(nullptr, 0, &size), -1);
  CGLMonitor* pRaw = nullptr;
  // Creation succeeds all the same, and the monitor gets a zero rectangle.
  EXPECT_EQ(DCreateMonitor(nullptr, 0, &pRaw), 0);
  std::unique_ptr<CGLMonitor, MonitorDeleter> pMonitor(pRaw);
  ASSERT_NE(pRaw, nullptr);
  EXPECT_EQ(pRaw->GetRect(), CRect(0, 0, 0, 0));
}

// The exports have C linkage, so GetProcAddress finds them under their plain names.
TEST(Screenwise, ExportsAreFoundByNameInTheModule) {
  HMODULE hModule = ::LoadLibrary("Screenwise.DLL");
  ASSERT_NE(hModule, nullptr);
  for (const char* pszName : {"DGetDriverType", "DGetBoardType", "DGetBoardName", "DGetNumScreens",
                              "DGetScreenDimensions", "DGetScreenPlacement", "DCreateMonitor"})
    EXPECT_NE(::GetProcAddress(hModule, pszName), nullptr) << pszName;
  ::FreeLibrary(hModule);
}
