// Console line reader with typed readers, directives, tokens, recording and playback.
#include "qorinput.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QorInputInternal.h"
#include "qormenu.h"
#include "qorstr.h"

// Hands out one answer per call from a chosen source: tokens left over from an earlier line, a
// playback file, or the console. Everything passes through input(), which prints the prompt, picks
// the source, runs directive lines on the spot and asks again, then records and splits what
// remains. The typed readers loop around input() until the text converts. All of them share one
// state object, so a directive typed at one prompt changes how later prompts behave. A return of 0
// can mean an empty line or the end of input; lastWasEnd tells them apart.
extern char** environ;

extern "C" {
// A program may point this at its own stream. Null means stdin, and the end of a playback leaves
// stdin here, whatever was set before.
BASALT_API FILE* qorinput_Input_fp = nullptr;
}

namespace {

using basalt::kLineSize;
using basalt::kPromptSize;

constexpr int kNameSize = 255;
constexpr int kTokenSize = 320;
// Ends of input are counted over the whole run and not reset by a later answer. The numeric
// readers ask again when they get "<EOF>", so at a closed stdin they would loop forever; the 51st
// end exits the program with status 100.
constexpr int kEndLimit = 51;
constexpr const char* kDefaultFile = "default.npt";

// Two rules tie the fields together: cursor is null or points into tokens, and tokenModeBefore has
// a meaning only while tempTokenMode is true.
struct InputState {
  std::string prompt = ": ";
  bool recording = false;
  std::string recordName;
  std::string playbackName;
  bool playing = false;
  int endCount = 0;
  bool allowBlank = false;
  bool tokenMode = false;
  bool tempTokenMode = false;
  bool tokenModeBefore = false;
  char tokens[kTokenSize + 1] = {};
  // Null once nextToken() has found nothing left, which is the signal input() uses to end a
  // temporary token mode. After the last token it still points at the terminator, so the change to
  // null comes one call later.
  char* cursor = nullptr;
  bool lastWasEnd = false;
};

// Built on first use, so a call from another file's static initializer also finds it ready. There
// is no lock, so callers must keep to one thread at a time.
InputState& state() {
  static InputState s;
  return s;
}

// sleep() returns the seconds still left when a signal interrupts it, so the loop goes on until
// the full time has passed.
void realSleep(unsigned seconds) {
  while (seconds > 0) seconds = ::sleep(seconds);
}
basalt::SleepFunction g_sleeper = realSleep;

FILE* stream() {
  if (!qorinput_Input_fp) qorinput_Input_fp = stdin;
  return qorinput_Input_fp;
}

// Reads one line of at most kLineSize - 1 characters; the rest of a longer
// line is read and dropped, so that it never turns into the next answer.
bool readLine(FILE* in, char* out) {
  int n = 0;
  int c;
  // Tells an empty line from the end of input: "\n" alone gives an empty text and true, an
  // immediate EOF gives false. A last line without a newline still counts as an answer.
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (n < kLineSize - 1) out[n++] = static_cast<char>(c);
  }
  out[n] = 0;
  return any;
}

void copyLine(char* out, const char* text) { qorstr_cpy(out, text, kLineSize - 1); }

// The next token of the token buffer, or null when none is left.
char* nextToken() {
  // Cuts the buffer in place by writing terminators into it, so a returned token lasts only until
  // the next loadTokens(). For example, 12 "New York" x gives 12, then New York, then x, then
  // null.
  InputState& s = state();
  char* p = s.cursor;
  if (!p) return nullptr;
  while (*p && *p != '\n' && qorchar_is_space(static_cast<unsigned char>(*p))) ++p;
  if (!*p || *p == '\n') {
    s.cursor = nullptr;
    return nullptr;
  }
  char* start;
  char* end;
  // A quoted token may hold spaces, and "" gives an empty token, which lets one line supply an
  // empty answer.
  if (*p == '"') {
    start = p + 1;
    end = std::strchr(start, '"');
  } else {
    start = p;
    end = start;
    while (*end && !qorchar_is_space(static_cast<unsigned char>(*end))) ++end;
  }
  // Either the text ran out or the closing quote is absent; the token then takes all that is left,
  // and the cursor rests on the terminator instead of stepping past it.
  if (!end || !*end) {
    s.cursor = start + std::strlen(start);
  } else {
    *end = 0;
    s.cursor = end + 1;
  }
  return start;
}

void loadTokens(const char* text) {
  InputState& s = state();
  qorstr_cpy(s.tokens, text, kTokenSize);
  s.cursor = s.tokens;
}

// Does nothing unless input_playback_tokens_in_buffer() started the mode, so input() can call it
// whenever the tokens have run out.
void endTemporaryTokens() {
  InputState& s = state();
  if (s.tempTokenMode) {
    s.tokenMode = s.tokenModeBefore;
    s.tempTokenMode = false;
  }
}

void appendRecord(const char* line) {
  InputState& s = state();
  if (!s.recording) return;
  // Opened in append mode and closed again for each line, so an existing file is extended and
  // earlier answers are on disk even if the program stops. A failed open turns recording off, so
  // that the message does not return with every answer.
  FILE* f = std::fopen(s.recordName.c_str(), "a");
  if (!f) {
    std::printf("input: recording disabled.  Could not open \"%s\". %s.\n", s.recordName.c_str(), std::strerror(errno));
    s.recording = false;
    return;
  }
  std::fprintf(f, "%s\n", line);
  std::fclose(f);
}

void endPlayback(const char* why) {
  InputState& s = state();
  // Without this test a stream that the program itself put into qorinput_Input_fp would be closed
  // here.
  if (!s.playing) return;
  std::printf("-- Playback from \"%s\" terminated %s--\n", s.playbackName.c_str(), why);
  if (qorinput_Input_fp && qorinput_Input_fp != stdin) std::fclose(qorinput_Input_fp);
  qorinput_Input_fp = stdin;
  s.playing = false;
}

// The current stream is replaced without being closed, so a running playback must be ended first,
// as both callers do. A failed open leaves the input source as it was, but the new name is kept.
bool startPlayback(const std::string& name) {
  InputState& s = state();
  s.playbackName = name.substr(0, kNameSize);
  FILE* f = std::fopen(s.playbackName.c_str(), "r");
  if (!f) {
    std::printf("input: Cannot open \"%s\" for read.  %s\n", s.playbackName.c_str(), std::strerror(errno));
    return false;
  }
  qorinput_Input_fp = f;
  s.playing = true;
  std::printf("-- Playback from \"%s\" started. --\n", s.playbackName.c_str());
  return true;
}

// The directive's argument: the rest of the line after the word and its white space.
std::string argumentAfter(const char* line, size_t wordLength) {
  // The minimum keeps the pointer inside a line shorter than the word. For "!sleep 5" with length
  // 6 it lands on the space, and the loop moves on to "5".
  const char* p = line + std::min(wordLength, std::strlen(line));
  while (*p && qorchar_is_space(static_cast<unsigned char>(*p))) ++p;
  return std::string(p).substr(0, kNameSize);
}

// The file name of "!record" or "!play": the argument, the name last used, or asked for.
std::string fileName(const std::string& argument, const std::string& last, const char* question) {
  if (!argument.empty()) return argument;
  if (!last.empty()) return last;
  // A copy is needed because input_set_prompt() overwrites the text. This runs inside input() and
  // calls it again, so the name can come from a waiting token or a playback line, and the screen
  // shows, for example, "Enter playback file name [default.npt]: ".
  std::string saved = state().prompt;
  std::printf("%s ", question);
  input_set_prompt(": ");
  char answer[kLineSize];
  copyLine(answer, kDefaultFile);
  input_default(answer, kDefaultFile);
  input_set_prompt(saved.c_str());
  return answer;
}

// Waits for the child and gives its raw wait status, not its exit code, or -1 when it could not be
// started. The argument list must end with null.
int runProgram(const char* path, char* const argv[]) {
  pid_t pid;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

const char* fallbackShell() {
  const char* shell = std::getenv("SHELL");
  return (shell && *shell) ? shell : "/bin/sh";
}

void shellDirective(const std::string& program) {
  std::fflush(stdout);
  if (!program.empty()) {
    std::printf("-- Executing \"%s\" --\n", program.c_str());
    // Pushes out buffered text first; otherwise the child's output could appear ahead of this
    // line.
    std::fflush(stdout);
    char sh[] = "/bin/sh", dashC[] = "-c";
    // argv wants writable characters, so the const text is copied. Passing it through "-c" lets
    // the command use pipes and redirections.
    std::string command = program;
    char* argv[] = {sh, dashC, command.data(), nullptr};
    runProgram("/bin/sh", argv);
    return;
  }
  const char* comSpec = std::getenv("ComSpec");
  std::string shell;
  if (comSpec && *comSpec) {
    std::printf("-- Spawning shell (%s=%s) --\n", "ComSpec", comSpec);
    shell = comSpec;
  } else {
    shell = fallbackShell();
    std::printf("-- Spawning shell (default %s) --\n", shell.c_str());
  }
  std::fflush(stdout);
  char* argv[] = {shell.data(), nullptr};
  runProgram(shell.c_str(), argv);
}

void sleepDirective(const std::string& argument) {
  int seconds = 0;
  if (!argument.empty()) seconds = std::atoi(argument.c_str());
  if (seconds < 0) return;
  // No argument, "0" and text that is no number all end up here as 0 and become one second; a
  // negative number has already returned without a pause.
  if (seconds == 0) seconds = 1;
  std::printf("-- Sleeping for %d second%s --\n", seconds, seconds == 1 ? "" : "s");
  std::fflush(stdout);
  g_sleeper(static_cast<unsigned>(seconds));
}

// Looks at the first length characters only. With "DISABLE" and 3, "DIS" and "DISABLED" match,
// while "DI" is too short.
bool wordPrefix(const std::string& word, const char* full, size_t length) {
  return word.size() >= length && qorstr_nicmp(word.c_str(), full, static_cast<int>(length)) == 0;
}

void tokenDirective(const std::string& argument) {
  InputState& s = state();
  // Taken before any change, for the message that reports an unknown word and leaves the mode
  // alone.
  const char* mode = s.tokenMode ? "enabled" : "disabled";
  if (argument.empty()) {
    s.tokenMode = !s.tokenMode;
  } else {
    std::string word = argument.substr(0, argument.find_first_of(" \t"));
    static const char* const kOff[] = {"OFF", "NO", "FALSE", "F", "0"};
    static const char* const kOn[] = {"ON", "YES", "TRUE", "T", "1"};
    // -1 is undecided, 0 off and 1 on. The exact words are tried first and the prefixes only while
    // nothing has matched.
    int decided = -1;
    for (const char* w : kOff)
      if (qorstr_icmp(word.c_str(), w) == 0) decided = 0;
    for (const char* w : kOn)
      if (qorstr_icmp(word.c_str(), w) == 0) decided = 1;
    if (decided < 0 && wordPrefix(word, "DISABLE", 3)) decided = 0;
    if (decided < 0 && wordPrefix(word, "ENABLE", 2)) decided = 1;
    if (decided < 0) {
      std::printf("-- Unknown mode.  Specify ON or OFF only.  Token Mode remains %s --\n", mode);
      return;
    }
    s.tokenMode = decided == 1;
  }
  std::printf("-- Token mode has been %s --\n", s.tokenMode ? "enabled" : "disabled");
}

void recordDirective(const std::string& argument) {
  InputState& s = state();
  // A running recording is stopped whatever the argument says, so changing files takes two
  // directives.
  if (s.recording) {
    s.recording = false;
    std::printf("-- Recording to \"%s\" is disabled.  Type \"!record\" to enable. --\n", s.recordName.c_str());
    return;
  }
  s.recordName = fileName(argument, s.recordName, "Enter the name of the record file").substr(0, kNameSize);
  std::printf("-- Recording to \"%s\" is enabled.  Type \"!record\" to disable. --\n", s.recordName.c_str());
  // Set only after the name is known, so an answer to the file name question does not go into the
  // recording.
  s.recording = true;
}

void recordQuery() {
  InputState& s = state();
  if (s.recording)
    std::printf("-- Currently recording to \"%s\".  Type \"!record\" to disable. --\n", s.recordName.c_str());
  else if (!s.recordName.empty())
    std::printf("-- Recording to \"%s\" is disabled.  Type \"!record\" to enable. --\n", s.recordName.c_str());
  else std::printf("-- Recording is disabled.  Type \"!record\" to enable. --\n");
}

void playDirective(const std::string& argument) {
  InputState& s = state();
  if (s.playing) {
    endPlayback(" due to !play directive ");
    return;
  }
  startPlayback(fileName(argument, s.playbackName, "Enter playback file name"));
}

// Handles a directive line; false when the line is an answer.
bool directive(const char* line, bool typed) {
  // Words tested with starts() may carry an argument, while those tested with is() must be the
  // whole line. An unknown word such as "!foo" falls through and is returned as an answer.
  auto starts = [line](const char* word) { return std::strncmp(line, word, std::strlen(word)) == 0; };
  auto is = [line](const char* word) { return std::strcmp(line, word) == 0; };
  if (starts("!help") || starts("?help")) {
    input_directives_help();
    menu_directives_help();
    choose_directives_help();
  } else if (is("!version") || is("?version")) {
    std::printf("qorinput library compiled on %s %s\n", __DATE__, __TIME__);
  } else if (starts("!shell")) {
    shellDirective(argumentAfter(line, 6));
  } else if (starts("!ping")) {
    std::printf("pong!\n");
  } else if (starts("!sleep")) {
    // Pauses, token switches and comments are recorded because a playback should repeat them. A
    // directive that came from a token is not, since a typed line was already recorded whole
    // before it was split.
    if (typed) appendRecord(line);
    sleepDirective(argumentAfter(line, 6));
  } else if (starts("!token")) {
    if (typed) appendRecord(line);
    tokenDirective(argumentAfter(line, 6));
  } else if (is("?token")) {
    std::printf("-- Token mode is currently %s --\n", state().tokenMode ? "enabled" : "disabled");
  } else if (is("?record")) {
    recordQuery();
  } else if (starts("!record")) {
    recordDirective(argumentAfter(line, 7));
  } else if (starts("!play")) {
    playDirective(argumentAfter(line, 5));
  } else if (starts("!#")) {
    if (typed) appendRecord(line);
  } else if (is("!terminate") || is("!term")) {
    std::printf("\n-- Program will terminated by !terminate directive! --\n\n");
    std::fflush(stdout);
    std::exit(99);
  } else {
    return false;
  }
  return true;
}

// Reads with `input` under the typed readers' rule: true with an answer in
// the buffer ("<EOF>" at end of input), false for an empty line when blanks are allowed.
bool readTyped(char* buffer) {
  for (;;) {
    if (input(buffer)) return true;
    if (state().lastWasEnd) return true;
    if (state().allowBlank) return false;
    std::printf("input: Empty input not accepted here.\n");
  }
}

// The check returns null to accept the value or a message to print before asking again. Only an
// accepted value reaches out; a permitted blank returns 0 and leaves it untouched.
template <typename T, typename Check>
unsigned char readNumber(T* out, const char* format, Check check) {
  char buffer[kLineSize];
  for (;;) {
    if (!readTyped(buffer)) return 0;
    T value{};
    const char* message = check(buffer, value, std::sscanf(buffer, format, &value) == 1);
    if (!message) {
      if (out) *out = value;
      return 1;
    }
    std::printf("%s", message);
  }
}

}  // namespace

namespace basalt {
bool InputHitEnd() { return state().lastWasEnd; }
// Replaces the pause behind "!sleep"; null brings back the real one.
void SetInputSleeper(SleepFunction sleeper) { g_sleeper = sleeper ? sleeper : realSleep; }
}  // namespace basalt

extern "C" {

unsigned char input(char* buffer) {
  static char internal[kLineSize];
  // A null buffer means the caller does not want the text, but a line or token is still consumed.
  // A caller's own buffer must hold kLineSize bytes.
  if (!buffer) buffer = internal;
  InputState& s = state();
  for (;;) {
    s.lastWasEnd = false;
    std::fputs(s.prompt.c_str(), stdout);
    bool typed = true;
    char* token = s.tokenMode ? nextToken() : nullptr;
    // Must come before the read below: once the temporary tokens are used up, the earlier mode has
    // to be back, or the next console line would be split as well.
    if (!token && s.cursor == nullptr) endTemporaryTokens();
    if (token) {
      copyLine(buffer, token);
      std::printf("%s\n", buffer);
      typed = false;
    } else {
      std::fflush(stdout);
      char line[kLineSize];
      if (!readLine(stream(), line)) {
        std::printf("<EOF>\n");
        if (s.playing) {
          endPlayback("due to EOF ");
          // The end of a playback file is not an answer, so the same request is asked again and
          // now reads from stdin.
          continue;
        }
        copyLine(buffer, "<EOF>");
        s.lastWasEnd = true;
        if (++s.endCount >= kEndLimit) {
          std::printf("\n-- Terminating program due to probable EOF loop in stdin --\n\n");
          std::fflush(stdout);
          std::exit(100);
        }
        return 0;
      }
      copyLine(buffer, line);
      // Playback lines were not typed on the terminal, so they are echoed to keep the screen
      // readable.
      if (s.playing) std::printf("%s\n", buffer);
    }
    // Checked before splitting, so that "!sleep 5" stays whole in token mode. A token taken from
    // the buffer can be a directive too.
    if (directive(buffer, typed)) continue;
    if (typed) {
      // The whole line is recorded before it is split, so a playback in token mode splits it again
      // in the same way.
      appendRecord(buffer);
      if (s.tokenMode) {
        loadTokens(buffer);
        char* first = nextToken();
        // A line of white space alone holds no token and becomes an empty answer.
        copyLine(buffer, first ? first : "");
      }
    }
    return buffer[0] != 0;
  }
}

// Returns 0 only at the end of input, with "<EOF>" in the buffer.
unsigned char input_nonblank(char* buffer) {
  static char internal[kLineSize];
  if (!buffer) buffer = internal;
  for (;;) {
    unsigned char r = input(buffer);
    if (r || state().lastWasEnd) return r;
    std::printf("input: Empty input not accepted here.\n");
  }
}

unsigned char input_default(char* buffer, const char* defaultText) {
  static char internal[kLineSize];
  if (!buffer) buffer = internal;
  // Copied before the read, because the default may lie in the very buffer that input()
  // overwrites.
  char fallback[kLineSize];
  qorstr_cpy(fallback, defaultText, kLineSize - 1);
  std::printf("[%s]", fallback);
  unsigned char r = input(buffer);
  // The default replaces an empty line only; at the end of input "<EOF>" stays in the buffer and
  // the result is 0.
  if (!r && !state().lastWasEnd) {
    copyLine(buffer, fallback);
    r = buffer[0] != 0;
  }
  return r;
}

// Only the first character counts. When blanks are allowed, an empty line also gives 0, the same
// result as "N".
unsigned char input_bit(void) {
  char buffer[kLineSize];
  for (;;) {
    if (!readTyped(buffer)) return 0;
    char c = static_cast<char>(qorchar_to_upper(static_cast<unsigned char>(buffer[0])));
    if (c == 'T' || c == 'Y' || c == '1') return 1;
    if (c == 'F' || c == 'N' || c == '0') return 0;
    std::printf("input: Please enter 'T', 'Y', '1', or 'F', 'N', '0'");
  }
}

unsigned char input_byte(unsigned char* out) {
  // "%d" writes a full int, which would overrun a single byte, so the number is read here and
  // narrowed after success.
  int value = 0;
  unsigned char r = readNumber(&value, "%d", [](const char*, int v, bool ok) -> const char* {
    if (!ok) return "input: Please enter byte value between 0 and 255";
    if (v < 0 || v > 255) return "input: A byte must be between 0 and 255";
    return nullptr;
  });
  if (r && out) *out = static_cast<unsigned char>(value);
  return r;
}

// Conversion stops at the first character that does not fit, so "12abc" is accepted as 12.
unsigned char input_int(int* out) {
  return readNumber(out, "%d", [](const char*, int, bool ok) -> const char* {
    return ok ? nullptr : "input: Please enter an integer";
  });
}

unsigned char input_uint(unsigned int* out) {
  return readNumber(out, "%u", [](const char*, unsigned, bool ok) -> const char* {
    return ok ? nullptr : "input: Please enter a unsigned integer";
  });
}

unsigned char input_int16(uint16_t* out) {
  int value = 0;
  unsigned char r = readNumber(&value, "%d", [](const char*, int v, bool ok) -> const char* {
    if (!ok) return "input: Please enter an integer";
    if (v < 0 || v > 65535) return "input: A 16-bit integer must be < 65536.";
    return nullptr;
  });
  if (r && out) *out = static_cast<uint16_t>(value);
  return r;
}

unsigned char input_long(long* out) {
  return readNumber(out, "%ld", [](const char*, long, bool ok) -> const char* {
    return ok ? nullptr : "input: Please enter a long integer";
  });
}

unsigned char input_ulong(unsigned long* out) {
  return readNumber(out, "%lu", [](const char*, unsigned long, bool ok) -> const char* {
    return ok ? nullptr : "input: Please enter a unsigned long integer";
  });
}

unsigned char input_char(char* out) {
  char buffer[kLineSize];
  if (!readTyped(buffer)) return 0;
  if (out) *out = buffer[0];
  return 1;
}

unsigned char input_upchar(char* out) {
  // Read into a local first, so the caller's character stays unchanged when there is no answer.
  char c = 0;
  if (!input_char(&c)) return 0;
  if (out) *out = static_cast<char>(qorchar_to_upper(static_cast<unsigned char>(c)));
  return 1;
}

// The pointer goes stale when the prompt is next set, which can also happen inside input() when
// "!record" or "!play" asks for a name.
const char* input_get_prompt(void) { return state().prompt.c_str(); }

// A new string is built before the old one is replaced, so the result of input_get_prompt() may be
// passed back in.
void input_set_prompt(const char* prompt) { state().prompt = std::string(prompt ? prompt : "").substr(0, kPromptSize); }

// Affects the typed readers only, not input() or input_nonblank(). The old setting is returned so
// that a caller can restore it.
unsigned char input_allow_blank(unsigned char allow) {
  bool before = state().allowBlank;
  state().allowBlank = allow != 0;
  return before;
}

unsigned char input_enable_token_mode(unsigned char enable) {
  bool before = state().tokenMode;
  state().tokenMode = enable != 0;
  return before;
}

void input_record_to_file(const char* fileName) {
  InputState& s = state();
  if (fileName && *fileName) {
    s.recordName = std::string(fileName).substr(0, kNameSize);
    s.recording = true;
  } else {
    // The name is kept, so a later "!record" without an argument resumes the same file.
    s.recording = false;
  }
}

// Null or an empty name just stops a running playback and gives 0; -1 means the file could not be
// opened.
int input_playback_from_file(const char* fileName) {
  endPlayback(" due to !play directive ");
  if (!fileName || !*fileName) return 0;
  return startPlayback(fileName) ? 0 : -1;
}

void input_playback_tokens_in_buffer(const char* text) {
  InputState& s = state();
  // A second call before the tokens run out must not save the mode again: it would store the
  // temporary "on" and token mode would never return to off. The new text replaces any unread
  // tokens.
  if (!s.tempTokenMode) s.tokenModeBefore = s.tokenMode;
  s.tempTokenMode = true;
  s.tokenMode = true;
  loadTokens(text ? text : "");
}

unsigned char input_is_empty(const char* text) { return !text || !*text; }
unsigned char input_is_blank(const char* text) { return input_is_empty(text); }

// The copy comes from malloc, so the caller releases it with free(). Null is copied as an empty
// text, and a null result means memory ran out.
char* input_duplicate_string(const char* text) {
  char* copy = strdup(text ? text : "");
  return copy;
}

void input_directives_help(void) {
  std::printf(
      "GENERAL INPUT DIRECTIVES\n"
      "    These directives are available at all times; other directives depend on\n"
      "    the input routine that is active.\n\n"
      "    !help    Shows the help on every directive.\n\n"
      "    !version Shows when the input library was compiled.\n\n"
      "    !shell [<program>]\n"
      "             Runs the program, or without one the shell named by %s\n"
      "             (else %s), and returns to the prompt when it ends.\n\n"
      "    !sleep [<seconds>]\n"
      "             Pauses for the seconds given (one second without a number).\n\n"
      "    !token [on|off]\n"
      "             Switches token mode, in which one line answers several prompts.\n\n"
      "    !record [<file>]\n"
      "             Starts or stops recording the answers to the file.\n\n"
      "    !play [<file>]\n"
      "             Starts or stops playing the answers back from the file.\n\n"
      "    !terminate or !term\n"
      "             Ends the program at once.\n\n"
      "    !# <comment>\n"
      "             A comment: does nothing, but is recorded.\n\n",
      "ComSpec", fallbackShell());
}

}  // extern "C"
