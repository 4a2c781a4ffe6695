// The quick timer and the timing log.
#include "qorqtimer.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "QorTimerInternal.h"
#include "kernel/Clock.h"
#include "qorstr.h"
#include "qortrace.h"

namespace {

// Measures the time between two tick readings and writes measurements as aligned columns to one
// optional log. Seconds and rates all derive from qorqtimer_elapsed_milliseconds. The functions
// that log a timer trace the measurement whether or not a log is open, then add a line if one is.
// qorqtimer_log_set_filename opens or closes the log and sets the unit that later lines are
// compared with. The tick source, the log and its unit are shared by all timers.
constexpr int kUnitsSize = 8;
// Longest description in characters; vsnprintf cuts anything beyond it.
constexpr size_t kDescriptionSize = 1023;

basalt::TickSource ourTicks = nullptr;
tr_log_t* ourLog = nullptr;
char ourUnits[kUnitsSize + 1] = "";

unsigned int now() { return ourTicks ? ourTicks() : GetTickCount(); }

std::string description(const char* format, va_list args) {
  char text[kDescriptionSize + 1] = "";
  if (format) std::vsnprintf(text, sizeof text, format, args);
  return text;
}

// Does not test ourLog itself, so callers must make sure that a log is open.
void writeLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void writeLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  tr_log_va_with_linefeed(ourLog, 1, format, args);
  va_end(args);
}

// The description column: at most 29 characters and a comma.
std::string column(const std::string& text) { return text.substr(0, 29) + ","; }

}  // namespace

// A null source goes back to the system tick. Change it between measurements only, since a timer's
// two ticks must come from the same counter.
void basalt::SetTickSource(TickSource source) { ourTicks = source; }

int qorqtimer_init(qorqtimer_t* timer, unsigned char start) {
  if (!timer) return -1;
  timer->start_tick = timer->stop_tick = 0;
  if (start) qorqtimer_start(timer);
  return 0;
}

void qorqtimer_start(qorqtimer_t* timer) {
  // A start tick that is already set is kept, so a second start does not restart the timer;
  // qorqtimer_init clears it for reuse.
  if (timer && !timer->start_tick) timer->start_tick = now();
}

void qorqtimer_stop(qorqtimer_t* timer) {
  // The first stop counts, and later ones leave the result unchanged.
  if (timer && !timer->stop_tick) timer->stop_tick = now();
}

unsigned int qorqtimer_elapsed_milliseconds(const qorqtimer_t* timer) {
  if (!timer || !timer->start_tick) return 0;
  // A timer still running is measured up to the present, so repeated calls give growing values.
  unsigned int stop = timer->stop_tick ? timer->stop_tick : now();
  // For example, a start of 0xFFFFFFF0 and a stop of 0x10 give 0x20, that is 32 milliseconds.
  return stop - timer->start_tick;  // one wrap of the counter is absorbed
}

unsigned int qorqtimer_elapsed_full_seconds(const qorqtimer_t* timer) {
  // Whole seconds are cut, not rounded: 1999 milliseconds give 1.
  return qorqtimer_elapsed_milliseconds(timer) / 1000;
}

float qorqtimer_elapsed_seconds(const qorqtimer_t* timer) {
  return static_cast<float>(qorqtimer_elapsed_milliseconds(timer) / 1000.0);
}

void qorqtimer_elapsed_and_rate(const qorqtimer_t* timer, float size, float* elapsed, float* rate) {
  float seconds = qorqtimer_elapsed_seconds(timer);
  if (elapsed) *elapsed = seconds;
  // No measurable time gives a rate of 0 instead of a division by zero. A size of 50 in 2500
  // milliseconds gives 20 per second.
  if (rate) *rate = seconds > 0 ? size / seconds : 0.0f;
}

float qorqtimer_rate(const qorqtimer_t* timer, float size) {
  float rate = 0;
  qorqtimer_elapsed_and_rate(timer, size, nullptr, &rate);
  return rate;
}

int qorqtimer_log_set_filename(const char* name, const char* units, unsigned int cap) {
  tr_trace(__FILE__, __LINE__, tr_MID, "qorqtimer_log_set_filename (\"%s\", \"%s\", cap=%lu) called",
           name ? name : "(null)", units ? units : "(null)", static_cast<unsigned long>(cap));
  // Replaced before the name is looked at, so a call that only closes the log changes the unit
  // too.
  qorstr_cpy(ourUnits, units, kUnitsSize);
  // The old log is closed before the new one is tried, so a failed open leaves no log at all.
  if (ourLog) {
    tr_close_log(ourLog);
    ourLog = nullptr;
  }
  if (!name || !*name) {
    tr_trace(__FILE__, __LINE__, tr_MID, "Empty filename, closing current timer log file (if any)");
    return 0;
  }
  ourLog = tr_open_log(name, cap);
  if (!ourLog) {
    tr_error(__FILE__, __LINE__, tr_INFORM_LOG, "LOG", "Basalt", "Failed to open qtimer log file \"%s\".", name);
    return -1;
  }
  tr_trace(__FILE__, __LINE__, tr_MID, "QuickTimer log file \"%s\" opened OK", name);
  writeLine("%s", std::string(90, '-').c_str());
  char size[32];
  std::snprintf(size, sizeof size, "SIZE (%s),", ourUnits);
  // Size and time take 15 + 20 characters here and 20 + 15 in the measurement lines. Both add up
  // to 35, so the comma before the rate falls in the same place.
  writeLine("# %-30.30s%15.15s%20.20s,      RATE (%s/sec)", "DESCRIPTION,", size, "TIME (sec)", ourUnits);
  return 0;
}

void qorqtimer_log(const char* format, ...) {
  if (!ourLog) return;
  va_list args;
  va_start(args, format);
  tr_log_va_with_linefeed(ourLog, 1, format, args);
  va_end(args);
}

void qorqtimer_log_elapsed_and_rate(const char* file, int line, const qorqtimer_t* timer, float size, const char* units,
                                    const char* format, ...) {
  float elapsed = 0, rate = 0;
  qorqtimer_elapsed_and_rate(timer, size, &elapsed, &rate);
  va_list args;
  va_start(args, format);
  std::string text = description(format, args);
  va_end(args);
  const char* unitText = units ? units : "";
  tr_trace(file, line, tr_LOW, "TIMING: %s %.2f %s in %.2f sec (%.2f %s/sec)", text.c_str(), size, unitText, elapsed,
           rate, unitText);
  if (!ourLog) return;
  char sizeColumn[64], rateColumn[64];
  // Sizes in the log's own unit are written as bare numbers, since the heading already names it;
  // others carry their unit in the line.
  if (qorstr_equ(units, ourUnits)) {
    std::snprintf(sizeColumn, sizeof sizeColumn, "%10.3f,", size);
    std::snprintf(rateColumn, sizeof rateColumn, "%10.2f", rate);
  } else {
    char cut[kUnitsSize + 1];
    // With eight characters of unit the size text is 10 + 1 + 8 + 1 = 20 wide, just the column's
    // width. A longer unit would push the closing comma out.
    qorstr_cpy(cut, unitText, kUnitsSize);
    std::snprintf(sizeColumn, sizeof sizeColumn, "%10.3f %s,", size, cut);
    std::snprintf(rateColumn, sizeof rateColumn, "%10.2f %s/sec", rate, cut);
  }
  writeLine("  %-30.30s%-20.20s%15.2f, %s", column(text).c_str(), sizeColumn, elapsed, rateColumn);
}

void qorqtimer_log_elapsed_seconds(const char* file, int line, const qorqtimer_t* timer, const char* format, ...) {
  float elapsed = qorqtimer_elapsed_seconds(timer);
  va_list args;
  va_start(args, format);
  std::string text = description(format, args);
  va_end(args);
  tr_trace(file, line, tr_LOW, "TIMING: %s in %.2f sec", text.c_str(), elapsed);
  // The blank size keeps its comma, so the time still lands in its own column; no rate follows.
  if (ourLog) writeLine("  %-30.30s%-20.20s%15.2f,", column(text).c_str(), "          ,", elapsed);
}

int qorqtimer_log_flush(void) { return tr_flush_log(ourLog); }
