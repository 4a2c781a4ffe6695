// File and folder utilities: the rename with its backup, the root guards,
// emptying, sizes over link loops and past 4 GB, tree copies, templates,
// image numbers and locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "foundation/BFObject.h"
#include "qorfile.h"

namespace {

using basalt_test::ErrorLog;
using basalt_test::ScratchTree;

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
  EXPECT_EQ(-1, ut_file_rename(m_tree.at("missing").c_str(), m_tree.at("box/inner/target").c_str()));
  EXPECT_EQ("keep me", m_tree.read("box/inner/target"));
}

TEST_F(FileUtilTest, RootGuardsRefuseEveryFormOfTheRoot) {
  // Enough ".." from the working folder to reach the root.
  std::string up = "..";
  for (int i = 0; i < 40; ++i) up += "/..";
  const char* roots[] = {"/", "//", "/..", "/./", "C:\\", "c:/", "\\", up.c_str()};
  for (const char* root : roots) {
    SCOPED_TRACE(root);
    m_errors.Clear();
    EXPECT_EQ(ut_ERR_REFUSED, ut_remove_path(root));
    EXPECT_TRUE(m_errors.Saw("DangerousOperation"));
    m_errors.Clear();
    EXPECT_EQ(ut_ERR_REFUSED, ut_empty_dir(root));
    EXPECT_TRUE(m_errors.Saw("DangerousOperation"));
    uint64_t size = 1;
    EXPECT_EQ(-1, ut_get_longlong_path_size(root, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(-1, ut_dir_copy(root, m_tree.at("copy").c_str()));
    EXPECT_FALSE(m_tree.exists("copy"));
  }
  m_errors.Clear();
  EXPECT_EQ(ut_ERR_REFUSED, ut_remove_path(""));
  EXPECT_EQ(ut_ERR_REFUSED, ut_remove_path(nullptr));
  EXPECT_TRUE(m_errors.Saw("InvalidDirectory"));

  struct Case {
    const char* path;
    bool root;
  } cases[] = {{"/", true},      {"\\", true},  {"C:", true},  {"c:/", true},  {"C:\\", true},
               {"C:\\x", false}, {"//", false}, {"ab", false}, {"/tmp", false}};
  for (const Case& c : cases) EXPECT_EQ(c.root, ut_is_root_directory(c.path) != 0) << c.path;
}

TEST_F(FileUtilTest, TempRemovalStaysInsideTheTemporaryFolder) {
  m_tree.file("temp/keep.txt", "x");
  m_tree.file("outside.txt", "y");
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
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/locked").c_str(), 0755);
        basalt_test::WriteFile(dir + "/locked/pinned", "p");
        chmod((dir + "/locked").c_str(), 0555);
        basalt_test::WriteFile(dir + "/a.txt", "a");
        mkdir((dir + "/sub").c_str(), 0755);
        basalt_test::WriteFile(dir + "/sub/b.txt", "b");
        ErrorLog errors;
        const int code = ut_empty_dir(dir.c_str());
        struct stat st;
        const bool othersGone = stat((dir + "/a.txt").c_str(), &st) != 0 && stat((dir + "/sub").c_str(), &st) != 0;
        const bool pinnedKept = stat((dir + "/locked/pinned").c_str(), &st) == 0;
        return code == -1 && othersGone && pinnedKept && errors.Saw("Remove") ? 0 : 1;
      },
      "", m_tree.root());
  EXPECT_EQ(0, result.status);
}

TEST_F(FileUtilTest, SizesCountEachFolderOnceAndPassFourGigabytes) {
  m_tree.file("tree/a.bin", std::string(100, 'a'));
  m_tree.file("tree/sub/b.bin", std::string(50, 'b'));
  ASSERT_EQ(0, symlink("..", m_tree.at("tree/sub/loop").c_str()));
  ASSERT_EQ(0, symlink("../a.bin", m_tree.at("tree/sub/a-link").c_str()));
  struct stat tree, sub;
  stat(m_tree.at("tree").c_str(), &tree);
  stat(m_tree.at("tree/sub").c_str(), &sub);
  uint64_t size = 0;
  ASSERT_EQ(0, ut_get_longlong_path_size(m_tree.at("tree").c_str(), &size));
  // Both folders once, both files, and the file behind the file link.
  EXPECT_EQ(static_cast<uint64_t>(tree.st_size + sub.st_size) + 100 + 50 + 100, size);

  const std::string sparse = m_tree.at("sparse.img");
  const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, 5LL << 30));
  close(fd);
  uint32_t small = 0;
  EXPECT_EQ(0, ut_get_path_size(sparse.c_str(), &small));
  EXPECT_EQ(4294967295u, small);
  EXPECT_EQ(0, ut_get_longlong_path_size(sparse.c_str(), &size));
  EXPECT_EQ(5ULL << 30, size);
  EXPECT_EQ(-1, ut_get_path_size(m_tree.at("missing").c_str(), &small));
  EXPECT_EQ(0u, small);
}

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
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), g_copied);

  // A second copy meets a.txt as an existing file.
  EXPECT_EQ(ut_ERR_DIR_COPY_EXISTS, ut_dir_copy(m_tree.at("src").c_str(), m_tree.at("dst").c_str()));
  // A source file against a destination folder.
  m_tree.file("src2/sub", "file");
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
    char out[32] = "junk";
    EXPECT_EQ(c.result, ut_convert_str_to_format(c.text, c.format, out, 31)) << c.text;
    EXPECT_STREQ(c.out, out) << c.text;
  }
  EXPECT_EQ(1, ut_verify_input_str_with_format("AB12", "aa##"));
  EXPECT_EQ(0, ut_verify_input_str_with_format("AB12", "a###"));
  EXPECT_EQ(0, ut_verify_input_str_with_format("AB1", "aa##"));
  EXPECT_EQ(1, ut_verify_str_with_format_match_wildcards("AB12xyz", "aa##*"));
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
  for (const Case& c : cases) EXPECT_EQ(c.number, ut_file_extract_image_number(c.path)) << c.path;

  char buffer[16];
  ut_file_build_full_path(buffer, "/a/b", "name.dcm", 15);
  EXPECT_STREQ("/a/b/name.dcm", buffer);
  ut_file_build_full_path(buffer, "/a/b", "", 15);
  EXPECT_STREQ("/a/b/", buffer);
  ut_file_extract_name_sans_ext(buffer, "/x/study.tar.gz", 15);
  EXPECT_STREQ("study.tar", buffer);
  ut_file_extract_ext(buffer, "/x/study.tar.gz", 15);
  EXPECT_STREQ("gz", buffer);
  ut_file_extract_parent_dir(buffer, "/x/y/z", 15);
  EXPECT_STREQ("/x/y", buffer);
  char text[8] = "";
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
  const int second = open(m_tree.at("locked.dat").c_str(), O_RDWR);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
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
  EXPECT_EQ(-1, ut_force_dir(m_tree.at("plain/below").c_str()));
  EXPECT_EQ(ut_ERR_REFUSED, ut_force_dir(""));
  char made[256];
  ASSERT_EQ(0, ut_make_temp_dir(made, "jobs"));
  EXPECT_EQ(0, std::string(made).rfind(m_tree.at("temp/jobs/"), 0)) << made;
  EXPECT_TRUE(ut_does_dir_exist(made));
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
  EXPECT_EQ(1, ut_file_count_for_dir(m_tree.root().c_str(), 0));
}

TEST_F(FileUtilTest, ThreadPriorities) {
  struct Case {
    const char* text;
    int priority;
  } cases[] = {{"High", 0}, {"NORMAL", 1}, {"low", 2}, {"urgent", 1}, {nullptr, 1}};
  for (const Case& c : cases) EXPECT_EQ(c.priority, ut_thread_priority_from_string(c.text)) << (c.text ? c.text : "");
  EXPECT_EQ(-1, ut_set_thread_priority(3));
  EXPECT_EQ(-1, ut_set_thread_priority(-1));
  EXPECT_EQ(0, ut_set_thread_priority(1));
}

}  // namespace
