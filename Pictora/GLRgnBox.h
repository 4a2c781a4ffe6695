// CGLRgnBox: the geometry record of a region, 21 words: the rim widths
// (left, top, right, bottom), the org rectangle (the part of the buffer that
// is shown, in buffer pixels), the output rectangle (where it is drawn, in
// window client pixels), the region rectangle, an update rectangle and the
// draw flags. A region keeps the last two at zero; every draw-queue entry
// carries its own.
#pragma once

#include "base/Geometry.h"

class CGLRgnBox {
 public:
  CRect m_rectRim;
  CRect m_rectOrg;
  CRect m_rectOut;
  CRect m_rectRgn;
  CRect m_rectUpdate;
  int m_nFlags = 0;
};

static_assert(sizeof(CGLRgnBox) == 21 * 4, "a region's geometry record is 21 words");

// Draw flags, one word in every draw-queue entry.
enum : int {
  GL_DRAW_BITMAP = 0x100,      // rebuild the cell bitmap
  GL_DRAW_STRETCH = 0x200,     // stretch again
  GL_DRAW_FILTER = 0x400,      // rerun from the filters
  GL_DRAW_REFRAME = 0x800,     // frame and stretch again
  GL_DRAW_FRAME = 0x1000,      // frame
  GL_DRAW_PICTURE = 0x2000,    // picture
  GL_DRAW_MARGIN = 0x4000,     // margin
  GL_DRAW_ERASE = 0x8000,      // erase pending marks
  GL_DRAW_LAYOUT = 0x8000000,  // layout changed
};
