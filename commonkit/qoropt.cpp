// Command-line option parser: a table-driven interface and a getopt-style loop.
#include "qoropt.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
// Parses command-line options in two ways: through a handle that fills the caller's variables in
// one pass, and through a loop that hands back one letter per call. On the handle path,
// qoropt_init comes first, qoropt_extract then consumes the options and records where the other
// words begin, the argument functions walk those words, and qoropt_term frees the handle. The
// letter loop keeps its place in process-wide variables, so two scans cannot be interleaved. Both
// ways share the program name that heads the error messages.
BASALT_API char* qoropt_arg = nullptr;
// Starts at 1 because argv[0] is the program name. Setting it back to 1 starts a fresh scan only
// when the last word was finished, since g_taken is not reset with it.
BASALT_API int qoropt_ind = 1;
// Set even when qoropt_get answers 0, so the caller can still see which letter was refused.
BASALT_API int qoropt_opt = 0;
}

namespace {

constexpr int kMaxSpecs = 62;

std::string g_program;
bool g_programKept = false;
int g_taken = 0;  // letters already taken from the current word (getopt loop)

// The first call decides the name, whichever interface makes it; later calls with another argv
// leave it alone.
void keepProgram(char** argv) {
  if (g_programKept) return;
  g_programKept = true;
  i_extract_program(argv ? argv[0] : nullptr);
}

// The 0 it returns lets callers form their own error value in one expression, such as 0 - 1 or 0 -
// 998.
int invalidHandle(qoropt_p handle, const char* function) {
  std::fprintf(stderr, "%s: invalid handle (0x%lx) passed to qoropt_%s() library function.\n", g_program.c_str(),
               reinterpret_cast<unsigned long>(handle), function);
  return 0;
}

// Depends on the order of the enumerators: a type is optional because of its place in this range,
// so moving or inserting one changes how its argument is read.
bool optionalArgument(int type) { return type >= qoropt_OPT_INT && type <= qoropt_OPT_FUNCT1; }

const char* typeWord(int type) {
  switch (type) {
    case qoropt_INT:
    case qoropt_OPT_INT: return "integer";
    case qoropt_LONG:
    case qoropt_OPT_LONG: return "long integer";
    case qoropt_UINT:
    case qoropt_OPT_UINT: return "unsigned int";
    case qoropt_ULONG:
    case qoropt_OPT_ULONG: return "unsigned long";
    default: return "floating point";
  }
}

// Converts and stores one option's argument; false when the text fails the type's test.
bool storeValue(qoropt_p handle, const qoropt_spec_t& spec, const char* text) {
  void* s = spec.storage;
  // An optional number given without text is stored as zero: "-n" followed by "-v" puts 0 in the
  // variable of n.
  bool optionalEmpty = optionalArgument(spec.type) && (!text || !*text);
  switch (spec.type) {
    // The pointer itself is stored, not a copy, so the caller's variable stays valid only as long
    // as the argument text does.
    case qoropt_STRING: *static_cast<const char**>(s) = text; return true;
    case qoropt_OPT_STRING: *static_cast<const char**>(s) = text ? text : ""; return true;
    case qoropt_FUNC1:
    // For function types the storage field holds the callback. A zero answer counts as a failed
    // option, and no message is printed for it here.
    case qoropt_OPT_FUNCT1: return reinterpret_cast<qoropt_func1_t>(s)(handle, spec.letter, text ? text : "") != 0;
    default: break;
  }
  bool isFloat = spec.type == qoropt_FLOAT || spec.type == qoropt_OPT_FLOAT;
  bool isUnsigned = spec.type == qoropt_UINT || spec.type == qoropt_ULONG || spec.type == qoropt_OPT_UINT ||
                    spec.type == qoropt_OPT_ULONG;
  if (!optionalEmpty) {
    // The whole text is tested before conversion because strtol stops quietly at the first odd
    // character and would turn "12x" into 12.
    bool ok = isFloat ? qoropt_is_float(text) : isUnsigned ? qoropt_is_unsigned(text) : qoropt_is_int(text);
    char* end = nullptr;
    if (ok && isUnsigned) {
      std::strtoul(text, &end, 10);
      ok = end != text;
    }
    if (!ok) {
      // Leaves before anything is stored, so the variable keeps the value it had.
      i_report_error(6, spec.letter, text, typeWord(spec.type));
      return false;
    }
  }
  const char* t = optionalEmpty ? "0" : text;
  switch (spec.type) {
    case qoropt_INT:
    case qoropt_OPT_INT: *static_cast<int*>(s) = static_cast<int>(std::strtol(t, nullptr, 10)); break;
    case qoropt_LONG:
    case qoropt_OPT_LONG: *static_cast<long*>(s) = std::strtol(t, nullptr, 10); break;
    case qoropt_UINT:
    case qoropt_OPT_UINT: *static_cast<unsigned*>(s) = static_cast<unsigned>(std::strtoul(t, nullptr, 10)); break;
    case qoropt_ULONG:
    case qoropt_OPT_ULONG: *static_cast<unsigned long*>(s) = std::strtoul(t, nullptr, 10); break;
    // Just the two float types get this far: flags and FUNC0 are dealt with in qoropt_extract,
    // strings and callbacks in the first switch.
    default: *static_cast<float*>(s) = std::strtof(t, nullptr); break;
  }
  return true;
}

bool allDigits(const char* p) {
  if (!*p) return false;
  for (; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

}  // namespace

extern "C" {

const char* qoropt_program(void) { return g_program.c_str(); }

// Keeps what follows the last slash or backslash, so "/usr/bin/tool" and "bin\tool.exe" both give
// "tool". A null argument leaves the name as it was.
void i_extract_program(const char* argv0) {
  if (!argv0) return;
  const char* base = argv0;
  for (const char* p = argv0; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  std::string name = base;
  // The length test keeps a file called just ".exe" from ending up with an empty name. The
  // comparison is case-sensitive.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  g_program = name;
}

unsigned char qoropt_is_int(const char* text) {
  if (!text || !*text) return 0;
  if (*text == '-') return text[1] == 0 || allDigits(text + 1);
  return allDigits(text);
}

// No sign is accepted, so "-1" is refused instead of being wrapped to a huge value by strtoul.
unsigned char qoropt_is_unsigned(const char* text) { return text && allDigits(text); }

// Takes an optional leading minus, digits and at most one point: "-2.5" passes, while "1e3" and
// "+1" fail.
unsigned char qoropt_is_float(const char* text) {
  if (!text || !*text) return 0;
  const char* p = text;
  if (*p == '-') ++p;
  int points = 0;
  for (; *p; ++p) {
    if (*p == '.') {
      if (++points > 1) return 0;
    } else if (*p < '0' || *p > '9') {
      return 0;
    }
  }
  return 1;
}

// Messages go to standard output, unlike those for a bad handle. The text and typeWord arguments
// matter for number 6 alone, so other callers pass null.
void i_report_error(int number, char letter, const char* text, const char* typeWord) {
  const char* prog = g_program.c_str();
  switch (number) {
    case 1: std::printf("%s: illegal option -- %c.\n", prog, letter); break;
    case 2: std::printf("%s: option requires argument -- %c.\n", prog, letter); break;
    case 3: std::printf("%s: bad specification by programmer (invalid qoropt_spec_t) -- %c.\n", prog, letter); break;
    case 4: std::printf("%s: bad specification by programmer (NULL storage location) -- %c.\n", prog, letter); break;
    case 5: std::printf("%s: bad specification by programmer (unknown qoropt_type_e) -- %d.\n", prog, letter); break;
    case 6:
      std::printf("%s: %s argument expected -- %c \"%s\"\n", prog, typeWord ? typeWord : "", letter,
                  text ? text : "<NULL>");
      break;
    default: std::printf("%s: unknown report_error occurred -- %c.\n", prog, letter ? letter : '?'); break;
  }
}

qoropt_p qoropt_init(int argc, char** argv) {
  keepProgram(argv);
  // Zeroed memory leaves specv null, so qoropt_extract and qoropt_term can free it before any
  // table exists.
  auto* h = static_cast<qoropt_p>(std::calloc(1, sizeof(qoropt_t)));
  if (!h) {
    std::fprintf(stderr, "%s: failed to allocate %lu bytes for qoropt handle.  %s.\n", g_program.c_str(),
                 static_cast<unsigned long>(sizeof(qoropt_t)), std::strerror(errno));
    return nullptr;
  }
  h->first_index = h->index = 1;
  h->argc = argc;
  // The array is borrowed, so it must outlive the handle.
  h->argv = argv;
  return h;
}

// Takes specs by value up to one whose letter is 0. Returns 0 on success, -998 for a null handle,
// -999 for a bad spec or failed allocation, and -1000 when at least one option failed;
// qoropt_error_count then tells how many.
int qoropt_extract(qoropt_p handle, ...) {
  if (!handle) {
    invalidHandle(handle, "extract");
    return -998;
  }
  handle->error_count = 0;
  handle->num_specs = 0;
  std::free(handle->specv);
  handle->specv = nullptr;

  qoropt_spec_t specs[kMaxSpecs];
  int count = 0;
  va_list ap;
  va_start(ap, handle);
  bool faulty = false;
  // Reading stops after 62 specs even if the closing one has not been met, which keeps the local
  // array within bounds.
  while (count < kMaxSpecs) {
    qoropt_spec_t spec = va_arg(ap, qoropt_spec_t);
    if (spec.letter == 0) break;
    if (!spec.storage) {
      i_report_error(4, spec.letter, nullptr, nullptr);
      faulty = true;
      break;
    }
    if (spec.type < qoropt_BOOL || spec.type > qoropt_OPT_FUNCT1) {
      i_report_error(5, spec.letter, nullptr, nullptr);
      faulty = true;
      break;
    }
    // A flag absent from the command line thus reads 0. Other types are not preset, so the caller
    // can put defaults in their variables beforehand.
    if (spec.type == qoropt_BOOL) *static_cast<unsigned char*>(spec.storage) = 0;
    specs[count++] = spec;
  }
  va_end(ap);
  if (faulty) {
    handle->error_count = 1;
    return -999;
  }
  // Asks for at least one element, since malloc(0) may return null and an empty list would then
  // look like a failed allocation.
  handle->specv = static_cast<qoropt_spec_t*>(std::malloc(sizeof(qoropt_spec_t) * (count ? count : 1)));
  if (!handle->specv) return -999;
  std::memcpy(handle->specv, specs, sizeof(qoropt_spec_t) * count);
  handle->num_specs = count;

  int failed = 0;
  // Begins where the previous call stopped; qoropt_reset must come first if the same words are to
  // be read again.
  int i = handle->first_index;
  for (; i < handle->argc; ++i) {
    const char* word = handle->argv[i];
    // A lone "-" names no option: like any other non-option word it ends the options.
    if (!word || word[0] != '-' || word[1] == 0) break;
    if (word[1] == '-') {
      // Steps over the word with the double dash, so the remaining arguments start after it.
      ++i;
      break;
    }
    char letter = word[1];
    const qoropt_spec_t* spec = nullptr;
    for (int k = 0; k < count && !spec; ++k)
      if (specs[k].letter == letter) spec = &specs[k];
    if (!spec) {
      i_report_error(1, letter, nullptr, nullptr);
      // Counts the failure and carries on, so one run can report several bad options.
      ++failed;
      continue;
    }
    if (spec->type == qoropt_BOOL) {
      *static_cast<unsigned char*>(spec->storage) = 1;
      continue;
    }
    if (spec->type == qoropt_FUNC0) {
      reinterpret_cast<qoropt_func0_t>(spec->storage)(handle, letter);
      continue;
    }
    const char* argument = word + 2;
    if (!*argument) {
      const char* next = i + 1 < handle->argc ? handle->argv[i + 1] : nullptr;
      // A required argument takes the next word even if it starts with a dash: "-n -5" stores -5
      // for an INT. For OPT_INT the same words store 0, and "-5" is then read as an option of its
      // own.
      if (next && !(optionalArgument(spec->type) && next[0] == '-')) {
        argument = next;
        ++i;
      } else if (!next && !optionalArgument(spec->type)) {
        i_report_error(2, letter, nullptr, nullptr);
        ++failed;
        continue;
      }
    }
    if (!storeValue(handle, *spec, argument)) ++failed;
  }
  // For "prog -n 5 a b" with an INT option n, the loop stops at index 3, and
  // qoropt_remaining_count gives 5 - 3 = 2.
  handle->first_index = handle->index = i;
  handle->error_count = failed;
  return failed ? -1000 : 0;
}

int qoropt_error_count(qoropt_p handle) {
  if (!handle) return invalidHandle(handle, "error_count") - 1;
  return handle->error_count;
}

int qoropt_reset(qoropt_p handle) {
  if (!handle) return invalidHandle(handle, "reset") - 998;
  handle->error_count = 0;
  handle->first_index = handle->index = 1;
  return 0;
}

// Counts from the moving index, so the result drops by one with each word qoropt_next_arg returns.
int qoropt_remaining_count(qoropt_p handle) {
  if (!handle) return invalidHandle(handle, "remaining_count") - 1;
  return handle->argc - handle->index;
}

int qoropt_curr_index(qoropt_p handle) {
  if (!handle) return invalidHandle(handle, "curr_index") - 1;
  return handle->index;
}

char* qoropt_first_arg(qoropt_p handle) {
  if (!handle) return invalidHandle(handle, "first_arg"), nullptr;
  handle->index = handle->first_index;
  return qoropt_next_arg(handle);
}

// The index names the word to be returned next, so qoropt_curr_arg called afterwards gives the
// following word, not this one.
char* qoropt_next_arg(qoropt_p handle) {
  if (!handle) return invalidHandle(handle, "next_arg"), nullptr;
  if (handle->index >= handle->argc) return nullptr;
  return handle->argv[handle->index++];
}

// Steps back before reading: right after qoropt_next_arg it returns the same word again. It does
// not go back past the first non-option word.
char* qoropt_prev_arg(qoropt_p handle) {
  if (!handle) return invalidHandle(handle, "prev_arg"), nullptr;
  if (handle->index <= handle->first_index) return nullptr;
  --handle->index;
  return handle->argv[handle->index];
}

char* qoropt_curr_arg(qoropt_p handle) {
  if (!handle) return invalidHandle(handle, "curr_arg"), nullptr;
  if (handle->index >= handle->argc) return nullptr;
  return handle->argv[handle->index];
}

// Accepts null. The argv words are not freed, so strings stored by qoropt_extract outlast the
// handle.
int qoropt_term(qoropt_p handle) {
  if (handle) {
    std::free(handle->specv);
    std::free(handle);
  }
  return 0;
}

void qoropt_debug(qoropt_p handle) {
  std::printf("qoropt_p handlep=0x%lx =\n", reinterpret_cast<unsigned long>(handle));
  if (!handle) {
    std::printf("{\n};\n\n");
    return;
  }
  std::printf("{\n");
  std::printf("    error_count = %d\n", handle->error_count);
  std::printf("    first_index = %d\n", handle->first_index);
  std::printf("    index ..... = %d\n", handle->index);
  std::printf("    num_specs . = %d\n", handle->num_specs);
  std::printf("    specv ..... = 0x%lx\n", reinterpret_cast<unsigned long>(handle->specv));
  std::printf("    argc ...... = %d\n", handle->argc);
  std::printf("    argv ...... = 0x%lx\n", reinterpret_cast<unsigned long>(handle->argv));
  std::printf("};\n\n");
  std::printf("qoropt_spec_t specv[%d] =\n{\n", handle->num_specs);
  for (int k = 0; k < handle->num_specs; ++k) {
    const qoropt_spec_t& s = handle->specv[k];
    const char* name = " <unknown> ";
    switch (s.type) {
      case qoropt_BOOL: name = "BOOL,       "; break;
      case qoropt_STRING: name = "STRING,     "; break;
      case qoropt_INT: name = "INT,        "; break;
      case qoropt_LONG: name = "LONG,       "; break;
      case qoropt_UINT: name = "UINT,       "; break;
      case qoropt_ULONG: name = "ULONG,      "; break;
      case qoropt_FLOAT: name = "FLOAT,      "; break;
      case qoropt_FUNC0: name = "FUNC0,      "; break;
      case qoropt_FUNC1: name = "FUNC1,      "; break;
      case qoropt_OPT_STRING: name = "OPT_STRING, "; break;
      case qoropt_OPT_FUNCT1: name = "OPT_FUNCT1, "; break;
      default: break;
    }
    std::printf("    { '%c', qoropt_%s 0x%lx },  // %d\n", s.letter, name, reinterpret_cast<unsigned long>(s.storage),
                k);
  }
  std::printf("};\n\n");
  std::printf("const char *argv[%d] =\n{\n", handle->argc);
  for (int k = 0; k < handle->argc; ++k) {
    std::string line = "    \"" + std::string(handle->argv[k] ? handle->argv[k] : "") + "\",";
    // Pads to 46 columns so the index notes line up; the line for "-v" has 9 characters and gets
    // 37 blanks.
    if (line.size() < 46) line.append(46 - line.size(), ' ');
    std::printf("%s// %d\n", line.c_str(), k);
  }
  std::printf("};\n\n");
}

// Returns the next option letter, 0 for an unknown letter or a lacking argument, and -1 when the
// options end. A colon after a letter in the options string means that it takes an argument.
int qoropt_get(int argc, char** argv, const char* options) {
  keepProgram(argv);
  qoropt_arg = nullptr;
  if (qoropt_ind >= argc || !argv) return -1;
  const char* word = argv[qoropt_ind];
  if (!word || word[0] != '-') return -1;
  // A lone "-" has no letters, so the scan ends with qoropt_ind still on it and the caller finds
  // it among the ordinary words.
  if (g_taken >= static_cast<int>(std::strlen(word + 1))) return -1;
  char letter = word[1 + g_taken];
  if (letter == '-') {
    ++qoropt_ind;
    g_taken = 0;
    return -1;
  }
  ++g_taken;
  qoropt_opt = static_cast<unsigned char>(letter);
  // The colon is a marker in the options string, so it must be ruled out before strchr could find
  // it as a letter.
  const char* found = (letter == ':' || !options) ? nullptr : std::strchr(options, letter);
  int result = letter;
  if (!found) {
    i_report_error(1, letter, nullptr, nullptr);
    result = 0;
  } else if (found[1] == ':') {
    // With options "ab:" and the word "-abfile", the first call returns a; the second returns b
    // with g_taken at 2, so rest points to "file".
    char* rest = argv[qoropt_ind] + 1 + g_taken;
    if (*rest) {
      qoropt_arg = rest;
    } else if (qoropt_ind + 1 < argc) {
      // Moves onto the argument word, and the increment below moves past it: for "-o file" at
      // index 1, qoropt_ind ends at 3.
      qoropt_arg = argv[++qoropt_ind];
    } else {
      i_report_error(2, letter, nullptr, nullptr);
      result = 0;
    }
    ++qoropt_ind;
    g_taken = 0;
    return result;
  }
  // Moves on once the word is used up, so "-ab" takes two calls. Unknown letters pass through here
  // too, and the rest of their word is still read.
  if (word[1 + g_taken] == 0) {
    ++qoropt_ind;
    g_taken = 0;
  }
  return result;
}

}  // extern "C"
