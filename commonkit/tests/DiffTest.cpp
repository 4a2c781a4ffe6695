// Byte-wise comparison of files and trees.
#include <gtest/gtest.h>

#include <string>

#include "KitTestSupport.h"
#include "foundation/BFObject.h"
#include "qordiff.h"

namespace {

using basalt_test::ErrorLog;
using basalt_test::ScratchTree;

// Checks which result code ut_binary_diff and ut_binary_diff_array give for folder trees and
// single files. A test starts from two equal trees, "orig" and "copy", in a scratch folder, then
// edits one side and compares again, so later expectations depend on the edits before them. The
// block size for reading belongs to the process and not to a fixture, which is why teardown sets
// it to 10 KB after each test.
class DiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* side : {"orig", "copy"}) {
      m_tree.file(std::string(side) + "/a.dcm", "first image");
      m_tree.file(std::string(side) + "/series/b.dcm", std::string(3000, 'b'));
      m_tree.file(std::string(side) + "/notes.txt", "same");
    }
  }
  void TearDown() override { ut_set_diff_buffer_size_kbytes(10); }
  int diff(int count = 0, const char* const* extensions = nullptr) {
    return ut_binary_diff(m_tree.at("orig").c_str(), m_tree.at("copy").c_str(), count, extensions);
  }

  BFAutoreleasePool m_pool;
  ErrorLog m_errors;
  ScratchTree m_tree;
};

TEST_F(DiffTest, TreesReportTheirWorstDifference) {
  EXPECT_EQ(ut_DIFF_EQUAL, diff());
  m_tree.file("copy/series/b.dcm", std::string(2999, 'b'));
  EXPECT_EQ(ut_DIFF_CONTENTS_DIFFER, diff());
  m_tree.file("orig/extra.dcm", "only in the original");
  EXPECT_EQ(ut_DIFF_CONTENTS_DIFFER, diff());  // 3 outranks 2
  m_tree.file("copy/series/b.dcm", std::string(3000, 'b'));
  EXPECT_EQ(ut_DIFF_VERIFICATION_MISSING, diff());
  // From here a.dcm exists only in the copy. notes.txt is equal on both sides, so the result of
  // the named comparison comes from a.dcm alone.
  std::remove(m_tree.at("orig/extra.dcm").c_str());
  std::remove(m_tree.at("orig/a.dcm").c_str());
  const char* names[] = {"notes.txt", "a.dcm"};
  EXPECT_EQ(ut_DIFF_ORIGINAL_MISSING,
            ut_binary_diff_array(m_tree.at("orig").c_str(), m_tree.at("copy").c_str(), 0, nullptr, 2, names));
  EXPECT_EQ(ut_DIFF_EQUAL, diff());  // the walk goes over the original's entries only
  m_tree.file("copy/a.dcm", "x");
  // The path is free to become a folder because the file a.dcm was removed from the original
  // above.
  m_tree.dir("orig/a.dcm");
  EXPECT_EQ(ut_DIFF_VERIFICATION_MISSING, diff());  // a folder against a file
}

TEST_F(DiffTest, OnlyListedExtensionsAreCompared) {
  m_tree.file("copy/notes.txt", "differs");
  const char* dcm[] = {"DCM"};
  // notes.txt is the only difference between the trees, so an equal result means that it was
  // skipped.
  EXPECT_EQ(ut_DIFF_EQUAL, diff(1, dcm));
  EXPECT_EQ(ut_DIFF_CONTENTS_DIFFER, diff());
  const char* both[] = {"dcm", "txt"};
  EXPECT_EQ(ut_DIFF_CONTENTS_DIFFER, diff(2, both));
  // The extension filter also applies to names given one by one: notes.txt is listed here but
  // passed over while only "dcm" is allowed.
  const char* names[] = {"a.dcm", "notes.txt"};
  EXPECT_EQ(ut_DIFF_EQUAL,
            ut_binary_diff_array(m_tree.at("orig").c_str(), m_tree.at("copy").c_str(), 1, dcm, 2, names));
  EXPECT_EQ(ut_DIFF_CONTENTS_DIFFER,
            ut_binary_diff_array(m_tree.at("orig").c_str(), m_tree.at("copy").c_str(), 0, nullptr, 2, names));
  // An empty list of names is an error, not a trivially equal result.
  EXPECT_EQ(-1, ut_binary_diff_array(m_tree.at("orig").c_str(), m_tree.at("copy").c_str(), 0, nullptr, 0, names));
  EXPECT_EQ(-1, ut_binary_diff_array(m_tree.at("orig/a.dcm").c_str(), m_tree.at("copy").c_str(), 0, nullptr, 2, names));
}

TEST_F(DiffTest, SmallBlocksReachTheLastPartialBlock) {
  ut_set_diff_buffer_size_kbytes(1);
  // With blocks of 1024 bytes, 2500 bytes are read as 1024 + 1024 + 452.
  std::string data(2500, 'q');
  m_tree.file("o.bin", data);
  m_tree.file("v.bin", data);
  EXPECT_EQ(ut_DIFF_EQUAL, ut_binary_diff(m_tree.at("o.bin").c_str(), m_tree.at("v.bin").c_str(), 0, nullptr));
  data[2499] = 'r';  // in the third block of 452 bytes
  m_tree.file("v.bin", data);
  EXPECT_EQ(ut_DIFF_CONTENTS_DIFFER,
            ut_binary_diff(m_tree.at("o.bin").c_str(), m_tree.at("v.bin").c_str(), 0, nullptr));
  // A size that comes to 0 keeps the last one instead of a block that never advances.
  ut_set_diff_buffer_size_kbytes(0);
  // 2^24 KB are 2^34 bytes, which leaves 0 in 32 bits.
  ut_set_diff_buffer_size_kbytes(1u << 24);
  EXPECT_EQ(ut_DIFF_CONTENTS_DIFFER,
            ut_binary_diff(m_tree.at("o.bin").c_str(), m_tree.at("v.bin").c_str(), 0, nullptr));
  EXPECT_EQ(ut_DIFF_EQUAL, ut_binary_diff(m_tree.at("o.bin").c_str(), m_tree.at("o.bin").c_str(), 0, nullptr));
}

TEST_F(DiffTest, BadArgumentsAndTheRootAreErrors) {
  EXPECT_EQ(-1, ut_binary_diff(nullptr, m_tree.at("copy").c_str(), 0, nullptr));
  EXPECT_EQ(-1, ut_binary_diff(m_tree.at("orig").c_str(), "", 0, nullptr));
  EXPECT_EQ(-1, ut_binary_diff(m_tree.at("missing").c_str(), m_tree.at("copy").c_str(), 0, nullptr));
  // A folder against a file is an error at the top level, while inside a tree the same clash
  // counts as a missing verification file.
  EXPECT_EQ(-1, ut_binary_diff(m_tree.at("orig").c_str(), m_tree.at("copy/a.dcm").c_str(), 0, nullptr));
  m_errors.Clear();
  EXPECT_EQ(-1, ut_binary_diff("/..", m_tree.at("copy").c_str(), 0, nullptr));
  EXPECT_TRUE(m_errors.Saw("DangerousOperation"));
  // A path the walk cannot build within 255 characters is an error of the whole comparison,
  // whatever compared equal before it.
  const std::string longName(200, 'n');
  // Each name alone is short enough for the file system, but 200 + 1 + 60 = 261 characters already
  // pass the limit before the root is added.
  m_tree.file("orig/" + longName + "/" + std::string(60, 'f'), "1");
  m_tree.file("copy/" + longName + "/" + std::string(60, 'f'), "1");
  EXPECT_EQ(-1, diff());
}

}  // namespace
