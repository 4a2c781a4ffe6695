// A stopwatch over the system's millisecond tick, and a timing log that
// collects one column-aligned line per measurement.
#ifndef BASALT_QORQTIMER_H
#define BASALT_QORQTIMER_H

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// The caller's timer: ticks in milliseconds since the system started, 0 when not set.
typedef struct qorqtimer_s {
  unsigned int start_tick;
  unsigned int stop_tick;
} qorqtimer_t;

BASALT_API int qorqtimer_init(qorqtimer_t* timer, unsigned char start);
BASALT_API void qorqtimer_start(qorqtimer_t* timer);
BASALT_API void qorqtimer_stop(qorqtimer_t* timer);
BASALT_API unsigned int qorqtimer_elapsed_milliseconds(const qorqtimer_t* timer);
BASALT_API unsigned int qorqtimer_elapsed_full_seconds(const qorqtimer_t* timer);
BASALT_API float qorqtimer_elapsed_seconds(const qorqtimer_t* timer);
BASALT_API void qorqtimer_elapsed_and_rate(const qorqtimer_t* timer, float size, float* elapsed, float* rate);
BASALT_API float qorqtimer_rate(const qorqtimer_t* timer, float size);

// Opens the timing log (an empty name closes it): 0, or -1 when it cannot be opened.
BASALT_API int qorqtimer_log_set_filename(const char* name, const char* units, unsigned int cap);
BASALT_API void qorqtimer_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
BASALT_API void qorqtimer_log_elapsed_and_rate(const char* file, int line, const qorqtimer_t* timer, float size,
                                               const char* units, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
BASALT_API void qorqtimer_log_elapsed_seconds(const char* file, int line, const qorqtimer_t* timer, const char* format,
                                              ...) __attribute__((format(printf, 4, 5)));
BASALT_API int qorqtimer_log_flush(void);

#ifdef __cplusplus
}
#endif

#endif
