// What the tests reach of the UIDs and partition sizes, inside the kit.
#ifndef BASALT_QORUIDINTERNAL_H
#define BASALT_QORUIDINTERNAL_H

#include <sys/statvfs.h>

namespace basalt {

// Starts the UIDs afresh (base and counter) from this unique text in place of
// the process's globally unique string (tests); null goes back to it.
__attribute__((visibility("default"))) void SetUidUniqueString(const char* text);

// Replaces statvfs for the partition sizes (tests); null restores it.
using StatvfsFunction = int (*)(const char* path, struct statvfs* info);
__attribute__((visibility("default"))) void SetStatvfs(StatvfsFunction function);

}  // namespace basalt

#endif
