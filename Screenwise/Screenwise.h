// The display-driver plug-in's exported functions. "device" is a display
// device context of the desktop; results are 0 for success and -1 for
// failure (no Metheus board).
#pragma once

#include "base/Types.h"

class CGLMonitor;

// Driver type codes.
#define SW_DRIVER_OTHER 0
#define SW_DRIVER_METHEUS 2

// Escapes of the board's driver.
#define SW_ESCAPE_BOARD_INFO 128  // 52-byte reply, screen count at byte 16
#define SW_BOARD_INFO_SIZE 52
#define SW_PASSTHROUGH_FRAME_BUFFER 0x134

#define SW_EXPORT extern "C" __attribute__((visibility("default")))

SW_EXPORT int DGetDriverType(HDC hDC, uint16_t* pType);
SW_EXPORT int DGetBoardType(HDC hDC, void* pValue);
SW_EXPORT int DGetBoardName(HDC hDC, const char** ppszName);
SW_EXPORT int DGetNumScreens(HDC hDC, uint16_t* pCount);
SW_EXPORT int DGetScreenDimensions(HDC hDC, int nIndex, POINT* pSize);
SW_EXPORT int DGetScreenPlacement(HDC hDC, int nIndex, POINT* pPlace);
SW_EXPORT int DCreateMonitor(HDC hDC, int nIndex, CGLMonitor** ppMonitor);
