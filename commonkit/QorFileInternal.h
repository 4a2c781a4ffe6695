// What the file utilities, the comparison and the configuration store share
// inside the kit: their reports and path guards.
#ifndef BASALT_QORFILEINTERNAL_H
#define BASALT_QORFILEINTERNAL_H

#include <string>

#include "qortrace.h"

class BFFileManagerHandler;

namespace basalt {

// The kit's paths are built into buffers of this many characters; a longer
// path is refused rather than cut.
constexpr size_t kMaxPath = 255;

// The path made absolute against the working folder, with ".", ".." and
// repeated separators resolved (links are not followed).
std::string StandardAbsolutePath(const std::string& path);

// True for the root itself or a path that resolves to it.
bool ResolvesToRoot(const char* path);

// The folder joined with a name, or empty when the result would not fit kMaxPath.
std::string JoinWithin(const std::string& dir, const std::string& name);

// True when `inner` is `outer` or lies below it (links followed for the parts that exist).
bool PathIsInside(const std::string& inner, const std::string& outer);

// Called with the name of each step a file write or rename has just finished
// ("rename-backup", "rename-moved", "copy-block"), so that a test can stop the
// process between two steps; null removes it.
using FileStepHook = void (*)(const char* step);
__attribute__((visibility("default"))) void SetFileStepHook(FileStepHook hook);
void FileStep(const char* step);

}  // namespace basalt

#endif
