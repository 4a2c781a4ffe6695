// CGLCache: the data registry. It lists every registered data object at its
// global identifier (the slot index, stable for the object's life) without
// holding a reference, finds an object again from identifier and creation
// stamp, and reports the objects still listed when it is destroyed. It also
// carries the swap interface of the data objects; no swap file is ever
// opened here, so saving and loading always fail and tell the main window.
#pragma once

#include "GLDataArray.h"

class CGLCache : public CGLDataArray {
  DECLARE_DYNAMIC(CGLCache)

 public:
  CGLCache();
  ~CGLCache() override;

  // --- hooks the engine calls, in this order ---

  // The object's swapped copy is stale (CGLData::Touch).
  virtual void Invalidate(CGLData* pData);
  // Engine start (CGLGlobal::Init); nothing to do.
  virtual void StartCache();
  // Engine running (CGLGlobal::Start): background swapping is retired.
  virtual void RetireSwap();
  // Load and save of a data block; 0 on failure (always, without a swap file).
  virtual int LoadData(CGLData* pData);
  virtual int SaveData(CGLData* pData);
  // The live registered object in slot nID whose creation stamp is nStamp
  // (any stamp when 0), attached for the caller; null otherwise.
  virtual CGLData* SearchData(int nID, LONGLONG nStamp);
  // Told the size of each object that registers; nothing to do.
  virtual void AddSize(int nSize);

  // Takes the object out of its slot (when it still holds it) and sets its
  // identifier to -1.
  void RemoveData(CGLData* pData);
};
