// The small sample disc, written once per test process by MakeSampleDisc:
// what the study source finds on it, what Tagmill decodes from its files,
// that a second run writes the same bytes, and how bad input is refused.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SampleDisc/SdDiscWriter.h"
#include "SampleDisc/SdPhantoms.h"
#include "SampleDisc/SdPlan.h"
#include "Tagmill.h"
#include "Underlay/QorBackendAbstraction.h"

namespace fs = std::filesystem;
using namespace sampledisc;

namespace {

// A temporary folder removed with its contents.
class TempDir {
 public:
  // mkdtemp replaces the X's in the buffer it is given, so the pattern must be a writable string
  // and m_path takes it only afterwards. A failure aborts the process.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sampledisc-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// A file that is missing or cannot be opened reads as an empty string, just like an empty file, so
// a caller that needs content must test for it.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RunResult {
  // Stays -1 when the fork fails or a signal ends the child. Real exit codes run from 0 to 255, so
  // a test that expects 0, 1 or 2 also proves that the program ended by itself.
  int nExit = -1;
  std::string sError;  // standard error
};

// Runs MakeSampleDisc with the arguments; nFileLimit (bytes) limits the size
// of every file it writes, as a full file system would.
RunResult RunMakeSampleDisc(const std::vector<std::string>& args, long nFileLimit = 0) {
  // The child's standard error goes to a file in this folder and not to a pipe, so the parent can
  // wait first and read later without the child blocking on a full pipe. The folder goes away on
  // return.
  TempDir scratch;
  const fs::path errors = scratch.Path() / "stderr";
  const std::string program = std::string(QOR_BIN_DIR) + "/MakeSampleDisc";
  // Everything the child needs is made before the fork: it only redirects,
  // limits and executes.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  // The pointers reach into the caller's strings, which is why the loop takes references: a copied
  // string would die at the end of each round and leave execv a dangling pointer.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const rlimit limit{static_cast<rlim_t>(nFileLimit), static_cast<rlim_t>(nFileLimit)};
  const pid_t pid = ::fork();
  // If execv fails, the child leaves through _exit with 127. A normal exit would run the inherited
  // atexit handler of SmallDisc and delete the disc the parent still reads.
  if (pid == 0) {
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    // Set in the child only, so the test process keeps its own limit; the new one survives execv.
    // Past it the kernel raises SIGXFSZ, which by default kills the process, so a program that is
    // to report the failure and exit with 1 must not die from that signal.
    if (nFileLimit > 0) ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  RunResult result;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.nExit = WEXITSTATUS(status);
  result.sError = ReadFile(errors);
  return result;
}

// The small disc that every suite of this process reads, written by the
// program on first use.
const fs::path& SmallDisc() {
  static TempDir* pFolder = new TempDir;  // outlives the tests; removed at exit below
  // The lambda runs once, on the first call. Its path is kept even when the program fails, so the
  // failure is recorded in the test that happened to call first, and later tests work on whatever
  // is there.
  static const fs::path disc = [] {
    const fs::path p = pFolder->Path() / "disc";
    const RunResult r = RunMakeSampleDisc({"--output", p.string(), "--size", "small"});
    if (r.nExit != 0) ADD_FAILURE() << "MakeSampleDisc failed: " << r.sError;
    // atexit takes a plain function pointer; the lambda converts to one because pFolder is static
    // and needs no capture.
    std::atexit([] { delete pFolder; });
    return p;
  }();
  return disc;
}

const SdDisc& Plan() {
  static const SdDisc disc = SdBuildDisc(SdSize::Small);
  return disc;
}

// Every file below a folder, relative, sorted.
std::vector<std::string> ListFiles(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), root).string());
  // Directory iteration has no fixed order; without the sort two equal discs could give different
  // lists.
  std::sort(names.begin(), names.end());
  return names;
}

// ---- study source ------------------------------------------------------

struct ExpectedStudy {
  int nPrivateID;
  const char* pszFolder;
  int nPatientID;
  const char* pszLastName;
  std::vector<int> anSeriesImages;  // images per series, in series order
  // Position matters: entry i is compared with report i of the source's list, and i is also the
  // index passed to GetStudyReportData.
  std::vector<const char*> apszReports;
  int nPACSStatus;
};

const std::vector<ExpectedStudy>& ExpectedStudies() {
  static const std::vector<ExpectedStudy> a = {
      {1001, "CT1001", 501, "Vesper", {24, 6, 8, 1, 6}, {"Report1.txt", "Report2.rtf"}, 3},
      {1002, "MR1002", 501, "Vesper", {12, 6}, {"Report1.rtf"}, 3},
      {1003, "CR1003", 502, "Lindqvist", {1, 1}, {"Report1.txt"}, -1},  // baginfo form: no status
      {1004, "US1004", 503, "Moreau", {1, 4}, {}, 2},
  };
  return a;
}

class SampleDiscStudySource : public ::testing::Test {
 protected:
  // Runs once before the suite's first test and, through SmallDisc, may be what writes the disc.
  // The source that fetches is a local one, gone before the tests start; each test queries through
  // its own m_source, which never fetches. The studies must therefore be reachable from another
  // instance.
  static void SetUpTestSuite() {
    CStringArray texts;
    CQorBackendAbstraction source("SampleDiscTest", nullptr);
    s_nFound = source.FetchStudiesPerformed(texts, SmallDisc().c_str());
  }
  static int s_nFound;
  CQorBackendAbstraction m_source{"SampleDiscTest", nullptr};
};
int SampleDiscStudySource::s_nFound = 0;

TEST_F(SampleDiscStudySource, FindsTheFourStudiesWithTheirSeriesImagesAndReports) {
  EXPECT_EQ(s_nFound, 4);
  for (const ExpectedStudy& e : ExpectedStudies()) {
    SCOPED_TRACE(e.pszFolder);
    const fs::path folder = SmallDisc() / e.pszFolder;
    CString sStudy;
    ASSERT_EQ(m_source.GetStudyInfo(e.nPrivateID, sStudy), 1);
    CQorBIStudyInfo study;
    study.CreateIndirect(sStudy);
    ASSERT_TRUE(study.IsValid());
    EXPECT_EQ(study.m_nPACSStatus, e.nPACSStatus);
    EXPECT_TRUE(study.m_sUniqueID.Find("2.25.") == 0) << study.m_sUniqueID.GetString();
    // Must be an ASSERT, because the loop below indexes anSeriesImages with the source's own
    // series count.
    ASSERT_EQ(study.m_aSeriesInfo.GetSize(), static_cast<int>(e.anSeriesImages.size()));
    std::map<std::string, int> imagesPerSeries;
    for (int i = 0; i < study.m_aSeriesInfo.GetSize(); ++i) {
      EXPECT_EQ(study.m_aSeriesInfo[i]->m_nImageCount, e.anSeriesImages[i]) << "series " << i;
      imagesPerSeries[study.m_aSeriesInfo[i]->m_sSeriesKey.GetString()] = 0;
    }

    CString sImages;
    ASSERT_EQ(m_source.GetStudyImageList(e.nPrivateID, eImageListAll, sImages), 1);
    CQorBIImageInfoArray images;
    images.CreateIndirect(sImages);
    EXPECT_EQ(images.m_nErrorCode, 0);
    int nTotal = 0;
    for (int n : e.anSeriesImages) nTotal += n;
    ASSERT_EQ(images.GetSize(), nTotal);
    for (int i = 0; i < images.GetSize(); ++i) {
      const CQorBIImageInfo& image = *images[i];
      // The study source names the study folder, joined to the name by a backslash.
      std::string sDirectory = image.m_sDirectory.GetString();
      // A backslash is an ordinary character in a POSIX file name, so the path would not resolve
      // without the replacement.
      std::replace(sDirectory.begin(), sDirectory.end(), '\\', '/');
      EXPECT_TRUE(fs::equivalent(sDirectory, folder)) << sDirectory;
      EXPECT_TRUE(fs::is_regular_file(fs::path(sDirectory) / image.m_sFileName.GetString()))
          << image.m_sFileName.GetString();
      // Uses find and not the index operator, which would insert an unknown key and hide an image
      // that belongs to no series.
      auto it = imagesPerSeries.find(image.m_sSeriesKey.GetString());
      ASSERT_NE(it, imagesPerSeries.end()) << "image of no series: " << image.m_sFileName.GetString();
      ++it->second;
    }
    for (int i = 0; i < study.m_aSeriesInfo.GetSize(); ++i)
      EXPECT_EQ(imagesPerSeries[study.m_aSeriesInfo[i]->m_sSeriesKey.GetString()], e.anSeriesImages[i]);

    CString sReports;
    ASSERT_EQ(m_source.GetStudyReportList(e.nPrivateID, sReports), 1);
    CQorBIReportInfoArray reports;
    reports.CreateIndirect(sReports);
    ASSERT_EQ(reports.GetSize(), static_cast<int>(e.apszReports.size()));
    for (int i = 0; i < reports.GetSize(); ++i) {
      EXPECT_STREQ(reports[i]->m_sFileName.GetString(), e.apszReports[i]);
      const std::string sFile = ReadFile(folder / e.apszReports[i]);
      // ReadFile returns an empty string for a missing file, and without this check an empty
      // answer from the source would match it.
      ASSERT_FALSE(sFile.empty());
      eQorBIReportFormat eFormat = eQorBIReportText;
      BYTE* pData = nullptr;
      int nSize = 0;
      m_source.GetStudyReportData(e.nPrivateID, i, &eFormat, &pData, &nSize);
      ASSERT_NE(pData, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(pData), static_cast<size_t>(nSize)), sFile);
      std::free(pData);
      if (fs::path(e.apszReports[i]).extension() == ".rtf") {
        EXPECT_EQ(sFile.rfind("{\\rtf1", 0), 0u);
      }
    }

    CString sPatient;
    ASSERT_EQ(m_source.GetPatientInfoForStudy(e.nPrivateID, sPatient), 1);
    CQorBIPatientInfo patient;
    patient.CreateIndirect(sPatient);
    EXPECT_EQ(patient.m_nPrivateID, e.nPatientID);
    EXPECT_STREQ(patient.m_sLastName.GetString(), e.pszLastName);
  }
}

// Patient 501 has two reports in CT1001 and one in MR1002, 2 + 1 = 3; patient 503 has a study
// without reports.
TEST_F(SampleDiscStudySource, PatientReportCountCoversBothStudiesOfPatientA) {
  EXPECT_EQ(m_source.GetPatientReportCount(501), 3);
  EXPECT_EQ(m_source.GetPatientReportCount(503), 0);
}

std::array<int, 5> DateParts(const COleDateTime& dt) {
  return {dt.GetYear(), dt.GetMonth(), dt.GetDay(), dt.GetHour(), dt.GetMinute()};
}

TEST_F(SampleDiscStudySource, BagInfoStudyReadsItsDatesAndProcedure) {
  CString sStudy;
  ASSERT_EQ(m_source.GetStudyInfo(1003, sStudy), 1);
  CQorBIStudyInfo study;
  study.CreateIndirect(sStudy);
  // The parentheses around the array are needed: the preprocessor would take the commas in the
  // template arguments and braces as separators of macro arguments.
  EXPECT_EQ(DateParts(study.m_dtExamDate), (std::array<int, 5>{2023, 3, 14, 9, 30}));
  EXPECT_STREQ(study.m_sModality.GetString(), "CR");
  ASSERT_EQ(study.m_aProcedures.GetSize(), 1);
  EXPECT_STREQ(study.m_aProcedures[0]->m_sProcedureCode.GetString(), "XRCHPA");
  CString sPatient;
  ASSERT_EQ(m_source.GetPatientInfoForStudy(1003, sPatient), 1);
  CQorBIPatientInfo patient;
  patient.CreateIndirect(sPatient);
  EXPECT_EQ(DateParts(patient.m_dtBirthDate), (std::array<int, 5>{1956, 3, 12, 0, 0}));
}

// ---- DICOM files through Tagmill ---------------------------------------

struct OpenFile {
  // A failed open does not stop the test by itself: callers must look at rc before they use meta
  // or ds. Both pointers are null until the call, since their initialisers run before the
  // constructor's body.
  explicit OpenFile(const fs::path& file) { rc = diobj_open_from_file(file.c_str(), &meta, &ds); }
  ~OpenFile() {
    diobj_close_meta_info(&meta);
    diobj_close_dcm_object(&ds);
  }
  int rc;
  DIOBJ_META* meta = nullptr;
  DCM_OBJECT* ds = nullptr;
};

struct ExpectedSeries {
  const char* pszFolder;
  int nSeries;
  int nRows, nColumns, nBitsAllocated, nBitsStored, nPixelRepresentation, nPhotometric, nFrames, nCompression;
  int bCine, bLossy;
  double dMeanError;  // lossy series: bound of the mean absolute error of a sample
};

// A series of the plan without a row here fails the decode test, so a new series needs a new row.
// The lossy rows carry an error bound: 12 is about 0.3 % of the 12-bit maximum of 4095, and 6
// about 2.4 % of the 8-bit maximum of 255.
const ExpectedSeries kSeries[] = {
    {"CT1001", 1, 128, 128, 16, 16, 1, DIF_PHOTO_MONOCHROME2, 1, DIF_CMP_NONE, 0, 0, 0},
    {"CT1001", 2, 128, 128, 16, 12, 0, DIF_PHOTO_MONOCHROME2, 1, DIF_CMP_JPEG_LOSSLESS_SV1, 0, 0, 0},
    {"CT1001", 3, 50, 128, 16, 12, 0, DIF_PHOTO_MONOCHROME2, 1, DIF_CMP_J2K_LOSSLESS, 0, 0, 0},
    {"CT1001", 4, 128, 128, 16, 12, 0, DIF_PHOTO_MONOCHROME2, 1, DIF_CMP_RLE, 0, 0, 0},
    {"CT1001", 5, 128, 128, 16, 16, 1, DIF_PHOTO_MONOCHROME2, 1, DIF_CMP_NONE, 0, 0, 0},
    {"MR1002", 1, 128, 128, 16, 12, 0, DIF_PHOTO_MONOCHROME2, 1, DIF_CMP_JPEG_LS_LOSSLESS, 0, 0, 0},
    {"MR1002", 2, 128, 128, 16, 12, 0, DIF_PHOTO_MONOCHROME2, 1, DIF_CMP_JPEG_EXTENDED, 0, 1, 12},
    {"CR1003", 1, 625, 500, 16, 12, 0, DIF_PHOTO_MONOCHROME1, 1, DIF_CMP_JPEG_LOSSLESS, 0, 0, 0},
    {"CR1003", 2, 625, 500, 16, 12, 0, DIF_PHOTO_MONOCHROME1, 1, DIF_CMP_NONE, 0, 0, 0},
    {"US1004", 1, 120, 160, 8, 8, 0, DIF_PHOTO_RGB, 60, DIF_CMP_RLE, 1, 0, 0},
    {"US1004", 2, 120, 160, 8, 8, 0, DIF_PHOTO_RGB, 1, DIF_CMP_JPEG_BASELINE, 0, 1, 6},
};

const ExpectedSeries* FindExpected(const SdStudy& study, const SdSeries& series) {
  for (const ExpectedSeries& e : kSeries)
    if (study.sFolder == e.pszFolder && series.nNumber == e.nSeries) return &e;
  return nullptr;
}

// Mean absolute difference of the samples of two blocks of equal size.
double MeanError(const uint8_t* a, const uint8_t* b, size_t nBytes, int nBytesPerSample) {
  double sum = 0;
  const size_t n = nBytes / nBytesPerSample;
  for (size_t i = 0; i < n; ++i) {
    int va = a[i * nBytesPerSample], vb = b[i * nBytesPerSample];
    // Two-byte samples are put together low byte first: the bytes 0x34 0x12 give 0x1234. The
    // result is unsigned, which fits the lossy series, whose pixel representation is 0 in the
    // table.
    if (nBytesPerSample == 2) va |= a[2 * i + 1] << 8, vb |= b[2 * i + 1] << 8;
    sum += std::abs(va - vb);
  }
  // With no samples the mean is 0, which the lossy check rejects, since it asks for an error above
  // 0.
  return n ? sum / static_cast<double>(n) : 0;
}

// File names come from the plan, bytes from the disc and properties from kSeries, so the three
// must agree. The expected samples are rendered again in this process and compared with what
// Tagmill decodes.
TEST(SampleDiscFiles, EveryFrameDecodesWithItsSeriesPropertiesAndThePhantomsValues) {
  int nFiles = 0;
  for (const SdStudy& study : Plan().aStudies)
    for (const SdSeries& series : study.aSeries) {
      const ExpectedSeries* e = FindExpected(study, series);
      ASSERT_NE(e, nullptr) << study.sFolder << " series " << series.nNumber << " is not in the table";
      for (const SdImage& image : series.aImages) {
        const fs::path path = SmallDisc() / study.sFolder / image.sFileName;
        SCOPED_TRACE(path.string());
        ++nFiles;
        OpenFile file(path);
        ASSERT_EQ(file.rc, TM_OK);
        DIOBJ_UI uid;
        ASSERT_EQ(diobj_meta_info_mand1_get_transfer_syntax_UID(file.meta, uid), TM_OK);
        int nType = -1;
        ASSERT_EQ(dif_cmp_get_type(uid, &nType), TM_OK);
        EXPECT_EQ(nType, e->nCompression);
        int nCine = -1;
        ASSERT_EQ(diobj_is_cine(file.ds, &nCine), TM_OK);
        EXPECT_EQ(nCine, e->bCine);
        DIF_CMP_HISTORY history{};
        ASSERT_EQ(dif_cmp_get_compression_history(file.meta, file.ds, &history), TM_OK);
        EXPECT_EQ(history.lossy, e->bLossy);

        DIF_IMAGE_INFO* info = nullptr;
        ASSERT_EQ(dif_get_image_info(file.ds, &info), TM_OK);
        const std::vector<uint8_t> expected = SdRenderImage(series, image);
        // The rendered buffer holds all frames one after another, while the decoder counts them
        // from 1. At 120 x 160 x 3 = 57600 bytes a frame, frame 3 starts at 2 * 57600 = 115200.
        const size_t nFrameBytes = expected.size() / series.nFrames;
        for (int frame = 1; frame <= e->nFrames; ++frame) {
          void* block = nullptr;
          ASSERT_EQ(dif_get_image_data_at(file.ds, info, nType, frame, &block), TM_OK) << "frame " << frame;
          EXPECT_EQ(info->rows, e->nRows);
          EXPECT_EQ(info->columns, e->nColumns);
          EXPECT_EQ(info->bitsAllocated, e->nBitsAllocated);
          EXPECT_EQ(info->bitsStored, e->nBitsStored);
          EXPECT_EQ(info->pixelRepresentation, e->nPixelRepresentation);
          EXPECT_EQ(info->photometric, e->nPhotometric);
          EXPECT_EQ(info->numberOfFrames, e->nFrames);
          const auto* pDecoded = static_cast<const uint8_t*>(block);
          const uint8_t* pExpected = expected.data() + (frame - 1) * nFrameBytes;
          if (e->bLossy) {
            // Raw samples, not masked: a lossy frame's block holds only its
            // bits stored.
            const double dError = MeanError(pDecoded, pExpected, nFrameBytes, e->nBitsAllocated / 8);
            EXPECT_LT(dError, e->dMeanError);
            EXPECT_GT(dError, 0.0);  // a lossy series really went through its codec
          } else {
            EXPECT_EQ(std::memcmp(pDecoded, pExpected, nFrameBytes), 0) << "frame " << frame;
          }
          dif_free_image_data(&block);
        }
        dif_free_image_info(&info);
      }
    }
  // Comes to 70. Without this count a plan with no studies or with missing images would pass, as
  // the loops above would merely have less to check.
  EXPECT_EQ(nFiles, 24 + 6 + 8 + 1 + 6 + 12 + 6 + 2 + 5);
}

TEST(SampleDiscFiles, ChestOverlaysBurnIntoTheImage) {
  // Picked by position: third study, second series. It must remain an uncompressed image, because
  // DIF_CMP_NONE is passed to the decoder below.
  const SdStudy& study = Plan().aStudies[2];
  const SdSeries& series = study.aSeries[1];
  OpenFile file(SmallDisc() / study.sFolder / series.aImages[0].sFileName);
  ASSERT_EQ(file.rc, TM_OK);
  DIF_IMAGE_INFO* info = nullptr;
  ASSERT_EQ(dif_get_image_info(file.ds, &info), TM_OK);
  void* block = nullptr;
  ASSERT_EQ(dif_get_image_data_at(file.ds, info, DIF_CMP_NONE, 1, &block), TM_OK);
  ASSERT_EQ(qor_difutil_process_image_add_ovly(file.ds, info, block, 0, 1, 0, 1, 0), TM_OK);
  const auto* p = static_cast<const uint16_t*>(block);
  int nOn6000 = 0, nOn6002 = 0, nBurnt6000 = 0, nBurnt6002 = 0;
  for (int r = 0; r < series.nRows; ++r)
    for (int c = 0; c < series.nColumns; ++c) {
      const bool bPen = p[r * series.nColumns + c] == 4095;
      // A pixel could lie in both overlays, so the two tests are separate. Adding bPen adds 1 when
      // the pixel has the pen value and 0 otherwise.
      if (SdChestOverlay(series, 0x6000, r, c)) ++nOn6000, nBurnt6000 += bPen;
      if (SdChestOverlay(series, 0x6002, r, c)) ++nOn6002, nBurnt6002 += bPen;
    }
  // Guards the equalities below, which would hold as 0 == 0 if an overlay were empty.
  EXPECT_GT(nOn6000, 100);
  EXPECT_GT(nOn6002, 100);
  EXPECT_EQ(nBurnt6000, nOn6000);
  EXPECT_EQ(nBurnt6002, nOn6002);
  dif_free_image_data(&block);
  dif_free_image_info(&info);
}

struct Plane {
  double o[3], row[3], col[3];
  double dWidth, dHeight;  // mm along the row and the column direction
  std::string sFrameOfReference;
};

Plane ReadPlane(const fs::path& path) {
  // Zeroed, so a file that cannot be read gives a plane without size or direction, and
  // CrossingLength then returns 0. The checks are EXPECT because ASSERT needs a function that
  // returns void.
  Plane plane{};
  OpenFile file(path);
  EXPECT_EQ(file.rc, TM_OK) << path;
  DIOBJ_DS position[3], cosines[6], spacing[2];
  EXPECT_EQ(diobj_image_plane_mand1_get_image_position(file.ds, position), TM_OK);
  EXPECT_EQ(diobj_image_plane_mand1_get_image_orientation(file.ds, cosines), TM_OK);
  EXPECT_EQ(diobj_image_plane_mand1_get_pixel_spacing(file.ds, spacing), TM_OK);
  for (int k = 0; k < 3; ++k) {
    plane.o[k] = std::atof(position[k]);
    plane.row[k] = std::atof(cosines[k]);
    plane.col[k] = std::atof(cosines[3 + k]);
  }
  DIF_IMAGE_INFO* info = nullptr;
  EXPECT_EQ(dif_get_image_info(file.ds, &info), TM_OK);
  if (info) {
    // Pixel spacing lists the distance between rows first and between columns second, so the width
    // takes the second value: 128 columns at 1.875 mm are 240 mm.
    plane.dWidth = info->columns * std::atof(spacing[1]);
    plane.dHeight = info->rows * std::atof(spacing[0]);
  }
  dif_free_image_info(&info);
  const auto* pszFrame = static_cast<const char*>(diobj_get_element_by_ptr(0x00200052, file.ds, 0));
  // Copied, since the data set is closed on return. A missing element becomes an empty string,
  // which the test rejects.
  plane.sFrameOfReference = pszFrame ? pszFrame : "";
  return plane;
}

std::array<double, 3> Cross(const double a[3], const double b[3]) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The interval of t for which p + t d lies inside the image's rectangle.
bool Clip(const Plane& plane, const double p[3], const double d[3], double& t0, double& t1) {
  double rel[3];
  for (int k = 0; k < 3; ++k) rel[k] = p[k] - plane.o[k];
  // The point at t has the position u0 + t * du along the row and v0 + t * dv along the column;
  // inside means 0 to dWidth and 0 to dHeight.
  const double u0 = Dot(rel, plane.row), du = Dot(d, plane.row);
  const double v0 = Dot(rel, plane.col), dv = Dot(d, plane.col);
  for (auto [s0, ds, lim] : {std::array<double, 3>{u0, du, plane.dWidth}, {v0, dv, plane.dHeight}}) {
    // The line runs parallel to this pair of edges: it is either outside for every t or puts no
    // limit on t, and the division below would have no usable result.
    if (std::fabs(ds) < 1e-9) {
      if (s0 < 0 || s0 > lim) return false;
      continue;
    }
    // The values of t at the two edges. With s0 = -10, ds = 0.5 and lim = 240 they are 20 and 500;
    // a negative ds gives them in reverse, hence the swap.
    double a = (0 - s0) / ds, b = (lim - s0) / ds;
    if (a > b) std::swap(a, b);
    // This only narrows the caller's interval, so t0 and t1 must come in already set, and clipping
    // against a second image leaves the part common to both.
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
  }
  return t0 < t1;
}

// Length (mm) of the line where the two image planes meet, inside both images.
double CrossingLength(const Plane& a, const Plane& b) {
  // The line shared by the planes is at right angles to both normals, so its direction d is their
  // cross product.
  const auto na = Cross(a.row, a.col), nb = Cross(b.row, b.col);
  const auto d = Cross(na.data(), nb.data());
  const double dd = Dot(d.data(), d.data());
  // Parallel planes, the same plane included, have no single line to measure, and the divisions
  // below need dd to be above zero.
  if (dd < 1e-12) return 0;
  // A point on both planes: p = (ha (nb x d) + hb (d x na)) / |d|^2.
  const double ha = Dot(na.data(), a.o), hb = Dot(nb.data(), b.o);
  const auto c1 = Cross(nb.data(), d.data()), c2 = Cross(d.data(), na.data());
  double p[3];
  // For the planes z = 5 and y = 3, with normals (0, 0, 1) and (0, 1, 0), d is (-1, 0, 0) and this
  // gives (0, 3, 5), which lies on both.
  for (int k = 0; k < 3; ++k) p[k] = (ha * c1[k] + hb * c2[k]) / dd;
  double unit[3];
  // Unit length makes t a distance in mm, so t1 - t0 needs no scaling.
  for (int k = 0; k < 3; ++k) unit[k] = d[k] / std::sqrt(dd);
  double t0 = -1e9, t1 = 1e9;
  if (!Clip(a, p, unit, t0, t1) || !Clip(b, p, unit, t0, t1)) return 0;
  return t1 - t0;
}

TEST(SampleDiscFiles, CrossReferencePlanesMeetInsideBothImages) {
  struct Pair {
    const char* pszFolder;
    int nSeriesA, nSeriesB;
    double dMinLength;  // mm
  };
  const Pair pairs[] = {
      {"CT1001", 1, 3, 200},  // axial and coronal reformat
      {"CT1001", 1, 4, 200},  // axial and scout
      {"CT1001", 3, 4, 250},  // coronal and scout are parallel: no line
      {"MR1002", 1, 2, 150},  // axial and sagittal
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(std::string(pair.pszFolder) + " " + std::to_string(pair.nSeriesA) + "/" +
                 std::to_string(pair.nSeriesB));
    const SdStudy* study = nullptr;
    for (const SdStudy& s : Plan().aStudies)
      if (s.sFolder == pair.pszFolder) study = &s;
    ASSERT_NE(study, nullptr);
    const SdSeries& a = study->aSeries[pair.nSeriesA - 1];
    const SdSeries& b = study->aSeries[pair.nSeriesB - 1];
    const Plane pa = ReadPlane(SmallDisc() / study->sFolder / a.aImages[a.aImages.size() / 2].sFileName);
    const Plane pb = ReadPlane(SmallDisc() / study->sFolder / b.aImages[b.aImages.size() / 2].sFileName);
    // Positions can be compared only within one frame of reference. Two missing ids would be equal
    // too, which the next check excludes.
    EXPECT_EQ(pa.sFrameOfReference, pb.sFrameOfReference);
    EXPECT_FALSE(pa.sFrameOfReference.empty());
    const double dLength = CrossingLength(pa, pb);
    // An exact comparison of doubles works here because CrossingLength returns a literal 0 for
    // parallel planes.
    if (pair.nSeriesA == 3 && pair.nSeriesB == 4) EXPECT_EQ(dLength, 0.0);
    else EXPECT_GT(dLength, pair.dMinLength);
  }
}

TEST(SampleDiscFiles, ModalityElementsTheLoaderReadsArePresent) {
  struct Element {
    const char* pszFile;
    uint32_t nTag;
    const char* pszValue;  // nullptr: present with any value
  };
  const Element elements[] = {
      {"CT1001/IM000001.dcm", 0x00180060, "120"},       // KVP
      {"CT1001/IM000001.dcm", 0x00181210, "STANDARD"},  // kernel
      {"CT1001/IM000001.dcm", 0x00200010, "1001"},      // study id
      {"CT1001/IM000039.dcm", 0x00080008, "ORIGINAL\\PRIMARY\\LOCALIZER"},
      {"MR1002/IM000002.dcm", 0x00180086, "2"},    // second echo
      {"MR1002/IM000002.dcm", 0x00180081, "100"},  // its echo time
      {"MR1002/IM000013.dcm", 0x00280030, "1.875\\1.875"},
      {"CR1003/IM000001.DCM", 0x00181600, "RECTANGULAR"},
      {"CR1003/IM000001.DCM", 0x00181602, "21"},
      {"CR1003/IM000001.DCM", 0x00280030, "0.7\\0.7"},
      {"US1004/IM000001.dcm", 0x00181063, "33.3"},
      {"US1004/IM000001.dcm", 0x00180040, "30"},
      {"US1004/IM000002.dcm", 0x00282110, "01"},
  };
  for (const Element& e : elements) {
    SCOPED_TRACE(std::string(e.pszFile) + " " + std::to_string(e.nTag));
    OpenFile file(SmallDisc() / e.pszFile);
    ASSERT_EQ(file.rc, TM_OK);
    const auto* pszValue = static_cast<const char*>(diobj_get_element_by_ptr(e.nTag, file.ds, 0));
    ASSERT_NE(pszValue, nullptr);
    if (e.pszValue) {
      // The whole text must match, so a value of odd length such as "120" must come back without
      // the blank that DICOM adds to make it even.
      EXPECT_STREQ(pszValue, e.pszValue);
    }
  }
}

// ---- runs --------------------------------------------------------------

TEST(SampleDiscRuns, AnotherRunOnOneThreadWritesTheSameBytes) {
  // The shared disc came from the program; this one is written by SdWriteDisc inside the test
  // process. Nothing that differs between runs, such as the time or the order in which threads
  // finish, may reach the files.
  TempDir folder;
  SdOptions options;
  options.sOutput = (folder.Path() / "again").string();
  options.eSize = SdSize::Small;
  options.nThreads = 1;
  std::string sError;
  ASSERT_TRUE(SdWriteDisc(options, sError)) << sError;
  const std::vector<std::string> names = ListFiles(SmallDisc());
  // Must hold before the loop, which goes over the names of one disc only and would miss an extra
  // file in the other.
  ASSERT_EQ(ListFiles(options.sOutput), names);
  EXPECT_GT(names.size(), 90u);
  for (const std::string& name : names)
    EXPECT_TRUE(ReadFile(SmallDisc() / name) == ReadFile(fs::path(options.sOutput) / name)) << name;
}

TEST(SampleDiscRuns, EveryFileOfTheProgramFolderAndItsResourcesIsLinkedIntoTheViewerFolder) {
  TempDir folder;
  // The program folder and the disc share one temporary folder because a hard link cannot cross
  // file systems.
  const fs::path programs = folder.Path() / "bin";
  const std::vector<std::string> linked = {"Viewer",         "Tool.so",        "Viewer.map",
                                           "Polyscope.base", "Polyscope.site", "notes.txt",
                                           "res/directories.plist", "res/icons/tool.bmp"};
  for (const std::string& name : linked) {
    fs::create_directories((programs / name).parent_path());
    std::ofstream(programs / name) << name;
  }
  fs::permissions(programs / "Viewer", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directories(programs / "other");
  std::ofstream(programs / "other" / "left.txt") << "left";  // only res/ is taken of the subfolders
  std::ofstream(programs / "readme.htm") << "not the disc's page";
  const fs::path disc = folder.Path() / "disc";
  const RunResult r = RunMakeSampleDisc({"--output", disc.string(), "--size", "small", "--programs", programs});
  ASSERT_EQ(r.nExit, 0) << r.sError;
  const std::string manifest = ReadFile(disc / ".sample-disc");
  for (const std::string& name : linked) {
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat((programs / name).c_str(), &a), 0);
    ASSERT_EQ(::stat((disc / "Viewer" / name).c_str(), &b), 0) << name;
    EXPECT_EQ(a.st_ino, b.st_ino) << name << " is not a hard link";
    // The closing newline makes the match reach the end of the entry; without it "Viewer/Viewer"
    // would also be found in "Viewer/Viewer.map".
    EXPECT_NE(manifest.find("Viewer/" + name + "\n"), std::string::npos) << name;
  }
  EXPECT_FALSE(fs::exists(disc / "Viewer" / "other"));
  EXPECT_NE(ReadFile(disc / "Viewer" / "readme.htm"), "not the disc's page");  // the disc's own page stays
}

// The build's target `programs` names the deliverables and nothing of the
// tests or the developer tools.
TEST(SampleDiscRuns, ProgramsTargetBuildsTheDeliverablesOnly) {
  if (std::string(QOR_CMAKE_GENERATOR) != "Ninja") GTEST_SKIP() << "the build's graph is read through ninja";
  const std::string command =
      std::string("'") + QOR_MAKE_PROGRAM + "' -C '" + QOR_BUILD_DIR + "' -t query programs 2>/dev/null";
  // Stays empty when ninja cannot be run; the search for the deliverables then fails, so the test
  // cannot pass without a listing.
  std::string listing;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) listing.append(buffer, n);
    ::pclose(pipe);
  }
  std::set<std::string> inputs;
  std::istringstream lines(listing);
  bool inInputs = false;
  for (std::string line; std::getline(lines, line);) {
    // Headings are indented by two blanks and entries by four. Only entries under the input
    // heading count, and just the last part of the path is kept: "    lib/Pictora.so" gives
    // "Pictora.so".
    if (line.rfind("  input:", 0) == 0) inInputs = true;
    else if (line.rfind("  outputs:", 0) == 0) inInputs = false;
    else if (inInputs && line.rfind("    ", 0) == 0) inputs.insert(fs::path(line.substr(4)).filename().string());
  }
  for (const char* delivered : {"PlatformKernel.so", "Pictora.so", "Folder.so", "Fetchling.so", "QorSurrogate"})
    EXPECT_TRUE(inputs.count(delivered)) << delivered << " missing from:\n" << listing;
  for (const std::string& name : inputs) {
    EXPECT_EQ(name.find("test"), std::string::npos) << name;
    EXPECT_EQ(name.find("Test"), std::string::npos) << name;
    EXPECT_EQ(name.find("Bench"), std::string::npos) << name;
  }
  // Some of these, such as QorBusChild, have no telltale word in their names, so the search above
  // would let them through.
  for (const char* helper : {"QorBusChild", "KernelTestPlugin.so", "BasaltConfigCheck", "MakeSampleDisc"})
    EXPECT_FALSE(inputs.count(helper)) << helper;
}

TEST(SampleDiscRuns, BadCommandLinesShowTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--output"},
      {"--output", "/tmp/x", "--size", "huge"},
      {"--output", "/tmp/x", "--colour"},
      {"--size", "small"},
  };
  for (const auto& args : cases) {
    const RunResult r = RunMakeSampleDisc(args);
    // Usage errors give 2, apart from the 1 that refused folders and failed writes give in the
    // tests below.
    EXPECT_EQ(r.nExit, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.sError.find("Usage: MakeSampleDisc"), std::string::npos);
  }
}

TEST(SampleDiscRuns, FilledFoldersAreLeftAloneUnlessTheyHoldASampleDisc) {
  TempDir folder;
  const fs::path mine = folder.Path() / "mine";
  fs::create_directory(mine);
  std::ofstream(mine / "keep.txt") << "keep";
  for (bool bForce : {false, true}) {
    std::vector<std::string> args = {"--output", mine.string(), "--size", "small"};
    if (bForce) args.push_back("--force");
    const RunResult r = RunMakeSampleDisc(args);
    EXPECT_EQ(r.nExit, 1);
    EXPECT_NE(r.sError.find(mine.string()), std::string::npos) << r.sError;
    EXPECT_EQ(ListFiles(mine), std::vector<std::string>{"keep.txt"});
  }

  // A disc of this program: refused without --force, replaced with it.
  const fs::path disc = folder.Path() / "disc";
  ASSERT_EQ(RunMakeSampleDisc({"--output", disc.string(), "--size", "small"}).nExit, 0);
  // A marker the program did not write. While it exists the old disc is untouched; once it is
  // gone, the folder was replaced and not merely written over.
  std::ofstream(disc / "CT1001" / "extra.txt") << "old";
  EXPECT_EQ(RunMakeSampleDisc({"--output", disc.string(), "--size", "small"}).nExit, 1);
  EXPECT_TRUE(fs::exists(disc / "CT1001" / "extra.txt"));
  const RunResult r = RunMakeSampleDisc({"--output", disc.string(), "--size", "small", "--force"});
  EXPECT_EQ(r.nExit, 0) << r.sError;
  EXPECT_FALSE(fs::exists(disc / "CT1001" / "extra.txt"));
  EXPECT_EQ(ListFiles(disc), ListFiles(SmallDisc()));
  // Nothing is left beside the disc.
  std::vector<std::string> siblings;
  for (const auto& entry : fs::directory_iterator(folder.Path())) siblings.push_back(entry.path().filename());
  std::sort(siblings.begin(), siblings.end());
  EXPECT_EQ(siblings, (std::vector<std::string>{"disc", "mine"}));
}

TEST(SampleDiscRuns, WriteFailuresNameThePathAndLeaveNoPartialFolder) {
  TempDir folder;
  // A parent that is a file, and a file system that fills up after 200 kB
  // per file (the file-size limit of the process stands in for it).
  std::ofstream(folder.Path() / "plain") << "x";
  struct Case {
    fs::path output;
    long nFileLimit;
    std::string sNamed;
  };
  // In the first case no folder can be made below a plain file. In the second an uncompressed
  // chest image alone has 625 x 500 x 2 = 625000 bytes of samples, well over the limit.
  const Case cases[] = {
      {folder.Path() / "plain" / "disc", 0, (folder.Path() / "plain").string()},
      {folder.Path() / "full", 200000, folder.Path().string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.string());
    const RunResult r = RunMakeSampleDisc({"--output", c.output.string(), "--size", "small"}, c.nFileLimit);
    EXPECT_EQ(r.nExit, 1);
    EXPECT_NE(r.sError.find(c.sNamed), std::string::npos) << r.sError;
    EXPECT_FALSE(fs::exists(c.output));
  }
  // Lists the whole parent, so a partial disc under some temporary name would be found as well.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.Path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"plain"});
}

}  // namespace
