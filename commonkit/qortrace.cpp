// The process-wide trace on standard error, its file with generations and
// capping, the external logger, the error handler and permanent logs.
#include "qortrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "QORStdHandler.h"
#include "foundation/BFDictionary.h"
#include "foundation/BFFileManager.h"
#include "foundation/BFNumber.h"
#include "foundation/BFString.h"
#include "qormenu.h"
#include "qorpath.h"
#include "qorstd.h"
#include "qorstr.h"

namespace {

// Writes traces, warnings, errors and memory dumps to standard error, which tr_init points at a
// trace file, and keeps separate logs behind handles. A writing function tests the level if it
// takes one, formats text and tag, and passes them to writeMessage, which calls the external
// logger or writes the line and counts it. Those counts bring out the time lines and the size
// checks, and a file that has reached its limit is moved to a backup name and begun anew. The
// trace functions share the one state object S; the permanent logs keep their own state in the
// handle and borrow only the time interval.
constexpr unsigned int kDefaultCap = 300000;
constexpr int kDefaultTimeInterval = 50;
// The check thus comes with the 51st message, not the 50th.
constexpr int kSizeCheckEvery = 50;  // the size is looked up when the count exceeds this
constexpr size_t kLoggerSize = 8192;
// No limit held in an unsigned int of 32 bits is larger, so a file whose size cannot be read goes
// down the capping path.
constexpr unsigned long kUnreadableSize = 4294967295UL;
constexpr unsigned int kLogCapMin = 10240;
constexpr unsigned int kLogCapDefault = 512000;
constexpr unsigned int kLogCapMax = 104857600;
constexpr const char* kModule = "Basalt";
constexpr const char* kNullDevice = "/dev/null";

struct TraceState {
  bool initialized = false;
  // False once the stream writes to the null device; redirectStandardError then skips its closing
  // step.
  bool stderrIsOpen = true;
  unsigned int maxFileSize = kDefaultCap;
  int traceLevel = tr_LOW;
  int warningLevel = tr_LOW;
  unsigned char showTag = 1;
  int timeLogInterval = kDefaultTimeInterval;
  // Number of the current trace file since tr_init, shown in its header; the first is 0.
  unsigned long capCount = 0;
  std::string traceFile;
  std::string backupFile;
  BFFileManager* fileManager = nullptr;
  tr_logger_t logger = nullptr;
  tr_error_handler_t handler = nullptr;
  // Messages since the last time line, counted also before tr_init.
  int sinceTimeLine = 0;
  int sinceSizeCheck = 0;
};

TraceState S;

// Accepts both kinds of slash, so "src\\a/b.cpp" gives "b.cpp". The result points into the
// argument.
const char* baseName(const char* file) {
  if (!file) return "<unknown filename>";
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

std::string vformat(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it works on a copy and leaves args for
  // the second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // 511 characters still fit beside the terminator; from 512 on the text is formatted again at its
  // full length.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  // The extra byte takes the terminator that vsnprintf writes; the resize below removes it again.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

std::string localTime() {
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local = {};
  char text[32];
  if (!localtime_r(&now.tv_sec, &local) || std::strftime(text, sizeof text, "%H:%M:%S", &local) == 0)
    return "<failed time>";
  // Nanoseconds are cut to milliseconds, not rounded: 7900000 gives "007".
  return format("%s.%03d", text, static_cast<int>(now.tv_nsec / 1000000));
}

std::string dateAndTime() {
  time_t now = time(nullptr);
  struct tm local = {};
  if (!localtime_r(&now, &local)) return "<failed date/time (1)>";
  char text[64];
  if (std::strftime(text, sizeof text, "%a %b %d %Y %H:%M:%S", &local) == 0) return "<failed date/time (2)>";
  return text;
}

std::string timeLine() { return "** Time of this message: " + dateAndTime() + "\n"; }

// Writes by length and not as a format, so percent signs in a message stay as they are.
void writeRaw(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The logger takes tag and text joined into one line of at most 8192 characters.
void callLogger(const std::string& tag, const std::string& text, int code) {
  // Both parts are cut first so that a huge dump is not copied whole; the joined line is then cut
  // again.
  std::string line = tag.substr(0, kLoggerSize) + text.substr(0, kLoggerSize);
  if (line.size() > kLoggerSize) line.resize(kLoggerSize);
  S.logger(line.c_str(), code);
}

// The size of a file, or 4294967295 with a warning when it cannot be read.
unsigned long fileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Goes to standard output, since standard error is the trace file being examined.
    std::printf("WARNING [%s,%d] could not get attributes for %s.\n", baseName(__FILE__), __LINE__, path.c_str());
    return kUnreadableSize;
  }
  return static_cast<unsigned long>(st.st_size);
}

// True when the descriptor still writes the file at the path: another process
// sharing the file may have capped it, moving it to the backup name.
bool writesThePath(int fd, const std::string& path) {
  struct stat open, now;
  // Device and inode together identify a file, so a new file under the old name is told apart from
  // the one still open.
  return fstat(fd, &open) == 0 && stat(path.c_str(), &now) == 0 && open.st_dev == now.st_dev &&
         open.st_ino == now.st_ino;
}

// Every write lands at the file's end, after what other processes appended.
void appendOnly(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // The other status flags are read first and kept; setting O_APPEND alone would clear those that
  // can be changed.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_APPEND);
}

// Standard error goes on in the trace file at the path when another process
// moved the one it writes (its own is kept when the path cannot be opened).
void followMovedTraceFile() {
  // The common case: the file was not moved and nothing is opened.
  if (writesThePath(fileno(stderr), S.traceFile)) return;
  const int fd = open(S.traceFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return;
  // Text still buffered belongs to the old file, so it has to leave before the descriptor changes.
  std::fflush(stderr);
  // Replaces the file under the existing descriptor, so stderr stays valid for all who hold it.
  dup2(fd, fileno(stderr));
  close(fd);
}

const char* lastErrorText() {
  const char* text = QORStdHandler_last_error_cString();
  // The callers print the result with %s, which must not get a null pointer.
  return text ? text : "";
}

void setPermissions(const std::string& path) {
  BFAutoreleasePool pool;
  BFDictionary* attributes = BFDictionary::Dictionary();
  // Set explicitly because the mode of a file created by freopen depends on the process's umask.
  attributes->setObjectForKey(BFNumber::WithInt(0664), BFFilePosixPermissions);
  if (!S.fileManager->changeFileAttributes(attributes, path))
    std::printf("WARNING [%s,%d]: Failed to change file attributes of \"%s\".\n", baseName(__FILE__), __LINE__,
                path.c_str());
}

// Points standard error at a fresh trace file, keeping the former one as the
// backup. False when there is no trace file name or the backup failed.
bool redirectStandardError() {
  if (S.traceFile.empty()) return false;
  BFAutoreleasePool pool;
  bool ok = true;
  // When this is false no rename is tried, and opening with "w" below empties a file already at
  // the path.
  bool backup = S.fileManager->isDeletableFileAtPath(S.traceFile);
  // The former backup goes first to free its name. A failure here is only reported; the rename
  // below decides the result.
  if (backup && S.fileManager->fileExistsAtPath(S.backupFile)) {
    if (!S.fileManager->isDeletableFileAtPath(S.backupFile)) {
      std::printf("WARNING [%s,%d]: Insufficient privilege to delete backup \"%s\".\n", baseName(__FILE__), __LINE__,
                  S.backupFile.c_str());
    } else if (!S.fileManager->removeFileAtPath(S.backupFile,
                                                QORStdHandler::handlerWithFile(__FILE__, __LINE__, "remove"))) {
      std::printf("WARNING [%s,%d]: Failed to remove backup: \"%s\".  %s.\n", baseName(__FILE__), __LINE__,
                  S.backupFile.c_str(), lastErrorText());
    }
  }
  // The stream lets go of the trace file before it is renamed. Until the reopening below, output
  // to standard error is lost, which is why the reports here use printf.
  if (S.stderrIsOpen) {
    if (!std::freopen(kNullDevice, "w", stderr))
      std::printf("FATAL ERROR AT [%s,%d]: Failed to close stderr.  %s.\n", baseName(__FILE__), __LINE__,
                  std::strerror(errno));
    S.stderrIsOpen = false;
  }
  if (backup && !S.fileManager->movePath(S.traceFile, S.backupFile,
                                         QORStdHandler::handlerWithFile(__FILE__, __LINE__, "rename"))) {
    std::printf("WARNING [%s, %d]: rename failed: Unable to rename trace file \"%s\" to \"%s\".  %s.\n",
                baseName(__FILE__), __LINE__, S.traceFile.c_str(), S.backupFile.c_str(), lastErrorText());
    ok = false;
  }
  if (!std::freopen(S.traceFile.c_str(), "w", stderr)) {
    // Saved at once, as the printing that follows may change errno.
    int error = errno;
    std::printf("FATAL ERROR AT [%s,%d]: freopen (\"%s\", \"w\", stderr) failed.  errno=%d (%s)\n", baseName(__FILE__),
                __LINE__, S.traceFile.c_str(), error, std::strerror(error));
    std::fflush(stdout);
    // Ends the whole process, so callers never see this failure as a return value.
    std::exit(tr_EXIT_REOPEN_FAILED);
  }
  S.stderrIsOpen = true;
  // Unbuffered, so a message is in the file when its call returns, and the size check sees it.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // Has to follow freopen, because "w" opens the file without the append flag.
  appendOnly(fileno(stderr));
  setPermissions(S.traceFile);
  return ok;
}

// Reads the generation number at the time of the call, so capTraceFile raises it first.
std::string generationHeader() {
  return format("# Generation %lu trace file \"%s\" was started\n# on %s.\n", S.capCount, S.traceFile.c_str(),
                dateAndTime().c_str());
}

void capTraceFile(unsigned long size) {
  // Written before the switch, so the closing note ends the old file and still carries the old
  // number.
  writeRaw(format("\n# Generation %lu trace file \"%s\" has reached \n# %lu bytes and is being capped as \"%s\".\n",
                  S.capCount, S.traceFile.c_str(), size, S.backupFile.c_str()));
  // False means that the old messages did not reach the backup; the header below then says so.
  bool ok = redirectStandardError();
  ++S.capCount;
  std::string text = generationHeader();
  text += format("# This file will be capped every %ld bytes.\n", static_cast<long>(S.maxFileSize));
  text += format("# The tracing level is currently %s.\n", tr_level_to_string(S.traceLevel));
  if (ok)
    text += format("#\n# This file has already been capped.  Previous trace messages can be\n# found in \"%s\".\n\n",
                   S.backupFile.c_str());
  else
    text += format(
        "#\n# An attempt has been made to cap this file but capping failed.\n# The trace messages found in \"%s\" "
        "may not\n# represent a true sequence of events.\n\n",
        S.backupFile.c_str());
  writeRaw(text);
}

// After a message's line feed: count it for the time line and the size check.
void messageEnd() {
  if (S.timeLogInterval > 0) ++S.sinceTimeLine;
  // The order of the tests matters: the counter moves only while a file trace runs and capping is
  // on, that is, with a limit other than 0.
  if (S.initialized && S.maxFileSize != 0 && ++S.sinceSizeCheck > kSizeCheckEvery) {
    S.sinceSizeCheck = 0;
    // Comes before the size is read: otherwise the size would be that of the new file at the path
    // while the messages still went to the moved one.
    followMovedTraceFile();
    unsigned long size = fileSize(S.traceFile);
    if (size >= S.maxFileSize) capTraceFile(size);
  }
}

// One message: its tag and text as a line, or both to the external logger
// (`loggerText` in place of the text when given).
void writeMessage(int code, const std::string& tag, const std::string& text, const std::string* loggerText = nullptr) {
  // With a logger nothing reaches standard error and messageEnd is skipped, so neither the
  // time-line nor the size count moves.
  if (S.logger) {
    callLogger(tag, loggerText ? *loggerText : text, code);
    return;
  }
  // Built whole and written with one call, so that tag, text and line feed go out together.
  std::string line;
  line.reserve(tag.size() + text.size() + 1);
  line += tag;
  line += text;
  line += '\n';
  writeRaw(line);
  messageEnd();
}

// The level test of traces, warnings and dumps; writes the time line that is
// due and the ALERT line of a level outside the known ones.
bool levelPasses(const char* file, int line, int level, int threshold) {
  // Done before the level test, so even a message that is then dropped brings out a time line that
  // is due.
  if (S.timeLogInterval != 0 && S.sinceTimeLine >= S.timeLogInterval) {
    if (S.logger) callLogger("", timeLine(), tr_LOGGER_MESSAGE);
    else writeRaw(timeLine());
    S.sinceTimeLine = 0;
  }
  // A threshold of tr_NONE stops every level. Otherwise levels from tr_LOW up to just below the
  // threshold are dropped, while a level under tr_LOW goes on to the ALERT line.
  if (threshold == tr_NONE || (level < threshold && level >= tr_LOW)) return false;
  if (level < tr_LOW || level > tr_APP) {
    std::string alert =
        format("ALERT [%s,%d]  The next message was produced with a level of %d\n", baseName(file), line, level);
    if (S.logger) callLogger("", alert, tr_LOGGER_MESSAGE);
    else writeRaw(alert);
  }
  return true;
}

std::string messageText(const char* format, va_list args, const char* function) {
  // A null format is not passed to vsnprintf; the message names the function that received it.
  if (!format) return std::string("NULL Message passed to ") + function;
  return vformat(format, args);
}

const char* informText(int inform) {
  switch (inform) {
    case tr_INFORM_LOG: return "log";
    case tr_INFORM_PROGRAMMER: return "programmer";
    case tr_INFORM_USER: return "user";
    // Null makes errorTag print the number itself as unknown.
    default: return nullptr;
  }
}

std::string errorTag(const char* file, int line, int inform, const char* title, const char* module) {
  const char* shownTitle = title ? title : "Generic Error";
  const char* shownModule = module ? module : "<unknown module>";
  if (const char* text = informText(inform))
    return format("ERROR AT [%s,%d] ON %s IN '%s' INFORM '%s' TITLE '%s': ", baseName(file), line,
                  dateAndTime().c_str(), shownModule, text, shownTitle);
  return format("ERROR AT [%s,%d] ON %s IN '%s' INFORM <unknown %d> TITLE '%s': ", baseName(file), line,
                dateAndTime().c_str(), shownModule, inform, shownTitle);
}

void callHandler(int inform, const char* title, const char* module, const std::string& message) {
  // An external logger takes the handler's place. The message pointer is valid only during the
  // call.
  if (S.handler && !S.logger) S.handler(inform, title, module, message.c_str());
}

std::string traceTag(const char* file, int line) {
  return format("[%s,%d %s] ", baseName(file), line, localTime().c_str());
}

void setThreshold(int* threshold, int level, bool quiet, const char* function, const char* what) {
  // tr_NONE is a valid threshold, though a message of that level raises the ALERT line.
  if (level < tr_LOW || level > tr_NONE) {
    tr_error(__FILE__, __LINE__, tr_INFORM_PROGRAMMER, "INVALID PARAMETER", kModule,
             "%s() was called with a trace level of %d, which is outside the valid range of %d to %d inclusive.  %s "
             "level remains at %s.",
             function, level, tr_LOW, tr_NONE, what, tr_level_to_string(*threshold));
    return;
  }
  // Worked out before the assignment, which would overwrite the former level.
  bool stillNone = *threshold == tr_NONE && level == tr_NONE;
  *threshold = level;
  // The quiet forms are silent only until tr_init has run; after that they report the change like
  // the others.
  if ((quiet && !S.initialized) || stillNone) return;
  writeRaw(
      format("[%s,%d]  %s level has been set to %s.\n", baseName(__FILE__), __LINE__, what, tr_level_to_string(level)));
}

std::string hexRows(const unsigned char* bytes, unsigned long count, const char* each) {
  std::string text;
  for (unsigned long i = 0; i < count; ++i) {
    // A row starts at every 16th byte, except that a last byte standing alone stays on the row
    // before: 17 bytes give one row.
    if (i % 16 == 0 && i != count - 1) text += format("\n%p: ", static_cast<const void*>(bytes + i));
    text += format(each, bytes[i]);
  }
  return text;
}

std::string textRows(const unsigned char* bytes, unsigned long count) {
  std::string text;
  for (unsigned long row = 0; row < count; row += 16) {
    text += format("\n%p: ", static_cast<const void*>(bytes + row));
    // Places past the end get three blanks, the width of one hex pair and its space, so the text
    // column of a short last row lines up.
    for (unsigned long i = row; i < row + 16; ++i) text += i < count ? format("%02x ", bytes[i]) : "   ";
    text += "  ";
    for (unsigned long i = row; i < row + 16 && i < count; ++i) {
      unsigned char c = bytes[i];
      // Only ASCII letters are shown as they are; digits and punctuation become dots too.
      text += ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? static_cast<char>(c) : '.';
    }
  }
  return text;
}

}  // namespace

// ---- set-up and settings ----

int tr_init(const char* name) {
  // A second call changes nothing, and neither does one after tr_init_with_call_back.
  if (S.initialized) return 0;
  std::string lower = name ? name : "";
  for (char& c : lower) c = static_cast<char>(qorchar_to_lower(static_cast<unsigned char>(c)));
  // An absolute path, with a leading slash or a drive letter, is not accepted: the file name stays
  // empty and the call returns tr_ERR_SETUP_FAILED.
  bool absolute = !lower.empty() && (lower[0] == '/' || lower[0] == '\\' || (lower.size() > 1 && lower[1] == ':'));
  S.traceFile.clear();
  S.backupFile.clear();
  if (!lower.empty() && !absolute) {
    BFAutoreleasePool pool;
    if (BFString* folder = ut_qor_path_with_name(QORLogPathName)) {
      // The name is in lower case by now: "Demo" gives "demo.log" in the log folder and the backup
      // "demo.log-".
      S.traceFile = folder->stringByAppendingPathComponent(lower.c_str())->text() + ".log";
      S.backupFile = S.traceFile + "-";
    }
  }
  S.fileManager = BFFileManager::DefaultManager();
  if (!S.fileManager) return tr_ERR_NO_FILE_MANAGER;
  S.maxFileSize = kDefaultCap;
  // Makes redirectStandardError skip the null device and open the trace file directly.
  if (qorstd_is_windows_native()) S.stderrIsOpen = false;
  // The state stays uninitialized, so messages go on to the standard error the process had,
  // without size checks.
  if (S.traceFile.empty()) return tr_ERR_SETUP_FAILED;
  redirectStandardError();  // a failed backup is reported on standard output and the trace goes on
  writeRaw(generationHeader() + "\n");
  // The file's own count: messages written to standard error before it do not bring its first time line forward.
  S.sinceTimeLine = 0;
  // Set last, so no size check can run before the file is open.
  S.initialized = true;
  return 0;
}

int tr_init_with_call_back(tr_logger_t logger) {
  S.logger = logger;
  // Marks the trace as started without any file, so a later tr_init returns 0 and opens none.
  S.initialized = true;
  return 0;
}

int tr_term(void) {
  // With an external logger nothing is undone: the logger and the settings stay in force.
  if (!S.initialized || S.logger) return 0;
  // An ordinary trace, so a threshold above tr_LOW hides it; the closing lines below are written
  // regardless.
  tr_trace(__FILE__, __LINE__, tr_LOW, "tr_term() called");
  writeRaw(format("\n# Generation %lu trace file \"%s\" will be closed.\n", S.capCount, S.traceFile.c_str()));
  writeRaw(format("# Tracing terminated on %s.\n\n", dateAndTime().c_str()));
  int result = 0;
  if (S.stderrIsOpen) {
    // Closing the file keeps the stream usable: it now writes nowhere.
    if (!std::freopen(kNullDevice, "w", stderr)) result = tr_ERR_CLOSE_FAILED;
    S.stderrIsOpen = false;
  }
  S.traceFile.clear();
  S.backupFile.clear();
  // Settings return to their defaults for the next tr_init, but the tag display set by
  // tr_set_message_tag_display is kept.
  S.traceLevel = S.warningLevel = tr_LOW;
  S.maxFileSize = kDefaultCap;
  S.timeLogInterval = kDefaultTimeInterval;
  S.handler = nullptr;
  S.capCount = 0;
  S.sinceSizeCheck = 0;
  S.initialized = false;
  return result;
}

void tr_set_trace_file_size(unsigned int bytes) {
  S.maxFileSize = bytes;
  // The next message raises the count to 51, so the new size takes effect at once instead of up to
  // 50 messages later.
  S.sinceSizeCheck = kSizeCheckEvery;
}

// Returns the handler just set, not the former one.
tr_error_handler_t tr_set_error_handler(tr_error_handler_t handler) { return S.handler = handler; }

void tr_ignore_traces_below_level(int level) {
  setThreshold(&S.traceLevel, level, false, "tr_ignore_traces_below_level", "Trace");
}
void tr_ignore_warnings_below_level(int level) {
  setThreshold(&S.warningLevel, level, false, "tr_ignore_warnings_below_level", "Warning");
}
void tr_ignore_traces_below_level_quietly(int level) {
  setThreshold(&S.traceLevel, level, true, "tr_ignore_traces_below_level_quietly", "Trace");
}
void tr_ignore_warnings_below_level_quietly(int level) {
  setThreshold(&S.warningLevel, level, true, "tr_ignore_warnings_below_level_quietly", "Warning");
}

unsigned char tr_set_message_tag_display(unsigned char show) { return S.showTag = show; }

int tr_set_time_log_interval(int interval) { return S.timeLogInterval = interval; }

int tr_level_from_string(const char* text) {
  struct Name {
    const char* text;
    int level;
  };
  static const Name names[] = {{"none", tr_NONE},  {"tr_NONE", tr_NONE}, {"low", tr_LOW},
                               {"tr_LOW", tr_LOW}, {"medium", tr_MID},   {"mid", tr_MID},
                               {"tr_MID", tr_MID}, {"app", tr_APP},      {"tr_APP", tr_APP}};
  for (const Name& n : names)
    if (text && qorstr_icmp(text, n.text) == 0) return n.level;
  // "high" has no entry of its own: it ends here, as do null and any unknown word.
  return tr_HIGH;
}

const char* tr_level_to_string(int level) {
  switch (level) {
    case tr_LOW: return "tr_LOW";
    case tr_MID: return "tr_MID";
    case tr_HIGH: return "tr_HIGH";
    case tr_APP: return "tr_APP";
    case tr_NONE: return "tr_NONE";
    default: return "UNKNOWN";
  }
}

// The pointer goes into S.traceFile, so it must not be kept across tr_init or tr_term.
const char* tr_trace_file_name(void) { return S.traceFile.empty() ? nullptr : S.traceFile.c_str(); }
int tr_current_trace_level(void) { return S.traceLevel; }
int tr_current_warning_level(void) { return S.warningLevel; }
unsigned int tr_max_file_size(void) { return S.maxFileSize; }

// ---- writing ----

void tr_msg(const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = messageText(format, args, "tr_msg");
  va_end(args);
  // There is no level test, so this message appears even at tr_NONE. The colons are needed because
  // the parameter format hides the function of that name.
  writeMessage(tr_LOGGER_MESSAGE, S.showTag ? ::format("[%s,%d]  ", baseName(file), line) : std::string(), text);
}

void tr_trace(const char* file, int line, int level, const char* format, ...) {
  // Tested before any formatting, so a dropped trace costs no text building.
  if (!levelPasses(file, line, level, S.traceLevel)) return;
  va_list args;
  va_start(args, format);
  std::string text = messageText(format, args, "tr_trace");
  va_end(args);
  writeMessage(tr_LOGGER_MESSAGE, S.showTag ? traceTag(file, line) : std::string(), text);
}

void tr_warning(const char* file, int line, int level, const char* format, ...) {
  if (!levelPasses(file, line, level, S.warningLevel)) return;
  va_list args;
  va_start(args, format);
  std::string text = messageText(format, args, "tr_warning");
  va_end(args);
  // Warnings carry their tag even when tr_set_message_tag_display has turned tags off.
  writeMessage(tr_LOGGER_WARNING, ::format("WARNING [%s,%d %s] ", baseName(file), line, localTime().c_str()), text);
}

void tr_error(const char* file, int line, int inform, const char* title, const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = messageText(format, args, "tr_error");
  va_end(args);
  // Errors pass no threshold. The line is written before the handler runs, so it is on record
  // whatever the handler does.
  writeMessage(tr_LOGGER_ERROR, errorTag(file, line, inform, title, module), text);
  callHandler(inform, title, module, text);
}

void tr_error_va(const char* file, int line, int inform, const char* title, const char* module,
                 const char* forwardFormat, va_list forwardArgs, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = messageText(format, args, "tr_error_va");
  va_end(args);
  // Uses up the forwarded list; the caller still has to end it with va_end.
  std::string forwarded = forwardFormat ? vformat(forwardFormat, forwardArgs) : std::string();
  std::string tag = errorTag(file, line, inform, title, module);
  if (S.logger) {
    // The logger gets two calls, so the forwarded text has its own limit of 8192 characters and is
    // not cut by a long first part.
    callLogger(tag, text, tr_LOGGER_ERROR);
    callLogger("", forwarded, tr_LOGGER_ERROR);
    return;
  }
  writeMessage(tr_LOGGER_ERROR, tag, text + forwarded);
  // The handler gets the function's own text only, without the forwarded part.
  callHandler(inform, title, module, text);
}

void tr_sys_error(const char* file, int line, int systemError, int inform, const char* title, const char* module,
                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = messageText(format, args, "tr_sys_error");
  va_end(args);
  // The number comes from the caller and not from errno, which formatting may have changed by now.
  std::string full = text + ::format("  (%s)", std::strerror(systemError));
  // The external logger gets the text without the system's wording, while the handler below gets
  // both.
  writeMessage(tr_LOGGER_ERROR, errorTag(file, line, inform, title, module), full, &text);
  callHandler(inform, title, module, full);
}

void tr_tracep(const char* file, int line, int level, const void* pointer, const char* format, ...) {
  if (!levelPasses(file, line, level, S.traceLevel)) return;
  va_list args;
  va_start(args, format);
  std::string text = messageText(format, args, "tr_tracep");
  va_end(args);
  std::string tag = S.showTag
                        ? ::format("[0x%lx,%s,%ld] ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)),
                                   baseName(file), static_cast<long>(line))
                        : std::string();
  writeMessage(tr_LOGGER_MESSAGE, tag, text);
}

void tr_mem(const char* file, int line, int level, const void* address, unsigned long count, int dumpFormat,
            const char* format, ...) {
  if (!levelPasses(file, line, level, S.traceLevel)) return;
  if (dumpFormat != tr_FORMAT_HEX && dumpFormat != tr_FORMAT_DECIMAL && dumpFormat != tr_FORMAT_ASCII) {
    // The warning passes its own level test; the dump follows whether or not it was shown.
    tr_warning(__FILE__, __LINE__, tr_HIGH,
               "Programmer passed unknown format (%d) to tr_mem() call at [%s,%lu].  Dumping in tr_FORMAT_ASCII "
               "format.",
               dumpFormat, baseName(file), static_cast<unsigned long>(line));
    dumpFormat = tr_FORMAT_ASCII;
  }
  va_list args;
  va_start(args, format);
  std::string text = messageText(format, args, "tr_mem");
  va_end(args);
  std::string dump = ::format("\n(Dumping %lu byte%s starting at address %p)", count, count == 1 ? "" : "s", address);
  const auto* bytes = static_cast<const unsigned char*>(address);
  // A null address leaves just the headline with the count. Any other address must be readable for
  // count bytes.
  if (bytes) {
    if (dumpFormat == tr_FORMAT_HEX) dump += hexRows(bytes, count, "%02x ");
    else if (dumpFormat == tr_FORMAT_DECIMAL) dump += hexRows(bytes, count, "%3d ");
    else dump += textRows(bytes, count);
  }
  std::string tag = S.showTag ? ::format("[%s,%ld] ", baseName(file), static_cast<long>(line)) : std::string();
  // The dump can be long, so an external logger gets the caller's text alone.
  writeMessage(tr_LOGGER_MESSAGE, tag, text + dump, &text);
}

void tr_time_stamp(void) {
  // The count of messages is left alone, so the regular time line still comes when it would have.
  if (S.logger) callLogger("", timeLine(), tr_LOGGER_MESSAGE);
  else writeRaw(timeLine());
}

// ---- permanent logs ----

namespace {

// True when the handle can be written; else the writer's report.
bool validLog(tr_log_t* handle, const char* writer, const char* format) {
  // A handle loses its file when capLog fails; later writes then end here as an error in the
  // trace.
  const char* missing = !handle ? "handle" : !handle->fp ? "handlep->fp" : nullptr;
  if (!missing) return true;
  tr_error(__FILE__, __LINE__, tr_INFORM_LOG, "INVALID HANDLE", kModule,
           "%s() called with invalid handle.  %s is NULL.  fmt=\"%s\".", writer, missing, format ? format : "(null)");
  return false;
}

void capLog(tr_log_t* handle, unsigned long size) {
  // The last lines of the old file, so they have to be written before it is closed.
  std::fprintf(handle->fp, "\n# Trace file \"%s\" has reached \n# %lu bytes and is being capped (>= %lu bytes).\n",
               handle->path, size, static_cast<unsigned long>(handle->cap));
  const char* title = "CAPPING ERROR";
  std::string backup = std::string(handle->path) + "-";
  FILE* fp = handle->fp;
  // Cleared before the close: fclose gives up the stream even when it fails, and tr_close_log must
  // not close it twice.
  handle->fp = nullptr;
  bool ok = true;
  if (std::fclose(fp) != 0) {
    int error = errno;
    tr_error(__FILE__, __LINE__, tr_INFORM_LOG, title, kModule, "Failed to fclose() log file: \"%s\".  errno=%d (%s).",
             handle->path, error, std::strerror(error));
    ok = false;
  }
  BFAutoreleasePool pool;
  BFFileManager* manager = BFFileManager::DefaultManager();
  if (ok) {
    // The result of the removal is not looked at; if the old backup is in the way, the rename
    // below reports it.
    if (manager->fileExistsAtPath(backup))
      manager->removeFileAtPath(backup, QORStdHandler::handlerWithFile(__FILE__, __LINE__, "remove"));
    if (!manager->movePath(handle->path, backup, QORStdHandler::handlerWithFile(__FILE__, __LINE__, "rename"))) {
      tr_error(__FILE__, __LINE__, tr_INFORM_LOG, title, kModule, "Unable to rename file \"%s\" to \"%s\".  %s.",
               handle->path, backup.c_str(), lastErrorText());
      ok = false;
    }
  }
  if (ok) {
    // Appending: another process that shares the log may have begun the new file already.
    handle->fp = std::fopen(handle->path, "a");
    if (!handle->fp) {
      int error = errno;
      tr_error(__FILE__, __LINE__, tr_INFORM_LOG, title, kModule, "Failed to fopen(\"%s\", \"w\").  errno=%d (%s)",
               handle->path, error, std::strerror(error));
      ok = false;
    }
  }
  if (!ok) {
    tr_error(__FILE__, __LINE__, tr_INFORM_LOG, title, kModule, "Failed to cap permanent log file: \"%s\".",
             handle->path);
    // The handle stays without a file, so the log takes no more lines; tr_close_log still releases
    // it.
    return;
  }
  // From here on the log is unbuffered, whereas a log fresh from tr_open_log has the library's
  // usual buffering.
  std::setvbuf(handle->fp, nullptr, _IONBF, 0);
  std::fprintf(handle->fp,
               "#\n# This file has already been capped.  Previous trace messages can be\n# found in \"%s-\".\n\n",
               handle->path);
}

// The log goes on in the file at its path when another process capped it,
// moving the file this handle writes to the backup name.
void followMovedLog(tr_log_t* handle) {
  if (writesThePath(fileno(handle->fp), handle->path)) return;
  // The new file is opened before the old one is closed, so a failure leaves the handle usable.
  FILE* fp = std::fopen(handle->path, "a");
  if (!fp) return;  // goes on where it was
  std::fclose(handle->fp);
  handle->fp = fp;
}

void logLineEnd(tr_log_t* handle) {
  std::fputc('\n', handle->fp);
  ++handle->line_count;
  // The interval is the one set for the trace. With the default of 50, the 50th line is followed
  // by a time line and the count starts again.
  if (handle->time_stamp && handle->line_count >= static_cast<unsigned int>(S.timeLogInterval)) {
    std::fputs(timeLine().c_str(), handle->fp);
    handle->line_count = 0;
  }
  // A count just set back to 0 passes as well, so with time stamps and an interval of 30 the size
  // is checked every 30 lines.
  if (handle->line_count % kSizeCheckEvery == 0) {
    // Buffered text has to reach the file first, or the size would come out too small and a moved
    // file would miss its last lines.
    std::fflush(handle->fp);
    followMovedLog(handle);
    unsigned long size = fileSize(handle->path);
    if (size >= handle->cap) capLog(handle, size);
  }
}

void logWrite(tr_log_t* handle, unsigned char lineEnd, const char* writer, const char* format, va_list args) {
  if (!validLog(handle, writer, format)) return;
  // A null format writes no text, but the line end below is still written and counted.
  if (format) std::vfprintf(handle->fp, format, args);
  if (lineEnd) logLineEnd(handle);
}

}  // namespace

tr_log_t* tr_open_log(const char* path, unsigned int cap) {
  if (!path) return nullptr;
  // The handle keeps the path for capping: a longer one would cap another file.
  if (std::strlen(path) >= sizeof(tr_log_t::path)) {
    tr_error(__FILE__, __LINE__, tr_INFORM_PROGRAMMER, "INVALID PARAMETER", kModule,
             "Log file path \"%s\" is longer than %d characters.", path, static_cast<int>(sizeof(tr_log_t::path) - 1));
    return nullptr;
  }
  FILE* fp = std::fopen(path, "a");
  if (!fp) return nullptr;
  // Zeroed memory starts the handle with no time stamps and a line count of 0. tr_close_log
  // releases it with free.
  auto* handle = static_cast<tr_log_t*>(std::calloc(1, sizeof(tr_log_t)));
  handle->fp = fp;
  // 0 selects the default of 512000; other values are forced into the range, so 5000 becomes
  // 10240.
  handle->cap = cap == 0 ? kLogCapDefault : cap < kLogCapMin ? kLogCapMin : cap > kLogCapMax ? kLogCapMax : cap;
  // One less than the array, since qorstr_cpy does not count the terminator. The length test above
  // ensures that nothing is cut.
  qorstr_cpy(handle->path, path, sizeof handle->path - 1);
  return handle;
}

void tr_log(tr_log_t* handle, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logWrite(handle, 1, "tr_log", format, args);
  va_end(args);
}

void tr_log_with_linefeed(tr_log_t* handle, unsigned char lineEnd, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logWrite(handle, lineEnd, "tr_logn", format, args);
  va_end(args);
}

void tr_log_va_with_linefeed(tr_log_t* handle, unsigned char lineEnd, const char* format, va_list args) {
  logWrite(handle, lineEnd, "tr_log_va", format, args);
}

void tr_log_enable_time_stamp(tr_log_t* handle) {
  if (handle) handle->time_stamp = 1;
}

void tr_log_disable_time_stamp(tr_log_t* handle) {
  if (handle) handle->time_stamp = 0;
}

int tr_flush_log(tr_log_t* handle) { return handle && handle->fp ? std::fflush(handle->fp) : EOF; }

int tr_close_log(tr_log_t* handle) {
  if (!handle) return EOF;
  // A handle that lost its file in a failed capping closes with 0. The pointer is invalid after
  // this call in every case.
  int result = handle->fp ? std::fclose(handle->fp) : 0;
  std::free(handle);
  return result;
}

// ---- the trace-level menu entry ----

char* tr_menu_format_trace_entry(void) {
  // One buffer for all calls: each call rewrites it, and pointers handed out earlier show the new
  // text.
  static char entry[32];
  std::snprintf(entry, sizeof entry, "Trace (%s)", tr_level_to_string(S.traceLevel));
  return entry;
}

int tr_choose_trace_level(const char* prompt, int defaultLevel) {
  if (!prompt || !*prompt) prompt = "Choose a trace level";
  // The letters follow the order of the choices: a gives tr_APP and q gives -1, which is no trace
  // level.
  return choose_from_enum(prompt, defaultLevel, "ahmlnq", "tr_APP  - Application", tr_APP, "tr_HIGH - High", tr_HIGH,
                          "tr_MID  - Medium", tr_MID, "tr_LOW  - Low", tr_LOW, "tr_NONE - No tracing", tr_NONE,
                          "Quit    - Don't change", -1);
}

int tr_menu_choose_trace_level(void*, void*) {
  // A null prompt selects the standard wording, and the current trace level is the default choice.
  int level = tr_choose_trace_level(nullptr, S.traceLevel);
  // Quit (-1), or the end of the input, changes nothing.
  if (level >= tr_LOW && level <= tr_NONE) {
    tr_ignore_traces_below_level(level);
    tr_ignore_warnings_below_level(level);
    // Called for its effect on the static buffer: the entry text then names the new level.
    tr_menu_format_trace_entry();
  }
  return 0;
}
