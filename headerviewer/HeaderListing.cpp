/*
 * Turns a DICOM file into rows of text. ListFile opens the file, times the work and hands the
 * object to DumpElements, which walks its groups and elements and calls itself for the objects in
 * sequences. Text gathers in m_line with tabs between the columns until EndLine splits it and
 * passes the row to the sink, so a line's pieces must be added in column order. The walk also
 * writes settled representations and private descriptions back into the elements it visits.
 */
#include "HeaderListing.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Caps only the level number printed on begin and end lines; deeper objects are still listed.
constexpr int kMaxLevel = 4;
constexpr uint32_t kMaxPrinted = 64;  // values or bytes shown of one element
constexpr size_t kMaxColumns = 16;
constexpr uint32_t kPixelDataTag = 0x7FE00010;

// One formatted piece, at most 511 characters.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

char Printable(uint8_t byte) { return byte >= 32 && byte <= 127 ? char(byte) : '.'; }

template <class T>
T ValueAt(const void* data, uint32_t index) {
  // Copied rather than read through a cast pointer, because the data need not be aligned for T.
  T value;
  memcpy(&value, static_cast<const uint8_t*>(data) + size_t(index) * sizeof(T), sizeof(T));
  return value;
}

// Each whole value of type T, formatted and joined by the separator.
template <class T, class F>
std::string EachValue(uint32_t length, const void* data, const char* separator, F format) {
  // Bytes that do not fill a whole value are left out: 7 bytes of 16-bit values give 3 values. A
  // length of zero gives an empty text.
  const uint32_t count = std::min<uint32_t>(length / sizeof(T), kMaxPrinted);
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    if (i) text += separator;
    text += format(ValueAt<T>(data, i));
  }
  return text;
}

std::string Bytes(uint32_t length, const void* data) {
  std::string text = "BYTE: ";
  const uint32_t count = std::min(length, kMaxPrinted);
  for (uint32_t i = 0; i < count; ++i) text += Format("%02X ", ValueAt<uint8_t>(data, i));
  return text;
}

std::string Words(uint32_t length, const void* data) {
  std::string text = "WORD: ";
  const uint32_t count = std::min<uint32_t>(length / 2, kMaxPrinted);
  for (uint32_t i = 0; i < count; ++i) text += Format("%04X ", ValueAt<uint16_t>(data, i));
  return text;
}

std::string Characters(uint32_t length, const void* data) {
  std::string text;
  const uint32_t count = std::min(length, kMaxPrinted);
  for (uint32_t i = 0; i < count; ++i) text += Printable(ValueAt<uint8_t>(data, i));
  return text;
}

// FormatValue asks this only after its switch, so the codes with a form of their own never get
// here.
bool ShownAsCharactersAndBytes(int code) {
  return code == DCM_UC || code == DCM_OF || code == DCM_UN || code == DCM_UT || code == DCM_XS || code == DCM_OX ||
         code > DCM_DLM;
}

// Dictionary callbacks: ctx must point to a std::string, whose earlier text remains as the default
// if the callback is not called.
void KeepDescription(uint16_t, const char* description, void* ctx) { *static_cast<std::string*>(ctx) = description; }
void KeepElementDescription(uint32_t, const char* description, int, void* ctx) {
  *static_cast<std::string*>(ctx) = description;
}

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The steady clock keeps the measured time right when the system clock is changed.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

extern "C" int DCM_ModifyUnknownElement(DCM_ELEMENT* element) {
  if (!element || (element->tag >> 16) != 0x3711) return 0;
  const uint32_t tag = element->tag;
  // Looks the element up under its low byte and then restores the tag: (3711,1018) is looked up as
  // (3711,0018).
  element->tag = (tag & 0xFFFF0000u) | (tag & 0xFFu);
  DCM_LookupElement(element);
  element->tag = tag;
  // Comes after the lookup so that it overrides the dictionary's answer. LO values hold at most 64
  // characters, so a longer element is left as it is.
  if ((tag & 0xFFFF) == 0x0010 && element->length <= 64) {
    element->representation = DCM_LO;
    snprintf(element->description, sizeof(element->description), "%s", "QOR Creator ID");
  }
  return 0;
}

// Null data, as opposed to a length of zero, gives "Skipped...", whatever the code. Numbers are
// shown as lists, so a US value of 4 bytes holding 1 and 2 becomes "1,2"; codes without a case of
// their own end as characters, some with the bytes added.
std::string CHeaderListing::FormatValue(int code, uint32_t length, const void* data) {
  if (!data) return "Skipped...";
  switch (code) {
    case DCM_AT:
      // Group and element of each whole tag; nothing of a shorter value.
      return EachValue<uint32_t>(length, data, ", ", [](uint32_t tag) {
        // An AT value stores its group before its element, so the halves are printed in memory
        // order. Printed as one 32-bit number, they would change places on a little-endian
        // machine.
        uint16_t halves[2];
        memcpy(halves, &tag, sizeof(halves));
        return Format("%04X %04X", halves[0], halves[1]);
      });
    case DCM_FL: return EachValue<float>(length, data, ",", [](float v) { return Format("%f", double(v)); });
    case DCM_FD: return EachValue<double>(length, data, ",", [](double v) { return Format("%f", v); });
    case DCM_SL: return EachValue<int32_t>(length, data, ",", [](int32_t v) { return Format("%ld", long(v)); });
    case DCM_SQ: return "";
    case DCM_SS: return EachValue<int16_t>(length, data, ",", [](int16_t v) { return Format("%hd", v); });
    case DCM_UL:
      return EachValue<uint32_t>(length, data, ",", [](uint32_t v) { return Format("%lu", (unsigned long)v); });
    case DCM_US: return EachValue<uint16_t>(length, data, ",", [](uint16_t v) { return Format("%hu", v); });
    case DCM_OB: return Bytes(length, data);
    case DCM_OW: return Words(length, data);
    case DCM_DLM: return "Delimeter";
    default: break;
  }
  // Two UN bytes 41 00 give "CHAR: 'A.'  BYTE: 41 00 ".
  if (ShownAsCharactersAndBytes(code)) return "CHAR: '" + Characters(length, data) + "'  " + Bytes(length, data);
  return Characters(length, data);
}

// Pixel data is settled by the bits allocated, and other US-or-SS elements by the pixel
// representation. If that is neither 0 nor 1, the code stays DCM_XS and FormatValue shows
// characters and bytes.
int CHeaderListing::SettleCode(const DCM_OBJECT& object, uint32_t tag, int code) {
  if (code == DCM_OX || (code == DCM_XS && tag == kPixelDataTag)) {
    if (object.bitsAllocated == 8) return DCM_OB;
    if (object.bitsAllocated == 16) return DCM_OW;
    misnote_msg("DICOMProperties", 164, 0x100C1, "ERROR: Cannot determine VR for pixel data.Guessing that it is OB.");
    return DCM_OB;
  }
  if (code == DCM_XS) {
    if (object.pixelRepresentation == 0) return DCM_US;
    if (object.pixelRepresentation == 1) return DCM_SS;
  }
  return code;
}

// Empty pieces between tabs are kept so that later text stays in its column: "\t\tEND Object" puts
// its text in column 2. A tab at the very end adds no piece.
void CHeaderListing::EndLine() {
  Row row;
  size_t start = 0;
  for (;;) {
    const size_t tab = m_line.find('\t', start);
    if (tab == std::string::npos) break;
    row.push_back(m_line.substr(start, tab - start));
    start = tab + 1;
  }
  if (start < m_line.size()) row.push_back(m_line.substr(start));
  for (std::string& piece : row) piece.erase(std::remove(piece.begin(), piece.end(), '\n'), piece.end());
  // Pieces after the sixteenth all land in the sixteenth column.
  if (row.size() > kMaxColumns) row.resize(kMaxColumns);
  m_line.clear();
  if (m_sink) m_sink(row);
}

// Adds the four columns without ending the line, so that GroupLine can append to it; the caller
// must call EndLine. An LO element (0010,0020) of length 8 starts with "0010 0020" and " LO/8",
// the latter padded with spaces.
void CHeaderListing::ElementLine(uint32_t tag, int code, uint32_t length, const char* description, const void* data) {
  Add(Format("%04X %04X\t", tag >> 16, tag & 0xFFFF));
  Add(Format("%3s/%-8ld\t", DCM_LookupShortVR(code), long(length)));
  std::string text = Trimmed(description);
  if (text == "(null)" || text.empty() || code == DCM_UN) text = "UNK unknown element";
  Add(Format("%-45s\t", text.c_str()));
  Add(FormatValue(code, length, data).substr(0, 511));
  Add("\t");
}

// Makes a row for the group's length from the group item itself, as a 4-byte UL with element
// number 0. The text and decimal length added after it land in columns 6 and 7, beyond the four
// columns the header window sets up.
void CHeaderListing::GroupLine(DCM_OBJECT* object, const DCM_GROUP_ITEM& group) {
  std::string element = "UNK Unknown element", name = "Unknown group";
  DCM_ElementDictionary(uint32_t(group.group) << 16, &element, KeepElementDescription);
  DCM_GroupDictionary(group.group, &name, KeepDescription);
  const std::string text =
      group.group == 0x7FE0
          ? Format("%s (GROUP:%s, OFFSET:%d(0x%X))", element.c_str(), name.c_str(), DCM_GetPixelOffset(object),
                   unsigned(DCM_GetPixelOffset(object)))
          : Format("%s (GROUP:%s)", element.c_str(), name.c_str());
  const uint32_t length = group.baseLength;
  ElementLine(uint32_t(group.group) << 16, DCM_UL, 4, text.c_str(), &length);
  Add(Format("\t\t%s\t%d", text.c_str(), int(length)));
  EndLine();
}

void CHeaderListing::DumpElements(DCM_OBJECT* object) {
  if (!object) return;
  Add(Format("\t\tBEGIN Object, level=%d\tsize=%d", m_level, object->objectSize));
  EndLine();
  m_level = std::min(m_level + 1, kMaxLevel);
  LST_HEAD* groups = object->groupList;
  for (auto* g = static_cast<DCM_GROUP_ITEM*>(groups ? LST_Head(&groups) : nullptr); g;
       g = static_cast<DCM_GROUP_ITEM*>(LST_Next(&groups))) {
    // LST_Next goes on from the list's current node, so the position is set to this node before
    // moving on.
    LST_Position(&groups, g);
    GroupLine(object, *g);
    LST_HEAD* elements = g->elementList;
    for (auto* item = static_cast<DCM_ELEMENT_ITEM*>(elements ? LST_Head(&elements) : nullptr); item;
         item = static_cast<DCM_ELEMENT_ITEM*>(LST_Next(&elements))) {
      LST_Position(&elements, item);
      DCM_ELEMENT& e = item->element;
      // Done first because it can change the representation, which the tests below depend on.
      DCM_ModifyUnknownElement(&e);
      if (e.representation == DCM_SQ) {
        ElementLine(e.tag, e.representation, e.length, e.description, e.d.sq);
        EndLine();
        LST_HEAD* items = e.d.sq;
        for (auto* si = static_cast<DCM_SEQUENCE_ITEM*>(items ? LST_Head(&items) : nullptr); si;
             si = static_cast<DCM_SEQUENCE_ITEM*>(LST_Next(&items))) {
          LST_Position(&items, si);
          DumpElements(si->object);
        }
        continue;
      }
      // Only elements with data are settled, using the object that directly holds them, so a
      // sequence item goes by its own image values.
      const int code = e.d.ot ? SettleCode(*object, e.tag, e.representation) : e.representation;
      if (e.d.ot) e.representation = code;
      ElementLine(e.tag, code, e.length, e.description, e.d.ot);
      EndLine();
    }
  }
  m_level = std::max(m_level - 1, 0);
  Add(Format("\t\tEND Object, level=%d", m_level));
  EndLine();
}

bool CHeaderListing::ListFile(const char* path) {
  const auto openStart = std::chrono::steady_clock::now();
  DCM_OBJECT* object = nullptr;
  const int result = DCM_OpenFile(path, DCM_OPEN_DEFAULT, &object);
  const double openMs = MillisecondsSince(openStart);
  // A file without meta information still counts as opened. An object returned along with a
  // failure must be closed here.
  if ((result != TM_OK && result != TM_OPENED_WITHOUT_META) || !object) {
    if (object) diobj_close_dcm_object(&object);
    return false;
  }
  const auto dumpStart = std::chrono::steady_clock::now();
  m_level = 0;
  DumpElements(object);
  // Includes the time the sink takes, such as filling the window's list.
  m_dumpMs = MillisecondsSince(dumpStart);
  m_openMs = openMs;
  diobj_close_dcm_object(&object);
  return true;
}
