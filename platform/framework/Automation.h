// Automation of command targets: dispatch maps, interface maps and event
// sink maps.
//
// A class that is driven by dispatch id declares DECLARE_DISPATCH_MAP() and
// lists its members between BEGIN_DISPATCH_MAP(Class, Base) and
// END_DISPATCH_MAP(); its constructor calls EnableAutomation(). Each entry
// names the member function, the result type and the argument types (VTS_*);
// arguments are converted to those types before the call, and the C++
// parameter types take them as: short, long, int (BOOL), float, double
// (DATE), BYTE and SCODE by value; LPCTSTR or BSTR for VTS_BSTR; const
// VARIANT& or VARIANT* for VTS_VARIANT; short*, long*, BYTE*, float*,
// double* and VARIANT* for the by-reference types (VTS_PI2, ...), which are
// passed through unconverted. A function entry without an id (DISP_FUNCTION)
// gets its position in its class's map, from 1.
//
// An interface map lets QueryInterface answer further interface ids with the
// object's dispatch (INTERFACE_PART(Class, iid, Dispatch)), as an event sink
// does for the event interface of its source.
//
// A window that hosts controls (CWnd::CreateControl) lists their events in
// an event sink map: ON_EVENT(Class, control id, dispatch id, handler,
// argument types); the handler returns void or BOOL (FALSE: not handled).
#pragma once

#include "com/Com.h"
#include "framework/CmdTarget.h"
#include "framework/OleDispatch.h"

#include <type_traits>
#include <utility>
#include <vector>

// By-reference argument types: the value type with 0x40.
#define VT_MFCBYREF 0x40
#define VTS_PI2 "\x42"
#define VTS_PI4 "\x43"
#define VTS_PR4 "\x44"
#define VTS_PR8 "\x45"
#define VTS_PBSTR "\x48"
#define VTS_PBOOL "\x4B"
#define VTS_PVARIANT "\x4C"
#define VTS_PUI1 "\x51"
#define VTS_DISPATCH "\x09"
#define VTS_UNKNOWN "\x0D"

using AFX_DISPCALL = HRESULT (*)(CCmdTarget* target, WORD wFlags, std::vector<VARIANT>& args, VARIANT* result);

struct AFX_DISPMAP_ENTRY {
  const char* lpszName;  // null ends the map
  DISPID lDispID;        // DISPID_UNKNOWN: the entry's position in its map, from 1
  const char* lpszParams;
  VARTYPE vt;   // the result of a method, the type of a property
  WORD wFlags;  // DISPATCH_METHOD, or the property's DISPATCH_PROPERTYGET and DISPATCH_PROPERTYPUT
  AFX_DISPCALL pfn;
};

struct AFX_DISPMAP {
  const AFX_DISPMAP* (*pfnGetBaseMap)();
  const AFX_DISPMAP_ENTRY* lpEntries;
};

struct AFX_INTERFACEMAP_ENTRY {
  const IID* piid;  // null ends the map
  IUnknown* (*pfnGet)(CCmdTarget* target);
};

struct AFX_INTERFACEMAP {
  const AFX_INTERFACEMAP* (*pfnGetBaseMap)();
  const AFX_INTERFACEMAP_ENTRY* pEntry;
};

using AFX_EVENTCALL = BOOL (*)(CCmdTarget* target, std::vector<VARIANT>& args);

struct AFX_EVENTSINKMAP_ENTRY {
  UINT nCtrlID;  // 0 with a null pfn ends the map
  DISPID dispid;
  const char* lpszParams;
  AFX_EVENTCALL pfn;
};

struct AFX_EVENTSINKMAP {
  const AFX_EVENTSINKMAP* (*pfnGetBaseMap)();
  const AFX_EVENTSINKMAP_ENTRY* lpEntries;
};

// An event of a hosted control on its way to the sink map.
struct AFX_EVENT {
  enum { event, propRequest, propChanged, propDSCNotify };
  AFX_EVENT(int eventKind, DISPID dispid, DISPPARAMS* pDispParams = nullptr, EXCEPINFO* pExcepInfo = nullptr,
            UINT* puArgError = nullptr)
      : m_eventKind(eventKind),
        m_dispid(dispid),
        m_pDispParams(pDispParams),
        m_pExcepInfo(pExcepInfo),
        m_puArgError(puArgError) {}
  int m_eventKind;
  DISPID m_dispid;
  DISPPARAMS* m_pDispParams;
  EXCEPINFO* m_pExcepInfo;
  UINT* m_puArgError;
  BOOL m_bPropChanged = FALSE;
  HRESULT m_hResult = S_OK;
};

struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget;
};

namespace qor::framework {

// Converts args (in order) to the types of params (VTS_*); by-reference
// types must arrive as they are. The failing argument's index in *argErr.
HRESULT ConvertArguments(const char* params, const DISPPARAMS* given, std::vector<VARIANT>* args, UINT* argErr);

// One argument as the handler's parameter type T.
template <class T>
T ArgumentAs(VARIANT& v) {
  using U = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (std::is_same_v<U, VARIANT>) {
    return v;
  } else if constexpr (std::is_same_v<U, VARIANT*> || std::is_same_v<U, const VARIANT*>) {
    return (v.vt & VT_BYREF) ? v.pvarVal : &v;
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    return v.bstrVal;
  } else if constexpr (std::is_same_v<U, IDispatch*>) {
    return v.pdispVal;
  } else if constexpr (std::is_same_v<U, IUnknown*>) {
    return v.punkVal;
  } else if constexpr (std::is_pointer_v<U>) {
    return static_cast<U>(v.byref);
  } else {
    static_assert(std::is_arithmetic_v<U>, "an argument type of a dispatch or event handler");
    switch (v.vt) {
      case VT_I2: return U(v.iVal);
      case VT_I4:
      case VT_ERROR: return U(v.lVal);
      case VT_R4: return U(v.fltVal);
      case VT_R8:
      case VT_DATE: return U(v.dblVal);
      case VT_BOOL: return U(v.boolVal ? 1 : 0);
      case VT_UI1: return U(v.bVal);
      default: return U();
    }
  }
}

// Stores a handler's result as a variant of type vt.
template <class R>
void StoreResult(VARIANT* out, VARTYPE vt, R&& value) {
  using U = std::remove_cv_t<std::remove_reference_t<R>>;
  VariantInit(out);
  if constexpr (std::is_same_v<U, VARIANT>) {
    VariantCopy(out, &value);
  } else if constexpr (std::is_same_v<U, CString>) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(static_cast<LPCSTR>(value));
  } else if constexpr (std::is_same_v<U, BSTR>) {
    out->vt = VT_BSTR;
    out->bstrVal = value;  // the handler made it for the caller
  } else if constexpr (std::is_same_v<U, IDispatch*> || std::is_same_v<U, IUnknown*>) {
    out->vt = std::is_same_v<U, IDispatch*> ? VT_DISPATCH : VT_UNKNOWN;
    out->punkVal = value;  // given with its reference
  } else {
    static_assert(std::is_arithmetic_v<U>, "a result type of a dispatch handler");
    out->vt = vt;
    switch (vt) {
      case VT_I2: out->iVal = SHORT(value); break;
      case VT_I4: out->lVal = LONG(value); break;
      case VT_ERROR: out->scode = SCODE(value); break;
      case VT_R4: out->fltVal = FLOAT(value); break;
      case VT_R8:
      case VT_DATE: out->dblVal = DOUBLE(value); break;
      case VT_BOOL: out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
      case VT_UI1: out->bVal = BYTE(value); break;
      default: out->vt = VT_EMPTY; break;
    }
  }
}

template <class T, class C, class R, class... A, size_t... I>
R CallWith(T* self, R (C::*pfn)(A...), std::vector<VARIANT>& args, std::index_sequence<I...>) {
  return (self->*pfn)(ArgumentAs<A>(args[I])...);
}

// Calls a method of a dispatch map with the converted arguments.
template <class T, class C, class R, class... A>
HRESULT CallMethod(T* self, R (C::*pfn)(A...), std::vector<VARIANT>& args, VARIANT* result, VARTYPE vt) {
  if (args.size() != sizeof...(A)) return DISP_E_BADPARAMCOUNT;
  if constexpr (std::is_void_v<R>) {
    CallWith(self, pfn, args, std::index_sequence_for<A...>{});
    if (result) VariantInit(result);
  } else {
    auto value = CallWith(self, pfn, args, std::index_sequence_for<A...>{});
    if (result) StoreResult(result, vt, value);
  }
  return S_OK;
}

// Calls an event handler; a void handler takes every event it gets.
template <class T, class C, class R, class... A>
BOOL CallEvent(T* self, R (C::*pfn)(A...), std::vector<VARIANT>& args) {
  if (args.size() != sizeof...(A)) return FALSE;
  if constexpr (std::is_void_v<R>) {
    CallWith(self, pfn, args, std::index_sequence_for<A...>{});
    return TRUE;
  } else {
    return CallWith(self, pfn, args, std::index_sequence_for<A...>{}) ? TRUE : FALSE;
  }
}

// The interface pointer of an interface part: the dispatch's own, or a part object's address.
inline IUnknown* InterfacePart(TargetDispatch* part) { return reinterpret_cast<IUnknown*>(part); }
template <class P>
IUnknown* InterfacePart(P& part) {
  return reinterpret_cast<IUnknown*>(&part);
}

}  // namespace qor::framework

// --- Dispatch maps -------------------------------------------------------------------

#define DECLARE_DISPATCH_MAP()                        \
 public:                                              \
  static const AFX_DISPMAP* GetThisDispatchMap();     \
  const AFX_DISPMAP* GetDispatchMap() const override; \
                                                      \
 protected:

#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                        \
  const AFX_DISPMAP* theClass::GetDispatchMap() const { return GetThisDispatchMap(); } \
  const AFX_DISPMAP* theClass::GetThisDispatchMap() {                                  \
    using ThisClass [[maybe_unused]] = theClass;                                       \
    using TheBaseClass = baseClass;                                                    \
    static const AFX_DISPMAP_ENTRY entries[] = {
#define END_DISPATCH_MAP()                                                     \
  { nullptr, 0, nullptr, VT_EMPTY, 0, nullptr }                                \
  }                                                                            \
  ;                                                                            \
  static const AFX_DISPMAP map = {&TheBaseClass::GetThisDispatchMap, entries}; \
  return &map;                                                                 \
  }

// A method: result type vtRetVal (VT_EMPTY for none), argument types vtsParams.
#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember, vtRetVal, vtsParams)                 \
  {szExternalName,                                                                                         \
   DISPID(dispid),                                                                                         \
   vtsParams,                                                                                              \
   VARTYPE(vtRetVal),                                                                                      \
   DISPATCH_METHOD,                                                                                        \
   [](CCmdTarget* target, WORD, std::vector<VARIANT>& args, VARIANT* result) -> HRESULT {                  \
     return qor::framework::CallMethod(static_cast<theClass*>(target), &theClass::pfnMember, args, result, \
                                       VARTYPE(vtRetVal));                                                 \
   }},
#define DISP_FUNCTION(theClass, szExternalName, pfnMember, vtRetVal, vtsParams) \
  DISP_FUNCTION_ID(theClass, szExternalName, DISPID_UNKNOWN, pfnMember, vtRetVal, vtsParams)

// A property read by memberGet() and written by memberSet(value).
#define DISP_PROPERTY_EX_ID(theClass, szExternalName, dispid, memberGet, memberSet, vtPropType)          \
  {szExternalName,                                                                                       \
   DISPID(dispid),                                                                                       \
   "",                                                                                                   \
   VARTYPE(vtPropType),                                                                                  \
   DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT,                                                          \
   [](CCmdTarget* target, WORD flags, std::vector<VARIANT>& args, VARIANT* result) -> HRESULT {          \
     auto* self = static_cast<theClass*>(target);                                                        \
     if (flags & DISPATCH_PROPERTYGET)                                                                   \
       return qor::framework::CallMethod(self, &theClass::memberGet, args, result, VARTYPE(vtPropType)); \
     return qor::framework::CallMethod(self, &theClass::memberSet, args, nullptr, VT_EMPTY);             \
   }},
#define DISP_PROPERTY_EX(theClass, szExternalName, memberGet, memberSet, vtPropType) \
  DISP_PROPERTY_EX_ID(theClass, szExternalName, DISPID_UNKNOWN, memberGet, memberSet, vtPropType)

// --- Interface maps ------------------------------------------------------------------

#define DECLARE_INTERFACE_MAP()                             \
 public:                                                    \
  static const AFX_INTERFACEMAP* GetThisInterfaceMap();     \
  const AFX_INTERFACEMAP* GetInterfaceMap() const override; \
                                                            \
 protected:

#define BEGIN_INTERFACE_MAP(theClass, baseClass)                                              \
  const AFX_INTERFACEMAP* theClass::GetInterfaceMap() const { return GetThisInterfaceMap(); } \
  const AFX_INTERFACEMAP* theClass::GetThisInterfaceMap() {                                   \
    using TheBaseClass = baseClass;                                                           \
    static const AFX_INTERFACEMAP_ENTRY entries[] = {
// localClass Dispatch: the object's automation dispatch.
#define INTERFACE_PART(theClass, iid, localClass)                                           \
  {&iid, [](CCmdTarget* target) -> IUnknown* {                                              \
     return qor::framework::InterfacePart(static_cast<theClass*>(target)->m_x##localClass); \
   }},
#define END_INTERFACE_MAP()                                                          \
  { nullptr, nullptr }                                                               \
  }                                                                                  \
  ;                                                                                  \
  static const AFX_INTERFACEMAP map = {&TheBaseClass::GetThisInterfaceMap, entries}; \
  return &map;                                                                       \
  }

// --- Event sink maps -----------------------------------------------------------------

#define DECLARE_EVENTSINK_MAP()                             \
 public:                                                    \
  static const AFX_EVENTSINKMAP* GetThisEventSinkMap();     \
  const AFX_EVENTSINKMAP* GetEventSinkMap() const override; \
                                                            \
 protected:

#define BEGIN_EVENTSINK_MAP(theClass, baseClass)                                              \
  const AFX_EVENTSINKMAP* theClass::GetEventSinkMap() const { return GetThisEventSinkMap(); } \
  const AFX_EVENTSINKMAP* theClass::GetThisEventSinkMap() {                                   \
    using TheBaseClass = baseClass;                                                           \
    static const AFX_EVENTSINKMAP_ENTRY entries[] = {
#define ON_EVENT(theClass, id, dispid, pfnHandler, vtsParams)                                        \
  {UINT(id), DISPID(dispid), vtsParams, [](CCmdTarget* target, std::vector<VARIANT>& args) -> BOOL { \
     return qor::framework::CallEvent(static_cast<theClass*>(target), &theClass::pfnHandler, args);  \
   }},
#define END_EVENTSINK_MAP()                                                          \
  { 0, 0, nullptr, nullptr }                                                         \
  }                                                                                  \
  ;                                                                                  \
  static const AFX_EVENTSINKMAP map = {&TheBaseClass::GetThisEventSinkMap, entries}; \
  return &map;                                                                       \
  }
