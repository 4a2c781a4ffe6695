// Parsed data sets: the layer's own element tree over the file's bytes.
#pragma once

#include "Tagmill.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tagmill {

// The C entry points run their bodies through these: no C++ exception
// crosses into a C caller. A failed allocation answers TM_ERR_NO_MEMORY, any
// other exception TM_ERR_MALFORMED; a pointer answer is null, a void one
// nothing.
template <class F>
int GuardCode(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) { return TM_ERR_NO_MEMORY; } catch (...) {
    return TM_ERR_MALFORMED;
  }
}

template <class F>
auto GuardPointer(F&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) { return nullptr; }
}

template <class F>
void GuardVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {}
}

// The bytes a data set was read from: the file, or the inflated stream of a
// deflated data set. Shared by the meta information and the data set.
struct CTmBuffer {
  CTmBuffer() = default;
  CTmBuffer(const CTmBuffer&) = delete;
  CTmBuffer& operator=(const CTmBuffer&) = delete;
  ~CTmBuffer();
  const uint8_t* Data() const { return mapped ? mapped : bytes.get(); }

  std::unique_ptr<uint8_t[]> bytes;  // an inflated stream
  const uint8_t* mapped = nullptr;   // or the file, mapped read-only
  size_t size = 0;
};

struct CTmFragment {
  size_t offset = 0;  // into the buffer
  size_t size = 0;
};

class CTmObject;

struct CTmElement {
  uint32_t tag = 0;
  int vr = DCM_UNKNOWN;
  uint32_t length = 0;                 // as in the file (0xFFFFFFFF undefined)
  int64_t fileOffset = 0;              // of the tag
  size_t valueOffset = 0;              // into the buffer
  size_t valueSize = 0;                // bytes present
  bool truncated = false;              // value runs past the end of the data
  bool encapsulated = false;           // pixel data in fragments
  std::vector<CTmFragment> fragments;  // first one is the offset table
  std::vector<std::unique_ptr<CTmObject>> items;
};

// Transfer syntax facts of a data set.
struct CTmSyntax {
  bool explicitVR = true;
  bool bigEndian = false;
  bool deflated = false;
  int cmpType = DIF_CMP_NONE;
  bool known = true;  // transfer syntax UID recognised
};

class CTmObject {
 public:
  CTmObject() { m_pub.impl = reinterpret_cast<TmObject*>(this); }
  CTmObject(const CTmObject&) = delete;
  CTmObject& operator=(const CTmObject&) = delete;

  static CTmObject* From(DCM_OBJECT* pub) { return pub ? reinterpret_cast<CTmObject*>(pub->impl) : nullptr; }
  DCM_OBJECT* Public() { return &m_pub; }

  const CTmElement* Find(uint32_t tag) const;
  const uint8_t* Value(const CTmElement& el) const { return m_buffer->Data() + el.valueOffset; }

  // Text of an element with trailing blanks and NULs removed.
  std::optional<std::string_view> Text(uint32_t tag) const;
  // Value number index of a text element ("\\" separated).
  std::optional<std::string_view> TextValue(uint32_t tag, int index) const;
  std::optional<double> Number(uint32_t tag, int index = 0) const;
  // First value of a binary or text integer element.
  std::optional<long> Integer(uint32_t tag, int index = 0) const;

  uint16_t U16(const uint8_t* p) const;
  uint32_t U32(const uint8_t* p) const;

  void BuildLists();

  DCM_OBJECT m_pub{};
  std::shared_ptr<CTmBuffer> m_buffer;
  CTmSyntax m_syntax;
  std::vector<CTmElement> m_elements;
  bool m_truncated = false;
  std::string m_transferSyntax;

  // caches of diobj_get_element_by_ptr
  std::unordered_map<uint32_t, std::string> m_textCache;
  std::unordered_map<uint32_t, double> m_numberCache;
  std::unordered_map<uint32_t, int32_t> m_intCache;

  // storage behind the public lists
  std::deque<LST_HEAD> m_listHeads;
  std::deque<DCM_GROUP_ITEM> m_groups;
  std::deque<DCM_ELEMENT_ITEM> m_elementItems;
  std::deque<DCM_SEQUENCE_ITEM> m_seqItems;
  std::deque<std::vector<uint8_t>> m_swapped;
};

struct CTmMeta {
  std::unique_ptr<CTmObject> object;
};

// Reads and parses a file. meta is left empty for a bare data set.
int ParseFile(const char* path, std::unique_ptr<CTmObject>& meta, std::unique_ptr<CTmObject>& dataSet);

// Value representation code of a tag from the dictionary (implicit VR).
int DictionaryVR(uint32_t tag);
// Code of a two-letter VR text; DCM_UNKNOWN when it is not one.
int VRFromText(char c0, char c1);

// Compression type of a transfer syntax UID, as dif_cmp_get_type.
int CompressionType(std::string_view uid, int& type);

void Log(int level, const std::string& text);

}  // namespace tagmill
