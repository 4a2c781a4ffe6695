// A dictionary of objects under text keys, in the order keys were first set.
#include "BFDictionary.h"

#include "BFArray.h"
#include "BFPropertyList.h"
#include "BFString.h"

// Keeps the pairs in a vector, for order, and a map from key to vector position, for lookup. The
// two must change together, since lookups use the stored position unchecked. The dictionary holds
// one retain on each object, and setting null removes the key.
BFDictionary* BFDictionary::Dictionary() { return BFAutoreleased(new BFDictionary); }

BFDictionary::~BFDictionary() {
  for (auto& e : m_entries) e.second->release();
}

BFObject* BFDictionary::objectForKey(const std::string& key) const {
  auto it = m_index.find(key);
  return it == m_index.end() ? nullptr : m_entries[it->second].second;
}

void BFDictionary::setObjectForKey(BFObject* object, const std::string& key) {
  if (!object) {
    removeObjectForKey(key);
    return;
  }
  // Retained before the old object is released, so setting the object a key already has cannot
  // destroy it.
  object->retain();
  auto it = m_index.find(key);
  if (it != m_index.end()) {
    BFObject* old = m_entries[it->second].second;
    m_entries[it->second].second = object;
    old->release();
    return;
  }
  m_index[key] = m_entries.size();
  m_entries.emplace_back(key, object);
}

void BFDictionary::removeObjectForKey(const std::string& key) {
  auto it = m_index.find(key);
  if (it == m_index.end()) return;
  size_t at = it->second;
  BFObject* old = m_entries[at].second;
  m_entries.erase(m_entries.begin() + static_cast<long>(at));
  m_index.erase(it);
  // Entries behind the gap moved down by one: removing position 1 turns positions 2 and 3 into 1
  // and 2.
  for (auto& [k, i] : m_index)
    if (i > at) --i;
  old->release();
}

BFArray* BFDictionary::allKeys() const {
  BFArray* keys = BFArray::Array();
  for (const auto& e : m_entries) keys->addObject(BFString::WithText(e.first));
  return keys;
}

BFString* BFDictionary::description() const { return BFString::WithText(BFPropertyList::Describe(this)); }

// Order does not count: keys are looked up in the other dictionary, and equal counts rule out
// extras there.
bool BFDictionary::isEqual(const BFObject* other) const {
  auto* d = dynamic_cast<const BFDictionary*>(other);
  if (!d || d->count() != count()) return false;
  for (const auto& e : m_entries) {
    BFObject* theirs = d->objectForKey(e.first);
    if (!theirs || !e.second->isEqual(theirs)) return false;
  }
  return true;
}
