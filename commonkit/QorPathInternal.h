// What the tests reach of the path table, inside the kit.
#ifndef BASALT_QORPATHINTERNAL_H
#define BASALT_QORPATHINTERNAL_H

namespace basalt {

// Reads the path table from this file in place of the bundle's (tests); null
// goes back to the bundle's. Either way the table is read again at the next
// resolution.
__attribute__((visibility("default"))) void SetPathTableFile(const char* file);

}  // namespace basalt

#endif
