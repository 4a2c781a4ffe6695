// How the data model's records replace a data object they hold a reference
// on: the new object is referenced before the previous one is released, so
// that setting the same object again keeps it alive; null clears.
#pragma once

template <class T>
void FxExchangeReference(T*& pSlot, T* pNew) {
  if (pNew) pNew->Attach();
  T* pOld = pSlot;
  pSlot = pNew;
  if (pOld) pOld->Release();
}
