// An ordered array of objects, each retained while it is held.
#include "BFArray.h"

#include "BFPropertyList.h"
#include "BFString.h"

// Holds one retain on each object in an ordered vector, given up when the object leaves or the
// array dies. Both removal paths take pointers out of the vector before releasing them, so a
// destructor set off by a release finds the array already consistent. Null objects are refused on
// entry, which is why the loops call through elements unchecked.
BFArray* BFArray::Array() { return BFAutoreleased(new BFArray); }

BFArray::~BFArray() { removeAllObjects(); }

BFObject* BFArray::objectAtIndex(size_t index) const { return index < m_items.size() ? m_items[index] : nullptr; }

void BFArray::addObject(BFObject* object) {
  if (!object) return;
  m_items.push_back(object->retain());
}

void BFArray::insertObjectAtIndex(BFObject* object, size_t index) {
  if (!object) return;
  // An index past the end appends: 9 in an array of 2 becomes 2.
  if (index > m_items.size()) index = m_items.size();
  m_items.insert(m_items.begin() + static_cast<long>(index), object->retain());
}

void BFArray::removeObjectAtIndex(size_t index) {
  if (index >= m_items.size()) return;
  BFObject* gone = m_items[index];
  m_items.erase(m_items.begin() + static_cast<long>(index));
  gone->release();
}

void BFArray::removeAllObjects() {
  std::vector<BFObject*> gone;
  gone.swap(m_items);
  for (BFObject* o : gone) o->release();
}

long BFArray::indexOfObject(const BFObject* object) const {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i] == object || m_items[i]->isEqual(object)) return static_cast<long>(i);
  return -1;
}

BFString* BFArray::description() const { return BFString::WithText(BFPropertyList::Describe(this)); }

bool BFArray::isEqual(const BFObject* other) const {
  auto* a = dynamic_cast<const BFArray*>(other);
  if (!a || a->m_items.size() != m_items.size()) return false;
  for (size_t i = 0; i < m_items.size(); ++i)
    if (!m_items[i]->isEqual(a->m_items[i])) return false;
  return true;
}
