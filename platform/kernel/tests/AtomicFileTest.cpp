/*
 * Checks that ReplaceFileContents swaps a file's contents as a whole and reports failure as an
 * errno value, with 0 for success. Tests act inside a scratch folder and then compare contents,
 * permission bits and the folder's listing, where a forgotten temporary file would show up as an
 * extra name. The failing write runs in a forked child, because the limits it sets belong to the
 * whole process. The last test lets several threads save to one path while the main thread reads
 * it.
 */
#include "kernel/AtomicFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using qor::kernel::ReplaceFileContents;

// The mask drops the file type bits and keeps the permission, set-id and sticky bits. A missing
// file gives 0, since the struct starts zeroed.
mode_t ModeOf(const std::string& path) {
  struct stat st = {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The umask can only be read by setting it, so it is 0 for a moment and then put back. It belongs
// to the process: a file made by another thread in between would escape the mask.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Sorted because a directory iterator promises no order.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Walking the folder opens a descriptor that is counted too, so only the difference between two
// calls means anything.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class AtomicFile : public ::testing::Test {
 protected:
  ScratchFolder m_folder;
};

TEST_F(AtomicFile, NewFilesTakeTheGivenModeAndTheUmaskStaysAsItWas) {
  const mode_t mask = ::umask(022);
  // With umask 022 the mode 0600 stays 0600, while 0666 loses its group and other write bits and
  // becomes 0644.
  EXPECT_EQ(ReplaceFileContents(m_folder / "user.txt", "mine\n", 0600), 0);
  EXPECT_EQ(ReplaceFileContents(m_folder / "shared.txt", "ours\n", 0666), 0);
  EXPECT_EQ(CurrentUmask(), 022u);
  ::umask(mask);
  EXPECT_EQ(m_folder.Read("user.txt"), "mine\n");
  EXPECT_EQ(ModeOf(m_folder / "user.txt"), 0600u);
  EXPECT_EQ(ModeOf(m_folder / "shared.txt"), 0644u);
  EXPECT_EQ(Names(m_folder.Path()), (std::vector<std::string>{"shared.txt", "user.txt"}));  // no temporary left
}

TEST_F(AtomicFile, ExistingFilesKeepTheirPermissionBits) {
  for (mode_t mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE(mode);
    m_folder.Write("kept.txt", "old");
    ASSERT_EQ(::chmod((m_folder / "kept.txt").c_str(), mode), 0);
    // The mode passed here differs from each tested one, so using it for an existing file would
    // show.
    EXPECT_EQ(ReplaceFileContents(m_folder / "kept.txt", "new", 0666), 0);
    EXPECT_EQ(m_folder.Read("kept.txt"), "new");
    EXPECT_EQ(ModeOf(m_folder / "kept.txt"), mode);
  }
}

TEST_F(AtomicFile, WritesThroughASymbolicLinkToItsTarget) {
  m_folder.Write("real/target.txt", "old");
  // A relative link target counts from the link's own folder, not from the working directory of
  // the process.
  ASSERT_EQ(::symlink("real/target.txt", (m_folder / "link.txt").c_str()), 0);
  EXPECT_EQ(ReplaceFileContents(m_folder / "link.txt", "through"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(m_folder / "link.txt"));
  EXPECT_EQ(m_folder.Read("real/target.txt"), "through");
  // A dangling link creates the file it names.
  ASSERT_EQ(::symlink("real/later.txt", (m_folder / "dangling").c_str()), 0);
  EXPECT_EQ(ReplaceFileContents(m_folder / "dangling", "made"), 0);
  EXPECT_EQ(m_folder.Read("real/later.txt"), "made");
  // This link names itself, so following it never ends.
  ASSERT_EQ(::symlink("loop", (m_folder / "loop").c_str()), 0);
  EXPECT_EQ(ReplaceFileContents(m_folder / "loop", "x"), ELOOP);
}

// Refusals leave everything as it was, also for the superuser.
TEST_F(AtomicFile, RefusedTargetsAreLeftAlone) {
  m_folder.Write("readonly.txt", "keep");
  // Renaming over a file needs write permission on the folder only, so this mode would not stop a
  // rename by itself.
  ASSERT_EQ(::chmod((m_folder / "readonly.txt").c_str(), 0444), 0);
  EXPECT_EQ(ReplaceFileContents(m_folder / "readonly.txt", "lost"), EACCES);
  EXPECT_EQ(m_folder.Read("readonly.txt"), "keep");

  m_folder.Write("plain", "a file, not a folder");
  EXPECT_EQ(ReplaceFileContents(m_folder / "plain/below.txt", "x"), ENOTDIR);
  EXPECT_EQ(ReplaceFileContents(m_folder / "missing/below.txt", "x"), ENOENT);
  std::filesystem::create_directory(m_folder / "folder");
  EXPECT_EQ(ReplaceFileContents(m_folder / "folder", "x"), EISDIR);
  ASSERT_EQ(::mkfifo((m_folder / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReplaceFileContents(m_folder / "fifo", "x"), EINVAL);
  EXPECT_EQ(ReplaceFileContents("", "x"), ENOENT);
  EXPECT_EQ(Names(m_folder.Path()), (std::vector<std::string>{"fifo", "folder", "plain", "readonly.txt"}));
}

// A write that fails half-way (the file size limit here) closes its
// descriptor, removes its temporary file and keeps the old contents.
TEST_F(AtomicFile, FailedWriteLeavesNoDescriptorNoTemporaryAndTheOldFile) {
  m_folder.Write("big.txt", "old");
  const std::string path = m_folder / "big.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit: returning would run the fixture's cleanup and the
  // remaining tests a second time.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The file may grow to 16 bytes. With SIGXFSZ ignored, writing past that fails with EFBIG
    // instead of ending the process.
    const rlimit small{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const int before = OpenDescriptors();
    const int err = ReplaceFileContents(path, std::string(4096, 'x'));
    ::_exit(err == EFBIG && OpenDescriptors() == before ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(m_folder.Read("big.txt"), "old");
  EXPECT_EQ(Names(m_folder.Path()), (std::vector<std::string>{"big.txt"}));
}

// Writers racing on one file never mix their contents: each save is whole.
TEST_F(AtomicFile, RacingWritersEachReplaceTheWholeFile) {
  const std::string path = m_folder / "shared.txt";
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      // Each writer fills its text with one letter, so a mixture of two saves would show as a
      // second letter and a partial one as a wrong length.
      const std::string text(8192, static_cast<char>('a' + w));
      for (int i = 0; i < 25; ++i) EXPECT_EQ(ReplaceFileContents(path, text), 0);
    });
  for (int i = 0; i < 50; ++i) {
    const std::string seen = m_folder.Read("shared.txt");
    if (seen.empty()) continue;  // not written yet
    EXPECT_EQ(seen, std::string(8192, seen[0]));
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(Names(m_folder.Path()), (std::vector<std::string>{"shared.txt"}));
}

}  // namespace
