// New DICOM unique identifiers for studies, series and images, and the size
// of the disk partition that holds a path.
#ifndef BASALT_QORUID_H
#define BASALT_QORUID_H

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// The organisation root of every UID the kit makes.
#define ut_DICOM_UID_ROOT "1.2.840.482915."
// The longest UID DICOM allows.
#define ut_DICOM_UID_SIZE 64

enum { ut_UID_STUDY = 0, ut_UID_SERIES = 1, ut_UID_IMAGE = 2 };

// A new UID in a shared buffer that the next call overwrites; the empty text
// when it would be longer than 64 characters.
BASALT_API const char* ut_generate_dicom_study_uid(void);
BASALT_API const char* ut_generate_dicom_series_uid(void);
BASALT_API const char* ut_generate_dicom_image_uid(void);

// Kilobytes of the partition that holds the path (at most 2147483647); 0 on failure.
BASALT_API int ut_total_kbytes_on_partition_with_path(const char* path);
BASALT_API int ut_free_kbytes_on_partition_with_path(const char* path);
// Both at once (either pointer may be null): 0, or -1 with both 0.
BASALT_API int ut_get_kbytes_on_partition_with_path(const char* path, int* total, int* free);

#ifdef __cplusplus
}

class BFString;

// A new UID of the kind as a string (autoreleased), or null when too long.
BASALT_API BFString* ut_dicom_uid_nsstr(int kind);
#endif

#endif
