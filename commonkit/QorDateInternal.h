// What the tests reach of the dates, inside the kit.
#ifndef BASALT_QORDATEINTERNAL_H
#define BASALT_QORDATEINTERNAL_H

#include <ctime>

namespace basalt {

// Replaces the clock that gives "now" for today, yesterday, tomorrow and the
// two-digit years (tests); null restores the real one.
using DateClock = time_t (*)();
__attribute__((visibility("default"))) void SetDateClock(DateClock clock);

}  // namespace basalt

#endif
