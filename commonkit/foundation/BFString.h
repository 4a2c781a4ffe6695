// Immutable 8-bit text with path operations and formatting.
#ifndef BASALT_BFSTRING_H
#define BASALT_BFSTRING_H

#include <cstdarg>
#include <string>

#include "BFObject.h"

class BFArray;

class BF_API BFString : public BFObject {
 public:
  // Autoreleased strings.
  static BFString* WithCString(const char* text);
  static BFString* WithText(std::string text);
  // printf conversions and "%@", which prints an object's description ("(null)" for none).
  static BFString* WithFormat(const char* format, ...);
  static BFString* WithFormatList(const char* format, va_list args);
  // A new string owned by the caller (one reference).
  static BFString* Create(std::string text);

  const std::string& text() const { return m_text; }
  size_t length() const { return m_text.size(); }
  // C strings handed out belong to the innermost autorelease pool.
  const char* cString() const;
  const char* lossyCString() const;

  bool isEqualToString(const BFString* other) const { return other && m_text == other->m_text; }
  // Letters compare without regard to case, accented letters as their base letters.
  int caseInsensitiveCompare(const BFString* other) const;
  BFString* uppercaseString() const;
  BFArray* componentsSeparatedByString(const char* separator) const;
  int intValue() const;

  // Paths: "/" is written, "\" is read as a separator too.
  BFString* lastPathComponent() const;
  BFString* stringByAppendingPathComponent(const char* component) const;
  BFString* stringByDeletingLastPathComponent() const;
  BFString* pathExtension() const;
  BFString* stringByStandardizingPath() const;

  BFString* description() const override;
  bool isEqual(const BFObject* other) const override;
  size_t hash() const override;

 private:
  explicit BFString(std::string text) : m_text(std::move(text)) {}
  std::string m_text;
};

#endif
