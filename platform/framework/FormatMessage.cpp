// Message texts with numbered inserts.
#include "framework/FormatMessage.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class ArgType { None, Text, Int, Long, LongLong, Double, Pointer };

// One piece of a parsed format: literal text, or an insert with its printf
// conversion ("%s", "%5.2f", ...).
struct Piece {
  std::string text;
  int arg = 0;  // 0: literal
  std::string spec;
  ArgType type = ArgType::Text;
};

// The printf conversion between exclamation marks, made safe: flags,
// width and precision (no '*', no %n), a length and one conversion.
bool ParseSpec(const std::string& inner, std::string& spec, ArgType& type) {
  size_t i = 0;
  while (i < inner.size() && std::strchr("-+ #0", inner[i])) ++i;
  while (i < inner.size() && std::isdigit(static_cast<unsigned char>(inner[i]))) ++i;
  if (i < inner.size() && inner[i] == '.') {
    ++i;
    while (i < inner.size() && std::isdigit(static_cast<unsigned char>(inner[i]))) ++i;
  }
  const std::string head = inner.substr(0, i);
  std::string length;
  if (inner.compare(i, 3, "I64") == 0) {
    length = "ll";
    i += 3;
  } else if (inner.compare(i, 2, "ll") == 0) {
    length = "ll";
    i += 2;
  } else if (i < inner.size() && (inner[i] == 'l' || inner[i] == 'h')) {
    length = inner.substr(i, 1);
    ++i;
  }
  if (i + 1 != inner.size()) return false;
  const char conversion = inner[i];
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
      type = length == "ll" ? ArgType::LongLong : length == "l" ? ArgType::Long : ArgType::Int;
      if (length == "h") length.clear();  // shorts arrive as ints
      break;
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      type = ArgType::Double;
      length.clear();
      break;
    case 's':
      type = ArgType::Text;
      length.clear();
      break;
    case 'p':
      type = ArgType::Pointer;
      length.clear();
      break;
    default: return false;
  }
  spec = "%" + head + length + conversion;
  return true;
}

std::vector<Piece> Parse(const char* format) {
  std::vector<Piece> pieces;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) pieces.push_back(Piece{literal, 0, {}, ArgType::None});
    literal.clear();
  };
  for (const char* p = format; *p;) {
    if (*p != '%') {
      literal += *p++;
      continue;
    }
    const char next = p[1];
    if (next == '0') break;
    if (next == 'n') {
      literal += "\r\n";
      p += 2;
    } else if (next >= '1' && next <= '9') {
      int arg = next - '0';
      p += 2;
      if (*p >= '0' && *p <= '9') arg = arg * 10 + (*p++ - '0');
      Piece piece{{}, arg, "%s", ArgType::Text};
      if (*p == '!') {
        const char* close = std::strchr(p + 1, '!');
        std::string spec;
        ArgType type;
        if (close && ParseSpec(std::string(p + 1, close), spec, type)) {
          piece.spec = spec;
          piece.type = type;
          p = close + 1;
        }
      }
      flush();
      pieces.push_back(piece);
    } else if (next) {
      literal += next;  // %% %! %. and any other escaped character
      p += 2;
    } else {
      literal += '%';
      ++p;
    }
  }
  flush();
  return pieces;
}

template <typename T>
std::string Print(const std::string& spec, T value) {
  const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (n <= 0) return {};
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), spec.c_str(), value);
  out.resize(size_t(n));
  return out;
}

struct Arg {
  ArgType type = ArgType::None;
  const char* text = nullptr;
  long long integer = 0;
  double real = 0;
  void* pointer = nullptr;
};

std::string Render(const Piece& piece, const Arg& arg) {
  // A piece whose format does not match the argument's type falls back on
  // the argument's own type.
  const bool same = piece.type == arg.type;
  switch (arg.type) {
    case ArgType::Text: return Print(same ? piece.spec : "%s", arg.text ? arg.text : "(null)");
    case ArgType::Int: return Print(same ? piece.spec : "%d", int(arg.integer));
    case ArgType::Long: return Print(same ? piece.spec : "%ld", long(arg.integer));
    case ArgType::LongLong: return Print(same ? piece.spec : "%lld", arg.integer);
    case ArgType::Double: return Print(same ? piece.spec : "%g", arg.real);
    case ArgType::Pointer: return Print(same ? piece.spec : "%p", arg.pointer);
    case ArgType::None: break;
  }
  return {};
}

}  // namespace

namespace qor::framework {

CString FormatInsertsV(const char* format, va_list args) {
  if (!format) return CString();
  const std::vector<Piece> pieces = Parse(format);
  // The type of each argument, from the first piece that uses it; unused
  // arguments before a used one are taken as texts.
  std::vector<Arg> values;
  for (const Piece& piece : pieces) {
    if (!piece.arg) continue;
    if (values.size() < size_t(piece.arg)) values.resize(size_t(piece.arg));
    if (values[size_t(piece.arg - 1)].type == ArgType::None) values[size_t(piece.arg - 1)].type = piece.type;
  }
  va_list copy;
  va_copy(copy, args);
  for (Arg& value : values) {
    switch (value.type) {
      case ArgType::None:
      case ArgType::Text:
        value.type = ArgType::Text;
        value.text = va_arg(copy, const char*);
        break;
      case ArgType::Int: value.integer = va_arg(copy, int); break;
      case ArgType::Long: value.integer = va_arg(copy, long); break;
      case ArgType::LongLong: value.integer = va_arg(copy, long long); break;
      case ArgType::Double: value.real = va_arg(copy, double); break;
      case ArgType::Pointer: value.pointer = va_arg(copy, void*); break;
    }
  }
  va_end(copy);
  std::string out;
  for (const Piece& piece : pieces) out += piece.arg ? Render(piece, values[size_t(piece.arg - 1)]) : piece.text;
  return CString(std::move(out));
}

CString FormatInserts(const char* format, ...) {
  va_list args;
  va_start(args, format);
  CString result = FormatInsertsV(format, args);
  va_end(args);
  return result;
}

}  // namespace qor::framework

void AfxFormatStrings(CString& rString, LPCSTR lpszFormat, LPCSTR const* rglpsz, int nString) {
  std::string out;
  for (const Piece& piece : Parse(lpszFormat ? lpszFormat : "")) {
    if (!piece.arg) {
      out += piece.text;
    } else if (piece.arg <= nString && rglpsz) {
      Arg arg;
      arg.type = ArgType::Text;
      arg.text = rglpsz[piece.arg - 1];
      out += Render(piece, arg);
    } else {
      out += "%" + std::to_string(piece.arg);
    }
  }
  rString = CString(std::move(out));
}

void AfxFormatString1(CString& rString, UINT nIDS, LPCSTR lpsz1) {
  CString format;
  format.LoadString(nIDS);
  AfxFormatStrings(rString, format, &lpsz1, 1);
}

void AfxFormatString2(CString& rString, UINT nIDS, LPCSTR lpsz1, LPCSTR lpsz2) {
  CString format;
  format.LoadString(nIDS);
  const LPCSTR inserts[] = {lpsz1, lpsz2};
  AfxFormatStrings(rString, format, inserts, 2);
}
