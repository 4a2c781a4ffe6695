// Paths of the page host: resolving the names a page gives against the
// page's own path, and finding a default page.
#pragma once

#include <string>

// path made absolute against the reference (a page or program path): a
// relative path gets the reference's folder (up to and including its last
// "\" or "/") in front, then "." and ".." segments are removed. URLs,
// network and UNC paths, drive paths and "/" paths count as absolute.
// A result longer than 260 characters stays uncanonicalised.
std::string ResolvePagePath(const std::string& path, const std::string& reference);

// The full path of the first "*.htm" file (any case) of the folder (empty:
// the program's folder), in the order the file system lists them; empty
// when there is none.
std::string FindDefaultPage(const std::string& folder);

namespace qor::launch {

// The folder a page may read: its own folder, or the folder above when
// that holds the program folder (a disc's pages/ beside its Viewer/).
std::string DiscRootFor(const std::string& pagePath);
// The path of a "file://" address, or empty for any other address.
std::string FileUrlPath(const std::string& url);
// True when path lies in folder or below it (both real paths).
bool PathInside(const std::string& path, const std::string& folder);
// The real path (links followed), or empty when it does not exist.
std::string RealPath(const std::string& path);

}  // namespace qor::launch
