// Reference-counted objects and per-thread autorelease pools.
#include "BFObject.h"

#include <cstdio>
#include <functional>

#include "BFString.h"

// Keeps a stack of live pools for each thread and settles who performs a postponed release. A pool
// pushes itself when built; autorelease() files the object with the pool on top, or in orphans
// when the stack is empty. Filing leaves the count alone, and the matching release() comes when
// the list is drained.
struct BFThreadPools {
  std::vector<BFAutoreleasePool*> stack;
  std::vector<BFObject*> orphans;  // autoreleased with no pool
  ~BFThreadPools() {
    while (!orphans.empty()) {
      std::vector<BFObject*> now;
      now.swap(orphans);
      for (BFObject* o : now) o->release();
    }
  }
};

namespace {
BFThreadPools& pools() {
  thread_local BFThreadPools p;
  return p;
}
}  // namespace

BFObject* BFObject::retain() {
  ++m_refs;
  return this;
}

void BFObject::release() {
  if (--m_refs == 0) delete this;
}

BFObject* BFObject::autorelease() {
  if (BFAutoreleasePool* pool = BFAutoreleasePool::Current()) pool->addObject(this);
  else pools().orphans.push_back(this);
  return this;
}

BFString* BFObject::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "<BFObject %p>", static_cast<const void*>(this));
  return BFString::WithCString(text);
}

size_t BFObject::hash() const { return std::hash<const void*>()(this); }

BFAutoreleasePool::BFAutoreleasePool() { pools().stack.push_back(this); }

BFAutoreleasePool::~BFAutoreleasePool() {
  // Drained while still on the stack, so that objects autoreleased by the destructors run here
  // land in this pool and go too.
  drain();
  auto& stack = pools().stack;
  if (!stack.empty() && stack.back() == this) stack.pop_back();
}

void BFAutoreleasePool::drain() {
  // Releasing may autorelease more objects into this pool; drain until empty.
  while (!m_objects.empty()) {
    std::vector<BFObject*> now;
    // A release may append to m_objects, so the loop walks a swapped-out list that cannot change
    // under it.
    now.swap(m_objects);
    for (BFObject* o : now) o->release();
  }
}

void BFAutoreleasePool::addObject(BFObject* object) {
  if (object) m_objects.push_back(object);
}

BFAutoreleasePool* BFAutoreleasePool::Current() {
  auto& stack = pools().stack;
  return stack.empty() ? nullptr : stack.back();
}
