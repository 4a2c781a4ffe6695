// A study through the loader plug-in: generated records and slices on a
// disc, a main window that opens the study, the file pool's commit order and
// a close in the middle of a series.
#include "DiscTree.h"
#include "FxFolderInfo.h"
#include "FxImageInfo.h"
#include "FxMessages.h"
#include "FxStudy.h"
#include "GLGlobal.h"
#include "GLLoadData.h"
#include "LdDICOMFile.h"
#include "LdFilePool.h"
#include "LdPACSParent.h"
#include "LdTestSupport.h"
#include "Underlay/QorBackendAbstraction.h"
#include "kernel/Sync.h"
#include "ui/Message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace ldtest;

namespace {

constexpr int kSlices = 300;
constexpr int kSide = 24;
constexpr int kNativeStudy = 301;
constexpr int kJpegStudy = 302;

std::string SliceName(int n) {
  char sz[32];
  std::snprintf(sz, sizeof sz, "IM%03d.dcm", n);
  return sz;
}

// The first sample of slice n: its number, so that each slice shows which
// file it came from.
DicomSpec Slice(int nStudy, int n, bool bJpeg) {
  DicomSpec spec;
  spec.rows = spec.columns = kSide;
  spec.modality = "CT";
  spec.jpegLossless = bJpeg;
  for (int i = 0; i < kSide * kSide; ++i) {
    const uint16_t v = uint16_t(i == 0 ? n : (n + i) % 4096);
    spec.pixels.push_back(uint8_t(v & 0xFF));
    spec.pixels.push_back(uint8_t(v >> 8));
  }
  const std::string uid = "1.2.826.0.1.3680043.2.1125.77." + std::to_string(nStudy);
  spec.Set(Tag(0x0020, 0x000D), "UI", uid)
      .Set(Tag(0x0020, 0x000E), "UI", uid + ".1")
      .Set(Tag(0x0020, 0x0011), "IS", "1")
      .Set(Tag(0x0020, 0x0013), "IS", std::to_string(n))
      .Set(Tag(0x0020, 0x0032), "DS", "0\\0\\" + std::to_string(n))
      .Set(Tag(0x0020, 0x0037), "DS", "1\\0\\0\\0\\1\\0")
      .Set(Tag(0x0028, 0x0030), "DS", "0.5\\0.5");
  return spec;
}

// The study's records as the disc holds them; the records of slices 2 and 3
// carry a load-flag text ("F" and a single blank).
void WriteStudy(const DiscTree& disc, const std::string& folder, int nStudy, bool bJpeg) {
  const std::string id = std::to_string(nStudy);
  const std::string uid = "1.2.826.0.1.3680043.2.1125.77." + id;
  disc.Write(folder + "/baginfo.txt", "STUDY_ID = " + id + ";\r\n");
  disc.Write(folder + "/StudyInfo.txt", "BEGIN_STUDY_INFO \r\nPrivateID=" + id + ";\r\nUniqueID=" + uid +
                                            ";\r\nModality=CT;\r\nPACSStatus=PERFORMED;\r\n"
                                            "ExamDate=2004 May 03 08:00;\r\nEND_STUDY_INFO \r\n"
                                            "BEGIN_SERIES_INFO_ARRAY \r\n" +
                                            uid + ".1||0|1|" + std::to_string(kSlices) +
                                            "||;\r\nEND_SERIES_INFO_ARRAY \r\n");
  disc.Write(folder + "/PatientInfo.txt", "BEGIN_PATIENT_INFO \r\nPrivateID=9" + id + ";\r\nPublicID=MRN" + id +
                                              ";\r\nLastName=Slice;\r\nFirstName=Pat;\r\nGender=M;\r\n"
                                              "StudyPrivateIDs=" +
                                              id + ",;\r\nEND_PATIENT_INFO \r\n");
  std::string list = "BEGIN_IMAGE_INFO_ARRAY \r\n";
  for (int n = 1; n <= kSlices; ++n) {
    EXPECT_TRUE(WriteDicom(disc.Path(folder + "/" + SliceName(n)), Slice(nStudy, n, bJpeg)));
    list += disc.Path(folder) + "|" + SliceName(n) + "|" + uid + ".1|" +
            (n == 2   ? "F"
             : n == 3 ? " "
                      : "") +
            "|||;\r\n";
  }
  disc.Write(folder + "/ImageInfo.txt", list + "END_IMAGE_INFO_ARRAY \r\n");
}

// Written once per test binary: the same 300 slices native and JPEG lossless.
const DiscTree& GeneratedDisc() {
  static const DiscTree* s_pDisc = [] {
    auto* pDisc = new DiscTree();
    WriteStudy(*pDisc, "NATIVE", kNativeStudy, false);
    WriteStudy(*pDisc, "JPEG", kJpegStudy, true);
    return pDisc;
  }();
  return *s_pDisc;
}

// The main window of the study test: opens a study for the folder (or
// closes it at once when asked to), and notes the end of the load.
struct StudyWindowState {
  CFxStudy* pStudy = nullptr;
  CGLLoader* pLoader = nullptr;
  bool bCloseOnOpen = false;
  bool bDropOnOpen = false;  // lets go of the study as soon as it answered
  bool bCloseAtFirstImage = false;
  int nImagesAtEnd = -1;
  int nEndCount = 0;
  HANDLE hEnd = nullptr;
} g_window;

// The study the window opens: notes how many requests the loader still held
// when the first image came, and may close the load right then.
class WindowStudy : public CFxStudy {
 public:
  void CheckNewImage() override {
    if (m_nQueuedAtFirstImage < 0 && GetSize() > 0) {
      m_nQueuedAtFirstImage = g_window.pLoader->GetQueueSize();
      if (g_window.bCloseAtFirstImage) g_window.pLoader->Close(GetInfo()->GetFormalID());
    }
    CFxStudy::CheckNewImage();
  }
  int m_nQueuedAtFirstImage = -1;  // on the loader thread, read after the end
};

LRESULT CALLBACK StudyWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  switch (nMessage) {
    case WM_CREATEFOLDER: {
      auto* pFolder = reinterpret_cast<CFxFolderInfo*>(wParam);
      auto* pStudy = new WindowStudy();
      pStudy->Attach();  // the window's own
      pStudy->SetInfo(pFolder->GetStudyInfo());
      if (g_window.bCloseOnOpen) g_window.pLoader->Close(pFolder->GetStudyInfo()->GetFormalID());
      pStudy->Attach();  // the answer's, for the loader
      if (g_window.bDropOnOpen)
        pStudy->Release();  // the user closed it: only the loader holds it now
      else
        g_window.pStudy = pStudy;
      return reinterpret_cast<LRESULT>(pStudy);
    }
    case WM_ADDSERIES:
      // The study's end: WM_ADDSERIES without a series.
      if (wParam == 0) {
        if (g_window.pStudy) g_window.nImagesAtEnd = g_window.pStudy->GetSize();
        ++g_window.nEndCount;
        ::SetEvent(g_window.hEnd);
      }
      return 0;
    case WM_STATUSBARTEXT: std::free(reinterpret_cast<void*>(lParam)); return 0;
    default: return nMessage >= WM_USER ? 0 : ::DefWindowProc(hWnd, nMessage, wParam, lParam);
  }
}

CFxImageInfo* InfoOf(CGLImage* pImage) { return static_cast<CFxImageInfo*>(pImage->GetBuffer(7, 0)); }

struct StudyCase {
  const char* name;
  int nStudy;
  bool bCloseOnOpen;
  bool bDropOnOpen = false;
  bool bCloseAtFirstImage = false;
};

class StudyThroughTheLoader : public ::testing::TestWithParam<StudyCase> {};

}  // namespace

TEST_P(StudyThroughTheLoader, EveryImageReachesTheStudyInFileOrderThenTheEndMarker) {
  const StudyCase& c = GetParam();
  const DiscTree& disc = GeneratedDisc();
  TestConfig config;
  g_window = StudyWindowState();
  g_window.hEnd = ::CreateEvent(nullptr, FALSE, FALSE, nullptr);
  g_window.bCloseOnOpen = c.bCloseOnOpen;
  g_window.bDropOnOpen = c.bDropOnOpen;
  g_window.bCloseAtFirstImage = c.bCloseAtFirstImage;
  {
    MainWindowHost host("FetchlingStudyMain", StudyWndProc);
    CGLLoader* pLoader = CreateDataLoader("server", "Polyscope", nullptr);
    g_window.pLoader = pLoader;
    CGLGlobal::Get()->AddLoader(pLoader);  // the image requests come back to it
    CQorBackendAbstraction::setSession(disc.Root().c_str(), nullptr, nullptr);
    ASSERT_EQ(pLoader->LoadSeries("", c.nStudy, 0, nullptr), 1);
    ASSERT_TRUE(MainWindowHost::WaitServing(g_window.hEnd));
    CGLGlobal::Get()->Close();  // stops and deletes the loader
  }
  EXPECT_EQ(g_window.nEndCount, 1);
  if (c.bDropOnOpen) {
    // The loader went on with the reference of the answer alone and let go
    // of it at the end (the sanitizer build sees a use after free or a leak).
    EXPECT_EQ(g_window.pStudy, nullptr);
    ::CloseHandle(g_window.hEnd);
    g_window = StudyWindowState();
    return;
  }
  CFxStudy* pStudy = g_window.pStudy;
  ASSERT_NE(pStudy, nullptr);
  if (c.bCloseOnOpen) {
    // Closed between the folder and the image requests: the end marker only.
    EXPECT_EQ(g_window.nImagesAtEnd, 0);
    EXPECT_EQ(pStudy->GetNumberOfStudyImages(), 0);
  } else if (c.bCloseAtFirstImage) {
    // The rest of the files were still to be queued: skipped, and the end
    // marker still came.
    EXPECT_EQ(g_window.nImagesAtEnd, 1);
    ASSERT_EQ(pStudy->GetSize(), 1);
    EXPECT_STREQ(InfoOf(static_cast<CGLImage*>(pStudy->GetAt(0)))->GetFileName(), SliceName(1).c_str());
  } else {
    // The first image came before the whole study was queued.
    EXPECT_GE(static_cast<WindowStudy*>(pStudy)->m_nQueuedAtFirstImage, 0);
    EXPECT_LT(static_cast<WindowStudy*>(pStudy)->m_nQueuedAtFirstImage, kSlices / 10);
    // Every image before the end marker, in the files' order.
    EXPECT_EQ(g_window.nImagesAtEnd, kSlices);
    ASSERT_EQ(pStudy->GetSize(), kSlices);
    EXPECT_EQ(pStudy->GetNumberOfStudyImages(), kSlices);
    EXPECT_EQ(pStudy->GetLoadedImagesCount(), unsigned(kSlices));
    for (int i = 0; i < kSlices; ++i) {
      auto* pImage = static_cast<CGLImage*>(pStudy->GetAt(i));
      ASSERT_NE(pImage, nullptr);
      EXPECT_STREQ(InfoOf(pImage)->GetFileName(), SliceName(i + 1).c_str()) << i;
      const auto* pUnits = static_cast<const uint16_t*>(pImage->GetBuffer(1, 0)->GetData());
      EXPECT_EQ(pUnits[0], i + 1) << i;
      // A record's load-flag text, even a blank, flags its image.
      EXPECT_EQ(pImage->IsFlagged() != 0, i == 1 || i == 2) << i;
    }
    EXPECT_EQ(pStudy->GetSeriesCount(), 1);
  }
  EXPECT_EQ(pStudy->GetLoaderId() != 0, true);
  pStudy->Release();
  ::CloseHandle(g_window.hEnd);
  g_window = StudyWindowState();
}

INSTANTIATE_TEST_SUITE_P(Fetchling, StudyThroughTheLoader,
                         ::testing::Values(StudyCase{"native", kNativeStudy, false},
                                           StudyCase{"jpeg_lossless", kJpegStudy, false},
                                           StudyCase{"closed_on_open", kNativeStudy, true},
                                           StudyCase{"closed_and_let_go_on_open", kNativeStudy, true, true},
                                           StudyCase{"closed_at_first_image", kNativeStudy, false, false, true}),
                         [](const ::testing::TestParamInfo<StudyCase>& info) { return info.param.name; });

namespace {

// A study that records the loader's notifications and may close its load
// after a number of images.
class RecordingStudy : public CGLImageArray {
 public:
  int Notify(int nCode, int nMode) override {
    m_arrCodes.push_back(nCode);
    if (m_pLoader && nCode == LD_FLAG_STUDY_IMAGE && ++m_nImages == m_nCloseAfter) m_pLoader->Close(m_nID);
    return CGLImageArray::Notify(nCode, nMode);
  }
  std::vector<int> m_arrCodes;
  CGLLoader* m_pLoader = nullptr;
  int m_nCloseAfter = 0;
  int m_nImages = 0;
  int m_nID = 0;
};

// Files of very different decode times: every third one a large JPEG
// lossless slice, the others small native ones.
std::vector<std::string> MixedFiles(const TempDir& dir, int nCount) {
  std::vector<std::string> files;
  for (int n = 1; n <= nCount; ++n) {
    DicomSpec spec = Slice(1, n, n % 3 == 1);
    if (n % 3 == 1) {
      spec.rows = spec.columns = 256;
      spec.pixels.clear();
      for (int i = 0; i < 256 * 256; ++i) {
        const uint16_t v = uint16_t(i == 0 ? n : (i * 7) % 4096);
        spec.pixels.push_back(uint8_t(v & 0xFF));
        spec.pixels.push_back(uint8_t(v >> 8));
      }
    }
    files.push_back((dir / SliceName(n)).string());
    EXPECT_TRUE(WriteDicom(files.back(), spec));
  }
  return files;
}

// A request that holds the loader thread until it is opened; like the
// loader's own requests it goes once processed.
class GateItem : public CGLLoadItem {
 public:
  explicit GateItem(std::shared_future<void> open) : m_open(std::move(open)) {}
  int Process(CGLLoader* pLoader) override {
    (void)pLoader;
    m_open.wait();
    delete this;
    return 1;
  }

 private:
  std::shared_future<void> m_open;
};

// Mixed files through a loader into a recording study: the files and an
// end marker are queued, and the run waits until the loader processed them.
class PoolRun {
 public:
  PoolRun(int nFiles, int nID, int nCloseAfter) : m_files(MixedFiles(m_dir, nFiles)), m_pStudy(new RecordingStudy()) {
    m_pStudy->Attach();
    m_pStudy->m_pLoader = nCloseAfter ? m_pLoader.get() : nullptr;
    m_pStudy->m_nCloseAfter = nCloseAfter;
    m_pStudy->m_nID = nID;
    // The loader takes nothing until every file and the end marker are
    // queued: a close after a few images must find the rest in the queue.
    std::promise<void> queued;
    m_pLoader->Attach(new GateItem(queued.get_future().share()), TRUE);
    for (const std::string& file : m_files) m_pLoader->LoadImageA(file.c_str(), m_pStudy, nID, LD_FLAG_STUDY_IMAGE);
    m_pLoader->Attach(new CGLLoadData("", m_pStudy, nID, LD_FLAG_END_OF_STUDY), TRUE);
    queued.set_value();
    auto* pDone = new CGLLoadItem();
    EXPECT_TRUE(m_pLoader->Execute(pDone, TRUE, 120000));
    delete pDone;
  }
  ~PoolRun() {
    m_pLoader->Terminate();
    m_pStudy->Release();
  }
  RecordingStudy& Study() { return *m_pStudy; }

 private:
  TestConfig m_config;
  TempDir m_dir;
  std::vector<std::string> m_files;
  std::unique_ptr<CGLLoader> m_pLoader{CreateDataLoader("server", "Polyscope", nullptr)};
  RecordingStudy* m_pStudy;
};

}  // namespace

TEST(FilePool, CommitsInQueueOrderWhateverTheDecodeTimes) {
  PoolRun run(24, 5, 0);
  RecordingStudy& study = run.Study();
  ASSERT_EQ(study.GetSize(), 24);
  for (int i = 0; i < 24; ++i) {
    auto* pImage = static_cast<CGLImage*>(study.GetAt(i));
    EXPECT_STREQ(InfoOf(pImage)->GetFileName(), SliceName(i + 1).c_str()) << i;
    EXPECT_EQ(static_cast<const uint16_t*>(pImage->GetBuffer(1, 0)->GetData())[0], i + 1) << i;
  }
  // One notification per file, then the end marker's.
  ASSERT_EQ(study.m_arrCodes.size(), 25u);
  EXPECT_EQ(study.m_arrCodes.back(), LD_FLAG_END_OF_STUDY);
}

TEST(FilePool, ACloseMidSeriesDropsTheRestAndTheEndMarkerComesLast) {
  PoolRun run(40, 6, 5);
  RecordingStudy& study = run.Study();
  // Five files committed; the work done ahead for the others is released
  // (the leak check of the sanitizer build sees it), their requests and the
  // end marker report the skip, the end marker last.
  EXPECT_EQ(study.GetSize(), 5);
  ASSERT_EQ(study.m_arrCodes.size(), 41u);
  for (size_t i = 5; i < 41; ++i) EXPECT_EQ(study.m_arrCodes[i], CGLLoadData::NOTIFY_SKIPPED) << i;
}

TEST(FilePool, WorkIsTakenDroppedOrDoneByTheCommitter) {
  // No thread: the committer does the work itself.
  std::atomic<int> nRuns{0};
  auto Work = [&] {
    ++nRuns;
    return std::make_unique<CLdPreparedFile>();
  };
  std::shared_ptr<CLdFilePool::Job> pTaken, pDropped, pOrphan;
  {
    CLdFilePool pool(1);
    EXPECT_EQ(pool.GetThreadCount(), 1);
    pTaken = pool.Submit(Work);
    EXPECT_NE(CLdFilePool::Take(pTaken), nullptr);
    pDropped = pool.Submit(Work);
    CLdFilePool::Drop(pDropped);
    EXPECT_EQ(CLdFilePool::Take(pDropped), nullptr);
    pOrphan = pool.Submit(Work);
  }
  // A job that outlives its pool is done by whoever takes it.
  EXPECT_NE(CLdFilePool::Take(pOrphan), nullptr);
  EXPECT_LE(nRuns.load(), 3);
  EXPECT_GE(nRuns.load(), 2);
}

TEST(FileCommit, EveryFileCountsAsLoadedAlsoOneThatDoesNotOpen) {
  TestConfig config;
  TempDir dir;
  ASSERT_TRUE(WriteDicom(dir / "good.dcm", Slice(1, 7, false)));
  auto* pStudy = new CFxStudy();
  pStudy->Attach();
  pStudy->SetNumberOfStudyImages(3);
  struct Case {
    std::string file;
    int nAdded;
  };
  const Case cases[] = {{(dir / "missing.dcm").string(), 0}, {(dir / "good.dcm").string(), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto* pItem = new CLdDICOMFile(c.file.c_str(), pStudy, 1, LD_FLAG_STUDY_IMAGE);
    EXPECT_EQ(pItem->Load(nullptr), c.nAdded);
    delete pItem;
  }
  // A skipped request does no work and counts nothing.
  auto* pSkipped = new CLdDICOMFile(cases[1].file.c_str(), pStudy, 1, LD_FLAG_STUDY_IMAGE);
  pSkipped->SetSkipFlag(1);
  EXPECT_EQ(pSkipped->Load(nullptr), 1);
  delete pSkipped;
  EXPECT_EQ(pStudy->GetLoadedImagesCount(), 2u);
  EXPECT_EQ(pStudy->GetSize(), 1);
  pStudy->Release();
}

namespace {

// A gate that work waits at until the test opens it (a minute at most).
class Gate {
 public:
  void Open() {
    {
      std::lock_guard guard(m_lock);
      m_bOpen = true;
    }
    m_changed.notify_all();
  }
  void Pass() {
    std::unique_lock guard(m_lock);
    m_changed.wait_for(guard, std::chrono::minutes(1), [&] { return m_bOpen; });
  }
  // Counts an arrival; waits until n arrived (false after ten seconds).
  void Arrive() {
    {
      std::lock_guard guard(m_lock);
      ++m_nArrived;
    }
    m_changed.notify_all();
  }
  bool AwaitArrivals(int n) {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_nArrived >= n; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_bOpen = false;
  int m_nArrived = 0;
};

// Prepared work that holds its memory reservation until it is released.
struct HeldFile : CLdPreparedFile {
  CLdFilePool::Reservation reservation;
};

}  // namespace

// Threads run ahead of the commits only while the memory their work holds
// stays within the pool's limit: with the first job held open, the other
// threads' jobs wait in their reservation instead of taking memory. The
// committer's own job never waits, so at most one job passes the limit.
TEST(FilePool, WorkAheadHoldsBackBeyondTheMemoryLimit) {
  constexpr size_t kJob = 60, kLimit = 100;
  Gate gate;
  CLdFilePool pool(4);
  pool.SetMemoryLimit(kLimit);
  std::vector<std::shared_ptr<CLdFilePool::Job>> jobs;
  for (int i = 0; i < 12; ++i) {
    jobs.push_back(pool.Submit([&gate, i] {
      gate.Arrive();
      auto pHeld = std::make_unique<HeldFile>();
      pHeld->reservation = CLdFilePool::Reserve(kJob);
      if (i == 0) gate.Pass();
      return pHeld;
    }));
  }
  // Every thread has a job; without the limit they would all hold memory.
  ASSERT_TRUE(gate.AwaitArrivals(4));
  gate.Open();
  for (const auto& pJob : jobs) {
    std::unique_ptr<CLdPreparedFile> pResult = CLdFilePool::Take(pJob);
    ASSERT_NE(pResult, nullptr);
    EXPECT_LE(pool.GetReservedBytes(), kLimit + kJob);
  }
  EXPECT_LE(pool.GetPeakReservedBytes(), kLimit + kJob);
  EXPECT_EQ(pool.GetReservedBytes(), 0u);
}

// A job whose work cannot finish (here it waits at a closed gate, as an
// open of a FIFO did) holds the committer only for the take limit: Take
// gives it up, and the thread releases what the work makes once it ends.
TEST(FilePool, TheCommitterGivesUpOnAJobThatCannotFinish) {
  Gate gate;
  CLdFilePool pool(1);
  pool.SetTakeLimit(std::chrono::milliseconds(200));
  auto pJob = pool.Submit([&gate] {
    gate.Arrive();
    gate.Pass();
    return std::make_unique<CLdPreparedFile>();
  });
  ASSERT_TRUE(gate.AwaitArrivals(1));
  auto taken = std::async(std::launch::async, [&] {
    bool bGaveUp = false;
    const bool bResult = CLdFilePool::Take(pJob, &bGaveUp) != nullptr;
    return bGaveUp && !bResult;
  });
  if (taken.wait_for(std::chrono::seconds(20)) != std::future_status::ready) ADD_FAILURE() << "Take still waits";
  gate.Open();
  EXPECT_TRUE(taken.get());
}

namespace {

constexpr int kHostileStudy = 303;

// A study folder of a hostile disc.
struct HostileDisc {
  DiscTree disc;
  std::string outside;

  // Two good slices and records of files that are not to be read: a name
  // leading up, an absolute path, links out of the folder (to a DICOM file
  // and to a device), a FIFO, a file of too many frames and one whose
  // compressed pixels expand too far; and swap.dcm, a good slice the scan
  // sees that is made a link out of the folder before the load.
  HostileDisc() {
    const std::string folder = "HOSTILE";
    const std::string id = std::to_string(kHostileStudy);
    const std::string uid = "1.2.826.0.1.3680043.2.1125.77." + id;
    disc.Write(folder + "/baginfo.txt", "STUDY_ID = " + id + ";\r\n");
    disc.Write(folder + "/StudyInfo.txt", "BEGIN_STUDY_INFO \r\nPrivateID=" + id + ";\r\nUniqueID=" + uid +
                                              ";\r\nModality=CT;\r\nPACSStatus=PERFORMED;\r\nEND_STUDY_INFO \r\n");
    disc.Write(folder + "/PatientInfo.txt", "BEGIN_PATIENT_INFO \r\nPrivateID=9" + id + ";\r\nPublicID=MRN" + id +
                                                ";\r\nLastName=Hostile;\r\nStudyPrivateIDs=" + id +
                                                ",;\r\nEND_PATIENT_INFO \r\n");
    outside = disc.Path("outside.dcm");
    EXPECT_TRUE(WriteDicom(outside, Slice(kHostileStudy, 99, false)));
    for (int n : {1, 2}) EXPECT_TRUE(WriteDicom(disc.Path(folder + "/" + SliceName(n)), Slice(kHostileStudy, n, false)));
    EXPECT_TRUE(WriteDicom(disc.Path(folder + "/swap.dcm"), Slice(kHostileStudy, 3, false)));
    EXPECT_EQ(symlink("../outside.dcm", disc.Path(folder + "/link.dcm").c_str()), 0);
    EXPECT_EQ(symlink("/dev/zero", disc.Path(folder + "/zero.dcm").c_str()), 0);
    EXPECT_EQ(mkfifo(disc.Path(folder + "/fifo.dcm").c_str(), 0600), 0);
    DicomSpec frames;
    frames.rows = frames.columns = 1;
    frames.frames = 1000;
    EXPECT_TRUE(WriteDicom(disc.Path(folder + "/frames.dcm"), frames));
    DicomSpec rle;
    rle.rows = rle.columns = 512;
    rle.pixels.assign(512 * 512 * 2, 0);
    rle.rle = true;
    EXPECT_TRUE(WriteDicom(disc.Path(folder + "/rle.dcm"), rle));
    std::string list = "BEGIN_IMAGE_INFO_ARRAY \r\n";
    for (const std::string& name : {SliceName(1), std::string("..\\outside.dcm"), outside, std::string("link.dcm"),
                                    std::string("zero.dcm"), std::string("fifo.dcm"), std::string("frames.dcm"),
                                    std::string("rle.dcm"), std::string("swap.dcm"), SliceName(2)})
      list += "x|" + name + "|" + uid + ".1||||;\r\n";
    disc.Write(folder + "/ImageInfo.txt", list + "END_IMAGE_INFO_ARRAY \r\n");
  }
};

}  // namespace

// A disc with every hostile entry loads its good slices and refuses the
// rest with log lines, and the study's load ends; a FIFO that held a pool
// thread in its open would stop the load here.
TEST(StudyLoad, AHostileDiscLoadsItsGoodImagesAndRefusesTheRest) {
  HostileDisc hostile;
  const LdLoadLimits saved = LdLoadLimits::Get();
  LdLoadLimits limits = saved;
  limits.nFileBytes = 4u << 20;
  limits.nMaxExpansion = 16;
  limits.nRatioFloorBytes = 64u << 10;
  LdLoadLimits::Set(limits);
  TestConfig config;
  g_window = StudyWindowState();
  g_window.hEnd = ::CreateEvent(nullptr, FALSE, FALSE, nullptr);
  LogCapture log;
  testing::internal::CaptureStderr();
  {
    MainWindowHost host("FetchlingHostileMain", StudyWndProc);
    CGLLoader* pLoader = CreateDataLoader("server", "Polyscope", nullptr);
    g_window.pLoader = pLoader;
    CGLGlobal::Get()->AddLoader(pLoader);
    // The scan reads the records first; then swap.dcm becomes a link out.
    CQorBackendAbstraction::setSession(hostile.disc.Root().c_str(), nullptr, nullptr);
    CQorBackendAbstraction().RefreshStudyList(nullptr);
    const std::string swap = hostile.disc.Path("HOSTILE/swap.dcm");
    std::filesystem::remove(swap);
    EXPECT_EQ(symlink("../outside.dcm", swap.c_str()), 0);
    ASSERT_EQ(pLoader->LoadSeries("", kHostileStudy, 0, nullptr), 1);
    const bool bEnded = MainWindowHost::WaitServing(g_window.hEnd);
    if (!bEnded) {
      // A writer releases a pool thread held in the FIFO's open.
      const int fd = open(hostile.disc.Path("HOSTILE/fifo.dcm").c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
    EXPECT_TRUE(bEnded);
    CGLGlobal::Get()->Close();
  }
  const std::string scanLog = testing::internal::GetCapturedStderr();
  LdLoadLimits::Set(saved);
  CFxStudy* pStudy = g_window.pStudy;
  ASSERT_NE(pStudy, nullptr);
  ASSERT_EQ(pStudy->GetSize(), 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_STREQ(InfoOf(static_cast<CGLImage*>(pStudy->GetAt(i)))->GetFileName(), SliceName(i + 1).c_str());
  // Refused by the scan: the names and the links out of the folder.
  for (const std::string& name : {std::string("..\\outside.dcm"), hostile.outside, std::string("link.dcm"),
                                  std::string("zero.dcm")})
    EXPECT_NE(scanLog.find("image file '" + name + "'"), std::string::npos) << name << "\n" << scanLog;
  // Refused by the loader: the link made after the scan, the FIFO, and the
  // files beyond the budget; each of the rest counts as loaded.
  const std::string text = log.Text();
  EXPECT_NE(text.find("image file 'swap.dcm' leads out of the study folder: refused."), std::string::npos) << text;
  const size_t nOpenFailure = text.find("Could not open file: ");
  EXPECT_TRUE(nOpenFailure != std::string::npos && text.find("fifo.dcm", nOpenFailure) != std::string::npos) << text;
  EXPECT_NE(text.find("more memory than the loader gives one file"), std::string::npos) << text;
  EXPECT_NE(text.find("expand beyond the loader's ratio"), std::string::npos) << text;
  EXPECT_EQ(pStudy->GetNumberOfStudyImages(), 5);
  EXPECT_EQ(pStudy->GetLoadedImagesCount(), 5u);
  pStudy->Release();
  ::CloseHandle(g_window.hEnd);
  g_window = StudyWindowState();
}
