/*
 * Turns the plan from SdBuildDisc into a folder on disk, or reports why it could not. Text files
 * come first, then the optional program files, then the DICOM files on several threads, and the
 * manifest last, all inside a temporary folder next to the output path. The relative names
 * gathered on the way become the manifest's lines. Steps report failure by returning false with a
 * reason in sError, and an early return lets the TempFolder destructor clear what was written. A
 * rename at the very end puts the finished folder in place.
 */
#include "SdDiscWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "SdDicomWriter.h"
#include "SdRecords.h"

namespace fs = std::filesystem;

namespace sampledisc {

// CheckOutput looks for this name before a folder may be replaced, so changing it makes discs
// written earlier irreplaceable by --force. The extern declaration in the header gives the const
// array external linkage.
const char kSdManifestName[] = ".sample-disc";

namespace {

bool Fail(std::string& sError, const std::string& sWhat, const fs::path& path, int nErrno) {
  sError = sWhat + " " + path.string() + ": " + std::generic_category().message(nErrno);
  return false;
}

// Writes the bytes to a new file; every short write or failed close is an
// error (a full file system shows there).
bool WriteNewFile(const fs::path& path, const std::string& sBytes, std::string& sError) {
  // O_EXCL turns an existing name into an error, so two entries of the plan with the same path
  // fail here instead of overwriting each other.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(sError, "Cannot create", path, errno);
  size_t nDone = 0;
  while (nDone < sBytes.size()) {
    const ssize_t n = ::write(fd, sBytes.data() + nDone, sBytes.size() - nDone);
    // A signal arrived before any byte was written; the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full file system. The value
      // is saved before close, which may change errno.
      const int nErr = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return Fail(sError, "Cannot write", path, nErr);
    }
    nDone += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return Fail(sError, "Cannot write", path, errno);
  return true;
}

// The temporary folder beside the output: removed unless it was renamed.
class TempFolder {
 public:
  ~TempFolder() {
    if (!m_path.empty()) {
      // The error_code form keeps remove_all from throwing filesystem errors out of a destructor.
      std::error_code ec;
      fs::remove_all(m_path, ec);
    }
  }
  bool Create(const fs::path& pattern, std::string& sError) {
    std::string s = pattern.string();
    // mkdtemp replaces the six X characters in the buffer itself, hence the writable copy. On
    // failure m_path stays empty and the destructor has nothing to remove.
    if (!::mkdtemp(s.data())) return Fail(sError, "Cannot create a folder in", pattern.parent_path(), errno);
    m_path = s;
    return true;
  }
  // Forgets the folder, so that the destructor leaves the disk alone.
  void Release() { m_path.clear(); }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// Points into the SdDisc, which must outlive the worker threads and stay unchanged while they run.
struct DicomTask {
  const SdStudy* pStudy;
  const SdSeries* pSeries;
  const SdImage* pImage;
};

// Encodes and writes every DICOM file, one task per file, on nThreads
// threads. The error kept is that of the first task in plan order.
bool WriteDicomFiles(const SdDisc& disc, const fs::path& root, unsigned nThreads, std::string& sError) {
  std::vector<DicomTask> tasks;
  for (const SdStudy& st : disc.aStudies)
    for (const SdSeries& se : st.aSeries)
      for (const SdImage& im : se.aImages) tasks.push_back({&st, &se, &im});
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  // One past the last index, so the first failure to arrive has a smaller index and is recorded.
  size_t nFailedTask = tasks.size();
  auto work = [&] {
    for (;;) {
      // The atomic increment gives each index to a single thread. Once a task has failed no new
      // one starts, but those already running finish.
      const size_t i = next++;
      if (i >= tasks.size() || failed) return;
      const DicomTask& t = tasks[i];
      std::string sBytes, sTaskError;
      bool bOk = SdEncodeDicom(disc, *t.pStudy, *t.pSeries, *t.pImage, sBytes, sTaskError) &&
                 WriteNewFile(root / t.pStudy->sFolder / t.pImage->sFileName, sBytes, sTaskError);
      if (!bOk) {
        std::lock_guard guard(lock);
        // Among the tasks that ran and failed, the lowest index wins: if task 7 reports first and
        // task 5 after it, the text of task 5 replaces that of 7.
        if (i < nFailedTask) nFailedTask = i, sError = sTaskError;
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  // The calling thread works too, so k starts at 1: nThreads = 4 starts three more threads.
  for (unsigned k = 1; k < nThreads; ++k) threads.emplace_back(work);
  work();
  // The workers hold references to locals of this function and write sError, so they must have
  // ended before it returns.
  for (std::thread& t : threads) t.join();
  return !failed;
}

// Links the file into the viewer folder (a copy where it cannot be linked);
// a name the disc itself holds keeps the disc's file.
bool AddProgramFile(const fs::path& source, const fs::path& relative, const fs::path& viewer,
                    std::vector<std::string>& names, std::string& sError) {
  const fs::path target = viewer / relative;
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as a taken name. The name
  // is not added again, since the disc's own file was listed when it was written.
  if (fs::exists(fs::symlink_status(target, ec))) return true;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return Fail(sError, "Cannot create", target.parent_path(), ec.value());
  // A hard link needs no second copy of the data but works only within one file system; any
  // failure of it falls back to copying.
  if (::link(source.c_str(), target.c_str()) != 0) {
    fs::copy_file(source, target, ec);
    if (ec) return Fail(sError, "Cannot copy " + source.string() + " to", target, ec.value());
  }
  names.push_back("Viewer/" + relative.generic_string());
  return true;
}

// Every file of the program folder and of its res/ folder (at any depth):
// programs, libraries, maps, configuration files and resources.
bool AddPrograms(const fs::path& programs, const fs::path& viewer, std::vector<std::string>& names,
                 std::string& sError) {
  std::error_code ec;
  std::vector<fs::path> files;  // relative to the program folder
  auto take = [&](const fs::directory_entry& entry) {
    std::error_code ecStatus;
    if (entry.is_regular_file(ecStatus) && !ecStatus) files.push_back(entry.path().lexically_relative(programs));
  };
  // A failed step ends the loop as the normal end does; ec tells the two apart afterwards.
  for (fs::directory_iterator it(programs, ec), end; !ec && it != end; it.increment(ec)) take(*it);
  if (ec) return Fail(sError, "Cannot list", programs, ec.value());
  const fs::path res = programs / "res";
  if (fs::is_directory(res, ec)) {
    for (fs::recursive_directory_iterator it(res, ec), end; !ec && it != end; it.increment(ec)) take(*it);
    if (ec) return Fail(sError, "Cannot list", res, ec.value());
  }
  // Directory order is unspecified; sorting fixes the order of the work, and so which file's error
  // is met first.
  std::sort(files.begin(), files.end());
  for (const fs::path& relative : files)
    if (!AddProgramFile(programs / relative, relative, viewer, names, sError)) return false;
  return true;
}

// Two heading lines, then one path per line. The names are taken by value so that sorting leaves
// the caller's list alone; the manifest does not list itself.
std::string Manifest(const SdDisc& disc, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string s = "Sample disc written by MakeSampleDisc\n";
  s += disc.eSize == SdSize::Full ? "size=full\n" : "size=small\n";
  for (const std::string& n : names) s += n + "\n";
  return s;
}

// Checks what lies at the output path: nothing, an empty folder, or (with
// bForce) a disc of this program, which is then to be replaced.
bool CheckOutput(const fs::path& out, bool bForce, bool& bReplace, std::string& sError) {
  bReplace = false;
  std::error_code ec;
  // The link itself is examined, not its target, so a symbolic link at the output path is refused
  // below as not being a folder.
  const fs::file_status st = fs::symlink_status(out, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return Fail(sError, "Cannot examine", out, ec.value());
  if (!fs::exists(st)) return true;
  if (!fs::is_directory(st)) {
    sError = out.string() + " exists and is not a folder";
    return false;
  }
  // bReplace stays false here, because rename may put a folder over an empty one.
  if (fs::is_empty(out, ec) && !ec) return true;
  if (!bForce) {
    sError = out.string() + " is not empty (--force replaces a disc that MakeSampleDisc wrote)";
    return false;
  }
  if (!fs::is_regular_file(out / kSdManifestName, ec)) {
    sError =
        out.string() + " is not empty and holds no " + kSdManifestName + " manifest: not a sample disc, left alone";
    return false;
  }
  bReplace = true;
  return true;
}

}  // namespace

bool SdWriteDisc(const SdOptions& options, std::string& sError) {
  std::error_code ec;
  fs::path out = fs::absolute(options.sOutput, ec).lexically_normal();
  if (ec || options.sOutput.empty()) {
    sError = "No usable output folder: \"" + options.sOutput + "\"";
    return false;
  }
  // A trailing slash leaves an empty last part: "/tmp/disc/" becomes "/tmp/disc", from which the
  // names of the neighbouring folders are formed.
  if (out.filename().empty()) out = out.parent_path();
  bool bReplace = false;
  if (!CheckOutput(out, options.bForce, bReplace, sError)) return false;
  if (!options.sPrograms.empty() && !fs::is_directory(options.sPrograms, ec)) {
    sError = "The programs folder " + options.sPrograms + " is not a folder";
    return false;
  }

  const SdDisc disc = SdBuildDisc(options.eSize);
  TempFolder temp;
  // The same parent folder keeps the final rename within one file system. For "/tmp/disc" the name
  // is "/tmp/.disc.partial-" and six generated characters.
  if (!temp.Create(out.parent_path() / ("." + out.filename().string() + ".partial-XXXXXX"), sError)) return false;
  const fs::path& root = temp.Path();

  std::vector<std::string> names;
  std::vector<fs::path> folders = {"Viewer", "pages"};
  for (const SdStudy& st : disc.aStudies) folders.emplace_back(st.sFolder);
  for (const fs::path& f : folders)
    if (::mkdir((root / f).c_str(), 0755) != 0) return Fail(sError, "Cannot create", root / f, errno);
  // Must run before AddPrograms, which keeps a file it finds already present.
  for (const SdFile& file : SdTextFiles(disc)) {
    if (!WriteNewFile(root / file.first, file.second, sError)) return false;
    names.push_back(file.first);
  }
  if (!options.sPrograms.empty() && !AddPrograms(options.sPrograms, root / "Viewer", names, sError)) return false;

  // Has to be done before WriteDicomFiles starts its threads.
  SdPrepareDicomEncoding();
  // hardware_concurrency may return 0 when the count is unknown; at least one thread is then used.
  unsigned nThreads = options.nThreads ? options.nThreads : std::max(1u, std::thread::hardware_concurrency());
  if (!WriteDicomFiles(disc, root, nThreads, sError)) return false;
  for (const SdStudy& st : disc.aStudies)
    for (const SdSeries& se : st.aSeries)
      for (const SdImage& im : se.aImages) names.push_back(st.sFolder + "/" + im.sFileName);
  if (!WriteNewFile(root / kSdManifestName, Manifest(disc, names), sError)) return false;
  // mkdtemp creates the folder with mode 0700, which would keep other users out of the finished
  // disc.
  if (::chmod(root.c_str(), 0755) != 0) return Fail(sError, "Cannot set the permissions of", root, errno);

  // Into place: an old disc moves aside first and goes once the new one is in.
  TempFolder old;
  if (bReplace) {
    if (!old.Create(out.parent_path() / ("." + out.filename().string() + ".old-XXXXXX"), sError)) return false;
    // The target is the empty folder just created, which rename replaces. After success the
    // destructor of old deletes the former disc.
    if (::rename(out.c_str(), old.Path().c_str()) != 0) return Fail(sError, "Cannot move aside", out, errno);
  }
  if (::rename(root.c_str(), out.c_str()) != 0) {
    // Saved first, because the rename that brings the old disc back may change errno.
    const int nErr = errno;
    if (bReplace && ::rename(old.Path().c_str(), out.c_str()) == 0) old.Release();
    return Fail(sError, "Cannot rename " + root.string() + " to", out, nErr);
  }
  // root refers to the path that Release clears, so it must not be used after this.
  temp.Release();
  return true;
}

}  // namespace sampledisc
