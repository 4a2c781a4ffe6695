// Exporting a study into a new folder, and the file helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "DiscTree.h"
#include "Underlay/QorBackendAbstraction.h"

namespace {

// Each test gets a source tree holding Study7, which is study 91 with six images, and a second
// tree to export into. The extra files cover an image whose number occurs twice, an annotation,
// and two listed reports of which only final.txt exists.
class StudyExportTest : public testing::Test {
 protected:
  void SetUp() override {
    disc.WriteRecordStudy("Study7", 91, 990, "MRN-9", 6);
    // This file shares the number 3 with IM3.dcm, so a selection of 3 has to bring both.
    disc.Write("Study7/IM0003.dcm", "three");
    disc.Write("Study7/notes.ann", "annotation");
    disc.Write("Study7/ReportInfo.txt",
               "BEGIN_REPORT_INFO_ARRAY \r\nFinal|Dr A|2003 Apr 08||x|final.txt|;\r\n"
               "Lost|Dr B|2003 Apr 09||x|lost.rtf|;\r\nEND_REPORT_INFO_ARRAY \r\n");
    disc.Write("Study7/final.txt", "Impression: normal.");
    // The session is set by a static call and is what the source object reads from. It outlasts a
    // test, so each set-up must point it at its own disc.
    CQorBackendAbstraction::setSession(disc.Root().c_str(), nullptr, nullptr);
  }
  DiscTree disc, out;
  CQorBackendAbstraction source;
};

TEST_F(StudyExportTest, ExportsRecordsReportsAndSelectedImages) {
  const int numbers[] = {1, 3, 5, 0, 2};
  char* path = nullptr;
  std::string dest = out.Path("dest");
  ASSERT_EQ(source.ExportStudy(91, dest.c_str(), TRUE, TRUE, 5, numbers, &path), 1);
  ASSERT_NE(path, nullptr);
  // The returned path is joined with a backslash, while the checks below use '/' for the same
  // folder.
  EXPECT_EQ(std::string(path), dest + "\\Study7");
  // The path is allocated for the caller, who must release it with free and not with delete.
  std::free(path);
  // Files whose numbers are 1, 3 or 5 (the list stops at the 0).
  for (const char* name : {"IM1.dcm", "IM3.dcm", "IM5.dcm", "IM0003.dcm"})
    EXPECT_TRUE(out.Exists(std::string("dest/Study7/") + name)) << name;
  for (const char* name : {"IM2.dcm", "IM4.dcm", "IM6.dcm"})
    EXPECT_FALSE(out.Exists(std::string("dest/Study7/") + name)) << name;
  EXPECT_TRUE(out.Exists("dest/Study7/notes.ann"));
  // final.txt arrives as Report0: "Report" with its index in the list, and without the old
  // extension.
  EXPECT_EQ(out.Read("dest/Study7/Report0"), "Impression: normal.");
  EXPECT_TRUE(out.Exists("dest/Study7/lost.rtf"));  // no data: an empty file under its old name
  EXPECT_EQ(out.Read("dest/Study7/lost.rtf"), "");
  // The source's own StudyInfo.txt replaces the written one.
  EXPECT_EQ(out.Read("dest/Study7/StudyInfo.txt"), disc.Read("Study7/StudyInfo.txt"));

  // The exported folder is a study folder again.
  CQorBackendAbstraction::setSession(dest.c_str(), nullptr, nullptr);
  CString text;
  // The same source object now answers from the exported folder, so a change of session takes
  // effect without creating a new object.
  EXPECT_EQ(source.GetStudyInfo(91, text), 1);
}

TEST_F(StudyExportTest, AllImagesWithoutSelectionAndOverwriteOfAnExistingFolder) {
  std::string dest = out.Path("dest");
  ASSERT_EQ(source.ExportStudy(91, dest.c_str(), FALSE, FALSE, 0, nullptr, nullptr), 1);
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(out.Exists("dest/Study7/IM" + std::to_string(i) + ".dcm"));
  EXPECT_FALSE(out.Exists("dest/Study7/notes.ann"));
  EXPECT_FALSE(out.Exists("dest/Study7/Report0"));
  out.Write("dest/Study7/IM1.dcm", "stale");
  // A null list means all images even when the count says 3, so the count must not lead to reading
  // through the null pointer. The existing folder is no obstacle, and the stale IM1.dcm has to be
  // replaced.
  ASSERT_EQ(source.ExportStudy(91, dest.c_str(), FALSE, FALSE, 3, nullptr, nullptr), 1);
  EXPECT_EQ(out.Read("dest/Study7/IM1.dcm"), "DICM1");
}

TEST_F(StudyExportTest, RefusesUnknownStudiesBadNamesAndReportsFailedWrites) {
  EXPECT_EQ(source.ExportStudy(12345, out.Path("x").c_str(), TRUE, TRUE, 0, nullptr, nullptr), 0);
  // The study is looked up before the destination is made, so an unknown number leaves no empty
  // folder behind.
  EXPECT_FALSE(out.Exists("x"));
  // Neither folder can be made: the parent is missing.
  EXPECT_EQ(source.ExportStudy(91, out.Path("no/such/dest").c_str(), FALSE, FALSE, 0, nullptr, nullptr), 0);

  // A report name with a folder part is neither read nor written.
  disc.Write("Study7/ReportInfo.txt",
             "BEGIN_REPORT_INFO_ARRAY \r\nEvil|Dr E|2003 Apr 08||x|..\\escape.txt|;\r\nEND_REPORT_INFO_ARRAY \r\n");
  // ReportInfo.txt was changed after the exports above had already used the study list. Moving the
  // session to another disc, refreshing there and moving back makes the source read the folder
  // again; without this the old report list could still be in use.
  DiscTree other;
  CQorBackendAbstraction::setSession(other.Root().c_str(), nullptr, nullptr);
  source.RefreshStudyList();
  CQorBackendAbstraction::setSession(disc.Root().c_str(), nullptr, nullptr);
  testing::internal::CaptureStderr();
  // One refused report makes the whole call return 0, even though the study's images are there to
  // be copied.
  EXPECT_EQ(source.ExportStudy(91, out.Path("dest").c_str(), FALSE, TRUE, 0, nullptr, nullptr), 0);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("not a plain file name"), std::string::npos) << log;
  // One step up from dest/Study7 is dest, and one step up from dest is the root of the tree. Both
  // places must stay empty.
  EXPECT_FALSE(out.Exists("escape.txt"));
  EXPECT_FALSE(out.Exists("dest/escape.txt"));

  // A new folder that cannot be written to.
  if (::geteuid() != 0) {
    out.MakeFolder("ro/Study7");
    ::chmod(out.Path("ro/Study7").c_str(), 0555);
    testing::internal::CaptureStderr();
    EXPECT_EQ(source.ExportStudy(91, out.Path("ro").c_str(), FALSE, FALSE, 0, nullptr, nullptr), 0);
    // Capturing has to be ended before another capture can start, even though this text is not
    // looked at. The mode then goes back to 0755 so that the folder can be changed again.
    testing::internal::GetCapturedStderr();
    ::chmod(out.Path("ro/Study7").c_str(), 0755);
  }
}

TEST(StudyExportHelpersTest, FileNumbersAndPathParts) {
  // The last run of digits in the file name counts: a1b22 gives 22, and IM12B gives 12 despite the
  // letter after it. Leading zeros do not matter, digits in a folder name such as x.v2 are
  // ignored, and -1 means there is no number.
  struct Case {
    const char* path;
    int number;
  } cases[] = {{"C:\\disc\\IM0003.dcm", 3}, {"/x/IM12B.dcm", 12}, {"/x/scan.dcm", -1}, {"/x.v2/IMG", -1}, {"7", 7},
               {"/x/a1b22.dcm", 22}};
  for (const Case& c : cases) EXPECT_EQ(CQorBackendAbstraction::GetFileNumber(c.path), c.number) << c.path;
  CString s;
  EXPECT_EQ(CQorBackendAbstraction::GetLastPathComponent("C:\\a\\b", s).str(), "b");
  // Both kinds of slash separate, even mixed in one path, so the last one of either kind decides.
  EXPECT_EQ(CQorBackendAbstraction::GetLastPathComponent("/tmp/x\\y", s).str(), "y");
  EXPECT_EQ(CQorBackendAbstraction::GetLastPathComponent("plain", s).str(), "plain");
  EXPECT_EQ(CQorBackendAbstraction::GetParentPath("C:\\a\\b", s).str(), "C:\\a");
  // A name without a separator is returned as its own parent. Code that climbs upwards must stop
  // when the path no longer changes.
  EXPECT_EQ(CQorBackendAbstraction::GetParentPath("plain", s).str(), "plain");

  DiscTree t;
  // The length decides how much is written, not a zero byte, so the b after the zero must arrive
  // too. The expected string is built with its length for the same reason.
  EXPECT_EQ(CQorBackendAbstraction::MyWriteFile(t.Path("f.bin").c_str(), "a\0b", 3), 1);
  EXPECT_EQ(t.Read("f.bin"), std::string("a\0b", 3));
  // Writing nothing is a success and empties the existing file.
  EXPECT_EQ(CQorBackendAbstraction::MyWriteFile(t.Path("f.bin").c_str(), "", 0), 1);
  EXPECT_EQ(t.Read("f.bin"), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(CQorBackendAbstraction::MyWriteFile(t.Path("none/f.bin").c_str(), "x", 1), 0);
  EXPECT_EQ(CQorBackendAbstraction::MyCopyFile(t.Path("missing").c_str(), t.Root().c_str()), 0);
  testing::internal::GetCapturedStderr();
}

TEST_F(StudyExportTest, AnExportIntoTheStudyItselfIsRefusedBeforeAnythingIsWritten) {
  const std::string before = disc.Read("Study7/StudyInfo.txt");
  // The new folder would be the study folder, or a folder inside it.
  for (const std::string& dest :
       {disc.Root(), disc.Path("Study7"), disc.Path("Study7/sub"), disc.Path("./Study7/..")}) {
    testing::internal::CaptureStderr();
    // The target is the destination plus Study7: the disc root gives the study folder itself, and
    // Study7/sub gives a place inside it. The last path names the root in another spelling, so
    // comparing the texts as they stand would miss it.
    EXPECT_EQ(source.ExportStudy(91, dest.c_str(), TRUE, TRUE, 0, nullptr, nullptr), 0) << dest;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("is the study folder"), std::string::npos) << log;
  }
  EXPECT_FALSE(disc.Exists("Study7/Study7"));
  EXPECT_FALSE(disc.Exists("Study7/sub"));
  EXPECT_FALSE(disc.Exists("Study7/Report0"));
  EXPECT_EQ(disc.Read("Study7/StudyInfo.txt"), before);
  // A sibling whose name starts like the study's is another folder.
  EXPECT_EQ(source.ExportStudy(91, disc.Path("Study7x").c_str(), FALSE, FALSE, 0, nullptr, nullptr), 1);
}

TEST_F(StudyExportTest, AnExportThatCopiesNoImageFileFails) {
  // The seven image files go but the record files stay, so the study is still found and the export
  // fails only for lack of images.
  for (int i = 1; i <= 6; ++i) std::remove(disc.Path("Study7/IM" + std::to_string(i) + ".dcm").c_str());
  std::remove(disc.Path("Study7/IM0003.dcm").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(source.ExportStudy(91, out.Path("dest").c_str(), FALSE, FALSE, 0, nullptr, nullptr), 0);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("no image file was copied"), std::string::npos) << log;
}

}  // namespace
