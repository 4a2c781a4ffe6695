// Replacing the contents of a file in one step.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qor::kernel {

// Writes `bytes` as the new contents of the file at `path`, so that a reader,
// also after a crash, finds either the old file or the whole new one:
//   - the bytes go into a new file beside the target (a fresh name, created
//     exclusively and never through a link), which is flushed to disc,
//     renamed over the target, and the folder is flushed;
//   - a symbolic link at `path` is followed to the file it names, which is
//     replaced; the link stays;
//   - an existing file keeps its permission bits; a new one is created with
//     `newFileMode` less the process's umask (0600 suits a user's own files);
//   - an existing file that has no write permission bit, or that the
//     process may not write, is left alone (EACCES), as is anything that is
//     not a regular file (EISDIR for a folder, EINVAL for other kinds).
// The umask is never changed and every descriptor is closed on every path.
// Returns 0, or the errno of the step that failed; the target is then as it
// was, except when only the final flush of the folder failed.
int ReplaceFileContents(const std::string& path, std::string_view bytes, mode_t newFileMode = 0600);

}  // namespace qor::kernel
