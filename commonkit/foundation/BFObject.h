// Reference-counted objects and per-thread autorelease pools: the object
// model of the kit's small runtime layer.
#ifndef BASALT_BFOBJECT_H
#define BASALT_BFOBJECT_H

#include <cstddef>
#include <vector>

#define BF_API __attribute__((visibility("default")))

class BFString;

// An object starts with one reference, owned by whoever created it; release()
// drops a reference and deletes the object at zero; autorelease() hands the
// reference to the innermost pool of the calling thread.
class BF_API BFObject {
 public:
  BFObject() = default;
  BFObject(const BFObject&) = delete;
  BFObject& operator=(const BFObject&) = delete;

  BFObject* retain();
  void release();
  BFObject* autorelease();
  int retainCount() const { return m_refs; }

  // The object's text form (autoreleased); "%@" in formats prints it.
  virtual BFString* description() const;
  virtual bool isEqual(const BFObject* other) const { return this == other; }
  virtual size_t hash() const;

 protected:
  virtual ~BFObject() = default;

 private:
  int m_refs = 1;
};

// Hands a new object's reference to the current pool and answers it.
template <typename T>
T* BFAutoreleased(T* object) {
  if (object) object->autorelease();
  return object;
}

// A pool releases what was autoreleased into it when it ends. Pools nest per
// thread; objects autoreleased with no pool go to a thread-wide pool drained
// when the thread ends.
class BF_API BFAutoreleasePool {
 public:
  BFAutoreleasePool();
  ~BFAutoreleasePool();
  BFAutoreleasePool(const BFAutoreleasePool&) = delete;
  BFAutoreleasePool& operator=(const BFAutoreleasePool&) = delete;

  void addObject(BFObject* object);
  size_t count() const { return m_objects.size(); }
  static BFAutoreleasePool* Current();

 private:
  void drain();
  std::vector<BFObject*> m_objects;
  friend struct BFThreadPools;
};

#endif
