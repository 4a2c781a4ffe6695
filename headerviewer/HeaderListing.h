// The listing of a DICOM file's header, one row per line: every group with
// its length, every element with its tag, value representation, length,
// description and value, and every sequence item as a nested object between
// a begin and an end line. Rows go to a sink (the header window's list, or a
// test's vector).
#pragma once

#include "Tagmill.h"

#include <functional>
#include <string>
#include <vector>

// Names the elements of the private group 0x3711 from the dictionary (as if
// their element number were its low byte) and marks (3711,0010) as the
// creator id. Other elements are left as they are. Always 0.
extern "C" __attribute__((visibility("default"))) int DCM_ModifyUnknownElement(DCM_ELEMENT* element);

class CHeaderListing {
 public:
  // One row: the pieces of a line between tabs (columns 0, 1, ...; pieces
  // after the sixteenth all go to the sixteenth).
  using Row = std::vector<std::string>;
  using RowSink = std::function<void(const Row&)>;

  explicit CHeaderListing(RowSink sink) : m_sink(std::move(sink)) {}

  // Opens the file and lists it. False when the file did not open (nothing
  // listed). The times of the open and of the listing, in milliseconds.
  bool ListFile(const char* path);
  double OpenMs() const { return m_openMs; }
  double DumpMs() const { return m_dumpMs; }

  // Lists an object and, recursively, the objects of its sequence items.
  void DumpElements(DCM_OBJECT* object);

  // The value text of an element (without the surrounding tabs).
  static std::string FormatValue(int code, uint32_t length, const void* data);
  // Settles the image-dependent codes 25 (US or SS) and 29 (OB or OW).
  static int SettleCode(const DCM_OBJECT& object, uint32_t tag, int code);

 private:
  void Add(const std::string& piece) { m_line += piece; }
  void EndLine();
  void ElementLine(uint32_t tag, int code, uint32_t length, const char* description, const void* data);
  void GroupLine(DCM_OBJECT* object, const DCM_GROUP_ITEM& group);

  RowSink m_sink;
  std::string m_line;
  int m_level = 0;
  double m_openMs = 0;
  double m_dumpMs = 0;
};
