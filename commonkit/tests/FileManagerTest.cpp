// File manager: moves, copies and removals with their failure handler,
// permissions, attributes and folder listings, in a scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "foundation/BFArray.h"
#include "foundation/BFData.h"
#include "foundation/BFDictionary.h"
#include "foundation/BFFileManager.h"
#include "foundation/BFNumber.h"
#include "foundation/BFString.h"

namespace {

// Keeps what each failure reported and answers `proceed`.
class RecordingHandler : public BFFileManagerHandler {
 public:
  // The same answer is given for every failure, so one handler stands for either "stop" or "go on"
  // throughout a test.
  explicit RecordingHandler(bool proceed) : m_proceed(proceed) {}
  // Joins the entries as "key=value;" in the order the dictionary yields them, so the expected
  // texts below also fix that order. The cast requires each value to be a string object.
  bool shouldProceedAfterError(BFFileManager*, BFDictionary* info) override {
    std::string line;
    for (const auto& [key, value] : info->entries()) line += key + "=" + static_cast<BFString*>(value)->text() + ";";
    reports.push_back(line);
    return m_proceed;
  }
  std::vector<std::string> reports;

 private:
  bool m_proceed;
};

// A null array gives an empty vector, so this helper cannot tell "no listing" from "empty folder".
// Where that matters, the test compares the pointer itself with null.
std::vector<std::string> Texts(BFArray* array) {
  std::vector<std::string> out;
  for (size_t i = 0; array && i < array->count(); ++i)
    out.push_back(static_cast<BFString*>(array->objectAtIndex(i))->text());
  return out;
}

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = basalt_test::MakeTempDir();
    fm = BFFileManager::DefaultManager();
  }
  // Cleans up with the manager under test, so the removal has to take a whole tree and accept a
  // null handler.
  void TearDown() override { fm->removeFileAtPath(m_dir, nullptr); }
  std::string at(const std::string& name) const { return m_dir + "/" + name; }
  void file(const std::string& name, const char* text) {
    // A failed assertion in here leaves only this helper; the calling test runs on with the
    // failure recorded. The length comes from strlen, so the text ends at its first zero byte.
    ASSERT_TRUE(fm->createFileAtPath(at(name), BFData::WithBytes(text, std::strlen(text)), 0640));
  }

  BFAutoreleasePool m_pool;
  std::string m_dir;
  BFFileManager* fm = nullptr;
};

TEST_F(FileManagerTest, FailedMoveReportsPathErrorAndToPath) {
  RecordingHandler handler(false);
  EXPECT_FALSE(fm->movePath(at("missing"), at("target"), &handler));
  file("exists", "x");
  file("taken", "y");
  // Both paths exist here, so this shows that a move refuses to replace its target.
  EXPECT_FALSE(fm->movePath(at("exists"), at("taken"), &handler));
  ASSERT_EQ(handler.reports.size(), 2u);
  EXPECT_EQ(handler.reports[0],
            "Path=" + at("missing") + ";Error=No such file or directory;ToPath=" + at("target") + ";");
  EXPECT_EQ(handler.reports[1], "Path=" + at("exists") + ";Error=File exists;ToPath=" + at("taken") + ";");
  EXPECT_EQ(basalt_test::ReadFile(at("taken")), "y");  // nothing overwritten
  EXPECT_TRUE(fm->movePath(at("exists"), at("moved"), &handler));
  EXPECT_FALSE(fm->fileExistsAtPath(at("exists")));
  EXPECT_EQ(basalt_test::ReadFile(at("moved")), "x");
}

TEST_F(FileManagerTest, CopyTreeKeepsLinksAndPermissionsThenRemoves) {
  ASSERT_TRUE(fm->createDirectoryAtPath(at("tree"), 0750));
  // The inner folder gets other permissions than its parent, so a copy that used one mode for all
  // folders would be noticed.
  ASSERT_TRUE(fm->createDirectoryAtPath(at("tree/sub"), 0700));
  file("tree/sub/a.txt", "alpha");
  file("tree/b.txt", "bravo");
  // The link text is relative and resolves from the link's own folder, so an unchanged copy of the
  // link leads to the file inside the copied tree.
  ASSERT_EQ(symlink("sub/a.txt", at("tree/link").c_str()), 0);

  // This handler answers "go on" to any failure, so the empty list of reports is needed beside the
  // return value to show that nothing went wrong.
  RecordingHandler handler(true);
  ASSERT_TRUE(fm->copyPath(at("tree"), at("copy"), &handler));
  EXPECT_TRUE(handler.reports.empty());
  // The recursive listing gives paths relative to the folder, with a folder before its contents;
  // the plain listing below stops at the first level.
  EXPECT_EQ(Texts(fm->subpathsAtPath(at("copy"))), (std::vector<std::string>{"b.txt", "link", "sub", "sub/a.txt"}));
  EXPECT_EQ(Texts(fm->directoryContentsAtPath(at("copy"))), (std::vector<std::string>{"b.txt", "link", "sub"}));
  char target[64] = {};
  // readlink writes no terminating zero, so one byte of the zeroed buffer is kept back for it.
  ASSERT_GT(readlink(at("copy/link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "sub/a.txt");
  EXPECT_EQ(basalt_test::ReadFile(at("copy/sub/a.txt")), "alpha");

  BFDictionary* attributes = fm->fileAttributesAtPath(at("copy/sub"), false);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(static_cast<BFNumber*>(attributes->objectForKey(BFFilePosixPermissions))->intValue(), 0700);
  EXPECT_EQ(static_cast<BFString*>(attributes->objectForKey(BFFileType))->text(), BFFileTypeDirectory);
  // With false the link itself is described, with true the file behind it: the size 5 is the
  // length of "alpha".
  BFDictionary* link = fm->fileAttributesAtPath(at("copy/link"), false);
  EXPECT_EQ(static_cast<BFString*>(link->objectForKey(BFFileType))->text(), BFFileTypeSymbolicLink);
  BFDictionary* followed = fm->fileAttributesAtPath(at("copy/link"), true);
  EXPECT_EQ(static_cast<BFNumber*>(followed->objectForKey(BFFileSize))->intValue(), 5);
  EXPECT_NE(followed->objectForKey(BFFileModificationDate), nullptr);

  BFDictionary* change = BFDictionary::Dictionary();
  // The file was created with 0640, so 0604 can only come from this change.
  change->setObjectForKey(BFNumber::WithInt(0604), BFFilePosixPermissions);
  EXPECT_TRUE(fm->changeFileAttributes(change, at("copy/b.txt")));
  struct stat st;
  ASSERT_EQ(stat(at("copy/b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);

  // Copying onto an existing path fails and reports it.
  EXPECT_FALSE(fm->copyPath(at("tree"), at("copy"), &handler));
  // The list was empty after the first copy, so the one entry belongs to the refused copy,
  // although the handler answered "go on".
  EXPECT_EQ(handler.reports.size(), 1u);

  bool isFolder = false;
  EXPECT_TRUE(fm->fileExistsAtPath(at("copy"), &isFolder));
  EXPECT_TRUE(isFolder);
  EXPECT_TRUE(fm->isDeletableFileAtPath(at("copy")));
  EXPECT_TRUE(fm->isWritableFileAtPath(at("copy/b.txt")));
  EXPECT_TRUE(fm->removeFileAtPath(at("copy"), &handler));
  EXPECT_FALSE(fm->fileExistsAtPath(at("copy")));
  EXPECT_TRUE(fm->fileExistsAtPath(at("tree/sub/a.txt")));  // the link's target was not touched
  // A folder that is gone gives a null listing, not an empty one.
  EXPECT_EQ(fm->directoryContentsAtPath(at("copy")), nullptr);
  EXPECT_FALSE(fm->removeFileAtPath(at("copy"), nullptr));
}

}  // namespace
