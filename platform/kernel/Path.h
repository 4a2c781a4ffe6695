// Paths as the system writes them, turned into paths of this file system.
//
// The system's code builds paths with `\` (and sometimes `/`), and the discs
// it reads were written on a file system that ignores case. Every file
// function of the platform passes its paths through ResolvePath:
//   - `\` and `/` both separate components; repeated separators count as one;
//   - a leading drive ("C:") is dropped, so "C:\x" names "/x";
//   - a path that starts with a separator is absolute, any other is relative
//     to the current folder, as written;
//   - each component that does not exist with its exact spelling is replaced
//     by the entry of its folder that equals it without regard to ASCII case
//     (the first in byte order when several do); once a component matches
//     nothing, it and the rest are kept as written, so a path to a file
//     about to be created resolves its existing folders only. The entries
//     of a folder are indexed by lower-case name once and the index kept
//     while the folder's modification and change times stay (folders
//     changed in the last two seconds are read again each time).
// Paths that the platform hands back use `/`.
#pragma once

#include <string>
#include <string_view>

namespace qor::kernel {

// The path of this file system that `path` names; empty for an empty path.
std::string ResolvePath(std::string_view path);

// True when `name` matches the file pattern: `*` any run of characters, `?`
// any one character, other characters equal without regard to ASCII case;
// "*.*" matches every name, as the system expects.
bool MatchFilePattern(std::string_view pattern, std::string_view name);

// ASCII case-insensitive equality of two names.
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace qor::kernel
