// An unordered set of distinct objects (by isEqual), each retained while held.
#include "BFSet.h"

#include "BFArray.h"

// Keeps its items in a vector that addObject() holds free of duplicates, so lookup and removal
// walk it from the front. Each stored item carries one reference, given back by removeObject() or
// the destructor.
BFSet* BFSet::Set() { return BFAutoreleased(new BFSet); }

BFSet::~BFSet() {
  for (BFObject* o : m_items) o->release();
}

bool BFSet::containsObject(const BFObject* object) const {
  // Hashes are compared before isEqual(), so objects that are equal must also hash alike.
  for (BFObject* o : m_items)
    if (o == object || (object && o->hash() == object->hash() && o->isEqual(object))) return true;
  return false;
}

void BFSet::addObject(BFObject* object) {
  if (!object || containsObject(object)) return;
  m_items.push_back(object->retain());
}

void BFSet::removeObject(const BFObject* object) {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i] == object || m_items[i]->isEqual(object)) {
      BFObject* gone = m_items[i];
      m_items.erase(m_items.begin() + static_cast<long>(i));
      gone->release();
      return;
    }
}

BFArray* BFSet::allObjects() const {
  BFArray* all = BFArray::Array();
  for (BFObject* o : m_items) all->addObject(o);
  return all;
}
