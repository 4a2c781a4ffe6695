// Shared inside the COM layer only.
#pragma once

#include "com/Com.h"

#include <atomic>
#include <string>

namespace qor::com {

// A text value of a key under HKEY_CLASSES_ROOT ("" names the default value).
bool ReadClassValue(const std::string& key, const char* name, std::string* out);
bool ClassKeyExists(const std::string& key);
HRESULT InprocClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// A class object published on the bus, else started on demand.
HRESULT LocalClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// Reference counting of an object with one interface I; the object is
// deleted by its last Release.
template <class I>
class RefCounted : public I {
 public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG n = --m_refs;
    if (!n) delete this;
    return n;
  }

 protected:
  virtual ~RefCounted() = default;
  // QueryInterface for IUnknown and I (iid).
  HRESULT QueryOwn(REFIID riid, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != iid) return (*ppv = nullptr), E_NOINTERFACE;
    *ppv = static_cast<I*>(this);
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

}  // namespace qor::com
