// Shared inside the COM layer only.
#pragma once

#include "com/Com.h"

#include <atomic>
#include <string>

namespace qor::com {

std::string GuidText(REFGUID g);
// A text value of a key under HKEY_CLASSES_ROOT ("" names the default value).
bool ReadClassValue(const std::string& key, const char* name, std::string* out);
bool ClassKeyExists(const std::string& key);
HRESULT InprocClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// A class object published on the bus, else started on demand.
HRESULT LocalClassObject(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace qor::com
