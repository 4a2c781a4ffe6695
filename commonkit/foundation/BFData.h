// A block of bytes: copied, or taken over from a malloc'd block.
#ifndef BASALT_BFDATA_H
#define BASALT_BFDATA_H

#include "BFObject.h"

class BF_API BFData : public BFObject {
 public:
  // Autoreleased: a copy of the bytes.
  static BFData* WithBytes(const void* bytes, size_t length);
  // Autoreleased: takes over a block from malloc, which it frees.
  static BFData* WithBytesNoCopy(void* mallocBlock, size_t length);

  const void* bytes() const { return m_bytes; }
  size_t length() const { return m_length; }
  bool isEqual(const BFObject* other) const override;

 protected:
  ~BFData() override;

 private:
  BFData(void* bytes, size_t length) : m_bytes(bytes), m_length(length) {}
  void* m_bytes;
  size_t m_length;
};

#endif
