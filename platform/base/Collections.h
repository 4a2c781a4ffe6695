// The framework's collections: arrays (0-based, grow on SetSize and
// SetAtGrow), doubly linked lists and maps, iterated with POSITION values.
//
// Iteration order: lists run from head to tail; maps run in the order in
// which their keys were first added (setting an existing key keeps its place,
// removing a key and adding it again moves it to the end). A POSITION stays
// valid until its own element is removed, so the element just returned by
// GetNext or GetNextAssoc may be removed while iterating.
#pragma once

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Object.h"
#include "base/String.h"

// An empty tag type, so a POSITION can't be mixed up with other pointers. The value is really the
// address of a list node, converted by NodeList::P and NodeList::N, and is never used as a
// __POSITION object.
struct __POSITION {};
typedef __POSITION* POSITION;
// Differs from null, which marks the end of an iteration. The list and map methods below don't
// test for it and would take it for a node address, so it must not be passed to them.
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(static_cast<intptr_t>(-1)))

// ---------------------------------------------------------------------------
// Arrays

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  CArray() = default;

  int GetSize() const { return static_cast<int>(m_data.size()); }
  int GetCount() const { return GetSize(); }
  // Answers -1 for an empty array, which works because GetSize is signed; a loop from 0 up to this
  // bound then runs zero times.
  int GetUpperBound() const { return GetSize() - 1; }
  BOOL IsEmpty() const { return m_data.empty(); }
  // New elements are value-initialised (zero for numbers and pointers); the
  // growth hint is accepted for compatibility and otherwise unused.
  void SetSize(int nNewSize, int nGrowBy = -1) {
    (void)nGrowBy;
    // A negative size counts as 0. Shrinking destroys the elements past the new end, and growing
    // may move the storage, so references and GetData pointers taken earlier must not be used
    // afterwards.
    m_data.resize(static_cast<size_t>(std::max(nNewSize, 0)));
  }
  // Asks the vector to give back unused capacity, which RemoveAll by itself keeps.
  void FreeExtra() { m_data.shrink_to_fit(); }
  void RemoveAll() { m_data.clear(); }

  // Element access is bounds-checked: a bad index makes vector::at throw std::out_of_range, and
  // Index turns negative values into one that at() must reject.
  const TYPE& GetAt(int nIndex) const { return m_data.at(Index(nIndex)); }
  TYPE& GetAt(int nIndex) { return m_data.at(Index(nIndex)); }
  void SetAt(int nIndex, ARG_TYPE newElement) { m_data.at(Index(nIndex)) = newElement; }
  TYPE& ElementAt(int nIndex) { return m_data.at(Index(nIndex)); }
  const TYPE& ElementAt(int nIndex) const { return m_data.at(Index(nIndex)); }
  const TYPE& operator[](int nIndex) const { return GetAt(nIndex); }
  TYPE& operator[](int nIndex) { return ElementAt(nIndex); }
  // The pointer holds until the next call that changes the size or capacity. For an empty array it
  // must not be dereferenced.
  TYPE* GetData() { return m_data.data(); }
  const TYPE* GetData() const { return m_data.data(); }

  void SetAtGrow(int nIndex, ARG_TYPE newElement) {
    // With 2 elements and index 5 the array grows to 6, and elements 2 to 4 are value-initialised.
    // A negative index skips the growth and throws in SetAt.
    if (nIndex >= GetSize()) SetSize(nIndex + 1);
    SetAt(nIndex, newElement);
  }
  int Add(ARG_TYPE newElement) {
    m_data.push_back(newElement);
    return GetUpperBound();
  }
  // Appends a copy of src (which may be this array); answers the index of
  // the first appended element.
  int Append(const CArray& src) {
    // The old size is the index the first new element will get; it is returned even when src is
    // empty.
    const int old = GetSize();
    // Copied first because a vector can't insert a range taken from itself, which would happen
    // when src is this array.
    const std::vector<TYPE> copy(src.m_data);
    m_data.insert(m_data.end(), copy.begin(), copy.end());
    return old;
  }
  void Copy(const CArray& src) {
    if (&src != this) m_data = src.m_data;
  }
  // Inserting past the end grows the array first.
  void InsertAt(int nIndex, ARG_TYPE newElement, int nCount = 1) {
    // Unlike the accessors, a negative index or a count below 1 is ignored without an exception.
    if (nIndex < 0 || nCount <= 0) return;
    const TYPE value(newElement);  // may refer to an element of this array
    // Inserting one element at index 4 into an array of 2 first grows it to 4, with elements 2 and
    // 3 value-initialised, and ends with size 5. At an index equal to the size this changes
    // nothing.
    if (nIndex >= GetSize()) SetSize(nIndex);
    m_data.insert(m_data.begin() + nIndex, static_cast<size_t>(nCount), value);
  }
  void InsertAt(int nStartIndex, const CArray* pNewArray) {
    if (!pNewArray || nStartIndex < 0) return;
    // The copy is taken before the array grows, so inserting an array into itself uses its
    // contents as they were at the call.
    const std::vector<TYPE> copy(pNewArray->m_data);
    if (nStartIndex >= GetSize()) SetSize(nStartIndex);
    m_data.insert(m_data.begin() + nStartIndex, copy.begin(), copy.end());
  }
  // Removes up to nCount elements from nIndex (clamped to the array).
  void RemoveAt(int nIndex, int nCount = 1) {
    if (nIndex < 0 || nIndex >= GetSize() || nCount <= 0) return;
    // Clamps by subtraction, so a huge nCount can't overflow: with 5 elements, index 3 and count
    // 10, two are removed. The check above keeps the difference positive.
    nCount = std::min(nCount, GetSize() - nIndex);
    m_data.erase(m_data.begin() + nIndex, m_data.begin() + nIndex + nCount);
  }

  // Range-for support.
  auto begin() { return m_data.begin(); }
  auto end() { return m_data.end(); }
  auto begin() const { return m_data.begin(); }
  auto end() const { return m_data.end(); }

 private:
  // Maps a negative index to SIZE_MAX, which is beyond the size of any vector, so at() throws
  // instead of reading before the storage.
  static size_t Index(int n) { return static_cast<size_t>(n < 0 ? SIZE_MAX : static_cast<size_t>(n)); }
  std::vector<TYPE> m_data;
};

// Makes a class of its own rather than an alias, because DECLARE_DYNAMIC has to stand in a class
// body.
#define QOR_DECLARE_ARRAY(name, type, argtype) \
  class name : public CArray<type, argtype> {  \
    DECLARE_DYNAMIC(name)                      \
  };

// The pointer arrays store addresses only: removing elements or destroying the array doesn't
// delete the objects pointed to, so their lifetime is the caller's business.
QOR_DECLARE_ARRAY(CPtrArray, void*, void*)
QOR_DECLARE_ARRAY(CObArray, CObject*, CObject*)
QOR_DECLARE_ARRAY(CStringArray, CString, const CString&)
QOR_DECLARE_ARRAY(CUIntArray, UINT, UINT)
QOR_DECLARE_ARRAY(CDWordArray, DWORD, DWORD)
QOR_DECLARE_ARRAY(CWordArray, WORD, WORD)
QOR_DECLARE_ARRAY(CByteArray, BYTE, BYTE)

// A CPtrArray or CObArray seen with a typed element.
template <class BASE_CLASS, class TYPE>
class CTypedPtrArray : public BASE_CLASS {
 public:
  // Answers the pointer by value, converted with static_cast, which adjusts the address if the two
  // classes need it.
  TYPE GetAt(int nIndex) const { return static_cast<TYPE>(BASE_CLASS::GetAt(nIndex)); }
  // Answers the stored slot itself, viewed as a TYPE, so that callers can assign through it. No
  // address adjustment takes place, so TYPE must be a pointer with the same representation as the
  // base element; in a CObArray, CObject must sit at the start of the target class.
  TYPE& ElementAt(int nIndex) { return reinterpret_cast<TYPE&>(BASE_CLASS::ElementAt(nIndex)); }
  // Hides the base version, so a pointer that doesn't convert to TYPE is refused at compile time.
  // The other typed setters work the same way.
  void SetAt(int nIndex, TYPE ptr) { BASE_CLASS::SetAt(nIndex, ptr); }
  void SetAtGrow(int nIndex, TYPE newElement) { BASE_CLASS::SetAtGrow(nIndex, newElement); }
  int Add(TYPE newElement) { return BASE_CLASS::Add(newElement); }
  int Append(const CTypedPtrArray& src) { return BASE_CLASS::Append(src); }
  void Copy(const CTypedPtrArray& src) { BASE_CLASS::Copy(src); }
  void InsertAt(int nIndex, TYPE newElement, int nCount = 1) { BASE_CLASS::InsertAt(nIndex, newElement, nCount); }
  void InsertAt(int nStartIndex, CTypedPtrArray* pNewArray) { BASE_CLASS::InsertAt(nStartIndex, pNewArray); }
  TYPE operator[](int nIndex) const { return GetAt(nIndex); }
  // Chosen for non-const arrays, even for plain reads, so these go through the reinterpreted slot
  // of ElementAt; const arrays get the static_cast of GetAt.
  TYPE& operator[](int nIndex) { return ElementAt(nIndex); }
};

// ---------------------------------------------------------------------------
// Lists

namespace qor::base::detail {

// Doubly linked nodes addressed by POSITION.
template <class T>
class NodeList {
 public:
  // Each node is allocated separately and never moves, which is why a POSITION or a reference to
  // data survives changes elsewhere in the list.
  struct Node {
    Node* next = nullptr;
    Node* prev = nullptr;
    T data;
    explicit Node(T d) : data(std::move(d)) {}
  };

  NodeList() = default;
  // The list owns its nodes through raw pointers, so a memberwise copy would free them twice.
  // CList and CMap copy element by element instead.
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;
  ~NodeList() { Clear(); }

  // No check is made: the POSITION must come from this list and its element must still be there.
  // Null stays null in both directions, so callers can test a POSITION for the end.
  static Node* N(POSITION p) { return reinterpret_cast<Node*>(p); }
  static POSITION P(Node* n) { return reinterpret_cast<POSITION>(n); }

  Node* InsertBefore(Node* where, T value) {  // where null: at the tail
    Node* n = new Node(std::move(value));
    n->next = where;
    // The new node gets its own links first; the next two lines then redirect its neighbours, or
    // m_head and m_tail where there is no neighbour. In an empty list both of these end up
    // pointing at the new node.
    n->prev = where ? where->prev : m_tail;
    (n->prev ? n->prev->next : m_head) = n;
    (where ? where->prev : m_tail) = n;
    ++m_count;
    return n;
  }
  Node* InsertAfter(Node* where, T value) {  // where null: at the head
    // Inserting after a node is inserting before its successor. After the tail, or into an empty
    // list, the successor is null and InsertBefore appends.
    return InsertBefore(where ? where->next : m_head, std::move(value));
  }
  // n must be a node of this list and not null. Its neighbours are joined before it is freed;
  // removing the sole node sets m_head and m_tail to null.
  void Remove(Node* n) {
    (n->prev ? n->prev->next : m_head) = n->next;
    (n->next ? n->next->prev : m_tail) = n->prev;
    delete n;
    --m_count;
  }
  void Clear() {
    while (m_head) Remove(m_head);
  }

  // m_head and m_tail are both null exactly when m_count is 0. CList and CMap read these fields
  // directly, but changes go through InsertBefore and Remove, which keep the three in step.
  Node* m_head = nullptr;
  Node* m_tail = nullptr;
  int m_count = 0;
};

}  // namespace qor::base::detail

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
  using Nodes = qor::base::detail::NodeList<TYPE>;

 public:
  CList() = default;
  // The block size has no effect, since nodes are allocated one at a time.
  explicit CList(int nBlockSize) { (void)nBlockSize; }
  CList(const CList& other) : CObject() { AddTail(&other); }
  CList& operator=(const CList& other) {
    // Without this test, assigning a list to itself would empty it before the copy.
    if (this != &other) {
      RemoveAll();
      AddTail(&other);
    }
    return *this;
  }

  int GetCount() const { return m_nodes.m_count; }
  int GetSize() const { return m_nodes.m_count; }
  BOOL IsEmpty() const { return m_nodes.m_count == 0; }

  // GetHead, GetTail, RemoveHead and RemoveTail need a non-empty list: they follow m_head or
  // m_tail without a null check.
  TYPE& GetHead() { return m_nodes.m_head->data; }
  const TYPE& GetHead() const { return m_nodes.m_head->data; }
  TYPE& GetTail() { return m_nodes.m_tail->data; }
  const TYPE& GetTail() const { return m_nodes.m_tail->data; }

  TYPE RemoveHead() {
    // The value is copied out before its node is deleted. In a list of pointers the object itself
    // stays alive and is the caller's to handle.
    TYPE value = m_nodes.m_head->data;
    m_nodes.Remove(m_nodes.m_head);
    return value;
  }
  TYPE RemoveTail() {
    TYPE value = m_nodes.m_tail->data;
    m_nodes.Remove(m_nodes.m_tail);
    return value;
  }
  POSITION AddHead(ARG_TYPE newElement) { return Nodes::P(m_nodes.InsertAfter(nullptr, TYPE(newElement))); }
  POSITION AddTail(ARG_TYPE newElement) { return Nodes::P(m_nodes.InsertBefore(nullptr, TYPE(newElement))); }
  void AddHead(const CList* pNewList) {
    if (!pNewList) return;
    // The copy makes it possible to add a list to its own head.
    const CList copy(*pNewList);
    // Walks from tail to head because every step puts one element in front: adding {1, 2} to {3}
    // inserts 2, then 1, giving {1, 2, 3}.
    for (auto* n = copy.m_nodes.m_tail; n; n = n->prev) AddHead(n->data);
  }
  void AddTail(const CList* pNewList) {
    if (!pNewList) return;
    // Elements are gathered before any is appended; if a list were added to itself directly, the
    // walk would keep meeting the new nodes and never end.
    std::vector<TYPE> copy;
    for (auto* n = pNewList->m_nodes.m_head; n; n = n->next) copy.push_back(n->data);
    for (auto& v : copy) m_nodes.InsertBefore(nullptr, std::move(v));
  }
  void RemoveAll() { m_nodes.Clear(); }

  POSITION GetHeadPosition() const { return Nodes::P(m_nodes.m_head); }
  POSITION GetTailPosition() const { return Nodes::P(m_nodes.m_tail); }
  // Answers the element at rPosition and moves rPosition on (null at the end).
  TYPE& GetNext(POSITION& rPosition) {
    // rPosition must not be null, so loops test it before each call. It moves on before the
    // element is returned, which is what allows that element to be removed.
    auto* n = Nodes::N(rPosition);
    rPosition = Nodes::P(n->next);
    return n->data;
  }
  const TYPE& GetNext(POSITION& rPosition) const {
    auto* n = Nodes::N(rPosition);
    rPosition = Nodes::P(n->next);
    return n->data;
  }
  // Runs the other way: start from GetTailPosition, and rPosition becomes null after the head.
  TYPE& GetPrev(POSITION& rPosition) {
    auto* n = Nodes::N(rPosition);
    rPosition = Nodes::P(n->prev);
    return n->data;
  }
  const TYPE& GetPrev(POSITION& rPosition) const {
    auto* n = Nodes::N(rPosition);
    rPosition = Nodes::P(n->prev);
    return n->data;
  }
  TYPE& GetAt(POSITION position) { return Nodes::N(position)->data; }
  const TYPE& GetAt(POSITION position) const { return Nodes::N(position)->data; }
  void SetAt(POSITION pos, ARG_TYPE newElement) { Nodes::N(pos)->data = newElement; }
  void RemoveAt(POSITION position) { m_nodes.Remove(Nodes::N(position)); }
  // A null position inserts at the head (InsertBefore) or the tail (InsertAfter).
  POSITION InsertBefore(POSITION position, ARG_TYPE newElement) {
    // Null is replaced by m_head here because NodeList::InsertBefore takes null to mean the tail.
    // In an empty list m_head is null too, and head and tail are then the same place.
    return Nodes::P(m_nodes.InsertBefore(position ? Nodes::N(position) : m_nodes.m_head, TYPE(newElement)));
  }
  POSITION InsertAfter(POSITION position, ARG_TYPE newElement) {
    return Nodes::P(m_nodes.InsertAfter(position ? Nodes::N(position) : m_nodes.m_tail, TYPE(newElement)));
  }
  // First element equal to searchValue after startAfter (from the head when null).
  POSITION Find(ARG_TYPE searchValue, POSITION startAfter = nullptr) const {
    // Starting behind startAfter lets a caller step through duplicates: in {5, 7, 5}, Find(5)
    // gives the first node, and passing that position back gives the third.
    auto* n = startAfter ? Nodes::N(startAfter)->next : m_nodes.m_head;
    for (; n; n = n->next) {
      if (n->data == searchValue) return Nodes::P(n);
    }
    return nullptr;
  }
  // Position of the nIndex-th element from the head, or null.
  POSITION FindIndex(int nIndex) const {
    // The range check guarantees that the walk below never runs off the end. The cost grows with
    // nIndex, so GetNext is the better way to visit a whole list.
    if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
    auto* n = m_nodes.m_head;
    while (nIndex-- > 0) n = n->next;
    return Nodes::P(n);
  }

 private:
  Nodes m_nodes;
};

// The constructors are written out because a derived class doesn't inherit them by itself, and
// "public:" is restated so they are accessible whatever access DECLARE_DYNAMIC leaves behind.
#define QOR_DECLARE_LIST(name, type, argtype)            \
  class name : public CList<type, argtype> {             \
    DECLARE_DYNAMIC(name)                                \
   public:                                               \
    name() = default;                                    \
    explicit name(int nBlockSize) : CList(nBlockSize) {} \
  };

QOR_DECLARE_LIST(CPtrList, void*, void*)
QOR_DECLARE_LIST(CObList, CObject*, CObject*)
QOR_DECLARE_LIST(CStringList, CString, const CString&)

// A CPtrList or CObList seen with a typed element.
template <class BASE_CLASS, class TYPE>
class CTypedPtrList : public BASE_CLASS {
 public:
  CTypedPtrList() = default;
  explicit CTypedPtrList(int nBlockSize) : BASE_CLASS(nBlockSize) {}
  // The non-const accessors expose the stored slot as a TYPE&, under the same representation rule
  // as CTypedPtrArray::ElementAt; the const ones answer a converted copy.
  TYPE& GetHead() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetHead()); }
  TYPE GetHead() const { return static_cast<TYPE>(BASE_CLASS::GetHead()); }
  TYPE& GetTail() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetTail()); }
  TYPE GetTail() const { return static_cast<TYPE>(BASE_CLASS::GetTail()); }
  TYPE RemoveHead() { return static_cast<TYPE>(BASE_CLASS::RemoveHead()); }
  TYPE RemoveTail() { return static_cast<TYPE>(BASE_CLASS::RemoveTail()); }
  POSITION AddHead(TYPE newElement) { return BASE_CLASS::AddHead(newElement); }
  POSITION AddTail(TYPE newElement) { return BASE_CLASS::AddTail(newElement); }
  // Declaring AddHead for single elements hides both base overloads, so the one that takes a whole
  // list has to be forwarded too. pNewList keeps its elements.
  void AddHead(CTypedPtrList* pNewList) { BASE_CLASS::AddHead(pNewList); }
  void AddTail(CTypedPtrList* pNewList) { BASE_CLASS::AddTail(pNewList); }
  TYPE& GetNext(POSITION& rPosition) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetNext(rPosition)); }
  TYPE GetNext(POSITION& rPosition) const { return static_cast<TYPE>(BASE_CLASS::GetNext(rPosition)); }
  TYPE& GetPrev(POSITION& rPosition) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetPrev(rPosition)); }
  TYPE GetPrev(POSITION& rPosition) const { return static_cast<TYPE>(BASE_CLASS::GetPrev(rPosition)); }
  TYPE& GetAt(POSITION position) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetAt(position)); }
  TYPE GetAt(POSITION position) const { return static_cast<TYPE>(BASE_CLASS::GetAt(position)); }
  void SetAt(POSITION pos, TYPE newElement) { BASE_CLASS::SetAt(pos, newElement); }
};

// ---------------------------------------------------------------------------
// Maps

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
  // One entry of the map. The key is also held in m_index: this copy serves iteration, the other
  // one lookup.
  struct Assoc {
    KEY key;
    VALUE value;
  };
  using Nodes = qor::base::detail::NodeList<Assoc>;
  using Node = typename Nodes::Node;

 public:
  CMap() = default;
  explicit CMap(int nBlockSize) { (void)nBlockSize; }
  CMap(const CMap& other) : CObject() { CopyFrom(other); }
  CMap& operator=(const CMap& other) {
    if (this != &other) {
      RemoveAll();
      CopyFrom(other);
    }
    return *this;
  }

  int GetCount() const { return m_nodes.m_count; }
  int GetSize() const { return m_nodes.m_count; }
  BOOL IsEmpty() const { return m_nodes.m_count == 0; }

  BOOL Lookup(ARG_KEY key, VALUE& rValue) const {
    // The argument is turned into a KEY because the index is searched by KEY; a string map thus
    // builds a temporary CString on each lookup. If the key is missing, rValue keeps its old
    // content.
    const auto it = m_index.find(KEY(key));
    if (it == m_index.end()) return FALSE;
    rValue = it->second->data.value;
    return TRUE;
  }
  // The value of key, added with a value-initialised value when missing.
  VALUE& operator[](ARG_KEY key) {
    KEY k(key);
    const auto it = m_index.find(k);
    if (it != m_index.end()) return it->second->data.value;
    // Appending at the tail is what gives the map its insertion order. The node must exist before
    // the index entry, which stores its address.
    Node* n = m_nodes.InsertBefore(nullptr, Assoc{k, VALUE()});
    m_index.emplace(std::move(k), n);
    // The reference stays good while other keys are added, even if the index rehashes, because the
    // node doesn't move. It ends when this key is removed.
    return n->data.value;
  }
  void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
  BOOL RemoveKey(ARG_KEY key) {
    const auto it = m_index.find(KEY(key));
    if (it == m_index.end()) return FALSE;
    // The node address is read before the index entry that holds it is erased.
    Node* n = it->second;
    m_index.erase(it);
    m_nodes.Remove(n);
    return TRUE;
  }
  void RemoveAll() {
    // Index and nodes are emptied together; an entry left in the index would point to a freed
    // node.
    m_index.clear();
    m_nodes.Clear();
  }

  POSITION GetStartPosition() const { return Nodes::P(m_nodes.m_head); }
  void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const {
    // rNextPosition must not be null. Key and value are copied out, so changing rValue doesn't
    // change the map; use SetAt for that.
    const Node* n = Nodes::N(rNextPosition);
    rKey = n->data.key;
    rValue = n->data.value;
    rNextPosition = Nodes::P(n->next);
  }

  void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE) {
    (void)bAllocNow;
    // Reserves room for hashSize entries and drops none, so it may be called on a filled map.
    // Iteration order is unaffected, as it comes from the node list.
    m_index.reserve(hashSize);
  }
  UINT GetHashTableSize() const { return static_cast<UINT>(m_index.bucket_count()); }

 private:
  void CopyFrom(const CMap& other) {
    // Adds to what is already there, so callers start from an empty map; walking the other map in
    // its own order reproduces that order here.
    for (const Node* n = other.m_nodes.m_head; n; n = n->next) SetAt(n->data.key, n->data.value);
  }

  // m_nodes owns the entries and their order, and m_index points into it by key. Both must hold
  // the same keys at any time between calls.
  Nodes m_nodes;
  std::unordered_map<KEY, Node*> m_index;
};

#define QOR_DECLARE_MAP(name, key, argkey, value, argvalue) \
  class name : public CMap<key, argkey, value, argvalue> {  \
    DECLARE_DYNAMIC(name)                                   \
   public:                                                  \
    name() = default;                                       \
    explicit name(int nBlockSize) : CMap(nBlockSize) {}     \
  };

QOR_DECLARE_MAP(CMapStringToPtr, CString, const char*, void*, void*)
QOR_DECLARE_MAP(CMapStringToOb, CString, const char*, CObject*, CObject*)
QOR_DECLARE_MAP(CMapStringToString, CString, const char*, CString, const char*)
QOR_DECLARE_MAP(CMapPtrToPtr, void*, void*, void*, void*)
QOR_DECLARE_MAP(CMapWordToPtr, WORD, WORD, void*, void*)
