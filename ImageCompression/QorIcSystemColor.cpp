// The display's colour depth, from a device context on the display.
#include "QorIcObject.h"

int CQorIcObject::GetSystemColorDepth() {
  HDC hdc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  if (!hdc) return -1;
  const int nBits = GetDeviceCaps(hdc, BITSPIXEL);
  DeleteDC(hdc);
  return nBits;
}
