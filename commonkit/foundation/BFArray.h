// An ordered array of objects, each retained while it is held.
#ifndef BASALT_BFARRAY_H
#define BASALT_BFARRAY_H

#include <vector>

#include "BFObject.h"

class BF_API BFArray : public BFObject {
 public:
  static BFArray* Array();  // autoreleased, empty

  size_t count() const { return m_items.size(); }
  BFObject* objectAtIndex(size_t index) const;  // null outside the array
  BFObject* lastObject() const { return m_items.empty() ? nullptr : m_items.back(); }
  void addObject(BFObject* object);
  void insertObjectAtIndex(BFObject* object, size_t index);
  void removeObjectAtIndex(size_t index);
  void removeAllObjects();
  // The first index of an equal object, or -1.
  long indexOfObject(const BFObject* object) const;
  bool containsObject(const BFObject* object) const { return indexOfObject(object) >= 0; }
  const std::vector<BFObject*>& objects() const { return m_items; }

  BFString* description() const override;
  bool isEqual(const BFObject* other) const override;

 protected:
  ~BFArray() override;

 private:
  BFArray() = default;
  std::vector<BFObject*> m_items;
};

#endif
