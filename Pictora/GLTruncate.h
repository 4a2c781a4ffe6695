// Double-to-int conversion of the engine: truncation toward zero that never
// converts NaN or an out-of-range value. NaN gives 0, the rest is held to
// the int range.
#pragma once

#include <climits>
#include <cmath>

inline int Truncate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(d);
}

// A NaN index or count counts as 0, so that every comparison means something.
inline double Sane(double d) { return std::isnan(d) ? 0.0 : d; }
