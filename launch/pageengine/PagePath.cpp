/*
 * Turns an address found in a page into the real path of a file below one root folder, and reads
 * files up to a size limit. SetRoot must succeed first, or Resolve refuses every address. Resolve
 * cleans and decodes the text, joins it to the folder of the base file and matches names on disk;
 * the result must lie inside the root first as text and again once links are followed. Failures
 * return false, with a message if the caller passed a place for it.
 */
#include "PagePath.h"

#include "PageText.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qor::page {

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign without two hex digits after it stays as it is, so "100%" is unchanged, while
// "%41" gives 4 * 16 + 1 = 65, the letter A.
std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The scheme of an address ("http", "file"), empty for a plain path.
std::string SchemeOf(const std::string& address) {
  // A drive letter as in "C:/a.htm" counts as the scheme "c", which Resolve refuses. A slash
  // before the colon means there is no scheme.
  size_t i = 0;
  while (i < address.size() && (std::isalnum(static_cast<unsigned char>(address[i])) || address[i] == '+' ||
                                address[i] == '-' || address[i] == '.'))
    ++i;
  if (i == 0 || i >= address.size() || address[i] != ':') return {};
  if (!std::isalpha(static_cast<unsigned char>(address[0]))) return {};
  return AsciiLower(address.substr(0, i));
}

// Removes "." and ".." segments and doubled slashes of an absolute path.
std::string Normalise(const std::string& path) {
  // "/a/./b//../c" gives "/a/c". A ".." at the top has nothing to take away and is dropped.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// The entry of folder named like name without regard to case (the exact
// name first); empty when there is none.
std::string MatchEntry(const std::string& folder, const std::string& name) {
  struct stat st {};
  // lstat does not follow links, so a broken link still matches here and fails later at realpath
  // in Resolve.
  if (lstat((folder + "/" + name).c_str(), &st) == 0) return name;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
  if (!dir) return {};
  // If several entries differ only in case, the first that readdir lists is taken.
  while (dirent* e = readdir(dir.get()))
    if (strcasecmp(e->d_name, name.c_str()) == 0) return e->d_name;
  return {};
}

}  // namespace

// realpath leaves no links and no trailing slash, which Inside relies on. A failed call also drops
// the former root.
bool CPageRoot::SetRoot(const std::string& folder, std::string* error) {
  char real[PATH_MAX];
  struct stat st {};
  if (folder.empty() || !realpath(folder.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    m_sRoot.clear();
    return Fail(error, "The folder \"" + folder + "\" does not exist.");
  }
  m_sRoot = real;
  return true;
}

// Compares text only, so path must already be free of ".." segments. The slash after the root
// matters: with root "/site", "/site/a" is inside and "/site2/a" is not.
bool CPageRoot::Inside(const std::string& path) const {
  if (m_sRoot.empty()) return false;
  if (m_sRoot == "/") return true;
  return path == m_sRoot || (path.size() > m_sRoot.size() && path.compare(0, m_sRoot.size(), m_sRoot) == 0 &&
                             path[m_sRoot.size()] == '/');
}

bool CPageRoot::Resolve(const std::string& address, const std::string& baseFile, std::string* path,
                        std::string* error) const {
  if (m_sRoot.empty()) return Fail(error, "No folder is set for pages.");
  std::string a = address;
  for (char& c : a)
    if (c == '\\') c = '/';
  while (!a.empty() && (a.back() == ' ' || a.back() == '\t' || a.back() == '\r' || a.back() == '\n')) a.pop_back();
  while (!a.empty() && (a.front() == ' ' || a.front() == '\t')) a.erase(0, 1);
  if (a.empty()) return Fail(error, "An empty address names no page.");

  const std::string scheme = SchemeOf(a);
  if (!scheme.empty()) {
    if (scheme != "file") return Fail(error, "The address \"" + address + "\" is refused: only files are read.");
    a.erase(0, 5);
    if (a.compare(0, 2, "//") == 0) {
      a.erase(0, 2);
      // file:///path, or file://localhost/path; any other host is a network path.
      if (a.compare(0, 9, "localhost") == 0) a.erase(0, 9);
      if (a.empty() || a[0] != '/')
        return Fail(error, "The address \"" + address + "\" is refused: it names another computer.");
    }
  }
  // Cut before decoding, so that an encoded "%3F" or "%23" stays part of the file name.
  const size_t cut = a.find_first_of("?#");
  if (cut != std::string::npos) a.erase(cut);
  // Decoded before Normalise, so that "%2e%2e" is treated as ".." there.
  a = PercentDecode(a);
  if (a.empty()) return Fail(error, "The address \"" + address + "\" names no file.");

  // A leading slash means the root of the file system, not the page root. Otherwise, from
  // "/site/a/index.htm", "../img/x.gif" becomes "/site/img/x.gif".
  if (a[0] != '/') {
    const std::string base = baseFile.empty() ? m_sRoot + "/" : baseFile.substr(0, baseFile.rfind('/') + 1);
    a = base + a;
  }
  const std::string lexical = Normalise(a);
  if (!Inside(lexical)) return Fail(error, "The address \"" + address + "\" is refused: it leads out of the folder.");

  // Match each name below the root without regard to case.
  std::string actual = m_sRoot;
  // Starts after the root and its slash. When lexical is the root itself the loop does not run,
  // and the folder is refused below as no regular file.
  size_t start = m_sRoot == "/" ? 1 : m_sRoot.size() + 1;
  while (start < lexical.size()) {
    size_t end = lexical.find('/', start);
    if (end == std::string::npos) end = lexical.size();
    const std::string entry = MatchEntry(actual, lexical.substr(start, end - start));
    if (entry.empty()) return Fail(error, "The file \"" + address + "\" does not exist.");
    actual += (actual == "/" ? "" : "/") + entry;
    start = end + 1;
  }
  char real[PATH_MAX];
  if (!realpath(actual.c_str(), real)) return Fail(error, "The file \"" + address + "\" does not exist.");
  // A link below the root may lead elsewhere, which the check on the text cannot see.
  if (!Inside(real)) return Fail(error, "The address \"" + address + "\" is refused: it leads out of the folder.");
  struct stat st {};
  if (stat(real, &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(error, "The address \"" + address + "\" names no file.");
  *path = real;
  return true;
}

bool CPageRoot::Read(const std::string& path, size_t maxBytes, std::string* bytes, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(error, "The file \"" + path + "\" cannot be read.");
  // Closes the descriptor on every return below.
  std::unique_ptr<int, void (*)(int*)> guard(new int(fd), [](int* p) {
    close(*p);
    delete p;
  });
  struct stat st {};
  // Asked of the open descriptor, not the path, so type and size are those of the file being read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(error, "The file \"" + path + "\" cannot be read.");
  // A file of exactly maxBytes passes. The message shows whole megabytes: 33554432 >> 20 is 32.
  if (size_t(st.st_size) > maxBytes)
    return Fail(error, "The file \"" + path + "\" is refused: it is larger than " + std::to_string(maxBytes >> 20) +
                           " MB.");
  bytes->assign(size_t(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // If the file shrank after fstat, this drops the zeros that were never filled.
  bytes->resize(done);
  return true;
}

std::string PageFileUrl(const std::string& path) {
  if (path.empty()) return {};
  std::string url = "file://";
  for (char c : path) {
    if (c == ' ')
      url += "%20";
    else
      url += c;
  }
  return url;
}

bool IsScriptAddress(const std::string& address) {
  size_t i = 0;
  while (i < address.size() && (address[i] == ' ' || address[i] == '\t')) ++i;
  // 11 is the length of "javascript:" with its colon. For blanks alone i equals the size, which
  // substr accepts and answers with an empty string.
  return AsciiLower(address.substr(i, 11)) == "javascript:";
}

}  // namespace qor::page
