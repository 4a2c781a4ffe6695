// Byte-wise comparison of files and folder trees: an original against its
// verification copy.
//
// Results: 0 equal; 1 the original entry is missing; 2 the verification entry
// is missing, or one side is a folder and the other a file; 3 the contents
// differ; -1 an error. A tree's result is the largest met among its entries.
#ifndef BASALT_QORDIFF_H
#define BASALT_QORDIFF_H

#include "BasaltExport.h"

#define ut_DIFF_EQUAL 0
#define ut_DIFF_ORIGINAL_MISSING 1
#define ut_DIFF_VERIFICATION_MISSING 2
#define ut_DIFF_CONTENTS_DIFFER 3

#ifdef __cplusplus
extern "C" {
#endif

// Files are read in blocks of this many kilobytes (10 at load); a size that
// comes to 0 keeps the previous one.
BASALT_API void ut_set_diff_buffer_size_kbytes(unsigned int kbytes);
// With extensions given (count above 0), only files with one of them are compared in trees.
BASALT_API int ut_binary_diff(const char* original, const char* verification, int extensionCount,
                              const char* const* extensions);
// Compares the named files of two folders.
BASALT_API int ut_binary_diff_array(const char* originalDir, const char* verificationDir, int extensionCount,
                                    const char* const* extensions, int fileCount, const char* const* fileNames);

#ifdef __cplusplus
}
#endif

#endif
