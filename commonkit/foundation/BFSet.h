// An unordered set of distinct objects (by isEqual), each retained while held.
#ifndef BASALT_BFSET_H
#define BASALT_BFSET_H

#include <vector>

#include "BFObject.h"

class BFArray;

class BF_API BFSet : public BFObject {
 public:
  static BFSet* Set();  // autoreleased, empty

  size_t count() const { return m_items.size(); }
  void addObject(BFObject* object);  // an equal object already held is kept
  void removeObject(const BFObject* object);
  bool containsObject(const BFObject* object) const;
  BFArray* allObjects() const;  // autoreleased

 protected:
  ~BFSet() override;

 private:
  BFSet() = default;
  std::vector<BFObject*> m_items;
};

#endif
