// Option parser: command lines through the table-driven and the getopt-style interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildRun.h"
#include "qoropt.h"

namespace {

using basalt_test::RunInChild;

// Builds a main()-style argument vector. The pointers refer to this object's own words, so it must
// stay in place and outlive the handle made from it.
struct Argv {
  explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
    for (auto& s : words) pointers.push_back(s.data());
    // argv[argc] is null, as a program's real arguments have it.
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> words;
  std::vector<char*> pointers;
};

// The starting values are unlike what the command lines would store, so an option that was not
// given shows up as untouched. Only v differs: it starts at 9 and reads 0 when absent, because the
// extraction clears a BOOL first.
struct Values {
  unsigned char v = 9;
  int n = -99;
  const char* o = nullptr;
  unsigned u = 77;
  float f = -1;
};

// Extracts v BOOL, n (INT or OPT_INT), o STRING, u UINT, f OPT_FLOAT and
// reports the values, the result, the first argument and the messages.
std::string Extract(std::vector<std::string> words, int nType = qoropt_INT) {
  // The parser prints its messages itself; running in a child lets them be captured together with
  // the report line, in order.
  auto r = RunInChild([&] {
    Argv a(words);
    Values val;
    qoropt_p h = qoropt_init(a.argc(), a.argv());
    // The specifications are variable arguments with no count, so the entry with letter 0 has to
    // close the list.
    int rc = qoropt_extract(h, qoropt_spec_t{'v', qoropt_BOOL, &val.v}, qoropt_spec_t{'n', nType, &val.n},
                            qoropt_spec_t{'o', qoropt_STRING, &val.o}, qoropt_spec_t{'u', qoropt_UINT, &val.u},
                            qoropt_spec_t{'f', qoropt_OPT_FLOAT, &val.f}, qoropt_spec_t{0, 0, nullptr});
    const char* first = qoropt_first_arg(h);
    std::printf("rc=%d errors=%d v=%d n=%d o=%s u=%u f=%g first=%s\n", rc, qoropt_error_count(h), val.v, val.n,
                val.o ? val.o : "-", val.u, val.f, first ? first : "-");
    qoropt_term(h);
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  return r.out;
}

TEST(OptionExtract, CommandLineTable) {
  // An INT takes the next word even if it starts with a dash, so "-n -5" stores -5. An OPT_INT
  // does not: n becomes 0 and "-5" is then refused as an option. The letters after a BOOL, as in
  // "-vx", are passed over. A bad value leaves the earlier one standing, so f keeps 2.5. A lone
  // "-" ends the options and is itself the first argument, which prints just like the dash for
  // none.
  struct Case {
    std::vector<std::string> words;
    int nType;
    const char* expected;
  } cases[] = {
      {{"tool.exe", "-v", "-n", "5", "-ofile", "rest"},
       qoropt_INT,
       "rc=0 errors=0 v=1 n=5 o=file u=77 f=-1 first=rest\n"},
      {{"tool", "-n", "-5"}, qoropt_INT, "rc=0 errors=0 v=0 n=-5 o=- u=77 f=-1 first=-\n"},
      {{"tool", "-n", "-5"},
       qoropt_OPT_INT,
       "tool: illegal option -- 5.\nrc=-1000 errors=1 v=0 n=0 o=- u=77 f=-1 first=-\n"},
      {{"tool", "-vx", "a"}, qoropt_INT, "rc=0 errors=0 v=1 n=-99 o=- u=77 f=-1 first=a\n"},
      {{"tool", "--", "-v"}, qoropt_INT, "rc=0 errors=0 v=0 n=-99 o=- u=77 f=-1 first=-v\n"},
      {{"tool", "-u", "abc", "-n"},
       qoropt_INT,
       "tool: unsigned int argument expected -- u \"abc\"\ntool: option requires argument -- n.\n"
       "rc=-1000 errors=2 v=0 n=-99 o=- u=77 f=-1 first=-\n"},
      {{"tool", "-f", "-v"}, qoropt_INT, "rc=0 errors=0 v=1 n=-99 o=- u=77 f=0 first=-\n"},
      {{"tool", "-f2.5", "-f", "1.2.3"},
       qoropt_INT,
       "tool: floating point argument expected -- f \"1.2.3\"\nrc=-1000 errors=1 v=0 n=-99 o=- u=77 f=2.5 first=-\n"},
      {{"Tool.EXE", "-z"},
       qoropt_INT,
       "Tool.EXE: illegal option -- z.\nrc=-1000 errors=1 v=0 n=-99 o=- u=77 f=-1 first=-\n"},
      {{"/usr/bin/prog.exe", "-o", "-x", "y"}, qoropt_INT, "rc=0 errors=0 v=0 n=-99 o=-x u=77 f=-1 first=y\n"},
      {{"tool", "-v", "-", "-n", "1"}, qoropt_INT, "rc=0 errors=0 v=1 n=-99 o=- u=77 f=-1 first=-\n"},
  };
  for (const Case& c : cases) {
    // Each row has at least one word after the program name, so index 1 exists.
    SCOPED_TRACE(c.words[1]);
    EXPECT_EQ(Extract(c.words, c.nType), c.expected);
  }
}

TEST(OptionExtract, FaultyTablesAndHandles) {
  auto r = RunInChild([] {
    Argv a({"tool", "-v"});
    unsigned char v = 5;
    qoropt_p h = qoropt_init(a.argc(), a.argv());
    // The fault in the second entry stops the run before any option is read: v was cleared from 5
    // to 0 but not set to 1 by -v. The result is -999, apart from the -1000 for errors in the
    // command line.
    int nullStorage = qoropt_extract(h, qoropt_spec_t{'v', qoropt_BOOL, &v}, qoropt_spec_t{'n', qoropt_INT, nullptr},
                                     qoropt_spec_t{0, 0, nullptr});
    std::printf("null storage %d errors %d v %d\n", nullStorage, qoropt_error_count(h), v);
    // The 65 in the message is the code of the letter A, not the type number 42.
    int badType = qoropt_extract(h, qoropt_spec_t{'A', 42, &v}, qoropt_spec_t{0, 0, nullptr});
    std::printf("bad type %d\n", badType);
    std::fflush(stdout);
    int nullHandle = qoropt_extract(nullptr, qoropt_spec_t{0, 0, nullptr});
    // A null handle gives -998 from the extraction, index -1 and a null word; "(nil)" is how glibc
    // prints a null pointer.
    std::printf("null handle %d %d %p\n", nullHandle, qoropt_curr_index(nullptr),
                static_cast<void*>(qoropt_next_arg(nullptr)));
    qoropt_term(h);
    return 0;
  });
  EXPECT_EQ(r.out,
            "tool: bad specification by programmer (NULL storage location) -- n.\n"
            "null storage -999 errors 1 v 0\n"
            "tool: bad specification by programmer (unknown qoropt_type_e) -- 65.\n"
            "bad type -999\n"
            "null handle -998 -1 (nil)\n");
}

TEST(OptionExtract, WalkersAndFunctions) {
  auto r = RunInChild([] {
    Argv a({"tool", "-a", "-bx", "one", "two"});
    qoropt_p h = qoropt_init(a.argc(), a.argv());
    // A lambda without captures converts to a plain function pointer, which the table then carries
    // in its untyped storage field.
    qoropt_func0_t f0 = [](qoropt_p, char letter) {
      std::printf("func0 %c\n", letter);
      return 0;
    };
    qoropt_func1_t f1 = [](qoropt_p, char letter, const char* arg) -> unsigned char {
      std::printf("func1 %c %s\n", letter, arg);
      return 0;  // the option fails
    };
    int rc =
        qoropt_extract(h, qoropt_spec_t{'a', qoropt_FUNC0, reinterpret_cast<void*>(f0)},
                       qoropt_spec_t{'b', qoropt_FUNC1, reinterpret_cast<void*>(f1)}, qoropt_spec_t{0, 0, nullptr});
    std::printf("rc %d remaining %d\n", rc, qoropt_remaining_count(h));
    auto show = [](const char* word) { std::printf("%s ", word ? word : "null"); };
    // Arguments start at index 3. Walking past "two" gives null but moves one beyond the end, so
    // stepping back finds "two" again. Stepping back from "one" gives null and stays there, so the
    // current word is still "one" at index 3.
    show(qoropt_first_arg(h));
    show(qoropt_next_arg(h));
    show(qoropt_next_arg(h));
    show(qoropt_prev_arg(h));
    show(qoropt_prev_arg(h));
    show(qoropt_prev_arg(h));
    show(qoropt_curr_arg(h));
    std::printf("%d\n", qoropt_curr_index(h));
    // Resetting puts the index back to 1, the first word after the program name, and clears the
    // errors counted by the failed option.
    qoropt_reset(h);
    std::printf("after reset %d %d\n", qoropt_curr_index(h), qoropt_error_count(h));
    qoropt_term(h);
    return 0;
  });
  EXPECT_EQ(r.out, "func0 a\nfunc1 b x\nrc -1000 remaining 2\none two null two one null one 3\nafter reset 1 0\n");
}

// Calls to qoropt_get take no handle, so the parser keeps its place itself; a child process gives
// each command line a fresh start.
TEST(OptionGet, GetoptLoop) {
  auto r = RunInChild([] {
    Argv a({"prog.exe", "-ab", "value", "-cq", "-b", "x"});
    int c;
    // An illegal option returns 0 and not -1, so the loop goes on to -b after q. The index moves
    // only when a word is used up: after a it is still 1, because b waits in the same word. The
    // program name loses its ".exe".
    while ((c = qoropt_get(a.argc(), a.argv(), "ab:c")) != -1)
      std::printf("[%d %s ind=%d]", c, qoropt_arg ? qoropt_arg : "-", qoropt_ind);
    std::printf(" end at %d\n", qoropt_ind);
    std::printf("%s\n", qoropt_program());
    return 0;
  });
  EXPECT_EQ(r.out,
            "[97 - ind=1][98 value ind=3][99 - ind=3]prog: illegal option -- q.\n[0 - ind=4][98 x ind=6]"
            " end at 6\nprog\n");
}

TEST(OptionGet, DoubleDashAndMissingArgument) {
  auto r = RunInChild([] {
    Argv a({"prog", "-a", "--", "-a"});
    int c;
    while ((c = qoropt_get(a.argc(), a.argv(), "a")) != -1) std::printf("[%c]", c);
    // The double dash is consumed, so index 3 points at the second -a, which is left as an
    // argument.
    std::printf(" ind=%d\n", qoropt_ind);
    return 0;
  });
  EXPECT_EQ(r.out, "[a] ind=3\n");
  auto m = RunInChild([] {
    Argv a({"prog", "-b"});
    // The missing argument gives 0 and uses up the word; the second call finds nothing more and
    // gives -1.
    int c = qoropt_get(a.argc(), a.argv(), "b:");
    std::printf("%d %d\n", c, qoropt_get(a.argc(), a.argv(), "b:"));
    return 0;
  });
  EXPECT_EQ(m.out, "prog: option requires argument -- b.\n0 -1\n");
}

TEST(OptionDebug, ListingLayout) {
  auto r = RunInChild([] {
    Argv a({"tool", "-v"});
    unsigned char v;
    qoropt_p h = qoropt_init(a.argc(), a.argv());
    qoropt_extract(h, qoropt_spec_t{'v', qoropt_BOOL, &v}, qoropt_spec_t{0, 0, nullptr});
    qoropt_debug(h);
    qoropt_term(h);
    return 0;
  });
  // The listing contains addresses that change from run to run, so only fixed pieces are searched
  // for. The first index is 2, equal to the word count, because no arguments follow -v.
  EXPECT_NE(r.out.find("    error_count = 0\n    first_index = 2\n    index ..... = 2\n    num_specs . = 1\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("qoropt_spec_t specv[1] =\n{\n    { 'v', qoropt_BOOL,        0x"), std::string::npos);
  // The index comment starts at column 46: the 11 characters of the quoted word are followed by 35
  // blanks.
  std::string line = "    \"tool\",";
  line.append(46 - line.size(), ' ');
  EXPECT_NE(r.out.find("const char *argv[2] =\n{\n" + line + "// 0\n"), std::string::npos);
}

}  // namespace
