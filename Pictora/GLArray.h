// CGLArray: a growable list of untyped pointers with a fractional current
// position. TGLArray: a typed list that owns its elements and deletes them.
// Neither takes a lock: their owners guard them.
#pragma once

#include "base/Collections.h"

class AFX_EXT_CLASS CGLArray : public CPtrArray {
  DECLARE_DYNAMIC(CGLArray)

 public:
  CGLArray() = default;
  ~CGLArray() override = default;

  // Appends; answers the new element's index.
  int Add(void* pElement) { return CPtrArray::Add(pElement); }
  // The element, null when the index is outside the list.
  void* GetAt(int nIndex) const { return IsIndexValid(nIndex) ? CPtrArray::GetAt(nIndex) : nullptr; }
  // Stores, growing the list when the index is past its end; a negative
  // index is ignored.
  void SetAt(int nIndex, void* pElement);
  BOOL IsIndexValid(int nIndex) const { return nIndex >= 0 && nIndex < GetSize(); }

  double GetCurrentPos() const { return m_dCurrentPos; }
  // Clamps the position into the list (an empty list ends at -1.0) and
  // answers what was stored.
  double SetCurrentPos(double dPos);
  // The current position plus or minus dStep, wrapped around the list; the
  // current position itself does not move.
  double GetNextPos(double dStep) const;
  double GetPrevPos(double dStep) const;
  // The element at the truncated position (the position moves to 0.0 first
  // when it is negative and the list has elements), or null.
  void* GetCurrent();
  // Replaces the current element when the position names one; answers the
  // truncated position.
  int SetCurrent(void* pElement);

 protected:
  double m_dCurrentPos = 0.0;
};

template <class TYPE>
class TGLArray : public CGLArray {
 public:
  TGLArray() = default;
  ~TGLArray() override { DeleteElements(); }
  TGLArray(const TGLArray&) = delete;
  TGLArray& operator=(const TGLArray&) = delete;

  // -1, 0 or 1 as a is below, equal to or above b; the base orders by address.
  virtual int CompareElements(TYPE* a, TYPE* b) {
    const auto nA = reinterpret_cast<uintptr_t>(a);
    const auto nB = reinterpret_cast<uintptr_t>(b);
    return nA < nB ? -1 : (nA > nB ? 1 : 0);
  }
  // Deletes every element and empties the list.
  virtual void RemoveAll() { DeleteElements(); }

  int Add(TYPE* pElement) { return CGLArray::Add(pElement); }
  TYPE* GetAt(int nIndex) const { return static_cast<TYPE*>(CGLArray::GetAt(nIndex)); }
  TYPE* operator[](int nIndex) const { return GetAt(nIndex); }
  TYPE* GetCurrent() { return static_cast<TYPE*>(CGLArray::GetCurrent()); }

 private:
  void DeleteElements() {
    for (int i = 0; i < GetSize(); i++) {
      TYPE* pElement = GetAt(i);
      CGLArray::SetAt(i, nullptr);
      delete pElement;
    }
    CPtrArray::RemoveAll();
  }
};

// The owned lists of the engine.
class CGLLoader;
class CGLMonitor;
class CGLFrame;
class CGLMenu;
typedef TGLArray<CGLLoader> CGLLoaderArray;
typedef TGLArray<CGLMonitor> CGLMonitorArray;
typedef TGLArray<CGLFrame> CGLFrameArray;
typedef TGLArray<CGLMenu> CGLMenuArray;
