// The total and free kilobytes of the partition that holds a path.
#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "QorUidInternal.h"
#include "qortrace.h"
#include "qoruid.h"

namespace {

// While null, capacity() calls the system's statvfs; SetStatvfs swaps in a replacement, and
// passing null goes back to the system.
basalt::StatvfsFunction ourStatvfs = nullptr;

// Bytes as kilobytes; partitions of 2 TB and more report the largest size.
int kilobytes(uint64_t bytes) {
  uint64_t kb = bytes / 1024;
  // Example: 2^41 bytes make 2^31 kilobytes, one above INT_MAX, so 2147483647 is returned.
  return kb > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(kb);
}

bool validPath(const char* path, const char* title) {
  // The null test has to come first, as the second operand reads the first character.
  if (!path || !*path) {
    tr_error(__FILE__, __LINE__, tr_INFORM_PROGRAMMER, title, "Basalt",
             path ? "path parameter is empty" : "path parameter is NULL");
    return false;
  }
  return true;
}

// Returns 0, or -1 with both outputs left untouched. Either output may be null when the caller
// wants one figure.
int capacity(const char* path, int* total, int* free) {
  struct statvfs info = {};
  int status = ourStatvfs ? ourStatvfs(path, &info) : statvfs(path, &info);
  if (status != 0) {
    tr_error(__FILE__, __LINE__, tr_INFORM_LOG, "get_partition_capacity() error", "Basalt",
             "GetDiskFreeSpaceEx() function returned FALSE value.  Could not get user/total/free space information "
             "about partition containing path \"%s\".",
             path);
    return -1;
  }
  // f_blocks and f_bfree count units of f_frsize; f_bsize fills in when that is 0. With 4096-byte
  // units, 1000 blocks give 4000 kilobytes.
  uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  if (total) *total = kilobytes(static_cast<uint64_t>(info.f_blocks) * unit);
  if (free) *free = kilobytes(static_cast<uint64_t>(info.f_bfree) * unit);
  return 0;
}

}  // namespace

void basalt::SetStatvfs(StatvfsFunction function) { ourStatvfs = function; }

int ut_total_kbytes_on_partition_with_path(const char* path) {
  int total = 0;
  if (!validPath(path, "ut_total_kbytes_on_partition_with_path() parameter error")) return 0;
  return capacity(path, &total, nullptr) == 0 ? total : 0;
}

int ut_free_kbytes_on_partition_with_path(const char* path) {
  int free = 0;
  if (!validPath(path, "ut_free_kbytes_on_partition_with_path() parameter error")) return 0;
  return capacity(path, nullptr, &free) == 0 ? free : 0;
}

int ut_get_kbytes_on_partition_with_path(const char* path, int* total, int* free) {
  // Cleared before any check, so a caller that gets -1 reads 0 in both outputs.
  if (total) *total = 0;
  if (free) *free = 0;
  if (!validPath(path, "ut_get_kbytes_on_partion_with_path() parameter error")) return -1;
  int t = 0, f = 0;
  if (capacity(path, &t, &f) != 0) return -1;
  if (total) *total = t;
  if (free) *free = f;
  return 0;
}
