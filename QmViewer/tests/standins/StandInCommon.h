// The pieces both stand-in servers are made of: the state and its export,
// the call record and the self-registration in the settings store.
#pragma once

#include "StandInState.h"

#include "com/Atl.h"

#define QMSTANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace standin {

inline State& TheState() {
  static State state;
  return state;
}

inline HRESULT State::Call(const std::string& method, const std::string& arguments) {
  calls.push_back(method + arguments);
  if (onCall) onCall(method);
  return method == failMethod ? failResult : S_OK;
}

// The failure of a call with the state's description as the object's error
// info (none when the description is empty).
inline HRESULT Failure(REFIID iid, HRESULT hr) {
  const std::string& description = TheState().failDescription;
  if (description.empty()) return SetErrorInfo(0, nullptr), hr;
  return AtlReportError(iid, description.c_str(), hr);
}

}  // namespace standin

// The state, the class objects and the registration of the module, each
// call recorded.
#define QMSTANDIN_EXPORTS(module)                                                                 \
  QMSTANDIN_EXPORT standin::State* QmStandInState() { return &standin::TheState(); }              \
  QMSTANDIN_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {          \
    return (module).GetClassObject(clsid, riid, ppv);                                             \
  }                                                                                               \
  QMSTANDIN_EXPORT HRESULT DllCanUnloadNow() { return (module).CanUnloadNow(); }                  \
  QMSTANDIN_EXPORT HRESULT DllRegisterServer() {                                                  \
    standin::TheState().calls.push_back("DllRegisterServer");                                     \
    return (module).RegisterServer(FALSE);                                                        \
  }                                                                                               \
  QMSTANDIN_EXPORT HRESULT DllUnregisterServer() {                                                \
    standin::TheState().calls.push_back("DllUnregisterServer");                                   \
    return (module).UnregisterServer(FALSE);                                                      \
  }
