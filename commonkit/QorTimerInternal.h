// What the tests reach of the quick timer, inside the kit.
#ifndef BASALT_QORTIMERINTERNAL_H
#define BASALT_QORTIMERINTERNAL_H

namespace basalt {

// Replaces the system's tick counter (tests); null restores it.
using TickSource = unsigned int (*)();
__attribute__((visibility("default"))) void SetTickSource(TickSource source);

}  // namespace basalt

#endif
