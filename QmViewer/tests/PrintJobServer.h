// A print server in the test's own process that keeps its jobs: what they
// were created with, their options and files, and the bytes of each file at
// submission.
#pragma once

#include "com/Atl.h"
#include "framework/Afx.h"
#include "framework/OleDispatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace printpagestest {

// A print server that keeps its jobs: their options and files, read when a
// job is submitted. The files of a submitted job are read and deleted at
// once, or (a slow server) only when the test says so.
class CJobServer final : public IDispatchImpl {
 public:
  struct File {
    long bagId;
    std::string path;
    std::string options;
    // Permission bits of the folder that holds the file, taken when the file is added to the job
    // rather than at submission, so a test can still check them after the folder has gone.
    mode_t folderMode;
  };
  // Create() fills this by position, so the order of the members up to pages must match its
  // initialiser list. The two flags keep their defaults there.
  struct PrintJob {
    long printer, perPage, priority, copies;
    std::string name, user;
    long formalId = 0;  // banner jobs
    std::string options, status, printerName;
    std::vector<File> files;
    std::vector<std::vector<uint8_t>> pages;  // the submitted files' bytes
    bool submitted = false;
    bool cancelled = false;
  };

  explicit CJobServer(CComModule* module) : IDispatchImpl(module, IID_IDispatch) {
    Add(3, {}, [](const auto&, VARIANT* r) { Long(r, 1); });
    Add(4, {VT_I4}, [](const auto&, VARIANT* r) { Long(r, 7); });
    Add(5, {VT_I4}, [](const auto&, VARIANT* r) { Text(r, "Paper"); });
    Add(6, {VT_I4}, [](const auto&, VARIANT* r) { Bool(r, true); });
    // Handlers that capture this read the public settings when the call comes in, so a test may
    // change them after the server is built.
    Add(8, {VT_I4}, [this](const auto&, VARIANT* r) { Text(r, formats); });
    Add(28, {VT_I4}, [this](const auto&, VARIANT* r) { Bool(r, banner); });
    Add(31, {VT_I4}, [this](const auto&, VARIANT* r) { Float(r, paperWidth); });
    Add(32, {VT_I4}, [this](const auto&, VARIANT* r) { Float(r, paperHeight); });
    Add(30, {VT_I4}, [this](const auto&, VARIANT* r) { Long(r, resolution); });
    Add(33, {VT_I4}, [](const auto&, VARIANT* r) { Long(r, 0xFFFFFF); });
    const std::vector<VARTYPE> create = {VT_I4, VT_I4, VT_I4, VT_I4, VT_BSTR, VT_BSTR};
    Add(9, create, [this](const auto& a, VARIANT* r) { Long(r, Create(a, 0)); });
    // This local list hides the member of the same name for the rest of the constructor. It is the
    // six parameters of dispid 9 plus a VT_I4 at index 6, which becomes the job's formalId.
    std::vector<VARTYPE> banner = create;
    banner.push_back(VT_I4);
    Add(10, banner, [this](const auto& a, VARIANT* r) { Long(r, Create(a, a[6].lVal)); });
    Add(35, {VT_I4, VT_BSTR, VT_BSTR, VT_BSTR}, [this](const auto& a, VARIANT* r) {
      PrintJob& job = Find(a[0].lVal);
      job.options = Str(a[1]), job.status = Str(a[2]), job.printerName = Str(a[3]);
      Bool(r, true);
    });
    // Replaces the options as dispid 35 does but empties the status and printer name, so a job
    // shows the result of whichever of the two calls came last.
    Add(27, {VT_I4, VT_BSTR}, [this](const auto& a, VARIANT* r) {
      PrintJob& job = Find(a[0].lVal);
      job.options = Str(a[1]), job.status.clear(), job.printerName.clear();
      Bool(r, true);
    });
    Add(26, {VT_I4, VT_I4, VT_BSTR, VT_BSTR}, [this](const auto& a, VARIANT* r) {
      const std::string path = Str(a[2]);
      struct stat folder {};
      ::stat(std::filesystem::path(path).parent_path().c_str(), &folder);
      Find(a[0].lVal).files.push_back({a[1].lVal, path, Str(a[3]), mode_t(folder.st_mode & 0777)});
      Bool(r, true);
    });
    Add(34, {VT_I4, VT_I4, VT_I4, VT_I4}, [](const auto&, VARIANT* r) { Bool(r, true); });
    Add(11, {VT_I4}, [this](const auto& a, VARIANT* r) {
      PrintJob& job = Find(a[0].lVal);
      // A non-zero answer leaves before anything is read, deleted or marked, so the refused job
      // still counts in OpenJobs() until it is cancelled.
      if (submitAnswer != 0) return Long(r, submitAnswer);
      job.submitted = true;
      // The bytes must be copied before EmptyJob() unlinks the files. A file that cannot be opened
      // adds an empty entry, which keeps pages[i] in step with files[i].
      for (const File& file : job.files) {
        std::ifstream in(file.path, std::ios::binary);
        job.pages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      if (!slow) EmptyJob(job);
      Long(r, 0);
    });
    // Cancelling only sets the flag. The job stays in the list and its files stay on disk.
    Add(12, {VT_I4}, [this](const auto& a, VARIANT* r) {
      Find(a[0].lVal).cancelled = true;
      Long(r, 0);
    });
  }

  // A slow server empties a job's files later.
  static void EmptyJob(const PrintJob& job) {
    // Removes the files on disk only. The job's file records and the bytes in pages remain for the
    // test to compare.
    for (const File& file : job.files) ::unlink(file.path.c_str());
  }
  int OpenJobs() const {
    int n = 0;
    for (const PrintJob& job : jobs) n += !job.submitted && !job.cancelled;
    return n;
  }

  std::vector<PrintJob> jobs;
  bool banner = false;
  std::string formats = "1";  // images per page offered
  float paperWidth = 4.0f;
  float paperHeight = 3.0f;
  long resolution = 100;
  // Any other value is handed back as the result of both create calls, and no job is stored.
  long createAnswer = -1;  // -1: a new job number
  long submitAnswer = 0;
  bool slow = false;
  // The dispid whose calls fail. The 0 matches no member registered here, so by default nothing
  // fails.
  DISPID failAt = 0;

 private:
  long Create(const std::vector<VARIANT>& a, long nFormalId) {
    if (createAnswer != -1) return createAnswer;
    jobs.push_back({a[0].lVal, a[1].lVal, a[2].lVal, a[3].lVal, Str(a[4]), Str(a[5]), nFormalId, "", "", "", {}, {}});
    // The number follows from the size after the push: the first job gets 501, the second 502.
    // Jobs are never removed, so a number keeps its job.
    return long(500 + jobs.size());
  }
  // Undoes that numbering: 502 - 501 gives index 1. An unknown number makes at() throw
  // std::out_of_range. The reference holds only until the next job is created, since the vector
  // may then move.
  PrintJob& Find(long id) { return jobs.at(size_t(id - 501)); }
  // The BSTRs here carry plain bytes, not wide characters, so the length is taken in bytes. A null
  // BSTR reads as an empty string.
  static std::string Str(const VARIANT& v) { return v.bstrVal ? std::string(reinterpret_cast<const char*>(v.bstrVal), SysStringByteLen(v.bstrVal)) : std::string(); }

  using Body = std::function<void(const std::vector<VARIANT>&, VARIANT*)>;
  void Add(DISPID dispid, std::vector<VARTYPE> params, Body body) {
    AddMember({dispid, "", DISPATCH_METHOD, std::move(params),
               [this, dispid, body](const std::vector<VARIANT>& a, VARIANT* r) {
                 // Tested on each call and before the body runs, so a failing call changes no job
                 // and a test can switch the failure on midway.
                 if (dispid == failAt) return Error("The print server failed", E_FAIL);
                 body(a, r);
                 return S_OK;
               }});
  }
  static void Long(VARIANT* r, long v) { r->vt = VT_I4, r->lVal = v; }
  static void Bool(VARIANT* r, bool v) { r->vt = VT_BOOL, r->boolVal = v ? VARIANT_TRUE : 0; }
  static void Float(VARIANT* r, float v) { r->vt = VT_R4, r->fltVal = v; }
  // Allocates by byte length to match Str(). The string belongs to the receiver of the result, who
  // frees it with the VARIANT.
  static void Text(VARIANT* r, const std::string& v) {
    r->vt = VT_BSTR, r->bstrVal = SysAllocStringByteLen(v.c_str(), UINT(v.size()));
  }
};

}  // namespace printpagestest
