/*
 * Checks how Windows-style paths find files on a file system that tells upper from lower case. A
 * fixture builds a small tree with mixed spellings. ResolvePath is then asked for the same files
 * in other cases and with other separators, and must answer with the spelling on disc. The find
 * functions run over the same tree, so they depend on the same lookup for the folder part of their
 * pattern. Pattern matching is also tested alone, without files.
 */
#include "kernel/FileSystem.h"
#include "kernel/Path.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

using qor::kernel::MatchFilePattern;
using qor::kernel::ResolvePath;

namespace {

// A study folder as a disc written on Windows holds it.
class DiscTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty root, Write would build relative paths and put the tree into the current
    // folder, so the setup stops here.
    ASSERT_FALSE(m_root.Path().empty());
    m_root.Write("Disc/Study1/StudyInfo.TXT", "study");
    m_root.Write("Disc/Study1/IM0001.DCM", "a");
    m_root.Write("Disc/Study1/IM0002.dcm", "bb");
    m_root.Write("Disc/Study1/Notes.ann", "n");
    m_root.Write("Disc/Study2/baginfo.txt", "b");
  }
  // Turns every slash of the full path, the root's included, into a backslash, so the code under
  // test also has to convert the part that comes from the temporary folder.
  std::string Win(const std::string& tail) const {
    std::string path = m_root.Path() + tail;
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  // Collects names in the order the find calls deliver them. A pattern without a match and a
  // missing folder both give an empty list; the error code tells them apart.
  std::vector<std::string> List(const std::string& pattern) const {
    std::vector<std::string> names;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    // FindFirstFile has already filled data with the first match, so the name is stored before the
    // next one is asked for.
    do names.push_back(data.cFileName);
    while (FindNextFile(find, &data));
    // Shows that the loop ended because the matches ran out and not through some other failure. It
    // is read before FindClose, which could change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
  }
  ScratchFolder m_root;
};

TEST_F(DiscTree, ResolvesEachComponentWithoutRegardToCase) {
  const std::string exact = m_root.Path() + "/Disc/Study1/StudyInfo.TXT";
  struct Case {
    std::string given;
    std::string expected;
  } cases[] = {
      {m_root.Path() + "/disc/STUDY1/studyinfo.txt", exact},
      {Win("\\DISC\\study1\\StudyInfo.txt"), exact},
      {m_root.Path() + "//Disc\\/Study1\\\\studyinfo.TXT", exact},
      {"C:" + Win("\\disc\\study1\\STUDYINFO.TXT"), exact},
      // A missing leaf keeps its spelling below the resolved folders.
      {Win("\\disc\\study1\\New.txt"), m_root.Path() + "/Disc/Study1/New.txt"},
      // Once a folder is missing, the rest stays as written.
      {Win("\\disc\\Missing\\study1"), m_root.Path() + "/Disc/Missing/study1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.given), c.expected) << c.given;
}

TEST_F(DiscTree, RelativePathsStayRelative) {
  char saved[4096];
  // The current folder belongs to the whole process, so it is saved here and restored below. Until
  // then only EXPECT checks are used, because a failing ASSERT would leave the following tests in
  // a folder that is about to be removed.
  ASSERT_GT(GetCurrentDirectory(sizeof(saved), saved), 0u);
  ASSERT_TRUE(SetCurrentDirectory(Win("\\disc").c_str()));
  EXPECT_EQ(ResolvePath("study1\\studyinfo.txt"), "Study1/StudyInfo.TXT");
  EXPECT_EQ(ResolvePath(".\\STUDY2\\BagInfo.txt"), "./Study2/baginfo.txt");
  // The .. is kept as written, and DISC is then looked up in the folder it leads to, the root of
  // the tree.
  EXPECT_EQ(ResolvePath("..\\DISC\\study2"), "../Disc/Study2");
  EXPECT_NE(GetFileAttributes("study2\\BAGINFO.TXT"), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(SetCurrentDirectory(saved));
  EXPECT_EQ(ResolvePath(""), "");
  EXPECT_EQ(ResolvePath("\\"), "/");
}

// Sets a folder's modification time to a moment long past, as on a disc.
void AgeFolder(const std::string& folder, time_t seconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // moment.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// Folders that have not changed for a while are indexed once; a change of
// the folder (its time) is seen, and so is a folder changed just now, even
// twice within one time stamp.
TEST_F(DiscTree, FolderIndexesFollowChangesOfTheFolder) {
  const std::string study = m_root / "Disc/Study1";
  // With an old time the folder counts as settled, so the lookup that follows may keep an index of
  // it.
  AgeFolder(study, 1000000000);
  EXPECT_EQ(ResolvePath(Win("/disc/study1/im0001.dcm")), m_root.Path() + "/Disc/Study1/IM0001.DCM");
  ASSERT_EQ(std::rename((study + "/IM0001.DCM").c_str(), (study + "/Renamed.DCM").c_str()), 0);
  // The rename itself set the time to now. Ageing the folder again, 100 seconds later than before,
  // makes it look settled once more, so only the different time shows that the index is out of
  // date.
  AgeFolder(study, 1000000100);
  EXPECT_EQ(ResolvePath(Win("/disc/study1/renamed.dcm")), m_root.Path() + "/Disc/Study1/Renamed.DCM");
  // The old name is gone, so it is treated as a missing leaf and comes back in the case it was
  // asked for, not as IM0001.DCM.
  EXPECT_EQ(ResolvePath(Win("/disc/study1/im0001.dcm")), m_root.Path() + "/Disc/Study1/im0001.dcm");

  // Fresh changes: each new name is found at once.
  for (int i = 0; i < 20; ++i) {
    const std::string name = "New" + std::to_string(i) + ".DCM";
    // Many of these writes can fall within one time stamp of the folder, so an equal time is no
    // proof that an index built a moment ago is complete.
    m_root.Write("Disc/Study2/" + name, "x");
    std::string asked = name;
    for (char& c : asked) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ResolvePath(m_root.Path() + "/disc/study2/" + asked), m_root.Path() + "/Disc/Study2/" + name);
  }
}

// Long paths resolve every component, also through "." and "..".
TEST_F(DiscTree, LongPathsResolveEveryComponent) {
  // Builds 151 nested folders, Disc included. The asked path alternates /level and \LEVEL, so
  // neither one separator nor one case is enough to get through.
  std::string written = "Disc", asked = "DISC";
  for (int i = 0; i < 150; ++i) {
    written += "/Level";
    asked += i % 2 ? "\\LEVEL" : "/level";
  }
  m_root.Write(written + "/File.Txt", "deep");
  EXPECT_EQ(ResolvePath(m_root.Path() + "/" + asked + "/file.txt"), m_root.Path() + "/" + written + "/File.Txt");
  // The dots are passed through and not folded away, while the names after them are still looked
  // up in the folder they lead to.
  EXPECT_EQ(ResolvePath(m_root.Path() + "/disc/study1/../STUDY2/./BAGINFO.TXT"),
            m_root.Path() + "/Disc/Study1/../Study2/./baginfo.txt");
  // A file in the middle of a path stops the resolution there.
  EXPECT_EQ(ResolvePath(m_root.Path() + "/disc/study1/notes.ann/more"), m_root.Path() + "/Disc/Study1/Notes.ann/more");
}

TEST(FilePattern, MatchesStarsAndQuestionMarksWithoutRegardToCase) {
  // As on Windows, *.* also matches a name without a dot. A question mark takes exactly one
  // character: in IM00007.dcm it takes the fourth zero, and the dot of the pattern then meets the
  // 7 and fails. A pattern must cover the whole name, so *.dcm does not match DCMX.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.dcm", "IM0001.DCM", true},
      {"*.dcm", "IM0001.DCMX", false},
      {"*.txt", "StudyInfo.TXT", true},
      {"baginfo.txt", "BagInfo.Txt", true},
      {"IM000?.dcm", "im0007.dcm", true},
      {"IM000?.dcm", "IM00007.dcm", false},
      {"*info*", "StudyInfo.txt", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?", "", false},
      {"*", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchFilePattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(DiscTree, FindListsMatchesWithDotEntriesFirst) {
  // The dot entries appear only where the pattern matches them, so *.dcm leaves them out and *.*
  // has them. The other names follow in alphabetical order.
  EXPECT_EQ(List(Win("\\disc\\STUDY1\\*.dcm")), (std::vector<std::string>{"IM0001.DCM", "IM0002.dcm"}));
  EXPECT_EQ(List(Win("\\disc\\study1\\*.*")),
            (std::vector<std::string>{".", "..", "IM0001.DCM", "IM0002.dcm", "Notes.ann", "StudyInfo.TXT"}));
  EXPECT_EQ(List(Win("\\disc\\study1\\studyinfo.txt")), (std::vector<std::string>{"StudyInfo.TXT"}));
  EXPECT_EQ(List(Win("\\disc\\*")), (std::vector<std::string>{".", "..", "Study1", "Study2"}));
}

TEST_F(DiscTree, FindReportsSizesAndFolders) {
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile(Win("\\disc\\study1\\IM0002.*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The file was written with the two bytes "bb", so the low half of the size is 2 and the high
  // half stays 0.
  EXPECT_EQ(data.nFileSizeLow, 2u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // A FILETIME counts 100-nanosecond steps from 1601, so its high half is above zero for any time
  // more than about seven minutes after that start.
  EXPECT_GT(data.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(find);
  find = FindFirstFile(Win("\\disc\\study?").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);
}

TEST_F(DiscTree, FindFailuresTellMissingFileFromMissingFolder) {
  WIN32_FIND_DATA data;
  // The folder exists but holds no match, which gives a different error from the missing folder in
  // the next check.
  EXPECT_EQ(FindFirstFile(Win("\\disc\\study1\\*.xyz").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFile(Win("\\disc\\nowhere\\*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(FindNextFile(nullptr, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
