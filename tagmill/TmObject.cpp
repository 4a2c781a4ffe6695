/*
 * Reads values out of a parsed data set and lays the same elements out as the linked lists of the
 * C interface. The typed readers build on one another: a tag is found, its bytes are taken from
 * the shared buffer, and text is split and converted from there, with an empty optional when any
 * step fails. Byte order comes from the object's syntax. The lists point into the buffer and into
 * storage the object owns, so both must outlive any use of them.
 */
#include "TmObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tagmill {

// A linear search in stored order: of duplicate tags the first wins. The pointer is good only
// while m_elements is unchanged.
const CTmElement* CTmObject::Find(uint32_t tag) const {
  for (const CTmElement& el : m_elements)
    if (el.tag == tag) return &el;
  return nullptr;
}

// Works byte by byte, so p needs no alignment. Bytes 01 02 give 0x0102 in big endian and 0x0201 in
// little endian.
uint16_t CTmObject::U16(const uint8_t* p) const {
  return m_syntax.bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8);
}

uint32_t CTmObject::U32(const uint8_t* p) const {
  return m_syntax.bigEndian ? (uint32_t(U16(p)) << 16 | U16(p + 2)) : (uint32_t(U16(p)) | uint32_t(U16(p + 2)) << 16);
}

// The view points into the buffer and is not NUL-terminated. A present but empty element gives an
// empty view, which differs from the nullopt of a missing one.
std::optional<std::string_view> CTmObject::Text(uint32_t tag) const {
  const CTmElement* el = Find(tag);
  if (!el || el->vr == DCM_SQ || el->encapsulated || el->truncated) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(Value(*el)), el->valueSize);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

// Empty values keep their place: in 1\\3 index 0 is "1", index 1 is empty, index 2 is "3" and
// index 3 gives nullopt.
std::optional<std::string_view> CTmObject::TextValue(uint32_t tag, int index) const {
  auto text = Text(tag);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  for (int i = 0;; ++i) {
    const size_t cut = rest.find('\\');
    std::string_view value = rest.substr(0, cut);
    if (i == index) {
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
      return value;
    }
    if (cut == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(cut + 1);
  }
}

std::optional<double> CTmObject::Number(uint32_t tag, int index) const {
  auto value = TextValue(tag, index);
  if (!value || value->empty() || value->size() > 64) return std::nullopt;
  // strtod needs a terminated string and the view has none, hence the copy; the limit of 64
  // characters leaves room for the NUL. Text after a leading number is ignored, so "12mm" reads as
  // 12.
  char buf[65];
  std::memcpy(buf, value->data(), value->size());
  buf[value->size()] = '\0';
  char* end = nullptr;
  const double d = std::strtod(buf, &end);
  if (end == buf) return std::nullopt;
  return d;
}

std::optional<long> CTmObject::Integer(uint32_t tag, int index) const {
  const CTmElement* el = Find(tag);
  if (!el || el->truncated) return std::nullopt;
  const uint8_t* v = Value(*el);
  switch (el->vr) {
    case DCM_US:
    case DCM_XS:
      // The whole value must be present: index 1 needs at least 4 bytes here.
      if (el->valueSize < size_t(index + 1) * 2) return std::nullopt;
      return long(U16(v + 2 * index));
    case DCM_SS:
      if (el->valueSize < size_t(index + 1) * 2) return std::nullopt;
      // The cast through int16_t restores the sign, so 0xFFFF becomes -1.
      return long(int16_t(U16(v + 2 * index)));
    case DCM_UL:
      if (el->valueSize < size_t(index + 1) * 4) return std::nullopt;
      return long(U32(v + 4 * index));
    case DCM_SL:
      if (el->valueSize < size_t(index + 1) * 4) return std::nullopt;
      return long(int32_t(U32(v + 4 * index)));
    case DCM_IS:
    case DCM_DS: {
      auto d = Number(tag, index);
      // Values beyond 32 bits signed, such as 3e9, are refused. The conversion after it cuts
      // fractions toward zero: 2.7 gives 2.
      if (!d || *d < -2147483648.0 || *d > 2147483647.0) return std::nullopt;
      return long(*d);
    }
    default:
      // an implicit VR private element: read as US when it is two bytes
      if (el->vr == DCM_UN && el->valueSize == 2 && index == 0) return long(U16(v));
      return std::nullopt;
  }
}

namespace {

// Values of binary representations in host byte order.
size_t ValueUnit(int vr) {
  // The size of one value, which decides how BuildLists swaps bytes. Text and other byte data get
  // 1 and are left as they are.
  switch (vr) {
    case DCM_US:
    case DCM_SS:
    case DCM_OW:
    case DCM_XS: return 2;
    case DCM_UL:
    case DCM_SL:
    case DCM_FL:
    case DCM_OF:
    case DCM_OL:
    case DCM_AT: return 4;
    case DCM_FD:
    case DCM_OD:
    case DCM_OV:
    case DCM_SV:
    case DCM_UV: return 8;
    default: return 1;
  }
}

}  // namespace

// Builds the lists once; later calls return at once. Nodes live in deques because emplace_back
// there leaves existing elements where they are, while a growing vector would move them and break
// the links and pointers already handed out.
void CTmObject::BuildLists() {
  if (m_pub.groupList) return;
  LST_HEAD& groups = m_listHeads.emplace_back();
  m_pub.groupList = &groups;
  auto append = [](LST_HEAD& list, LST_NODE* node) {
    node->next = nullptr;
    node->previous = list.tail;
    if (list.tail) list.tail->next = node;
    else list.head = node;
    list.tail = node;
    ++list.count;
  };
  DCM_GROUP_ITEM* current = nullptr;
  for (CTmElement& el : m_elements) {
    const uint16_t group = uint16_t(el.tag >> 16);
    // A new group starts whenever the number differs from the previous element's, so elements of a
    // group share one entry only if they are adjacent.
    if (!current || current->group != group) {
      DCM_GROUP_ITEM& g = m_groups.emplace_back();
      g.group = group;
      g.elementList = &m_listHeads.emplace_back();
      append(groups, &g.link);
      current = &g;
    }
    DCM_ELEMENT_ITEM& item = m_elementItems.emplace_back();
    DCM_ELEMENT& e = item.element;
    e.tag = el.tag;
    e.representation = el.vr;
    e.length = el.length;
    e.fileOffset = el.fileOffset;
    DCM_LookupElement(&e);
    e.representation = el.vr;  // the file's VR wins over the dictionary's
    if (el.vr == DCM_SQ) {
      LST_HEAD& items = m_listHeads.emplace_back();
      for (auto& child : el.items) {
        // Nested data sets build their lists in their own storage, and the item only points at the
        // child's public part.
        child->BuildLists();
        DCM_SEQUENCE_ITEM& si = m_seqItems.emplace_back();
        si.object = child->Public();
        append(items, &si.link);
      }
      e.d.sq = &items;
    } else if (!el.encapsulated && !el.truncated && el.valueSize > 0) {
      const size_t unit = ValueUnit(el.vr);
      const uint8_t* value = Value(el);
      if (m_syntax.bigEndian && unit > 1) {
        // The buffer is shared and may be mapped read-only, so the swap is done on a copy that
        // m_swapped keeps alive.
        std::vector<uint8_t>& copy = m_swapped.emplace_back(value, value + el.valueSize);
        // A tag value is two 16-bit numbers, each swapped alone: 00 10 00 20 becomes 10 00 20 00.
        const size_t unitForSwap = el.vr == DCM_AT ? 2 : unit;
        // Bytes left over after the last whole unit stay unswapped.
        for (size_t i = 0; i + unitForSwap <= copy.size(); i += unitForSwap)
          std::reverse(copy.begin() + long(i), copy.begin() + long(i + unitForSwap));
        value = copy.data();
      }
      e.d.ot = value;
    }
    // The offset difference is the element's header, so an 8-byte header with a 4-byte value adds
    // 12. The sum is formed in 64 bits and capped, so it cannot wrap.
    const uint64_t encoded = uint64_t(el.valueOffset - size_t(el.fileOffset)) + el.valueSize;
    current->baseLength = uint32_t(std::min<uint64_t>(uint64_t(current->baseLength) + encoded, 0xFFFFFFFFu));
    append(*current->elementList, &item.link);
  }
  // a stored group length wins over the counted one
  for (DCM_GROUP_ITEM& g : m_groups)
    if (auto value = Integer(uint32_t(g.group) << 16)) g.baseLength = uint32_t(*value);
}

}  // namespace tagmill
