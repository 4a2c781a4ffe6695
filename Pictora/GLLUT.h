// CGLLUT: a lookup table that turns pixel units into display grey levels.
//
// A one-row buffer of 65536 one-byte entries indexed by the unit (16-bit
// units as unsigned words, so negative values land in the upper half). Its
// min and max values are the window's low and high ends; SetRange rebuilds
// the entries from them: below the window the palette shift S, rising
// linearly to S + R - 1 at the window's high end, S + R - 1 above it. The
// table is always derived from the range, so Save drops it and the next
// GetData builds it again; a new table likewise builds its entries when
// they are first read, and SetRange on a table without entries only sets
// the range.
#pragma once

#include "GLBuffer.h"

class AFX_EXT_CLASS CGLLUT : public CGLBuffer {
  DECLARE_DYNAMIC(CGLLUT)

 public:
  static constexpr int TABLE_SIZE = 65536;

  // With a source: its size, range, entries and signed flag.
  explicit CGLLUT(CGLLUT* pSource = nullptr);
  ~CGLLUT() override = default;

  // Rebuilds a dropped table from the range; 0 when the table is there.
  int Load() override;
  // Drops the table; nothing is written anywhere.
  int Save() override;
  // Rebuilds the entries for the window lo to hi; answers hi - lo.
  double SetRange(double& dLow, double& dHigh) override;

  // The signed flag (the buffer's): nonzero, entries above the window stop
  // at the middle of a table wider than 256 entries, so that the upper half
  // answers for negative units.
};
