// The text property list reader and writer.
#include "BFPropertyList.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "BFArray.h"
#include "BFDictionary.h"
#include "BFNumber.h"
#include "BFString.h"

namespace {

// Turns property list text into strings, arrays and dictionaries by recursive descent, and turns
// objects back into text. Parse() runs a Reader, whose value() looks at one character and hands
// over to dictionary(), array() or string(); the first two call value() again one level deeper.
// Null means failure and is passed straight up to document(), which adds the line number to the
// message. Describe() recurses over the objects in a like way, with quote() choosing the form of
// strings and keys.
constexpr int kMaxDepth = 200;

bool isBare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("_$+/:.-", c);
}

class Reader {
 public:
  explicit Reader(const std::string& text) : m_text(text) {}

  BFObject* document(std::string* error) {
    BFObject* value = this->value(0);
    if (value) {
      skip();
      if (m_pos < m_text.size()) value = fail("unexpected text after the value");
    }
    // m_line is where reading stopped, so an unterminated string is reported at the end of the
    // text, not at its opening quote.
    if (!value && error) *error = "line " + std::to_string(m_line) + ": " + m_error;
    return value;
  }

 private:
  // Keeps the first message if called again. Returning nullptr_t lets methods with different
  // pointer results write "return fail(...)".
  std::nullptr_t fail(const char* what) {
    if (m_error.empty()) m_error = what;
    return nullptr;
  }

  // The cast keeps a byte of 0xFF at 255, distinct from the -1 that marks the end of the text.
  int peek() const { return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos]) : -1; }
  void advance() {
    if (m_text[m_pos] == '\n') ++m_line;
    ++m_pos;
  }

  // Skips white space and comments.
  void skip() {
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        advance();
      } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') advance();
      } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '*') {
        advance(), advance();
        while (m_pos < m_text.size() &&
               !(m_text[m_pos] == '*' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/'))
          advance();
        // advance() does not check the end itself, so an unclosed comment must stop here.
        if (m_pos >= m_text.size()) return;
        advance(), advance();
      } else {
        return;
      }
    }
  }

  BFObject* value(int depth) {
    // The outermost value has depth 0 and each container adds one: a value inside 200 containers
    // is read, one inside 201 is refused. This bounds the recursion on the call stack.
    if (depth > kMaxDepth) return fail("nesting too deep");
    skip();
    int c = peek();
    if (c < 0) return fail("unexpected end of text");
    if (c == '{') return dictionary(depth);
    if (c == '(') return array(depth);
    return string();
  }

  BFString* string() {
    int c = peek();
    if (c == '"') return quoted();
    // A bare word holds no newline, so m_pos can move without advance() and the line count stays
    // right.
    std::string word;
    while (peek() >= 0 && isBare(static_cast<char>(peek()))) word += m_text[m_pos++];
    if (word.empty()) return fail("expected a value");
    return BFString::WithText(std::move(word));
  }

  BFString* quoted() {
    advance();
    std::string out;
    for (;;) {
      if (m_pos >= m_text.size()) return fail("unterminated quoted string");
      char c = m_text[m_pos];
      advance();
      if (c == '"') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_pos >= m_text.size()) return fail("unterminated quoted string");
      char e = m_text[m_pos];
      advance();
      switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        // Takes up to four hex digits and yields one byte: \U00e9 gives byte 233, while \U20ac is
        // 8364, above 255, and gives "?".
        case 'U': {
          unsigned code = 0;
          for (int i = 0; i < 4 && m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos]));
               ++i) {
            char h = m_text[m_pos];
            advance();
            // Setting bit 0x20 turns a capital into its small letter, so "B" and "b" both count as
            // 11.
            code = code * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          out += code < 256 ? static_cast<char>(code) : '?';
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Up to three octal digits in all: \101 runs 1, 8, 65 and gives "A". The mask below
            // cuts \777, which is 511, to 255.
            unsigned code = static_cast<unsigned>(e - '0');
            for (int i = 0; i < 2 && m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '7'; ++i) {
              code = code * 8 + static_cast<unsigned>(m_text[m_pos] - '0');
              advance();
            }
            out += static_cast<char>(code & 0xFF);
          } else {
            out += e;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
    return BFString::WithText(std::move(out));
  }

  BFObject* array(int depth) {
    advance();
    BFArray* items = BFArray::Array();
    for (;;) {
      skip();
      if (peek() < 0) return fail("unterminated array");
      // Tested at the top of each round, so "()" is an empty array and "(a, b,)" holds two items.
      if (peek() == ')') {
        advance();
        return items;
      }
      BFObject* item = value(depth + 1);
      if (!item) return nullptr;
      items->addObject(item);
      skip();
      if (peek() < 0) return fail("unterminated array");
      if (peek() == ',') {
        advance();
      } else if (peek() != ')') {
        return fail("expected \",\" or \")\" in an array");
      }
    }
  }

  BFObject* dictionary(int depth) {
    advance();
    BFDictionary* dict = BFDictionary::Dictionary();
    for (;;) {
      skip();
      if (peek() == '}') {
        advance();
        return dict;
      }
      if (peek() < 0) return fail("unterminated dictionary");
      // string() would refuse these too, but only with the vaguer "expected a value".
      if (peek() == '{' || peek() == '(') return fail("a dictionary key must be a string");
      BFString* key = string();
      if (!key) return nullptr;
      skip();
      if (peek() != '=') return fail("expected \"=\" after a dictionary key");
      advance();
      BFObject* item = value(depth + 1);
      if (!item) return nullptr;
      skip();
      // The semicolon ends each pair, the last included: "{a = 1;}" is read and "{a = 1}" fails.
      if (peek() != ';') return fail("expected \";\" after a dictionary value");
      advance();
      dict->setObjectForKey(item, key->text());
    }
  }

  // A reference, not a copy: the text must outlive the Reader, as it does within Parse().
  const std::string& m_text;
  size_t m_pos = 0;
  int m_line = 1;
  std::string m_error;
};

std::string quote(const std::string& text) {
  // Empty text starts as not bare, so it is written as a pair of quotes and not as nothing.
  bool bare = !text.empty();
  for (char c : text)
    if (!isBare(c)) bare = false;
  if (bare) return text;
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 32) {
          char octal[8];
          // Three digits fill the reader's limit, so a digit that follows is not drawn in: byte 1
          // and then "7" become \0017, read back as the same two characters.
          std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
          out += octal;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

BFObject* BFPropertyList::Parse(const std::string& text, std::string* error) {
  Reader reader(text);
  return reader.document(error);
}

std::string BFPropertyList::Describe(const BFObject* value) {
  if (!value) return "\"\"";
  if (auto* s = dynamic_cast<const BFString*>(value)) return quote(s->text());
  if (auto* a = dynamic_cast<const BFArray*>(value)) {
    std::string out = "(";
    for (size_t i = 0; i < a->count(); ++i) {
      if (i) out += ", ";
      out += Describe(a->objectAtIndex(i));
    }
    return out + ")";
  }
  if (auto* d = dynamic_cast<const BFDictionary*>(value)) {
    std::string out = "{";
    for (const auto& [key, item] : d->entries()) out += quote(key) + " = " + Describe(item) + "; ";
    return out + "}";
  }
  // Written without quotes; Parse() gives it back as a string, since the reader makes no BFNumber.
  if (dynamic_cast<const BFNumber*>(value)) return value->description()->text();
  return quote(value->description()->text());
}
