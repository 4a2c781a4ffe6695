// Byte-wise comparison of files and folder trees.
#include "qordiff.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "QorFileInternal.h"
#include "foundation/BFObject.h"
#include "foundation/BFString.h"
#include "qorcf.h"
#include "qorfile.h"

// Compares an original with a verification copy, byte by byte, and reduces the outcome to one
// result code. Two folders go to DiffDirs, which takes names from the original, looks each up on
// both sides, calls itself for subfolders and hands files to DiffFiles. DiffFiles settles what it
// can from the sizes and reads blocks only when these agree. Codes are ordered so that the larger
// one wins when results are merged, while a negative result stops the work at once. The block size
// is the one piece of state shared between calls.
#define DIFF_ERROR(...) tr_error(__FILE__, __LINE__, tr_INFORM_LOG, "ERR", "Basalt", __VA_ARGS__)
#define DIFF_TRACE(level, ...) tr_trace(__FILE__, __LINE__, level, __VA_ARGS__)

namespace {

// Block size in bytes, 10 * 1024 at load. It must stay above 0, because DiffFiles moves forward by
// at most this much per round.
long g_bufferSize = 10240;

struct Filter {
  int count;
  const char* const* extensions;
};

const char* Kind(const struct stat& st) { return S_ISDIR(st.st_mode) ? "directory" : "file"; }

// Examines one side: 0 with its facts, `missing` when it is not there, -1 for another failure.
int Examine(const std::string& path, struct stat* st, int missing) {
  // stat follows links, so a dangling link also gives ENOENT and counts as missing. ENOTDIR means
  // that a parent in the path is a file, which leaves the entry just as absent.
  if (stat(path.c_str(), st) == 0) return 0;
  if (errno == ENOENT || errno == ENOTDIR) return missing;
  DIFF_ERROR("Failed to stat (%s ...). errno=%d (%s)", path.c_str(), errno, std::strerror(errno));
  return -1;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File Open(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) DIFF_ERROR("Failed to fopen (%s, \"rb\"). errno=%d (%s)", path.c_str(), errno, std::strerror(errno));
  return f;
}

// A short read counts as a failure, so a file that shrank after its size was taken gives an error
// rather than a difference.
bool ReadBlock(FILE* f, char* buffer, long size, const std::string& path) {
  if (std::fread(buffer, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size)) return true;
  DIFF_ERROR("Failed to read %ld bytes from %s.  errno=%d (%s)", size, path.c_str(), errno, std::strerror(errno));
  return false;
}

// The original is examined first, so when both sides are missing the result is
// ut_DIFF_ORIGINAL_MISSING. Different sizes settle the matter without opening either file.
int DiffFiles(const std::string& o, const std::string& v) {
  struct stat ost, vst;
  if (int r = Examine(o, &ost, ut_DIFF_ORIGINAL_MISSING)) return r;
  if (int r = Examine(v, &vst, ut_DIFF_VERIFICATION_MISSING)) return r;
  if (ost.st_size != vst.st_size) {
    DIFF_ERROR("%s files size (%ld) differs from %s file size (%ld)", o.c_str(), static_cast<long>(ost.st_size),
               v.c_str(), static_cast<long>(vst.st_size));
    return ut_DIFF_CONTENTS_DIFFER;
  }
  File of = Open(o);
  if (!of) return -1;
  File vf = Open(v);
  if (!vf) return -1;
  // The block is no larger than the file, and the lower bound of 1 gives an empty file a valid
  // buffer that the loop never uses. With the 10240-byte default, a file of 25000 bytes is read as
  // 10240, 10240 and 4520.
  const long block = static_cast<long>(std::min<off_t>(g_bufferSize, std::max<off_t>(ost.st_size, 1)));
  std::unique_ptr<char[]> ob(new (std::nothrow) char[block]);
  if (!ob) return DIFF_ERROR("Failed to allocate %ld bytes for original buffer", block), -1;
  std::unique_ptr<char[]> vb(new (std::nothrow) char[block]);
  if (!vb) return DIFF_ERROR("Failed to allocate %ld bytes for verify buffer", block), -1;
  for (off_t left = ost.st_size; left > 0;) {
    const long n = static_cast<long>(std::min<off_t>(block, left));
    if (!ReadBlock(of.get(), ob.get(), n, o) || !ReadBlock(vf.get(), vb.get(), n, v)) return -1;
    if (std::memcmp(ob.get(), vb.get(), static_cast<size_t>(n)) != 0) {
      DIFF_ERROR("%s data differs from %s", o.c_str(), v.c_str());
      return ut_DIFF_CONTENTS_DIFFER;
    }
    left -= n;
  }
  DIFF_TRACE(tr_LOW, "%s == %s", o.c_str(), v.c_str());
  return ut_DIFF_EQUAL;
}

// A filter without extensions lets all paths through. The pool releases the temporary strings of
// each call, which would otherwise pile up over a long walk; ext is a copy and does not depend on
// them.
bool Wanted(const std::string& path, const Filter& filter) {
  if (filter.count <= 0 || !filter.extensions) return true;
  BFAutoreleasePool pool;
  const std::string ext = BFString::WithText(path)->pathExtension()->text();
  return tk_find_key(ext.c_str(), filter.extensions, filter.count) >= 0;
}

// The original's listing drives the walk, and each name is looked up in both trees. The listing is
// read whole when the handle is opened, so deep recursion keeps no folder descriptors open.
int DiffDirs(const std::string& o, const std::string& v, const Filter& filter) {
  DIFF_TRACE(tr_LOW, "binary_diff_dirs (%s, %s, %s...)", o.c_str(), v.c_str(), "<recursively>");
  ut_native_dir_t* dir = ut_native_opendir(o.c_str());
  if (!dir) {
    DIFF_ERROR("Failed to ut_native_opendir (%s).  errno=%d (%s)", o.c_str(), errno, std::strerror(errno));
    return -1;
  }
  int worst = ut_DIFF_EQUAL;
  while (const char* name = ut_native_readdir(dir)) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const std::string op = basalt::JoinWithin(o, name), vp = basalt::JoinWithin(v, name);
    if (op.empty() || vp.empty()) {
      DIFF_ERROR("The path of %s in %s or %s is longer than %zu characters.", name, o.c_str(), v.c_str(),
                 basalt::kMaxPath);
      worst = -1;
      break;
    }
    struct stat ost, vst;
    int result = Examine(op, &ost, ut_DIFF_ORIGINAL_MISSING);
    if (result == 0) result = Examine(vp, &vst, ut_DIFF_VERIFICATION_MISSING);
    // A folder against a file is reported as a missing verification entry, and the walk goes on
    // with the next name.
    if (result == 0 && S_ISDIR(ost.st_mode) != S_ISDIR(vst.st_mode)) {
      DIFF_ERROR("Cannot compare!  %s is a %s, but %s is %s.", op.c_str(), Kind(ost), vp.c_str(), Kind(vst));
      result = ut_DIFF_VERIFICATION_MISSING;
    } else if (result == 0 && S_ISDIR(ost.st_mode)) {
      result = DiffDirs(op, vp, filter);
    } else if (result == 0) {
      // The filter is asked only after both sides were found, so a missing entry counts whatever
      // its extension. A skipped file leaves the result so far as it was.
      if (!Wanted(op, filter)) {
        DIFF_TRACE(tr_LOW, "Skipping %s (wrong extension)", op.c_str());
        continue;
      }
      result = DiffFiles(op, vp);
    }
    if (result < 0) {  // an error ends the walk and is the tree's result
      worst = -1;
      break;
    }
    // Entries with results 0, 3 and 1 make the tree 3. An error cannot go through max, since -1
    // would lose to 0, and so it is handled before this line.
    worst = std::max(worst, result);
  }
  if (ut_native_closedir(dir) != 0)
    DIFF_ERROR("Continuing despite ut_native_closedir(%p) on \"%s\" failure.  errno=%d (%s)", static_cast<void*>(dir),
               o.c_str(), errno, std::strerror(errno));
  return worst;
}

void TraceFilter(const Filter& filter) {
  if (filter.count <= 0 || !filter.extensions) return;
  DIFF_TRACE(tr_MID, "Comparing files with the following %d extensions only:", filter.count);
  for (int i = 0; i < filter.count; ++i)
    DIFF_TRACE(tr_MID, "        %2d. \"%s\"", i + 1, filter.extensions[i] ? filter.extensions[i] : "");
}

}  // namespace

extern "C" {

void ut_set_diff_buffer_size_kbytes(unsigned int kbytes) {
  // The remainder keeps the product below 2^34 bytes. A value of 64 gives 65536 bytes, while
  // 16777216 leaves a remainder of 0 and so changes nothing.
  const long size = static_cast<long>(kbytes % (1u << 24)) * 1024;
  if (size > 0) g_bufferSize = size;  // a block of 0 bytes would never advance
}

int ut_binary_diff(const char* original, const char* verification, int extensionCount, const char* const* extensions) {
  DIFF_TRACE(tr_MID, "ut_binary_diff (o=%s, v=%s, %s...)", original ? original : "<NULL>",
             verification ? verification : "<NULL>", "<recursively>");
  if (!original || !*original) return DIFF_ERROR("Original path not specified!"), -1;
  if (!verification || !*verification) return DIFF_ERROR("Verification path not specified!"), -1;
  struct stat ost, vst;
  // Both top paths must exist: a missing one is an error here, not one of the missing codes that
  // entries inside a tree get.
  for (auto [path, st] : {std::pair{original, &ost}, std::pair{verification, &vst}}) {
    if (stat(path, st) != 0) {
      DIFF_ERROR("Failed to stat (%s...).  errno=%d (%s)", path, errno, std::strerror(errno));
      return -1;
    }
  }
  const Filter filter{extensionCount, extensions};
  if (S_ISDIR(ost.st_mode) && S_ISDIR(vst.st_mode)) {
    // A walk from the root would take in the whole file system, so it is refused before anything
    // is listed.
    if (basalt::ResolvesToRoot(original)) {
      tr_error(__FILE__, __LINE__, tr_INFORM_PROGRAMMER, "DangerousOperation", "Basalt",
               "ut_binary_diff (\"%s\") refuses to compare the root directory.", original);
      return -1;
    }
    TraceFilter(filter);
    return DiffDirs(original, verification, filter);
  }
  // Two single files are compared whatever the extension filter says. Pipes and devices fail the
  // S_ISREG test and end in the error below.
  if (S_ISREG(ost.st_mode) && S_ISREG(vst.st_mode)) return DiffFiles(original, verification);
  DIFF_ERROR("Cannot compare!  %s is a %s, but %s is %s.", original, Kind(ost), verification, Kind(vst));
  return -1;
}

int ut_binary_diff_array(const char* originalDir, const char* verificationDir, int extensionCount,
                         const char* const* extensions, int fileCount, const char* const* fileNames) {
  // An empty list is an error, so that a caller cannot mistake having compared nothing for
  // equality.
  if (fileCount <= 0 || !fileNames) return DIFF_ERROR("Invalid number of files: %d", fileCount), -1;
  struct stat st;
  if (!originalDir || stat(originalDir, &st) != 0 || !S_ISDIR(st.st_mode))
    return DIFF_ERROR("Original path \"%s\" is not a directory", originalDir ? originalDir : "<NULL>"), -1;
  if (!verificationDir || stat(verificationDir, &st) != 0 || !S_ISDIR(st.st_mode))
    return DIFF_ERROR("Verification path \"%s\" is not a directory", verificationDir ? verificationDir : "<NULL>"), -1;
  const Filter filter{extensionCount, extensions};
  TraceFilter(filter);
  int worst = ut_DIFF_EQUAL;
  for (int i = 0; i < fileCount; ++i) {
    const char* name = fileNames[i] ? fileNames[i] : "";
    const std::string op = basalt::JoinWithin(originalDir, name), vp = basalt::JoinWithin(verificationDir, name);
    if (op.empty() || vp.empty()) {
      DIFF_ERROR("The path of %s is longer than %zu characters.", name, basalt::kMaxPath);
      return -1;
    }
    // Here the extension is tested before the files are looked up, so a missing file with an
    // unwanted extension is skipped, unlike in DiffDirs.
    if (!Wanted(op, filter)) {
      DIFF_TRACE(tr_LOW, "Skipping %s.  (wrong extension)", op.c_str());
      continue;
    }
    const int result = DiffFiles(op, vp);
    // The first error ends the run and discards the results so far, because max would hide -1
    // behind an earlier 0.
    if (result < 0) return -1;
    worst = std::max(worst, result);
  }
  return worst;
}

}  // extern "C"
