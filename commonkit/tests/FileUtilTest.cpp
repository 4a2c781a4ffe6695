// File and folder utilities: the rename with its backup, the root guards,
// emptying, sizes over link loops and past 4 GB, tree copies, templates,
// image numbers and locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "QorFileInternal.h"
#include "foundation/BFObject.h"
#include "qorfile.h"

namespace {

using basalt_test::ErrorLog;
using basalt_test::ScratchTree;

// Runs the ut_ file and folder functions on real files in a scratch folder and checks both the
// returned code and what is left on disk. Cases that could hang, are killed on purpose or need an
// ordinary user run in a child process, so signals, limits and changed user ids do not reach the
// test process. There the step hook calls StopAtStep, which counts copied blocks and can kill the
// child at a chosen step. The rename retry setting belongs to the process: it is set to zero for
// each test and to 10 and 100 afterwards.
class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { ut_set_file_rename_retry(0, 0); }
  void TearDown() override { ut_set_file_rename_retry(10, 100); }

  BFAutoreleasePool m_pool;
  ErrorLog m_errors;
  ScratchTree m_tree;
};

TEST_F(FileUtilTest, RenameReplacesTheDestinationAndLeavesNoBackup) {
  m_tree.file("new.cfg", "new");
  m_tree.file("live.cfg", "old");
  // The backup name is already taken, so the rename has to cope with a leftover from an earlier
  // run and still clear it away.
  m_tree.file("live.cfg.utbak", "stale backup");
  ASSERT_EQ(0, ut_file_rename(m_tree.at("new.cfg").c_str(), m_tree.at("live.cfg").c_str()));
  EXPECT_EQ("new", m_tree.read("live.cfg"));
  EXPECT_FALSE(m_tree.exists("new.cfg"));
  EXPECT_FALSE(m_tree.exists("live.cfg.utbak"));
}

TEST_F(FileUtilTest, FailedRenamePutsTheDestinationBack) {
  // A folder cannot be moved into itself, so the move fails after the backup was made.
  m_tree.file("box/inner/target", "keep me");
  EXPECT_EQ(-1, ut_file_rename(m_tree.at("box").c_str(), m_tree.at("box/inner/target").c_str()));
  EXPECT_EQ("keep me", m_tree.read("box/inner/target"));
  EXPECT_FALSE(m_tree.exists("box/inner/target.utbak"));
  // With a missing source the destination must survive too, whether or not a backup was made
  // first.
  EXPECT_EQ(-1, ut_file_rename(m_tree.at("missing").c_str(), m_tree.at("box/inner/target").c_str()));
  EXPECT_EQ("keep me", m_tree.read("box/inner/target"));
}

// The step at which a child process ends itself, and the number of copied blocks it saw.
const char* g_killAt = nullptr;
// Grows for the life of a process and is inherited over fork, so a test that reads it has to set
// it to zero first.
int g_blocks = 0;

// With no step chosen the hook only counts. SIGKILL cannot be caught, so no destructor or cleanup
// code runs and the disk stays exactly as it was at that step.
void StopAtStep(const char* step) {
  if (std::strcmp(step, "copy-block") == 0) ++g_blocks;
  if (g_killAt && std::strcmp(step, g_killAt) == 0) raise(SIGKILL);
}

// Renames in a child process that is killed as soon as it reaches `step`;
// true when it was killed there.
bool RenameKilledAt(const std::string& from, const std::string& to, const char* step) {
  // Output still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the chosen step and the hook exist in the child only and later
    // renames of the test process run undisturbed.
    g_killAt = step;
    basalt::SetFileStepHook(&StopAtStep);
    ut_file_rename(from.c_str(), to.c_str());
    // Reached only if the step never came up. _exit skips the destructors and exit handlers
    // inherited from the test process, and the normal exit makes the function return false.
    _exit(0);
  }
  int status = 0;
  // The order of the conditions matters: status holds a result only once waitpid has returned this
  // child. A failed fork also gives false.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A folder on another file system than the scratch tree (a memory file
// system), or empty when there is none.
std::string FolderOnAnotherDevice(const std::string& than) {
  struct stat here, shm;
  // Equal device numbers mean that a rename between the two folders would never have to copy, so
  // that counts as having no other device.
  if (stat(than.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) return {};
  // mkdtemp replaces the X characters in place, so the pattern must be a writable array. The
  // result points into it and is turned into a string before the array goes away.
  char pattern[] = "/dev/shm/basalt-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : std::string();
}

// Several blocks of the copy loop, so that a kill can fall inside the copy.
std::string NewContents() {
  std::string text;
  // Numbered lines make each stretch of the text different, so a lost, repeated or swapped block
  // changes the contents.
  for (int i = 0; text.size() < 200000; ++i) text += "new line " + std::to_string(i) + "\n";
  return text;
}

// A process killed between any two steps of a rename leaves the destination
// whole: its old contents or the new ones, never nothing or a part.
TEST_F(FileUtilTest, RenameKilledBetweenItsStepsLeavesTheDestinationWhole) {
  const std::string other = FolderOnAnotherDevice(m_tree.root());
  // The old contents differ from the new in length and in bytes, so a mixture of the two equals
  // neither.
  const std::string fresh = NewContents(), old(5000, 'o');
  // "copy-block" is listed only across devices, because a rename within one file system moves the
  // name and copies no data.
  struct Case {
    const char* step;
    bool acrossDevices;
  } cases[] = {
      {"rename-backup", false}, {"rename-moved", false},
      {"rename-backup", true},  {"copy-block", true},  {"rename-moved", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.acrossDevices ? " across devices" : " on one device"));
    // Skips just this case, so those on one device are still checked when there is no second file
    // system.
    if (c.acrossDevices && other.empty()) continue;  // reported once below
    const std::string from = c.acrossDevices ? other + "/incoming" : m_tree.at("incoming");
    // Both files are written anew for each case, since the killed rename before may have moved the
    // source or replaced the destination.
    basalt_test::WriteFile(from, fresh);
    m_tree.file("live.dat", old);
    ASSERT_TRUE(RenameKilledAt(from, m_tree.at("live.dat"), c.step)) << "the step was never reached";
    ASSERT_TRUE(m_tree.exists("live.dat"));
    const std::string now = m_tree.read("live.dat");
    EXPECT_TRUE(now == old || now == fresh) << now.size() << " bytes";
    // The new contents are somewhere whole too.
    EXPECT_TRUE(now == fresh || basalt_test::ReadFile(from) == fresh);
    // Either file may be gone already, so the results are not looked at. A backup left by the
    // killed child must not reach the next case.
    unlink(from.c_str());
    unlink(m_tree.at("live.dat.utbak").c_str());
  }
  if (!other.empty()) rmdir(other.c_str());
  // GTEST_SKIP returns from the test at once, so it stands after the loop, when the cases on one
  // device have been checked.
  if (other.empty()) GTEST_SKIP() << "no memory file system on another device (/dev/shm): the cases across devices were left out";
}

TEST_F(FileUtilTest, RenameAcrossDevicesReplacesTheDestinationAndLeavesNothingElse) {
  const std::string other = FolderOnAnotherDevice(m_tree.root());
  if (other.empty()) GTEST_SKIP() << "no memory file system on another device (/dev/shm)";
  const std::string fresh = NewContents();
  basalt_test::WriteFile(other + "/incoming", fresh);
  // A copy across devices creates a new file, so the source's permissions have to be carried over
  // explicitly; the mode is checked below.
  chmod((other + "/incoming").c_str(), 0640);
  m_tree.file("box/live.dat", "old");
  ASSERT_EQ(0, ut_file_rename((other + "/incoming").c_str(), m_tree.at("box/live.dat").c_str()));
  EXPECT_EQ(fresh, m_tree.read("box/live.dat"));
  EXPECT_NE(0, access((other + "/incoming").c_str(), F_OK));
  struct stat st;
  ASSERT_EQ(0, stat(m_tree.at("box/live.dat").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  std::vector<std::string> names;
  // Lists the whole folder instead of asking for known names, so a leftover under any name is
  // found. The destination has a folder of its own to keep other files out of the list.
  ut_native_dir_t* dir = ut_native_opendir(m_tree.at("box").c_str());
  ASSERT_NE(dir, nullptr);
  while (const char* name = ut_native_readdir(dir))
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
  ut_native_closedir(dir);
  EXPECT_EQ(std::vector<std::string>{"live.dat"}, names);
  rmdir(other.c_str());
}

// Copies take regular files only: a pipe would wait for a writer for ever and
// a device would never end. Run in a child with a time and size limit, so that
// a copy that waits or runs on fails the test instead of blocking it.
TEST_F(FileUtilTest, CopiesRefusePipesAndDevicesWithoutReadingThem) {
  // A regular file beside the pipe shows that the tree copy still delivers what it can, although
  // its overall result is an error.
  m_tree.file("src/a.txt", "a");
  ASSERT_EQ(0, mkfifo(m_tree.at("src/pipe").c_str(), 0644));
  const ScratchTree& tree = m_tree;
  // The child answers with the number of the first check that failed, or 0, because an assertion
  // recorded in the child would not reach the parent's results.
  const int status = basalt_test::RunInChild([&tree] {
                       // The default action of the alarm signal ends the child, so a copy waiting
                       // on the pipe is cut off after 20 seconds.
                       alarm(20);
                       // With the signal ignored, a write past the 1 MB limit fails with an error
                       // instead of killing the child. A copy that ran on would then also return
                       // -1, and the block count below is what tells it from a refusal.
                       signal(SIGXFSZ, SIG_IGN);
                       struct rlimit limit = {1 << 20, 1 << 20};
                       setrlimit(RLIMIT_FSIZE, &limit);
                       basalt::SetFileStepHook(&StopAtStep);
                       g_blocks = 0;
                       if (ut_file_copy(tree.at("src/pipe").c_str(), tree.at("pipe-copy").c_str()) != -1) return 1;
                       if (tree.exists("pipe-copy")) return 2;
                       if (ut_file_copy("/dev/zero", tree.at("zero-copy").c_str()) != -1) return 3;
                       if (tree.exists("zero-copy")) return 4;
                       if (g_blocks != 0) return 5;  // nothing was read from the device
                       if (ut_dir_copy(tree.at("src").c_str(), tree.at("dst").c_str()) != -1) return 6;
                       if (tree.read("dst/a.txt") != "a" || tree.exists("dst/pipe")) return 7;
                       return 0;
                     }).status;
  EXPECT_EQ(0, status);
}

TEST_F(FileUtilTest, RootGuardsRefuseEveryFormOfTheRoot) {
  // Enough ".." from the working folder to reach the root.
  std::string up = "..";
  // Gives 41 steps up. ".." at the root stays at the root, so more steps than the working folder
  // is deep do no harm.
  for (int i = 0; i < 40; ++i) up += "/..";
  // The forms with a drive letter or backslash are ordinary names to a POSIX file system, yet they
  // are refused like the root.
  const char* roots[] = {"/", "//", "/..", "/./", "C:\\", "c:/", "\\", up.c_str()};
  for (const char* root : roots) {
    SCOPED_TRACE(root);
    m_errors.Clear();
    EXPECT_EQ(ut_ERR_REFUSED, ut_remove_path(root));
    EXPECT_TRUE(m_errors.Saw("DangerousOperation"));
    m_errors.Clear();
    EXPECT_EQ(ut_ERR_REFUSED, ut_empty_dir(root));
    EXPECT_TRUE(m_errors.Saw("DangerousOperation"));
    // Starts at 1 so that the 0 expected afterwards proves that a refused call writes its result.
    uint64_t size = 1;
    EXPECT_EQ(-1, ut_get_longlong_path_size(root, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(-1, ut_dir_copy(root, m_tree.at("copy").c_str()));
    EXPECT_FALSE(m_tree.exists("copy"));
  }
  m_errors.Clear();
  // Empty and null paths are refused with the same code as the root but logged under another name.
  EXPECT_EQ(ut_ERR_REFUSED, ut_remove_path(""));
  EXPECT_EQ(ut_ERR_REFUSED, ut_remove_path(nullptr));
  EXPECT_TRUE(m_errors.Saw("InvalidDirectory"));

  struct Case {
    const char* path;
    bool root;
  } cases[] = {{"/", true},      {"\\", true},  {"C:", true},  {"c:/", true},  {"C:\\", true},
               {"C:\\x", false}, {"//", false}, {"ab", false}, {"/tmp", false}};
  // This check knows only a few spellings: "//" is not a root to it, while ut_remove_path refuses
  // it above. It cannot take the place of the guard in the removal functions.
  for (const Case& c : cases) EXPECT_EQ(c.root, ut_is_root_directory(c.path) != 0) << c.path;
}

TEST_F(FileUtilTest, TempRemovalStaysInsideTheTemporaryFolder) {
  m_tree.file("temp/keep.txt", "x");
  m_tree.file("outside.txt", "y");
  // The names fall into two groups: "..", "a/../.." and "../outside.txt" lead out of the temporary
  // folder, while ".", "./" and "a/.." mean the folder itself, which must not be removed either.
  // No folder "a" exists, so the refusal cannot depend on finding it.
  for (const char* name : {"..", "a/../..", "../outside.txt", ".", "./", "/", "a/.."}) {
    SCOPED_TRACE(name);
    m_errors.Clear();
    EXPECT_EQ(ut_ERR_REFUSED, ut_remove_temp_path(name));
    EXPECT_TRUE(m_errors.Saw("DangerousOperation"));
  }
  EXPECT_EQ(ut_ERR_REFUSED, ut_remove_temp_path(""));
  EXPECT_TRUE(m_tree.exists("temp/keep.txt"));
  EXPECT_TRUE(m_tree.exists("outside.txt"));

  m_tree.file("temp/job/part.bin", "z");
  // The name is taken relative to the temporary folder, and a folder goes together with its
  // contents.
  EXPECT_EQ(0, ut_remove_temp_path("job"));
  EXPECT_FALSE(m_tree.exists("temp/job"));
  EXPECT_TRUE(m_tree.exists("temp/keep.txt"));
}

TEST_F(FileUtilTest, EmptyingRemovesWhatCanGoAndReportsWhatCannot) {
  // Removal rights only bind an ordinary user: the child drops to one when it runs as the superuser.
  chown(m_tree.root().c_str(), 65534, 65534);
  const std::string dir = m_tree.at("full");
  auto result = basalt_test::RunInChild(
      [&] {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. 90 marks a failed change of user apart from the 1 of a failed check.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/locked").c_str(), 0755);
        basalt_test::WriteFile(dir + "/locked/pinned", "p");
        // Removing a file needs write permission on the folder that holds it, not on the file, so
        // 0555 here is what keeps "pinned" in place.
        chmod((dir + "/locked").c_str(), 0555);
        basalt_test::WriteFile(dir + "/a.txt", "a");
        mkdir((dir + "/sub").c_str(), 0755);
        basalt_test::WriteFile(dir + "/sub/b.txt", "b");
        // The child needs a log of its own, created after the change of user and read before it
        // returns.
        ErrorLog errors;
        const int code = ut_empty_dir(dir.c_str());
        struct stat st;
        const bool othersGone = stat((dir + "/a.txt").c_str(), &st) != 0 && stat((dir + "/sub").c_str(), &st) != 0;
        const bool pinnedKept = stat((dir + "/locked/pinned").c_str(), &st) == 0;
        // All conditions must hold together: the error is returned and logged, the removable
        // entries are gone in spite of it, and the locked file remains.
        return code == -1 && othersGone && pinnedKept && errors.Saw("Remove") ? 0 : 1;
      },
      "", m_tree.root());
  EXPECT_EQ(0, result.status);
}

TEST_F(FileUtilTest, SizesCountEachFolderOnceAndPassFourGigabytes) {
  m_tree.file("tree/a.bin", std::string(100, 'a'));
  m_tree.file("tree/sub/b.bin", std::string(50, 'b'));
  // The link leads from tree/sub back to tree, so a walk that follows links would go round without
  // end if it did not remember the folders it has visited.
  ASSERT_EQ(0, symlink("..", m_tree.at("tree/sub/loop").c_str()));
  // Unlike a folder, a file reached a second time through a link is counted again, which gives the
  // second 100 in the sum below.
  ASSERT_EQ(0, symlink("../a.bin", m_tree.at("tree/sub/a-link").c_str()));
  struct stat tree, sub;
  // The size of a folder entry depends on the file system, so it is read here instead of being
  // written as a number.
  stat(m_tree.at("tree").c_str(), &tree);
  stat(m_tree.at("tree/sub").c_str(), &sub);
  uint64_t size = 0;
  ASSERT_EQ(0, ut_get_longlong_path_size(m_tree.at("tree").c_str(), &size));
  // Both folders once, both files, and the file behind the file link.
  EXPECT_EQ(static_cast<uint64_t>(tree.st_size + sub.st_size) + 100 + 50 + 100, size);

  const std::string sparse = m_tree.at("sparse.img");
  const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate sets the length without writing data, so the 5 GB file takes hardly any disk space.
  ASSERT_EQ(0, ftruncate(fd, 5LL << 30));
  close(fd);
  uint32_t small = 0;
  EXPECT_EQ(0, ut_get_path_size(sparse.c_str(), &small));
  // 5 GB are 5368709120 bytes. The 32-bit result stops at its largest value and the call still
  // succeeds; a plain cut to 32 bits would give 1073741824.
  EXPECT_EQ(4294967295u, small);
  EXPECT_EQ(0, ut_get_longlong_path_size(sparse.c_str(), &size));
  EXPECT_EQ(5ULL << 30, size);
  EXPECT_EQ(-1, ut_get_path_size(m_tree.at("missing").c_str(), &small));
  // A failed call sets the size to 0, so the value of the call before does not linger.
  EXPECT_EQ(0u, small);
}

// The callback is a plain function without a context argument, so what it records has to live in a
// global, which the test clears before use.
std::vector<std::string> g_copied;
void RecordCopy(const char* name) { g_copied.emplace_back(name); }

TEST_F(FileUtilTest, TreeCopyMergesAndRefusesClashesAndCopiesIntoItself) {
  m_tree.file("src/a.txt", "a");
  m_tree.file("src/sub/b.txt", "b");
  m_tree.file("dst/sub/c.txt", "c");
  g_copied.clear();
  ASSERT_EQ(0, ut_dir_copy_with_callback(m_tree.at("src").c_str(), m_tree.at("dst").c_str(), &RecordCopy));
  EXPECT_EQ("a", m_tree.read("dst/a.txt"));
  EXPECT_EQ("b", m_tree.read("dst/sub/b.txt"));
  EXPECT_EQ("c", m_tree.read("dst/sub/c.txt"));
  // The callback gets bare file names without their path, and the folder "sub" is not reported.
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), g_copied);

  // A second copy meets a.txt as an existing file.
  EXPECT_EQ(ut_ERR_DIR_COPY_EXISTS, ut_dir_copy(m_tree.at("src").c_str(), m_tree.at("dst").c_str()));
  // A source file against a destination folder.
  m_tree.file("src2/sub", "file");
  // dst/sub is a folder by now, so this clash has the general error and not the code for an
  // existing file.
  EXPECT_EQ(-1, ut_dir_copy(m_tree.at("src2").c_str(), m_tree.at("dst").c_str()));

  // Into itself: refused before anything is made.
  EXPECT_EQ(-1, ut_dir_copy(m_tree.at("src").c_str(), m_tree.at("src/sub/again").c_str()));
  EXPECT_FALSE(m_tree.exists("src/sub/again"));
  EXPECT_EQ(-1, ut_file_copy(m_tree.at("src").c_str(), m_tree.at("src/again").c_str()));
  EXPECT_FALSE(m_tree.exists("src/again"));
  EXPECT_EQ(-1, ut_dir_copy(m_tree.at("src").c_str(), m_tree.at("src").c_str()));

  // A destination path past 255 characters is refused, never cut short.
  std::string deep = "dst";
  while (m_tree.at(deep).size() < 250) deep += "/deeper";
  // The loop stops at 250 characters or more, so adding "/a.txt" gives at least 256, just past the
  // limit.
  m_tree.dir(deep);
  EXPECT_EQ(-1, ut_dir_copy(m_tree.at("src").c_str(), m_tree.at(deep).c_str()));
  EXPECT_FALSE(m_tree.exists(deep + "/a.txt"));
}

TEST_F(FileUtilTest, FormatTemplates) {
  struct Case {
    const char* text;
    const char* format;
    int result;
    const char* out;
  } cases[] = {
      {"5551234", "###-####", 0, "555-1234"},
      {"555-1234", "###-####", 0, "555-1234"},
      {"555123456", "###-####", -1, ""},
      {"12", "(###)", 0, "(12)"},
      {"AB12", "aa##", 0, "AB12"},
      {"", "###", 0, ""},
  };
  for (const Case& c : cases) {
    // The old text in the buffer shows that a failed conversion leaves an empty string. 31 leaves
    // room for the terminating zero in 32 bytes.
    char out[32] = "junk";
    EXPECT_EQ(c.result, ut_convert_str_to_format(c.text, c.format, out, 31)) << c.text;
    EXPECT_STREQ(c.out, out) << c.text;
  }
  // In a template "a" stands for a letter and "#" for a digit. This check wants the full length,
  // so "AB1" fails against "aa##", while the conversion above accepts "12" for three digits.
  EXPECT_EQ(1, ut_verify_input_str_with_format("AB12", "aa##"));
  EXPECT_EQ(0, ut_verify_input_str_with_format("AB12", "a###"));
  EXPECT_EQ(0, ut_verify_input_str_with_format("AB1", "aa##"));
  EXPECT_EQ(1, ut_verify_str_with_format_match_wildcards("AB12xyz", "aa##*"));
  // "*" also matches an empty rest, whereas "?" takes exactly one character: "AB" is too short for
  // "a?a" and "ABCD" too long.
  EXPECT_EQ(1, ut_verify_str_with_format_match_wildcards("AB1", "aa#*"));
  EXPECT_EQ(1, ut_verify_str_with_format_match_wildcards("A-B", "a?a"));
  EXPECT_EQ(0, ut_verify_str_with_format_match_wildcards("AB", "a?a"));
  EXPECT_EQ(0, ut_verify_str_with_format_match_wildcards("ABCD", "a?a"));
}

TEST_F(FileUtilTest, PathPiecesAndImageNumbers) {
  struct Case {
    const char* path;
    int number;
  } cases[] = {{"/disc/VIEW12.DCM", 12}, {"c:\\a\\view7.dcm", 7}, {"image7.dcm", -1}, {"", -1}, {"view.dcm", -1}};
  // The number is taken only from names that begin with "view" in either case, after either kind
  // of separator; other names, and "view" without digits, give -1.
  for (const Case& c : cases) EXPECT_EQ(c.number, ut_file_extract_image_number(c.path)) << c.path;

  // The limit of 15 passed with this buffer of 16 leaves a byte for the terminating zero.
  char buffer[16];
  ut_file_build_full_path(buffer, "/a/b", "name.dcm", 15);
  EXPECT_STREQ("/a/b/name.dcm", buffer);
  // An empty name still leaves the separator at the end.
  ut_file_build_full_path(buffer, "/a/b", "", 15);
  EXPECT_STREQ("/a/b/", buffer);
  // Only the last extension is cut off, so ".tar" stays part of the name.
  ut_file_extract_name_sans_ext(buffer, "/x/study.tar.gz", 15);
  EXPECT_STREQ("study.tar", buffer);
  ut_file_extract_ext(buffer, "/x/study.tar.gz", 15);
  EXPECT_STREQ("gz", buffer);
  ut_file_extract_parent_dir(buffer, "/x/y/z", 15);
  EXPECT_STREQ("/x/y", buffer);
  char text[8] = "";
  // An empty path stays empty, since a separator alone would name the root.
  ut_file_add_separator(text, 7);
  EXPECT_STREQ("", text);
  std::strcpy(text, "dir");
  ut_file_add_separator(text, 7);
  EXPECT_STREQ("dir/", text);
  ut_file_add_separator(text, 7);
  EXPECT_STREQ("dir/", text);
}

TEST_F(FileUtilTest, TwoDescriptorsOfOneProcessConflict) {
  m_tree.file("locked.dat", "0123456789");
  const int first = open(m_tree.at("locked.dat").c_str(), O_RDWR);
  // Opened separately on purpose: classic fcntl record locks belong to the process and would not
  // conflict here, so the lock has to belong to the open file.
  const int second = open(m_tree.at("locked.dat").c_str(), O_RDWR);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // Moves off the start, so a lock that failed to restore the position would be seen.
  lseek(first, 4, SEEK_SET);
  EXPECT_EQ(0, ut_file_try_lock(first));
  EXPECT_EQ(4, lseek(first, 0, SEEK_CUR));
  EXPECT_EQ(ut_ERR_LOCKED, ut_file_try_lock(second));
  EXPECT_EQ(0, ut_file_unlock(first));
  EXPECT_EQ(0, ut_file_unlock(first));  // not locked counts as unlocked
  EXPECT_EQ(0, ut_file_try_lock(second));
  EXPECT_EQ(0, ut_file_unlock(second));
  close(first);
  close(second);
  // This has to come before pipe(), which could hand out the same descriptor number again.
  EXPECT_EQ(ut_ERR_BAD_HANDLE, ut_file_try_lock(first));
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  EXPECT_EQ(ut_ERR_BAD_HANDLE, ut_file_try_lock(pipeEnds[1]));  // no position to keep
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST_F(FileUtilTest, FoldersAreForcedWithTheirPermissions) {
  EXPECT_EQ(0, ut_force_dir_with_perm(m_tree.at("a/b/c").c_str(), 0750));
  struct stat st;
  ASSERT_EQ(0, stat(m_tree.at("a/b/c").c_str(), &st));
  EXPECT_EQ(0750u, st.st_mode & 07777);
  EXPECT_TRUE(ut_does_dir_exist(m_tree.at("a/b").c_str()));
  m_tree.file("plain", "x");
  EXPECT_FALSE(ut_does_dir_exist(m_tree.at("plain").c_str()));
  // A plain file stands where a parent folder is needed, so the path cannot be made.
  EXPECT_EQ(-1, ut_force_dir(m_tree.at("plain/below").c_str()));
  EXPECT_EQ(ut_ERR_REFUSED, ut_force_dir(""));
  char made[256];
  ASSERT_EQ(0, ut_make_temp_dir(made, "jobs"));
  // rfind with position 0 tests only the start of the string, so the new folder must lie below
  // temp/jobs.
  EXPECT_EQ(0, std::string(made).rfind(m_tree.at("temp/jobs/"), 0)) << made;
  EXPECT_TRUE(ut_does_dir_exist(made));
  // The first entry is the access time and the second the modification time. The fraction .999999
  // shows that seconds are cut off, not rounded up to 1234567891.
  struct timeval times[2] = {{1000000000, 0}, {1234567890, 999999}};
  ASSERT_EQ(0, utimes(m_tree.at("plain").c_str(), times));
  uint32_t seconds = 1;
  EXPECT_EQ(0, ut_file_last_modified_time(m_tree.at("plain").c_str(), &seconds));
  EXPECT_EQ(1234567890u, seconds);
  EXPECT_EQ(-1, ut_file_last_modified_time(m_tree.at("missing").c_str(), &seconds));
  EXPECT_EQ(0u, seconds);
  EXPECT_EQ(0, ut_file_set_permissions(m_tree.at("plain").c_str(), 0600));
  ASSERT_EQ(0, stat(m_tree.at("plain").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  EXPECT_EQ(-1, ut_file_set_permissions(m_tree.at("missing").c_str(), 0600));
  EXPECT_TRUE(ut_does_file_exist(m_tree.at("plain").c_str()));
  EXPECT_FALSE(ut_does_file_exist(m_tree.at("missing").c_str()));
  EXPECT_FALSE(ut_does_file_exist(nullptr));
  EXPECT_EQ(3, ut_file_count_for_dir(m_tree.root().c_str(), 1));  // "a", "plain" and "temp"
  // With 0 the folders are left out, so only "plain" counts; entries below the first level are not
  // counted in either call.
  EXPECT_EQ(1, ut_file_count_for_dir(m_tree.root().c_str(), 0));
}

TEST_F(FileUtilTest, ThreadPriorities) {
  struct Case {
    const char* text;
    int priority;
  } cases[] = {{"High", 0}, {"NORMAL", 1}, {"low", 2}, {"urgent", 1}, {nullptr, 1}};
  // Case is ignored, and an unknown or null text falls back to 1, the value for normal.
  for (const Case& c : cases) EXPECT_EQ(c.priority, ut_thread_priority_from_string(c.text)) << (c.text ? c.text : "");
  EXPECT_EQ(-1, ut_set_thread_priority(3));
  EXPECT_EQ(-1, ut_set_thread_priority(-1));
  // The valid range is 0 to 2. Only the normal priority is really set, so the test thread is not
  // left at a raised or lowered one.
  EXPECT_EQ(0, ut_set_thread_priority(1));
}

}  // namespace
