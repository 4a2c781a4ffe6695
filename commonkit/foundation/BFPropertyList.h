// The text property list: dictionaries, arrays and strings in braces,
// parentheses and quotes, read from text and written back.
#ifndef BASALT_BFPROPERTYLIST_H
#define BASALT_BFPROPERTYLIST_H

#include <string>

#include "BFObject.h"

class BF_API BFPropertyList {
 public:
  // The value the text holds (autoreleased), or null with `error` naming the
  // line and the fault.
  static BFObject* Parse(const std::string& text, std::string* error);
  // The text form of a value: strings bare when they are one word, else
  // quoted; arrays "(a, b)"; dictionaries "{key = value; }" in their order.
  static std::string Describe(const BFObject* value);
};

#endif
