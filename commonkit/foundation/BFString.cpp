// Immutable 8-bit text with path operations and formatting.
#include "BFString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "../qorstr.h"
#include "BFArray.h"
#include "BFData.h"

namespace {

// Text values that never change once built: the text and path operations leave m_text alone and
// pass new text through WithText, which autoreleases it. Apart from appending, the path methods
// split the text with components(), so repeated and trailing separators vanish, and those that
// rebuild a path use join(), which writes "/". Formatting ends up in WithFormatList, which cuts
// the format into single conversions and has formatOne print each with its own argument.
bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The path's components; `absolute` tells a leading separator.
std::vector<std::string> components(const std::string& path, bool* absolute) {
  *absolute = !path.empty() && isSeparator(path[0]);
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    // A run of separators, or one at either end, gives no empty part: "/a//b/" yields "a" and "b".
    if (isSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string join(const std::vector<std::string>& parts, bool absolute) {
  // The leading "/" stands even without parts, so the root stays "/" while an empty relative path
  // becomes "".
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// Formats one printf conversion with the argument it takes from `args`.
void formatOne(std::string& out, const std::string& spec, char conversion, const std::string& length, va_list& args) {
  char buffer[512];
  auto emit = [&](auto value) {
    // snprintf returns the full length even when the buffer is too short, so a result of 512
    // characters or more is formatted again into n + 1 bytes.
    int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buffer) {
      out.append(buffer, static_cast<size_t>(n));
    } else {
      std::vector<char> big(static_cast<size_t>(n) + 1);
      std::snprintf(big.data(), big.size(), spec.c_str(), value);
      out.append(big.data(), static_cast<size_t>(n));
    }
  };
  // The type read by va_arg must match both the caller's argument and the length left in `spec`.
  // An unknown conversion takes no argument and prints nothing.
  switch (conversion) {
    case 'd':
    case 'i':
    case 'c':
      if (length == "l") emit(va_arg(args, long));
      else if (length == "ll" || length == "j") emit(va_arg(args, long long));
      else if (length == "z" || length == "t") emit(va_arg(args, ptrdiff_t));
      else emit(va_arg(args, int));
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (length == "l") emit(va_arg(args, unsigned long));
      else if (length == "ll" || length == "j") emit(va_arg(args, unsigned long long));
      else if (length == "z" || length == "t") emit(va_arg(args, size_t));
      else emit(va_arg(args, unsigned));
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (length == "L") emit(va_arg(args, long double));
      else emit(va_arg(args, double));
      break;
    case 's': {
      const char* s = va_arg(args, const char*);
      emit(s ? s : "(null)");
      break;
    }
    case 'p': emit(va_arg(args, void*)); break;
    default: break;
  }
}

}  // namespace

BFString* BFString::WithCString(const char* text) { return BFAutoreleased(Create(text ? text : "")); }

BFString* BFString::WithText(std::string text) { return BFAutoreleased(Create(std::move(text))); }

BFString* BFString::Create(std::string text) { return new BFString(std::move(text)); }

BFString* BFString::WithFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  BFString* s = WithFormatList(format, args);
  va_end(args);
  return s;
}

BFString* BFString::WithFormatList(const char* format, va_list list) {
  std::string out;
  va_list args;
  // The copy leaves the caller's list usable. It is also a real va_list object for formatOne to
  // advance by reference; a va_list parameter may have decayed to a pointer.
  va_copy(args, list);
  for (const char* p = format ? format : ""; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      continue;
    }
    if (*p == '@') {
      auto* object = va_arg(args, BFObject*);
      out += object ? object->description()->text() : "(null)";
      continue;
    }
    std::string spec = "%";
    // Flags, width and precision; "*" takes an int argument.
    while (*p && std::strchr("-+ #0", *p)) spec += *p++;
    // A "*" is replaced by the digits of its argument, so snprintf needs only the value: "%*d"
    // with 5 and 42 becomes "%5d".
    auto number = [&]() {
      if (*p == '*') {
        spec += std::to_string(va_arg(args, int));
        ++p;
      }
      while (*p >= '0' && *p <= '9') spec += *p++;
    };
    number();
    if (*p == '.') {
      spec += *p++;
      number();
    }
    std::string length;
    while (*p && std::strchr("hljztL", *p)) length += *p++;
    // The format ended inside a conversion, so its characters from the "%" on are copied as they
    // stand.
    if (!*p) {
      out.append(start);
      break;
    }
    char conversion = *p;
    // Short and char arguments arrive promoted to int and are fetched as int, while `spec` keeps
    // the "h" so that snprintf narrows the value.
    std::string cleanLength = (length == "h" || length == "hh") ? "" : length;
    spec += length + conversion;
    formatOne(out, spec, conversion, cleanLength, args);
  }
  va_end(args);
  return WithText(std::move(out));
}

const char* BFString::cString() const {
  // The + 1 takes in the closing zero, so the bytes read as a C string.
  BFData* copy = BFData::WithBytes(m_text.c_str(), m_text.size() + 1);
  return static_cast<const char*>(copy->bytes());
}

const char* BFString::lossyCString() const { return cString(); }

int BFString::caseInsensitiveCompare(const BFString* other) const {
  int r = qorstr_icmp(m_text.c_str(), other ? other->m_text.c_str() : nullptr);
  return (r > 0) - (r < 0);
}

BFString* BFString::uppercaseString() const {
  std::string upper = m_text;
  qorstr_upr(upper.data());
  return WithText(std::move(upper));
}

BFArray* BFString::componentsSeparatedByString(const char* separator) const {
  BFArray* parts = BFArray::Array();
  std::string sep = separator ? separator : "";
  // An empty separator would match at `start` again and again without moving on, so the loop below
  // would never end.
  if (sep.empty()) {
    parts->addObject(WithText(m_text));
    return parts;
  }
  size_t start = 0;
  for (;;) {
    size_t at = m_text.find(sep, start);
    // Empty parts are kept: "a,,b," split at "," gives "a", "", "b" and "".
    parts->addObject(WithText(m_text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
    if (at == std::string::npos) break;
    start = at + sep.size();
  }
  return parts;
}

int BFString::intValue() const { return std::atoi(m_text.c_str()); }

BFString* BFString::lastPathComponent() const {
  bool absolute;
  auto parts = components(m_text, &absolute);
  if (parts.empty()) return WithText(absolute ? "/" : "");
  return WithText(parts.back());
}

BFString* BFString::stringByAppendingPathComponent(const char* component) const {
  std::string base = m_text;
  while (base.size() > 1 && isSeparator(base.back())) base.pop_back();
  std::string add = component ? component : "";
  size_t skip = 0;
  while (skip < add.size() && isSeparator(add[skip])) ++skip;
  add = add.substr(skip);
  if (base.empty()) return WithText(add);
  if (add.empty()) return WithText(base);
  // After the trimming, `base` ends in a separator only when that is all it holds: "/" and "b"
  // give "/b", "a/" and "/b" give "a/b".
  return WithText(isSeparator(base.back()) ? base + add : base + "/" + add);
}

BFString* BFString::stringByDeletingLastPathComponent() const {
  bool absolute;
  auto parts = components(m_text, &absolute);
  if (!parts.empty()) parts.pop_back();
  return WithText(join(parts, absolute));
}

BFString* BFString::pathExtension() const {
  bool absolute;
  auto parts = components(m_text, &absolute);
  if (parts.empty()) return WithText("");
  const std::string& last = parts.back();
  size_t dot = last.rfind('.');
  // A leading dot marks no extension: ".profile" gives "", "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0) return WithText("");
  return WithText(last.substr(dot + 1));
}

BFString* BFString::stringByStandardizingPath() const {
  bool absolute;
  auto parts = components(m_text, &absolute);
  std::vector<std::string> out;
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // ".." cancels the part before it, so "a/../b" becomes "b". With nothing to cancel it is
      // kept in a relative path ("../a") and dropped at the root ("/../a" becomes "/a").
      if (!out.empty() && out.back() != "..") out.pop_back();
      else if (!absolute) out.push_back(part);
      continue;
    }
    out.push_back(part);
  }
  std::string path = join(out, absolute);
  // "a/.." cancels out to nothing and becomes ".", but an empty text stays empty.
  if (path.empty() && !m_text.empty()) path = ".";
  return WithText(path);
}

BFString* BFString::description() const { return const_cast<BFString*>(this); }

bool BFString::isEqual(const BFObject* other) const {
  auto* s = dynamic_cast<const BFString*>(other);
  return s && s->m_text == m_text;
}

// Hashes the same bytes that isEqual compares, so equal strings hash alike.
size_t BFString::hash() const { return std::hash<std::string>()(m_text); }
