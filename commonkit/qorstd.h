// Kit start-up and end, autorelease pools for the caller, small output
// helpers and the text of the last file-manager failure.
#ifndef BASALT_QORSTD_H
#define BASALT_QORSTD_H

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// The error mode recorded by qorstd_init: fail critical errors, no
// general-protection and no open-file error boxes.
#define QORSTD_ERROR_MODE 0x8003u

// Console programs start the kit with qorstd_init, programs with windows with
// qorstd_gui_init; both make the pool that lives for the whole run, once.
BASALT_API int qorstd_init(void);
BASALT_API int qorstd_gui_init(void);
// Releases the standard pool; the kit stays marked started.
BASALT_API int qorstd_term(void);
// The error mode the start-up recorded (0 before qorstd_init).
BASALT_API unsigned int qorstd_error_mode(void);

BASALT_API void qorstd_set_windows_native(void);
BASALT_API unsigned char qorstd_is_windows_native(void);

// A pool of the caller's own (one per loop pass or per thread).
BASALT_API void* qorstd_create_autorel_pool(void);
BASALT_API void qorstd_destroy_autorel_pool(void* pool);

BASALT_API int qorstd_flush(void);
BASALT_API int qorstd_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of the last failure a QORStdHandler saw; null before any.
BASALT_API const char* QORStdHandler_last_error_cString(void);

#ifdef __cplusplus
}

class BFBundle;

// The kit's bundle: the folder of Basalt.so.
BASALT_API const BFBundle* QORCommonBundle(void);
#endif

#endif
