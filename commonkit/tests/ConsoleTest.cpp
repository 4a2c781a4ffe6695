// Console input, menus and choices, run in child processes fed from standard
// input and playback files; transcripts are compared with golden files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../QorInputInternal.h"
#include "ChildRun.h"
#include "qorinput.h"
#include "qormenu.h"

namespace {

using basalt_test::TempDir;
using basalt_test::ReadFile;
using basalt_test::RunInChild;
using basalt_test::WriteFile;

// Compares a transcript with its golden file; BASALT_UPDATE_GOLDEN=1 rewrites the file.
// Box lines of menus are checked to be 78 characters wide.
void ExpectGolden(const std::string& name, const std::string& text) {
  // The last line may lack its line feed; its end is then the text size, and start moves past the
  // size, which ends the loop.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // rfind with position 0 can match only at the start, so this is a prefix test. It picks the
    // border and the content lines of a menu box.
    if (line.rfind("  +", 0) == 0 || line.rfind("  |", 0) == 0) { EXPECT_EQ(line.size(), 78u) << line; }
    start = end + 1;
  }
  std::string path = std::string(BASALT_GOLDEN_DIR) + "/" + name;
  // The variable counts as set with any value, even 0. The file is then written before it is read,
  // so the comparison below matches its own output while the width check above can still fail.
  if (std::getenv("BASALT_UPDATE_GOLDEN")) WriteFile(path, text);
  EXPECT_EQ(text, ReadFile(path)) << "golden file " << path;
}

// Reads `count` answers and lists each result and buffer.
int ReadAnswers(int count) {
  // The size matches the buffer in LongLinesAreCutNotCarriedOver: up to 159 characters and the
  // terminator.
  char line[160];
  for (int i = 0; i < count; ++i) {
    unsigned char r = input(line);
    // The result and the buffer are printed together since both matter: a blank answer shows as
    // <0:>, and the end of input as 0 with the text <EOF>.
    std::printf("<%d:%s>\n", r, line);
  }
  // The value becomes the exit status of the child, so a run that was not ended early has status
  // 0.
  return 0;
}

TEST(ConsoleInput, PlaybackThenKeyboard) {
  TempDir temp;
  const std::string& dir = temp.path;
  WriteFile(dir + "/three.npt", "one\n\nthree\n");
  // Three answers come from the file. The fourth call meets the end of the file, reports it and
  // goes on to standard input within the same call, so it still returns an answer.
  auto r = RunInChild(
      [] {
        input_set_prompt("> ");
        // The bare name is found because the child is given the temporary folder to run in.
        input_playback_from_file("three.npt");
        return ReadAnswers(4);
      },
      "typed\n", dir);
  EXPECT_EQ(r.status, 0);
  // Played lines are echoed after the prompt, as nobody types them; the typed line is not.
  EXPECT_EQ(r.out,
            "-- Playback from \"three.npt\" started. --\n"
            "> one\n<1:one>\n> \n<0:>\n> three\n<1:three>\n"
            "> <EOF>\n-- Playback from \"three.npt\" terminated due to EOF --\n> <1:typed>\n");
}

TEST(ConsoleInput, RecordOnOffAndReusedName) {
  TempDir temp;
  const std::string& dir = temp.path;
  // Directives are handled inside input and do not use up an answer. The four answers are a, b, c
  // and the end of input; the closing note line is only passed over.
  auto r = RunInChild([] { return ReadAnswers(4); },
                      "?record\n!record r1.npt\na\n!record\nb\n?record\n!record\nc\n!# note\n", dir);
  EXPECT_EQ(r.out,
            ": -- Recording is disabled.  Type \"!record\" to enable. --\n"
            ": -- Recording to \"r1.npt\" is enabled.  Type \"!record\" to disable. --\n"
            ": <1:a>\n"
            ": -- Recording to \"r1.npt\" is disabled.  Type \"!record\" to enable. --\n"
            ": <1:b>\n"
            ": -- Recording to \"r1.npt\" is disabled.  Type \"!record\" to enable. --\n"
            ": -- Recording to \"r1.npt\" is enabled.  Type \"!record\" to disable. --\n"
            ": <1:c>\n"
            ": : <EOF>\n<0:<EOF>>\n");
  // Turning recording on again adds to the file, so a is still there, and b is missing because it
  // came while recording was off. The note is recorded although it is no answer; the record
  // directives are not.
  EXPECT_EQ(ReadFile(dir + "/r1.npt"), "a\nc\n!# note\n");
}

TEST(ConsoleInput, RecordAndPlaybackAskForTheirFileAndReportFailures) {
  TempDir temp;
  const std::string& dir = temp.path;
  WriteFile(dir + "/asked.npt", "played\n");
  // The blank after "!record" takes the offered name. A later "!play" without a name asks nothing
  // because one was used before, so asked.npt at the end is read as a plain answer.
  auto r = RunInChild([] { return ReadAnswers(3); },
                      "!record\n\nx\n!play /no/such/file\n!play\n\n!record\n!play\nasked.npt\n", dir);
  EXPECT_EQ(r.out,
            ": Enter the name of the record file [default.npt]: "
            "-- Recording to \"default.npt\" is enabled.  Type \"!record\" to disable. --\n"
            ": <1:x>\n"
            ": input: Cannot open \"/no/such/file\" for read.  No such file or directory\n"
            // the name last used is taken again
            ": input: Cannot open \"/no/such/file\" for read.  No such file or directory\n"
            ": <0:>\n"
            ": -- Recording to \"default.npt\" is disabled.  Type \"!record\" to enable. --\n"
            ": input: Cannot open \"/no/such/file\" for read.  No such file or directory\n"
            ": <1:asked.npt>\n");
  // The blank answer is recorded as an empty line, while the "!play" directives that failed leave
  // nothing.
  EXPECT_EQ(ReadFile(dir + "/default.npt"), "x\n\n");

  // A new child process has no name from earlier, so here a bare "!play" does ask.
  auto asked = RunInChild([] { return ReadAnswers(1); }, "!play\nasked.npt\n", dir);
  EXPECT_EQ(asked.out,
            ": Enter playback file name [default.npt]: -- Playback from \"asked.npt\" started. --\n"
            ": played\n<1:played>\n");

  // The message follows the first prompt, so the file is opened with the first read and not by the
  // call itself. Losing the recording does not stop the answers.
  auto failed = RunInChild(
      [] {
        input_record_to_file("/no/such/folder/rec.npt");
        return ReadAnswers(2);
      },
      "a\nb\n", dir);
  EXPECT_EQ(failed.out,
            ": input: recording disabled.  Could not open \"/no/such/folder/rec.npt\". No such file or directory.\n"
            "<1:a>\n: <1:b>\n");
}

TEST(ConsoleInput, TokensQuotesAndTemporaryTokens) {
  TempDir temp;
  const std::string& dir = temp.path;
  auto r = RunInChild(
      [] {
        input_record_to_file("tok.npt");
        // The two token directives give no answer, so the three answers are the tokens of one
        // input line. The quoted words count as one token.
        ReadAnswers(3);
        input_enable_token_mode(0);
        // These tokens are handed out one by one although token mode was just turned off. When
        // they run out, the third read takes a whole line from standard input again.
        input_playback_tokens_in_buffer("alpha beta");
        ReadAnswers(3);
        return 0;
      },
      "!token on\n?token\n5 \"two words\" 7\nafter\n", dir);
  // The first token of a typed line is not echoed; the later ones are, since they come from the
  // held line and not from fresh typing.
  EXPECT_EQ(r.out,
            ": -- Token mode has been enabled --\n"
            ": -- Token mode is currently enabled --\n"
            ": <1:5>\n: two words\n<1:two words>\n: 7\n<1:7>\n"
            ": alpha\n<1:alpha>\n: beta\n<1:beta>\n: <1:after>\n");
  // The source line is recorded once with its quotes, not token by token. Tokens from the buffer
  // and the "?token" question are not recorded.
  EXPECT_EQ(ReadFile(dir + "/tok.npt"), "!token on\n5 \"two words\" 7\nafter\n");
}

TEST(ConsoleInput, DirectiveMatching) {
  // "!helpme" is still taken as the help directive, but "!version2" is not a directive and comes
  // back as the first answer. "end" is the second.
  auto r = RunInChild([] { return ReadAnswers(2); },
                      "!helpme\n!version2\n!ping\n!token maybe\n!token DISab\n!token\n!version\nend\n");
  EXPECT_NE(r.out.find("GENERAL INPUT DIRECTIVES"), std::string::npos);
  EXPECT_NE(r.out.find("MENU DIRECTIVES"), std::string::npos);
  EXPECT_NE(r.out.find("CHOOSE DIRECTIVES"), std::string::npos);
  EXPECT_NE(r.out.find("<1:!version2>\n"), std::string::npos);
  // One search over several lines also fixes their order. "DISab" shows that a mode may be
  // shortened and ignores case, and a bare "!token" switches it over. The text stops before the
  // compile date, which changes.
  EXPECT_NE(r.out.find(": pong!\n"
                       ": -- Unknown mode.  Specify ON or OFF only.  Token Mode remains disabled --\n"
                       ": -- Token mode has been disabled --\n"
                       ": -- Token mode has been enabled --\n"
                       ": qorinput library compiled on "),
            std::string::npos);
  EXPECT_NE(r.out.find(": <1:end>\n"), std::string::npos);
}

TEST(ConsoleInput, SleepUsesThePauseItIsGiven) {
  auto r = RunInChild(
      [] {
        // The replacement prints the seconds instead of waiting, so the test checks the length of
        // the pause without taking that time.
        basalt::SetInputSleeper([](unsigned seconds) { std::printf("[pause %u]\n", seconds); });
        return ReadAnswers(1);
      },
      "!sleep\n!sleep 0\n!sleep -3\n!sleep 2\nok\n");
  // No number and 0 both mean one second. A negative number gives neither message nor pause, which
  // leaves two prompts in a row.
  EXPECT_EQ(r.out,
            ": -- Sleeping for 1 second --\n[pause 1]\n"
            ": -- Sleeping for 1 second --\n[pause 1]\n"
            ": : -- Sleeping for 2 seconds --\n[pause 2]\n"
            ": <1:ok>\n");
}

TEST(ConsoleInput, ShellRunsTheNamedProgram) {
  auto r = RunInChild([] { return ReadAnswers(1); }, "!shell echo from-the-shell\nok\n");
  // The program writes to the same output on its own, so this order holds only if the message has
  // left the stdio buffer before the program starts.
  EXPECT_EQ(r.out, ": -- Executing \"echo from-the-shell\" --\nfrom-the-shell\n: <1:ok>\n");
}

TEST(ConsoleInput, TypedReadersRefuseBadAnswers) {
  auto r = RunInChild(
      [] {
        // The 16-bit reader takes 70000, -1 and a blank as bad and asks again until 65535, the
        // largest value it accepts. The byte reader does the same with x and 300 before 7.
        uint16_t v16 = 0;
        input_int16(&v16);
        unsigned char byte = 0;
        input_byte(&byte);
        int bit = input_bit();
        // This comes after the first readers because the blank line given to input_int16 has to be
        // refused. The setting ends with the child process, so it needs no reset.
        input_allow_blank(1);
        // With blanks allowed, the blank gives result 0 and i keeps its 42; the line printed at
        // the end shows both.
        int i = 42;
        unsigned char blank = input_int(&i);
        char up = 0;
        input_upchar(&up);
        std::printf("\n%u %u %d %d %d %c\n", v16, byte, bit, blank, i, up);
        return 0;
      },
      "70000\n-1\n\n65535\nx\n300\n7\nq\ny\n\nz\n");
  EXPECT_EQ(r.out,
            ": input: A 16-bit integer must be < 65536.: input: A 16-bit integer must be < 65536.: "
            "input: Empty input not accepted here.\n: "
            ": input: Please enter byte value between 0 and 255: input: A byte must be between 0 and 255: "
            ": input: Please enter 'T', 'Y', '1', or 'F', 'N', '0': "
            ": : \n65535 7 1 0 42 Z\n");
}

TEST(ConsoleInput, LongLinesAreCutNotCarriedOver) {
  std::string longLine(400, 'x');
  auto r = RunInChild(
      [] {
        // The 400 characters are cut to 159 plus the terminator. The rest of the line is thrown
        // away, or the second read would return more x instead of "next".
        char line[160];
        input(line);
        std::printf("%zu\n", std::strlen(line));
        input(line);
        std::printf("%s\n", line);
        return 0;
      },
      longLine + "\nnext\n");
  EXPECT_EQ(r.out, ": 159\n: next\n");
}

TEST(ConsoleInput, EndOfInputLoopEndsWithStatus100) {
  // No input text is given, so the first read already meets the end. The 60 tries lie above the
  // limit, so the loop alone would finish with status 0.
  auto r = RunInChild([] {
    int zeros = 0;
    for (int i = 0; i < 60; ++i)
      if (!input(nullptr)) ++zeros, std::printf("%d ", zeros);
    return 0;
  });
  EXPECT_EQ(r.status, 100);
  // Fifty reads return 0 and are counted; the next prints its prompt and ends the process, so 51
  // is never written.
  EXPECT_NE(r.out.find("\n50 : <EOF>\n\n-- Terminating program due to probable EOF loop in stdin --\n\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("\n51 "), std::string::npos);
}

TEST(ConsoleInput, TerminateEndsWithStatus99) {
  auto r = RunInChild([] { return ReadAnswers(2); }, "first\n!terminate\nnever\n");
  // Status 99 tells this exit from the 100 of the end-of-input loop. The line after the directive
  // is not answered.
  EXPECT_EQ(r.status, 99);
  EXPECT_EQ(r.out, ": <1:first>\n: \n-- Program will terminated by !terminate directive! --\n\n");
  // The directive also works when shortened.
  EXPECT_EQ(RunInChild([] { return ReadAnswers(1); }, "!term\n").status, 99);
}

// ---- menus ----

int Say(void* text, void*) {
  // The text is the pointer stored with the entry. Returning 0 keeps the menu running, so a later
  // answer is needed to leave it.
  std::printf("action %s\n", static_cast<const char*>(text));
  return 0;
}

menu_t* SmallMenu(const char* title) {
  // The quit choice q gets no entry of its own, so menus built here also cover quitting through a
  // choice that is not listed. The caller must end the menu with menu_term.
  menu_t* m = menu_init(title, "q");
  // The cast is needed because an action takes a void*; Say only reads the text, so the literal is
  // not written to.
  menu_add_entry(m, "a", "Alpha", Say, const_cast<char*>("a"), 2, nullptr, 0);
  menu_add_entry(m, "b", "Bravo", Say, const_cast<char*>("b"), 2, nullptr, 0);
  menu_add_entry(m, "c", "Charlie", Say, const_cast<char*>("c"), 2, nullptr, 0);
  return m;
}

TEST(ConsoleMenu, ColumnsOneThreeAndAutomatic) {
  auto r = RunInChild(
      [] {
        menu_t* m = SmallMenu("Three entries");
        int first = menu_run(m);
        menu_term(m);
        // The title is longer than the 78 characters of a box line, so the width check in
        // ExpectGolden shows whether it is fitted in.
        menu_t* seven = menu_init(std::string(80, 'T').c_str(), "x");
        static const char* const kChoices[] = {"1", "2", "3", "4", "5", "6", "long-choice"};
        // These entries have no action, and the long choice among short ones tests the alignment
        // of the columns.
        for (const char* c : kChoices) menu_add_entry(seven, c, "Entry", nullptr, nullptr, 0, nullptr, 0);
        // Seven entries do not divide evenly by three, which leaves an incomplete row or column.
        menu_set_columns(seven, 3);
        int second = menu_run(seven);
        menu_term(seven);
        std::printf("results %d %d\n", first, second);
        return 0;
      },
      "a\n!col 0\n!col -2\n\n!col many\n1\nc\nq\n1\n!quit\n");
  EXPECT_EQ(r.status, 0);  // not 0 when the leak checker found a leak
  ExpectGolden("menu-columns.txt", r.out);
}

TEST(ConsoleMenu, PreActionResultsSkipActions) {
  struct Case {
    // The result of the pre-action steers the rest: 1 skips the action, 2 the post-action, 3 both,
    // and 7 leaves the menu as its result. A result of -2 skips the post-action as 2 does and is
    // not returned.
    int pre;
    const char* expected;
  } cases[] = {
      {0, "pre\naction a\npost\n"}, {1, "pre\npost\n"},      {2, "pre\naction a\n"}, {3, "pre\n"},
      {7, "pre\nresult 7\n"},       {-2, "pre\naction a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pre);
    auto r = RunInChild(
        [&] {
          // Hiding keeps the menu box out of the transcript, which is filtered for action lines
          // below.
          menu_set_hidden(1);
          menu_t* m = SmallMenu("Pre");
          // The wanted result travels inside the pointer argument and is cast back through
          // intptr_t. The action itself captures nothing, as it is passed as a plain function.
          menu_set_pre_action(
              m, [](void* v, void*) { return std::printf("pre\n"), static_cast<int>(reinterpret_cast<intptr_t>(v)); },
              reinterpret_cast<void*>(static_cast<intptr_t>(c.pre)), 0, nullptr, 0);
          menu_set_post_action(
              m, [](void*, void*) { return std::printf("post\n"), 0; }, nullptr, 0, nullptr, 0);
          int result = menu_run(m);
          // Leaving by q gives 0 and adds no line, so a result line appears only when the
          // pre-action ended the menu.
          if (result) std::printf("result %d\n", result);
          menu_term(m);
          return 0;
        },
        "a\nq\n");
    std::string out = r.out;
    // Keep only the lines the actions wrote.
    std::string kept;
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      std::string line = out.substr(start, end - start);
      if (line == "pre" || line == "post" || line.rfind("action", 0) == 0 || line.rfind("result", 0) == 0)
        kept += line + "\n";
      start = end + 1;
    }
    EXPECT_EQ(kept, c.expected);
  }
}

TEST(ConsoleMenu, QuitChoicesReturnsAndHiding) {
  auto r = RunInChild(
      [] {
        menu_t* m = SmallMenu("Quit");
        // The pointer is not an address: it carries the number 5, which menu_return makes the
        // result of menu_run.
        menu_add_entry(m, "5", "Return five", menu_return, reinterpret_cast<void*>(5), 0, nullptr, 0);
        menu_set_hidden(1);
        // The same menu is run four times, and each run goes on in the input where the last one
        // stopped.
        std::printf("[%d]\n", menu_run(m));  // missing quit entry: 0
        std::printf("[%d]\n", menu_run(m));  // menu_return: 5
        int quit = menu_run(m);              // "!quit": 1, nothing selected
        std::printf("[%d %s]\n", quit, menu_selected_entry(m) ? "selected" : "none");
        // The hiding setting belongs to the process and not to this menu, so it has to be turned
        // off before the last run can show anything.
        menu_set_hidden(0);
        std::printf("[%d]\n", menu_run(m));  // hide, hide, bad answers, end of input: 1
        menu_term(m);
        return 0;
      },
      "q\n5\n!quit\n!hide\n!hide\nz\n\nz\nz\nz\n");
  EXPECT_EQ(r.status, 0);  // not 0 when the leak checker found a leak
  ExpectGolden("menu-quit.txt", r.out);
}

TEST(ConsoleMenu, EntriesInsertedRemovedAndCopied) {
  auto r = RunInChild(
      [] {
        menu_t* m = SmallMenu("Edit");
        // The buffer must outlive menu_run. Its text changes after the entry is added, so the
        // golden file shows which text a dynamic entry displays.
        char label[16] = "before";
        menu_add_dynamic_entry(m, "d", label, nullptr, nullptr, 0, nullptr, 0);
        std::snprintf(label, sizeof label, "after");
        menu_add_entry_before_choice(m, "a", "0", "Zero", nullptr, nullptr, 0, nullptr, 0);
        menu_add_entry_after_choice(m, "d", "e", "Echo", nullptr, nullptr, 0, nullptr, 0);
        // No entry has the choice zz, so there is nothing to insert after, and the returned
        // pointer is printed to record that case.
        std::printf("%p\n", static_cast<void*>(
                                menu_add_entry_after_choice(m, "zz", "f", "F", nullptr, nullptr, 0, nullptr, 0)));
        int removed = menu_remove_choice(m, "b");
        // The second removal asks for a choice that is already gone; its result stands beside the
        // first for comparison.
        int again = menu_remove_choice(m, "b");
        std::printf("%d %d %d\n", removed, again, menu_entry_with_choice(m, "e") != nullptr);
        // The input holds nothing but x, so the run ends by a choice only if the new quit choice
        // has replaced q.
        menu_set_quit_choice(m, "x");
        std::printf("quit %s\n", menu_get_quit_choice(m));
        menu_run(m);
        menu_term(m);
        return 0;
      },
      "x\n");
  EXPECT_EQ(r.status, 0);  // not 0 when the leak checker found a leak
  ExpectGolden("menu-edit.txt", r.out);
}

// ---- choices ----

TEST(ConsoleChoose, KeysDefaultsAndYesNo) {
  // One input feeds the calls in turn, refused answers included. Adding or dropping a line shifts
  // the answers of the calls after it.
  auto r = RunInChild(
      [] {
        // Each character of "yn" is the key of the label at the same place. The default y is given
        // here and left out as 0 in the next call, so both can meet a blank answer.
        std::printf("[%c]\n", choose_from_args("Go on?", 'y', "yn", "yes", "no"));
        std::printf("[%c]\n", choose_from_args("Go on?", 0, "yn", "yes", "no"));
        static const char* const kTen[] = {"one", "two",   "three", "four", "five",
                                           "six", "seven", "eight", "nine", "ten"};
        // No keys are given for these ten entries, and ten is one more than single digits from 1
        // can number.
        std::printf("[%d]\n", choose_from_array("Pick a number", 0, nullptr, kTen, 10));
        // Here each label is followed by its own number, and the default is such a number, 20 for
        // medium, not a key.
        std::printf("[%d]\n", choose_from_enum("Level", 20, "lmh", "low", 10, "medium", 20, "high", 30));
        // The key is printed as a number, so a result of 0 stays visible in the transcript.
        std::printf("[%d]\n", choose_from_args("Again", 0, "ab", "a", "b"));
        // The 9 is neither yes nor no, so the transcript shows whether a call stored anything. It
        // is not reset between the two calls.
        unsigned char kept = 9;
        int answered = choose_opt_bool(&kept, "Keep?");
        std::printf("[%d %d]\n", answered, kept);
        answered = choose_opt_bool(&kept, nullptr);
        std::printf("[%d %d]\n", answered, kept);
        std::printf("[%d]\n", choose_proceed(nullptr));
        std::printf("[%d]\n", choose_bool("Sure?"));
        std::printf("[%d]\n", choose_proceed("Really?"));
        std::printf("[%d %d %d]\n", chosen_index('b', "abc"), chosen_index(0, "abc"), chosen_index('z', "abc"));
        return 0;
      },
      "\n\nn\na\n\nx\nw\nv\nu\n!quit\n\nmaybe\nn\nY\n");
  EXPECT_EQ(r.status, 0);  // not 0 when the leak checker found a leak
  ExpectGolden("choose.txt", r.out);
}

}  // namespace
