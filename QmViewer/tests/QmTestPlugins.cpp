// Plug-ins of the viewer's tests, bound by name as the real ones are.
//
// A display driver without DGetBoardName that reports board type 4 and
// three screens, and whose second monitor cannot be made.
//
// Loaders: one whose entry gives none, and one whose start-up keeps reading
// a configuration file into the viewer's store (QMTEST_SLOW_CONFIG) until the
// test releases it, so that its readiness wait times out while it works.
#include "CfList.h"
#include "GLLoader.h"
#include "GLMonitor.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#define QMTEST_EXPORT extern "C" __attribute__((visibility("default")))

QMTEST_EXPORT int DGetDriverType(HDC, uint16_t* pType) {
  if (pType) *pType = 7;
  return 0;
}
QMTEST_EXPORT int DGetBoardType(HDC, uint16_t* pType) {
  if (pType) *pType = 4;
  return 0;
}
QMTEST_EXPORT int DGetNumScreens(HDC, uint16_t* pCount) {
  if (pCount) *pCount = 3;
  return 0;
}
QMTEST_EXPORT int DCreateMonitor(HDC, int nIndex, CGLMonitor** ppMonitor) {
  if (nIndex == 1) return -1;
  *ppMonitor = new CGLMonitor(nIndex, "Test board");
  return 0;
}

namespace {

std::atomic<bool> g_bRelease{false};
std::atomic<int> g_nStarted{0};

class CSlowLoader : public CGLLoader {
 public:
  explicit CSlowLoader(CCfList* pList) : m_pList(pList) {}
  int Init() override {
    const char* pszPath = std::getenv("QMTEST_SLOW_CONFIG");
    // The file is in the store once before the test is told it started, so
    // that a release coming at once still leaves it there.
    auto readOnce = [&] {
      m_pList->LoadFile(pszPath, -1);
      m_pList->SetLevel(m_pList->GetLevel() - 1);
    };
    if (pszPath) readOnce();
    g_nStarted = 1;
    // Bounded: a test that never releases it still ends.
    for (int n = 0; pszPath && !g_bRelease && n < 20000; n++) readOnce();
    return 1;
  }

 private:
  CCfList* m_pList;
};

}  // namespace

QMTEST_EXPORT CGLLoader* CreateNullLoader(const char*, const char*, CCfList*) { return nullptr; }
QMTEST_EXPORT CGLLoader* CreateSlowLoader(const char*, const char*, CCfList* pList) {
  g_bRelease = false;
  g_nStarted = 0;
  return new CSlowLoader(pList);
}
QMTEST_EXPORT int SlowLoaderStarted() { return g_nStarted; }
QMTEST_EXPORT void SlowLoaderRelease() { g_bRelease = true; }
