/*
 * Tells callers whether a display context belongs to a Metheus board, describes its screens and
 * creates the matching monitor object. The board check and the screen count are read from the
 * driver afresh on each call; nothing is kept in between. Screens are taken as equal columns side
 * by side across the desktop, so placement is derived from the size, and the monitor's rectangle
 * from both.
 */
#include "Screenwise.h"

#include "GDMetheus.h"
#include "gdi/Escape.h"
#include "ui/Window.h"

#include <cstring>

namespace {

const char kBoardName[] = "Metheus";
const char kDefaultName[] = "Default";

bool IsMetheusBoard(HDC hDC) {
  char szTechnology[257] = {};
  // One byte less than the buffer is offered, so the name stays terminated even when the reply
  // fills it.
  const int nResult = ::ExtEscape(hDC, GETTECHNOLOGY, 0, nullptr, 256, szTechnology);
  return nResult > 0 && std::strstr(szTechnology, kBoardName) != nullptr;
}

uint16_t ScreenCount(HDC hDC) {
  // Zeroed, so a failed escape reads as no screens.
  BYTE reply[SW_BOARD_INFO_SIZE] = {};
  ::ExtEscape(hDC, SW_ESCAPE_BOARD_INFO, 0, nullptr, sizeof(reply), reinterpret_cast<LPSTR>(reply));
  uint16_t nCount;
  std::memcpy(&nCount, reply + 16, sizeof(nCount));
  return nCount;
}

}  // namespace

int DGetDriverType(HDC hDC, uint16_t* pType) {
  if (pType) *pType = SW_DRIVER_OTHER;
  if (!IsMetheusBoard(hDC)) return -1;
  if (pType) *pType = SW_DRIVER_METHEUS;
  return 0;
}

int DGetBoardType(HDC, void*) { return 0; }

int DGetBoardName(HDC hDC, const char** ppszName) {
  const bool bBoard = IsMetheusBoard(hDC);
  if (ppszName) *ppszName = bBoard ? kBoardName : kDefaultName;
  return bBoard ? 0 : -1;
}

int DGetNumScreens(HDC hDC, uint16_t* pCount) {
  if (!IsMetheusBoard(hDC)) return -1;
  const uint16_t nCount = ScreenCount(hDC);
  if (pCount) *pCount = nCount;
  return 0;
}

int DGetScreenDimensions(HDC hDC, int, POINT* pSize) {
  if (!IsMetheusBoard(hDC) || !pSize) return -1;
  const uint16_t nCount = ScreenCount(hDC);
  if (nCount == 0) return -1;
  RECT desktop{};
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  // A desktop 5120 pixels wide with 4 screens gives 1280 each.
  pSize->x = (desktop.right - desktop.left) / nCount;
  pSize->y = desktop.bottom - desktop.top;
  return 0;
}

int DGetScreenPlacement(HDC hDC, int nIndex, POINT* pPlace) {
  POINT size{};
  const int nResult = DGetScreenDimensions(hDC, nIndex, &size);
  if (pPlace) {
    pPlace->x = nResult == 0 ? static_cast<LONG>(static_cast<uint16_t>(nIndex)) * size.x : 0;
    pPlace->y = 0;
  }
  return nResult;
}

int DCreateMonitor(HDC hDC, int nIndex, CGLMonitor** ppMonitor) {
  const int nIndex16 = static_cast<uint16_t>(nIndex);
  if (DGetDriverType(hDC, nullptr) != 0) {
    // The caller owns this plain monitor even though the result is -1.
    if (ppMonitor) *ppMonitor = new CGLMonitor(nIndex16, "Default monitor driver");
    return -1;
  }
  if (!ppMonitor) return 0;
  char szName[64];
  std::snprintf(szName, sizeof(szName), "%s %d", kBoardName, nIndex16);
  auto* pMonitor = new CGDMetheus(nIndex16, szName);
  *ppMonitor = pMonitor;
  // When the size query fails, as with no screens, these zeros stay and the monitor gets an empty
  // rectangle.
  POINT place{}, size{};
  DGetScreenPlacement(hDC, nIndex, &place);
  DGetScreenDimensions(hDC, nIndex, &size);
  pMonitor->SetRect(CRect(place.x, place.y, place.x + size.x, place.y + size.y), CSize(0, 0));
  return 0;
}
