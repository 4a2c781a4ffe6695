// A block of bytes: copied, or taken over from a malloc'd block.
#include "BFData.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Owns one heap block and frees it on destruction, so a block handed to WithBytesNoCopy must come
// from malloc and no longer be freed by the caller.
BFData* BFData::WithBytes(const void* bytes, size_t length) {
  void* copy = std::malloc(length ? length : 1);
  if (!copy) throw std::bad_alloc();
  if (length && bytes) std::memcpy(copy, bytes, length);
  return BFAutoreleased(new BFData(copy, length));
}

BFData* BFData::WithBytesNoCopy(void* mallocBlock, size_t length) {
  return BFAutoreleased(new BFData(mallocBlock, mallocBlock ? length : 0));
}

BFData::~BFData() { std::free(m_bytes); }

bool BFData::isEqual(const BFObject* other) const {
  auto* d = dynamic_cast<const BFData*>(other);
  // Empty blocks are equal without memcmp, as their pointer may be null.
  return d && d->m_length == m_length && (m_length == 0 || std::memcmp(d->m_bytes, m_bytes, m_length) == 0);
}
