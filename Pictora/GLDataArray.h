// CGLDataArray: a data object that holds data objects.
//
// It attaches each element it stores and releases each element it clears
// (UseReference), keeps freed slots as null and fills them again on the next
// Add so that indices stay stable (UseEmptyList), remembers the most recent
// slot and the number of elements of each kind 0 to 16, and passes refresh
// notices from its elements to its own owners. Operations that change or walk
// the list hold the list's lock; GetAt, operator[], Fetch and the accessors
// read without it.
#pragma once

#include "GLArray.h"
#include "GLData.h"

#include <shared_mutex>
#include <vector>

class AFX_EXT_CLASS CGLDataArray : public CGLData {
  DECLARE_DYNAMIC(CGLDataArray)

 public:
  static constexpr int TYPE_KINDS = 17;

  CGLDataArray();
  ~CGLDataArray() override;

  // --- CGLData operations replaced here ---
  int Search(CGLData* pElement) override;
  int GetSize() override;
  int Fetch(int nFirst, int nCount) override;
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override;
  // --- added virtual operations ---
  virtual int LoadFile(CString strFile, int nID);
  virtual int Arrange(int nFirst, int nSecond);

  // Stores the element in the most recently freed slot or at the end;
  // answers the slot, -1 when the list is disabled or the element is null.
  int Add(CGLData* pElement);
  // Inserts before nIndex (later elements move up); FALSE when refused.
  BOOL InsertAt(int nIndex, CGLData* pElement);
  // Every clear and replace goes through here.
  void SetAt(int nIndex, CGLData* pElement);
  CGLData* GetAt(int nIndex) const;
  CGLData* operator[](int nIndex) const { return GetAt(nIndex); }
  // A negative index gives the current element.
  CGLData* Get(int nIndex);
  // Clears the element's slot; 0 when it is not listed.
  int Delete(CGLData* pElement);
  void RemoveAt(int nIndex, int nCount = 1);
  void RemoveAll();
  void Move(int nFrom, int nTo);
  void Copy(CGLDataArray* pSource);

  BOOL IsIndexValid(int nIndex) const;
  int GetCurrentIndex() const { return m_nCurrentIndex; }
  void SetCurrentIndex(int nIndex);
  CGLData* GetCurrent();

  int GetTypeIndex(int nKind) const;
  int GetTypeCount(int nKind) const;
  // n >= 0: the n-th element of that kind in slot order; n < 0: the most
  // recently stored one.
  CGLData* GetData(int nKind, int n);
  using CGLData::GetData;
  // Records slot as the most recent one of the element's kind and counts it.
  void SetTypeIndex(int nSlot, CGLData* pElement);

  void UseEmptyList(BOOL bUse) { m_bUseEmptyList = bUse; }
  void UseReference(BOOL bUse) { m_bUseReference = bUse; }
  BOOL IsUsingReference() const { return m_bUseReference; }
  // Number of freed slots waiting to be filled again.
  int GetFreeSlotCount() const { return m_nFreeSlots; }

  // The kind of an element: the low 16 bits of its type code, -1 when that
  // is outside 0 to 16.
  static int KindOf(CGLData* pElement);

 private:
  // The free slots in constant time: each slot's mark, and the slots in the
  // order they were freed, the most recent last. A slot filled directly
  // stays in that order until it comes up (its mark says it is taken).
  void MarkFree(int nSlot);
  void MarkTaken(int nSlot);
  bool IsFreeSlot(int nSlot) const {
    return nSlot >= 0 && nSlot < static_cast<int>(m_arrIsFree.size()) && m_arrIsFree[nSlot];
  }
  // The most recently freed slot that is still free, or -1.
  int LatestFreeSlot();

  // Slot operations of the storage (each under m_storage, exclusively).
  int StoreAdd(CGLData* pElement);
  void StoreInsert(int nIndex, CGLData* pElement);
  void StoreSet(int nIndex, CGLData* pElement);
  void StoreRemove(int nIndex, int nCount);
  void StoreClear();

  std::vector<int> m_arrFree;
  std::vector<char> m_arrIsFree;
  int m_nFreeSlots = 0;
  // Written by the holder of the list's lock under m_storage; read by
  // that holder freely and by anyone else under m_storage (shared).
  CGLArray m_arrData;
  mutable std::shared_mutex m_storage;
  int m_nCurrentIndex = -1;
  int m_arrTypeIndex[TYPE_KINDS];
  int m_arrTypeCount[TYPE_KINDS];
  BOOL m_bUseEmptyList = TRUE;
  BOOL m_bUseReference = TRUE;
};

// The list of region links; a data list without changes of its own.
class AFX_EXT_CLASS CGLLinkArray : public CGLDataArray {
  DECLARE_DYNAMIC(CGLLinkArray)
};
