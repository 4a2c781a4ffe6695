// The disc scan: which folders are studies, which file wins, the refresh
// rule and the walk's guards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "DiscTree.h"
#include "Underlay/QorBackendAbstraction.h"
#include "kernel/FileSystem.h"
#include "kernel/StatusText.h"

namespace {

std::string Str(const CString& s) { return s.str(); }

TEST(StudyScanTest, FindsStudyFoldersWhateverTheCaseOfTheirFiles) {
  DiscTree disc;
  // The IDs 11, 12 and 13 mark the three folders that must be found, while 14 marks the one that
  // must not. Each study has its own study and patient ID, so a lookup that answers from the wrong
  // folder shows up.
  disc.WriteRecordStudy("A/S1", 11, 500, "MRN-A", 4);
  disc.WriteRecordStudy("B/deeper/S2", 12, 501, "MRN-B", 2);
  // Upper-case names as a disc written elsewhere has them.
  disc.Write("C/S3/BAGINFO.TXT", "STUDY_ID = 13;\r\n");
  disc.Write("C/S3/STUDYINFO.TXT", "BEGIN_STUDY_INFO \r\nPrivateID=13;\r\nEND_STUDY_INFO \r\n");
  disc.Write("C/S3/patientinfo.txt", "BEGIN_PATIENT_INFO \r\nPrivateID=502;\r\nEND_PATIENT_INFO \r\n");
  // StudyInfo.txt without baginfo.txt is no study folder.
  disc.Write("D/NotAStudy/StudyInfo.txt", "BEGIN_STUDY_INFO \r\nPrivateID=14;\r\nEND_STUDY_INFO \r\n");

  CQorBackendAbstraction source("test", nullptr);
  CStringArray texts;
  // The fetch returns the number of studies found and adds one text per study, so the count and
  // the array size must agree. The ASSERT protects the access to texts[0] below.
  ASSERT_EQ(source.FetchStudiesPerformed(texts, disc.Root().c_str()), 3);
  ASSERT_EQ(texts.GetSize(), 3);
  CQorBIStudyInfo first;
  // One study text carries the study, patient and image blocks together. Each part is therefore
  // parsed from the same texts[0] by its own CreateIndirect call.
  first.CreateIndirect(texts[0]);
  first.m_PatientInfo.CreateIndirect(texts[0]);
  first.m_aImageInfo.CreateIndirect(texts[0]);
  EXPECT_EQ(first.m_nPrivateID, 11);
  EXPECT_EQ(Str(first.m_PatientInfo.m_sPublicID), "MRN-A");
  ASSERT_EQ(first.m_aImageInfo.GetSize(), 4);
  // The image directory is the study folder, whatever the text said.
  EXPECT_EQ(Str(first.m_aImageInfo[0]->m_sDirectory), disc.Root() + "\\A\\S1");
  CString text;
  // The lookup returns the number of matching studies: 1 for the folder with upper-case file
  // names, 0 for the one that has StudyInfo.txt but no baginfo.txt.
  EXPECT_EQ(source.GetStudyInfo(13, text), 1);
  EXPECT_EQ(source.GetStudyInfo(14, text), 0);
  EXPECT_EQ(source.GetPatientInfoForStudy(13, text), 1);
}

TEST(StudyScanTest, StudyInfoTakesPrecedenceOverBagInfoAndImagesFix) {
  DiscTree disc;
  // The two files of this folder disagree on purpose. The ID (21 or 22) and the modality (CT or
  // MR) that come back tell which file was read.
  disc.Write("Both/baginfo.txt", "STUDY_ID = 21;\r\nSTUDY_MODALITY = CT;\r\nPATIENT_PRIVATE_ID = 9;\r\n");
  disc.Write("Both/StudyInfo.txt", "BEGIN_STUDY_INFO \r\nPrivateID=22;\r\nModality=MR;\r\nEND_STUDY_INFO \r\n");
  disc.Write("Both/images.fix", "[1 + 0 dcm IM1 1 1 1 1 S 0 x]");
  disc.Write("Bag/baginfo.txt", "STUDY_ID = 23;\r\nPATIENT_PRIVATE_ID = 9;\r\nPATIENT_LAST_NAME = Roe;\r\n");
  // Three entries over two series: S1 is named twice and S2 once, which gives the 2 series, 3
  // images and the count of 2 for S1 expected below.
  disc.Write("Bag/images.fix",
             "[1 + 0 dcm IM1 1 1 1 1 S1 0 x]\r\n[2 + 0 dcm IM2 1 1 1 1 S2 0 x]\r\n[3 + 0 dcm IM3 1 1 1 1 S1 0 x]\r\n");
  // This adds a fourth image to the image list but leaves the series totals at those of
  // images.fix. Its directory X:\elsewhere must give way to the study folder.
  disc.Write("Bag/ImageInfo.txt",
             "BEGIN_IMAGE_INFO_ARRAY \r\nX:\\elsewhere|extra.dcm|S3||||;\r\nEND_IMAGE_INFO_ARRAY \r\n");

  CQorBackendAbstraction source;
  ASSERT_EQ(source.RefreshStudyList(disc.Root().c_str()), 2);
  CString text;
  EXPECT_EQ(source.GetStudyInfo(21, text), 0);
  ASSERT_EQ(source.GetStudyInfo(22, text), 1);
  CQorBIStudyInfo both;
  both.CreateIndirect(text);
  EXPECT_EQ(Str(both.m_sModality), "MR");
  EXPECT_EQ(both.m_aSeriesInfo.GetSize(), 0);  // images.fix was not read

  // The text is emptied before each reuse, so that what is parsed or checked next can only come
  // from the one call that follows.
  text.Empty();
  ASSERT_EQ(source.GetStudyInfo(23, text), 1);
  CQorBIStudyInfo bag;
  bag.CreateIndirect(text);
  ASSERT_EQ(bag.m_aSeriesInfo.GetNumberOfSeries(), 2);
  EXPECT_EQ(bag.m_aSeriesInfo.GetNumberOfImages(), 3);
  EXPECT_EQ(bag.FindSeries("S1")->m_nImageCount, 2);
  text.Empty();
  ASSERT_EQ(source.GetPatientInfoForStudy(23, text), 1);  // the baginfo.txt patient
  text.Empty();
  ASSERT_EQ(source.GetStudyImageList(23, eImageListAll, text), 1);
  CQorBIImageInfoArray images;
  images.CreateIndirect(text);
  ASSERT_EQ(images.GetSize(), 4);  // images.fix first, then ImageInfo.txt
  // An images.fix entry holds the extension and the base name apart ("dcm", "IM1"); the file name
  // is put together from them as IM1.dcm.
  EXPECT_EQ(Str(images[0]->m_sFileName), "IM1.dcm");
  EXPECT_EQ(Str(images[3]->m_sFileName), "extra.dcm");
  EXPECT_EQ(Str(images[3]->m_sDirectory), disc.Root() + "\\Bag");
}

TEST(StudyScanTest, RescansOnceAfterARootChangeAndNeverOtherwise) {
  DiscTree one, two;
  one.WriteRecordStudy("S", 31, 600, "M", 1);
  two.WriteRecordStudy("S", 32, 601, "N", 1);
  two.WriteRecordStudy("T", 33, 602, "O", 1);
  CQorBackendAbstraction source;
  // setSession is static: the root belongs to the class and not to one source object.
  // RefreshStudyList without an argument works on this root.
  CQorBackendAbstraction::setSession(one.Root().c_str(), nullptr, nullptr);
  EXPECT_EQ(source.RefreshStudyList(), 1);
  // Here 0 means that no scan was made, not that the root is empty: the same root gave 1 just
  // before.
  EXPECT_EQ(source.RefreshStudyList(), 0);
  // Only the other two session values change here. The root stays the same, so no rescan may
  // follow.
  CQorBackendAbstraction::setSession(one.Root().c_str(), "id", "login");
  EXPECT_EQ(source.RefreshStudyList(), 0);

  // A study added on the disc is not seen until the root changes.
  one.WriteRecordStudy("Late", 34, 603, "P", 1);
  EXPECT_EQ(source.GetStudyReportCount(34), 0);
  CString text;
  EXPECT_EQ(source.GetStudyInfo(34, text), 0);

  CQorBackendAbstraction::setSession(two.Root().c_str(), nullptr, nullptr);
  EXPECT_EQ(source.GetStudyInfo(33, text), 1);  // the query rescanned
  // The query above already used up the root change, so an explicit refresh finds nothing left to
  // do.
  EXPECT_EQ(source.RefreshStudyList(), 0);

  // A fetch always scans, and the next query rescans once since the last
  // refreshing scan had another root.
  CStringArray texts;
  // The two counts of 2 come from different discs. The fetch on the first root sees S and the
  // later added Late; the refresh after it returns to the session root and sees S and T there.
  EXPECT_EQ(source.FetchStudiesPerformed(texts, one.Root().c_str()), 2);
  EXPECT_EQ(source.RefreshStudyList(), 2);
  EXPECT_EQ(source.RefreshStudyList(), 0);
}

TEST(StudyScanTest, TheRootItselfCanBeAStudyFolder) {
  DiscTree disc;
  // The path "." puts the record files straight into the root of the disc, next to the folder sub.
  disc.WriteRecordStudy(".", 41, 700, "R", 2);
  disc.WriteRecordStudy("sub", 42, 701, "S", 1);
  CQorBackendAbstraction source;
  CStringArray texts;
  EXPECT_EQ(source.FetchStudiesPerformed(texts, disc.Root().c_str()), 2);
  CQorBIStudyInfo first;
  first.CreateIndirect(texts[0]);
  EXPECT_EQ(first.m_nPrivateID, 41);  // a folder's own files come before its subfolders'
}

TEST(StudyScanTest, LinksBackIntoTheTreeAreNotFollowedAgain) {
  DiscTree disc;
  disc.WriteRecordStudy("A/S", 51, 800, "L", 1);
  // Followed blindly, the links would reach the same study again as A/S/loop/S and A/up/A/S, and
  // so on in circles. The ASSERTs matter: without the links the count of 1 would prove nothing.
  ASSERT_EQ(::symlink(disc.Path("A").c_str(), disc.Path("A/S/loop").c_str()), 0);
  ASSERT_EQ(::symlink(disc.Root().c_str(), disc.Path("A/up").c_str()), 0);
  CQorBackendAbstraction source;
  CStringArray texts;
  EXPECT_EQ(source.FetchStudiesPerformed(texts, disc.Root().c_str()), 1);
}

TEST(StudyScanTest, BrokenAndMissingRecordsStillGiveAStudyEntry) {
  DiscTree disc;
  // An empty baginfo.txt is enough to make the folder a study. The other two files begin a block
  // but never end it, so both are in error.
  disc.Write("Broken/baginfo.txt", "");
  disc.Write("Broken/StudyInfo.txt", "BEGIN_STUDY_INFO PrivateID=61;");
  disc.Write("Broken/ImageInfo.txt", "BEGIN_IMAGE_INFO_ARRAY \r\nx|y|");
  CQorBackendAbstraction source;
  CStringArray texts;
  testing::internal::CaptureStderr();
  // A damaged record costs only its own content: the folder still counts as one study, and the
  // damage is told in the log.
  EXPECT_EQ(source.FetchStudiesPerformed(texts, disc.Root().c_str()), 1);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("holds no study block"), std::string::npos) << log;
  EXPECT_NE(log.find("INVALID OBJECT"), std::string::npos) << log;
  ASSERT_EQ(texts.GetSize(), 1);
  // The image list in error is handed on as its error block.
  EXPECT_NE(Str(texts[0]).find("ERROR_CODE=1;\r\nERROR_DESCRIPTION=INVALID OBJECT;"), std::string::npos);

  DiscTree empty;
  // An empty root and a root that does not exist both give 0, so a caller can't tell them apart by
  // the return value.
  EXPECT_EQ(source.FetchStudiesPerformed(texts, empty.Root().c_str()), 0);
  EXPECT_EQ(source.FetchStudiesPerformed(texts, (empty.Root() + "/missing").c_str()), 0);
  EXPECT_EQ(CQorBackendAbstraction::PostStatusText(1, "no window"), FALSE);
}

TEST(StudyScanTest, FoldersWhosePathEndsARecordValueAreRefusedWithALogLine) {
  for (const char* name : {"semi;colon", "bar|red", "com,ma", "car\rriage", "line\nfeed"}) {
    DiscTree disc;
    disc.WriteRecordStudy("Good", 111, 1100, "G", 1);
    // The bad character sits in the parent folder while the study folder has a plain name, so the
    // whole path has to be checked and not just its last part.
    disc.WriteRecordStudy(std::string(name) + "/Study", 112, 1101, "B", 2);
    CQorBackendAbstraction source;
    CStringArray texts;
    testing::internal::CaptureStderr();
    // The count of 1 is the study in Good: a refused folder does not stop the scan of the others.
    // The name is streamed into the checks to tell which pass of the loop failed.
    EXPECT_EQ(source.FetchStudiesPerformed(texts, disc.Root().c_str()), 1) << name;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(std::string(name) + "\\Study: not read as a study folder"), std::string::npos) << log;
    ASSERT_EQ(texts.GetSize(), 1);
    CString text;
    EXPECT_EQ(source.GetStudyInfo(112, text), 0) << name;
    DiscTree out;
    // A refused study is unknown to the export as well. It returns 0 and must not even create the
    // destination folder.
    EXPECT_EQ(source.ExportStudy(112, out.Path("dest").c_str(), FALSE, FALSE, 0, nullptr, nullptr), 0) << name;
    EXPECT_FALSE(out.Exists("dest")) << name;
  }
}

// Image records of a hostile disc name files outside the study folder: by a
// folder part, an absolute path, a drive, or a link that leads out. Those
// records are dropped with a log line; a link to a file of the folder
// itself and a missing file stay.
TEST(StudyScanTest, ImageRecordsLeadingOutOfTheStudyFolderAreDropped) {
  DiscTree disc;
  disc.WriteRecordStudy("S", 71, 700, "H", 1);
  // This file really exists beside the study folder, so records that reach it are refused for
  // where it lies and not because it is missing.
  disc.Write("secret.dcm", "DICMsecret");
  // Relative link targets are resolved from the folder that holds the link: out.dcm leads to
  // secret.dcm in the disc root, same.dcm to IM1.dcm within S.
  ASSERT_EQ(symlink("../secret.dcm", disc.Path("S/out.dcm").c_str()), 0);
  ASSERT_EQ(symlink("IM1.dcm", disc.Path("S/same.dcm").c_str()), 0);
  // Of these nine names only IM1.dcm, same.dcm and missing.dcm may stay, in this order. A record
  // need not have its file on the disc to be kept.
  const char* const names[] = {"IM1.dcm", "..\\secret.dcm", "/etc/passwd", "C:secret.dcm", "sub\\x.dcm",
                               "..",      "out.dcm",          "same.dcm",    "missing.dcm"};
  std::string images = "BEGIN_IMAGE_INFO_ARRAY \r\n";
  for (const char* name : names) images += std::string("D:\\x|") + name + "|1.2.3||||;\r\n";
  images += "END_IMAGE_INFO_ARRAY \r\n";
  disc.Write("S/ImageInfo.txt", images);
  // images.fix entries come under the same rule
  disc.Write("F/baginfo.txt", "STUDY_ID = 72;\r\nPATIENT_PRIVATE_ID = 9;\r\n");
  // The first entry climbs out of the folder through its base name and is dropped; the second
  // stays, which leaves one image for study 72.
  disc.Write("F/images.fix", "[1 + 0 dcm ..\\..\\secret 1 1 1 1 S1 0 x]\r\n[2 + 0 dcm IM2 1 1 1 1 S1 0 x]\r\n");

  CQorBackendAbstraction source;
  // The capture has to start before the refresh, because the refusals are logged while the disc is
  // scanned and not when the image list is asked for.
  testing::internal::CaptureStderr();
  source.RefreshStudyList(disc.Root().c_str());
  const std::string log = testing::internal::GetCapturedStderr();
  CString text;
  ASSERT_EQ(source.GetStudyImageList(71, eImageListAll, text), 1);
  CQorBIImageInfoArray kept;
  kept.CreateIndirect(text);
  std::vector<std::string> keptNames;
  for (int i = 0; i < kept.GetSize(); ++i) keptNames.push_back(Str(kept[i]->m_sFileName));
  EXPECT_EQ(keptNames, (std::vector<std::string>{"IM1.dcm", "same.dcm", "missing.dcm"}));
  for (const char* refused : {"..\\secret.dcm", "/etc/passwd", "C:secret.dcm", "sub\\x.dcm", "out.dcm"})
    EXPECT_NE(log.find(std::string("image file '") + refused + "'"), std::string::npos) << refused << "\n" << log;
  // The name out.dcm looks harmless in itself. Only resolving the link shows that it leaves the
  // folder, hence a log text of its own.
  EXPECT_NE(log.find("'out.dcm' leads out of the study folder"), std::string::npos) << log;

  text.Empty();
  ASSERT_EQ(source.GetStudyImageList(72, eImageListAll, text), 1);
  CQorBIImageInfoArray fixed;
  fixed.CreateIndirect(text);
  ASSERT_EQ(fixed.GetSize(), 1);
  EXPECT_EQ(Str(fixed[0]->m_sFileName).find(".."), std::string::npos);
}

TEST(StudyScanTest, CaseVariantsOfARecordFileAreOneStudyReadFromTheFirstListed) {
  DiscTree disc;
  disc.Write("S/baginfo.txt", "STUDY_ID = 121;\r\n");
  disc.Write("S/BAGINFO.TXT", "STUDY_ID = 122;\r\n");
  disc.Write("S/patientinfo.txt", "BEGIN_PATIENT_INFO \r\nPrivateID=1201;\r\nEND_PATIENT_INFO \r\n");
  disc.Write("S/PatientInfo.TXT", "BEGIN_PATIENT_INFO \r\nPrivateID=1202;\r\nEND_PATIENT_INFO \r\n");
  // The platform's listing order decides which variant is read.
  auto firstListed = [&](std::initializer_list<std::pair<const char*, int>> variants) {
    // The expected IDs are taken from the directory listing itself and not fixed in the test,
    // since the order of the variants may differ between file systems.
    WIN32_FIND_DATA data;
    HANDLE hFind = FindFirstFile((disc.Path("S") + "/*.*").c_str(), &data);
    // 0 stands for "none found yet" and also keeps the loop running, so the IDs passed in must not
    // be 0. The first listed name that matches a variant ends the search.
    int nFirst = 0;
    for (BOOL bMore = hFind != INVALID_HANDLE_VALUE; bMore && !nFirst; bMore = FindNextFile(hFind, &data))
      for (auto [name, id] : variants)
        if (std::string(data.cFileName) == name) nFirst = id;
    if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
    return nFirst;
  };
  // Study and patient files are looked up separately: the upper-case variant may come first for
  // one and the lower-case variant for the other.
  const int nStudy = firstListed({{"baginfo.txt", 121}, {"BAGINFO.TXT", 122}});
  const int nPatient = firstListed({{"patientinfo.txt", 1201}, {"PatientInfo.TXT", 1202}});

  CQorBackendAbstraction source;
  CStringArray texts;
  // Two variants of baginfo.txt in one folder must give one study, not two.
  ASSERT_EQ(source.FetchStudiesPerformed(texts, disc.Root().c_str()), 1);
  ASSERT_EQ(texts.GetSize(), 1);
  CQorBIStudyInfo study;
  study.CreateIndirect(texts[0]);
  study.m_PatientInfo.CreateIndirect(texts[0]);
  EXPECT_EQ(study.m_nPrivateID, nStudy);
  EXPECT_EQ(study.m_PatientInfo.m_nPrivateID, nPatient);
}

TEST(StudyScanTest, RecordFilesThatReadNothingAreLogged) {
  DiscTree disc;
  // Each of the three files exists and has content but yields nothing: an unknown key, no
  // bracketed entry, and a report line without its BEGIN and END marks. The folder still counts as
  // a study.
  disc.Write("Bag/baginfo.txt", "NOTHING_KNOWN = 1;\r\n");
  disc.Write("Bag/images.fix", "no entries here\r\n");
  disc.Write("Bag/ReportInfo.txt", "Final|Dr A|2003 Apr 08||x|final.txt|;\r\n");
  CQorBackendAbstraction source;
  CStringArray texts;
  testing::internal::CaptureStderr();
  EXPECT_EQ(source.FetchStudiesPerformed(texts, disc.Root().c_str()), 1);
  std::string log = testing::internal::GetCapturedStderr();
  for (const char* line : {"Bag: baginfo.txt holds none of its keys", "Bag: images.fix holds no readable entry",
                           "Bag: ReportInfo.txt holds no report block"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // Files that read well log nothing.
  DiscTree good;
  good.Write("Bag/baginfo.txt", "STUDY_ID = 131;\r\n");
  good.Write("Bag/images.fix", "[1 + 0 dcm IM1 1 1 1 1 S 0 x]");
  good.Write("Bag/ReportInfo.txt",
             "BEGIN_REPORT_INFO_ARRAY \r\nFinal|Dr A|2003 Apr 08||x|final.txt|;\r\nEND_REPORT_INFO_ARRAY \r\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(source.FetchStudiesPerformed(texts, good.Root().c_str()), 1);
  // The comparison is exact, so one stray line on stderr during this scan fails the test. The same
  // report line as above is accepted here because the block marks surround it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(StudyScanTest, StatusTextsGoThroughTheInstalledPosterOnly) {
  DiscTree disc;
  disc.WriteRecordStudy("S", 141, 1400, "P", 1);
  CQorBackendAbstraction source;
  CStringArray texts;
  // No poster: the study source posts nothing and links no window code to try.
  EXPECT_EQ(CQorBackendAbstraction::PostStatusText(1, "nobody"), FALSE);

  std::vector<std::pair<int, std::string>> posted;
  // The call hands back the poster installed before, which is kept to be restored. The lambda
  // writes to the local vector posted by reference, so it must not stay installed beyond this
  // test.
  auto previous = qor::kernel::SetStatusTextPoster([&](int nPane, LPCSTR pszText) {
    posted.emplace_back(nPane, pszText ? pszText : "<none>");
    return TRUE;
  });
  EXPECT_EQ(source.FetchStudiesPerformed(texts, disc.Root().c_str()), 1);
  // Nothing between installing the poster and this line may leave the test early. That is why the
  // fetch is checked with EXPECT and not ASSERT.
  qor::kernel::SetStatusTextPoster(previous);
  // Pane 1 frames the whole fetch and pane 2 shows the steps within it. Both end with a null text,
  // pane 2 first. The order is compared too, so a moved or added status text fails here.
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "FETCH Studies ..."}, {2, "RecurseDirectories ..."}, {2, "FETCH StudyInfo"}, {2, "FETCH PatientInfo"},
      {2, "FETCH ImageList"},   {2, "FETCH ReportInfo"},       {2, "<none>"},          {1, "<none>"}};
  EXPECT_EQ(posted, expected);
}

}  // namespace
