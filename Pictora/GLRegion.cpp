#include "GLRegion.h"

IMPLEMENT_DYNAMIC(CGLRegion, CGLBox)

CGLRegion::CGLRegion() {
  SetType(9);
  SetText("Region");
  ChangeFrameMode(0, 0x8000);
  SetTimeout(10000);
}

int CGLRegion::Link(CGLDataArray*, CGLRegion*, int, CGLVector, const char*) { return 0; }
