// A dictionary of objects under text keys that keeps the order in which keys
// were first set.
#ifndef BASALT_BFDICTIONARY_H
#define BASALT_BFDICTIONARY_H

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BFObject.h"

class BFArray;

class BF_API BFDictionary : public BFObject {
 public:
  static BFDictionary* Dictionary();  // autoreleased, empty

  size_t count() const { return m_entries.size(); }
  BFObject* objectForKey(const std::string& key) const;
  // Replacing a key's object keeps the key's place.
  void setObjectForKey(BFObject* object, const std::string& key);
  void removeObjectForKey(const std::string& key);
  BFArray* allKeys() const;  // autoreleased strings, in order
  const std::vector<std::pair<std::string, BFObject*>>& entries() const { return m_entries; }

  BFString* description() const override;
  bool isEqual(const BFObject* other) const override;

 protected:
  ~BFDictionary() override;

 private:
  BFDictionary() = default;
  std::vector<std::pair<std::string, BFObject*>> m_entries;
  std::unordered_map<std::string, size_t> m_index;
};

#endif
