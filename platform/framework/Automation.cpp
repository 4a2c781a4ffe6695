// Automation of command targets: reference counting, the dispatch driven by
// the dispatch map, the interface map and the event sink map.
#include "framework/Automation.h"

#include <cstring>
#include <strings.h>

namespace qor::framework {

// The IDispatch of an automation-enabled command target; its references are
// the target's.
class TargetDispatch final : public IDispatch {
 public:
  // The owner is held without a reference: it deletes this object in its destructor, and a counted
  // reference back would keep it alive for good.
  explicit TargetDispatch(CCmdTarget* owner) : m_owner(owner) {}
  virtual ~TargetDispatch() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    return HRESULT(m_owner->InternalQueryInterface(&riid, ppv));
  }
  ULONG AddRef() override { return m_owner->InternalAddRef(); }
  ULONG Release() override { return m_owner->InternalRelease(); }
  // A count of 0 tells callers that there is no type information, in line with E_NOTIMPL from
  // GetTypeInfo.
  HRESULT GetTypeInfoCount(UINT* pctinfo) override { return pctinfo ? (*pctinfo = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) override;

  CCmdTarget* Owner() const { return m_owner; }

 private:
  struct Found {
    const AFX_DISPMAP_ENTRY* entry = nullptr;
    DISPID dispid = DISPID_UNKNOWN;
  };
  // The entries of the map chain, most derived first, with their dispatch ids.
  template <class F>
  void ForEachEntry(F f) const {
    WORD depth = 0;
    for (const AFX_DISPMAP* map = m_owner->GetDispatchMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr, ++depth) {
      WORD index = 0;
      for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e && e->lpszName; ++e) {
        ++index;
        // An entry without an id of its own gets the map's depth in the high word and its position
        // in the low word: the second entry of the direct base's map is 0x10002. The position
        // counts entries with explicit ids too, so inserting or moving an entry changes the
        // derived ids after it.
        const DISPID id = e->lDispID != DISPID_UNKNOWN ? e->lDispID : DISPID((DWORD(depth) << 16) | index);
        if (f(e, id)) return;
      }
    }
  }

  CCmdTarget* m_owner;
};

// Only names[0] is looked up as a member, without regard to case. With two names the call returns
// DISP_E_UNKNOWNNAME even if the first was found, and ids[0] still holds its id.
HRESULT TargetDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (i == 0 && names[0]) {
      ForEachEntry([&](const AFX_DISPMAP_ENTRY* e, DISPID id) {
        if (strcasecmp(e->lpszName, names[0]) != 0) return false;
        ids[0] = id;
        return true;
      });
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;  // named arguments are not offered
  }
  return hr;
}

namespace {

// Overwrites *excep without freeing what it held; the new strings are the caller's to free. A
// non-zero code leaves scode 0, so just one of the two carries the error. Null and empty texts
// both become null.
void FillExcepInfo(EXCEPINFO* excep, WORD code, SCODE sc, const char* source, const char* description,
                   const char* helpFile, DWORD helpContext) {
  if (!excep) return;
  *excep = EXCEPINFO{};
  excep->wCode = code;
  excep->scode = code ? 0 : sc;
  excep->bstrSource = source && *source ? SysAllocString(source) : nullptr;
  excep->bstrDescription = description && *description ? SysAllocString(description) : nullptr;
  excep->bstrHelpFile = helpFile && *helpFile ? SysAllocString(helpFile) : nullptr;
  excep->dwHelpContext = helpContext;
}

}  // namespace

// Finds the entry by id, checks the kind of access, converts the arguments and calls the entry's
// thunk. An exception from the member ends here as DISP_E_EXCEPTION with its details in *excep.
HRESULT TargetDispatch::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excep, UINT* argErr) {
  Found found;
  ForEachEntry([&](const AFX_DISPMAP_ENTRY* e, DISPID id) {
    if (id != dispid) return false;
    found = {e, id};
    return true;
  });
  const AFX_DISPMAP_ENTRY* e = found.entry;
  if (!e) return DISP_E_MEMBERNOTFOUND;
  const bool method = e->wFlags == DISPATCH_METHOD;
  // A method may also be read as a property; a property is read or written.
  if (method ? !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) : !(flags & e->wFlags)) return DISP_E_MEMBERNOTFOUND;
  const bool put = !method && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF));
  // A property write takes one argument of the property's type, written as a one-character
  // parameter string: VT_I4 gives "\x03". A read uses "", so a property get with arguments fails
  // with DISP_E_BADPARAMCOUNT.
  const char put1[2] = {char(e->vt), 0};
  std::vector<VARIANT> args;
  static const DISPPARAMS none{nullptr, nullptr, 0, 0};
  HRESULT hr = ConvertArguments(method ? e->lpszParams : put ? put1 : "", params ? params : &none, &args, argErr);
  if (FAILED(hr)) return hr;
  VARIANT out;
  VariantInit(&out);
  m_owner->InternalAddRef();  // the object stays while its member runs
  try {
    hr = e->pfn(m_owner, put ? WORD(DISPATCH_PROPERTYPUT) : WORD(method ? DISPATCH_METHOD : DISPATCH_PROPERTYGET), args,
                &out);
  } catch (COleDispatchException* x) {
    // A missing m_scError becomes E_FAIL, so that an exception without a code of its own still
    // reports an error. The texts are copied before Delete() frees the exception.
    FillExcepInfo(excep, x->m_wCode, x->m_scError ? x->m_scError : E_FAIL, x->m_strSource, x->m_strDescription,
                  x->m_strHelpFile, x->m_dwHelpContext);
    x->Delete();
    hr = DISP_E_EXCEPTION;
  } catch (CException* x) {
    char text[256] = {};
    x->GetErrorMessage(text, sizeof(text));
    FillExcepInfo(excep, 0, COleException::Process(x), nullptr, text, nullptr, 0);
    x->Delete();
    hr = DISP_E_EXCEPTION;
  }
  // This may be the last reference, in which case the target and this dispatch with it are
  // deleted. From here on only locals and the caller's pointers may be used.
  m_owner->InternalRelease();
  for (auto& a : args) VariantClear(&a);
  // The result moves to the caller by plain assignment, so out is not cleared on this path;
  // otherwise it is released here. *result must hold a valid variant, as its old value is cleared
  // first.
  if (result && SUCCEEDED(hr)) {
    VariantClear(result);
    *result = out;
  } else {
    VariantClear(&out);
  }
  return hr;
}

// Each character of params is one argument type, and the counts must match exactly: there are no
// optional arguments. A null given fails even for an empty list, which is why the callers pass a
// static empty DISPPARAMS instead. On success the caller clears the variants in *args.
HRESULT ConvertArguments(const char* params, const DISPPARAMS* given, std::vector<VARIANT>* args, UINT* argErr) {
  const UINT count = UINT(params ? std::strlen(params) : 0);
  if (!given || given->cArgs != count) return DISP_E_BADPARAMCOUNT;
  args->assign(count, VARIANT{});
  // All slots are made valid before the first conversion, so the failure path can clear the whole
  // vector whichever argument failed.
  for (auto& a : *args) VariantInit(&a);
  for (UINT i = 0; i < count; ++i) {
    // rgvarg holds the arguments last first.
    const VARIANT& src = given->rgvarg[count - 1 - i];
    const BYTE type = BYTE(params[i]);
    HRESULT hr;
    if (type & VT_MFCBYREF) {
      // VTS_PI4 is 0x43: without 0x40 that leaves 3 (VT_I4), so the argument must be exactly
      // VT_BYREF | VT_I4. The copy keeps the pointer, and the handler writes to the caller's
      // variable.
      const VARTYPE wanted = VARTYPE(VT_BYREF | (type & ~VT_MFCBYREF));
      hr = src.vt == wanted ? VariantCopy(&(*args)[i], &src) : DISP_E_TYPEMISMATCH;
    } else if (type == VT_VARIANT) {
      hr = VariantCopy(&(*args)[i], &src);
    } else if (type == VT_DISPATCH || type == VT_UNKNOWN) {
      hr = (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN || src.vt == VT_EMPTY) ? VariantCopy(&(*args)[i], &src)
                                                                                 : DISP_E_TYPEMISMATCH;
    } else {
      hr = VariantChangeType(&(*args)[i], &src, 0, type);
    }
    if (FAILED(hr)) {
      // The index refers to rgvarg, not to params: with three arguments, a failure of the first
      // one reports 2.
      if (argErr) *argErr = count - 1 - i;
      for (auto& a : *args) VariantClear(&a);
      args->clear();
      return hr;
    }
  }
  return S_OK;
}

}  // namespace qor::framework

using qor::framework::TargetDispatch;

CCmdTarget::~CCmdTarget() { delete m_xDispatch; }

void CCmdTarget::EnableAutomation() {
  // A repeated call keeps the existing dispatch, so pointers already handed out stay valid.
  if (!m_xDispatch) m_xDispatch = new TargetDispatch(this);
}

// With bAddRef FALSE the pointer is only borrowed and must not be released. Null until
// EnableAutomation() has run.
IDispatch* CCmdTarget::GetIDispatch(BOOL bAddRef) {
  if (!m_xDispatch) return nullptr;
  if (bAddRef) InternalAddRef();
  return m_xDispatch;
}

// Gives null for a null pointer and for a dispatch that is not a TargetDispatch. No reference is
// added to the target returned.
CCmdTarget* CCmdTarget::FromIDispatch(IDispatch* lpDispatch) {
  auto* own = dynamic_cast<TargetDispatch*>(lpDispatch);
  return own ? own->Owner() : nullptr;
}

IUnknown* CCmdTarget::GetControllingUnknown() { return m_xDispatch; }

// Searches the interface maps from the most derived class down; an entry whose part is null does
// not end the search. IUnknown and IDispatch fall back to the target's dispatch after that, so a
// map entry can answer them first. Adds no reference; InternalQueryInterface does.
IUnknown* CCmdTarget::GetInterface(const void* iid) {
  if (!iid) return nullptr;
  const IID& wanted = *static_cast<const IID*>(iid);
  for (const AFX_INTERFACEMAP* map = GetInterfaceMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_INTERFACEMAP_ENTRY* e = map->pEntry; e && e->piid; ++e) {
      if (*e->piid != wanted) continue;
      if (IUnknown* part = e->pfnGet(this)) return part;
    }
  }
  if (m_xDispatch && (wanted == IID_IUnknown || wanted == IID_IDispatch)) return m_xDispatch;
  return nullptr;
}

DWORD CCmdTarget::InternalAddRef() { return DWORD(__atomic_add_fetch(&m_dwRef, 1, __ATOMIC_ACQ_REL)); }

// OnFinalRelease() runs only when the count reaches exactly 0; a release beyond that returns 0 and
// does not run it again. The object may be gone after the call, so the return value comes from the
// local n.
DWORD CCmdTarget::InternalRelease() {
  const long n = __atomic_sub_fetch(&m_dwRef, 1, __ATOMIC_ACQ_REL);
  if (n == 0) OnFinalRelease();
  return DWORD(n < 0 ? 0 : n);
}

// *ppvObj is set to null when the interface is not found. The reference is taken on the target,
// whichever part was found.
DWORD CCmdTarget::InternalQueryInterface(const void* iid, LPVOID* ppvObj) {
  if (!ppvObj) return DWORD(E_POINTER);
  IUnknown* found = GetInterface(iid);
  *ppvObj = found;
  if (!found) return DWORD(E_NOINTERFACE);
  InternalAddRef();
  return DWORD(S_OK);
}

// This default requires a target created with new.
void CCmdTarget::OnFinalRelease() { delete this; }

// Looks for the sink entry with this control and dispatch id, derived maps first. A handler that
// returns FALSE passes the event on to later matching entries and then to the base maps.
BOOL CCmdTarget::OnEvent(UINT idCtrl, AFX_EVENT* pEvent, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (!pEvent || pEvent->m_eventKind != AFX_EVENT::event) return FALSE;
  for (const AFX_EVENTSINKMAP* map = GetEventSinkMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_EVENTSINKMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
      if (e->nCtrlID != idCtrl || e->dispid != pEvent->m_dispid) continue;
      // With pHandlerInfo the call only asks who would handle the event: the target is reported
      // and no handler runs.
      if (pHandlerInfo) {
        pHandlerInfo->pTarget = this;
        return TRUE;
      }
      static const DISPPARAMS none{nullptr, nullptr, 0, 0};
      std::vector<VARIANT> args;
      const HRESULT hr = qor::framework::ConvertArguments(
          e->lpszParams, pEvent->m_pDispParams ? pEvent->m_pDispParams : &none, &args, pEvent->m_puArgError);
      // Arguments that do not convert end the search: the event counts as handled and the error
      // goes to m_hResult.
      if (FAILED(hr)) {
        pEvent->m_hResult = hr;
        return TRUE;
      }
      const BOOL handled = e->pfn(this, args);
      for (auto& a : args) VariantClear(&a);
      if (handled) return TRUE;
    }
  }
  return FALSE;
}

// The root of the dispatch map chain: no entries but the terminator, and a null base getter that
// ends the walk. Derived maps link to the static getter, while the virtual GetDispatchMap() gives
// the most derived map to start from.
const AFX_DISPMAP* CCmdTarget::GetThisDispatchMap() {
  static const AFX_DISPMAP_ENTRY entries[] = {{nullptr, 0, nullptr, VT_EMPTY, 0, nullptr}};
  static const AFX_DISPMAP map = {nullptr, entries};
  return &map;
}
const AFX_DISPMAP* CCmdTarget::GetDispatchMap() const { return GetThisDispatchMap(); }

// Ends the interface map chain in the same way, so a class without a map of its own still has a
// valid one to walk.
const AFX_INTERFACEMAP* CCmdTarget::GetThisInterfaceMap() {
  static const AFX_INTERFACEMAP_ENTRY entries[] = {{nullptr, nullptr}};
  static const AFX_INTERFACEMAP map = {nullptr, entries};
  return &map;
}
const AFX_INTERFACEMAP* CCmdTarget::GetInterfaceMap() const { return GetThisInterfaceMap(); }

// The terminator's null pfn stops the loop in OnEvent(), so a target without a sink map returns
// FALSE for every event.
const AFX_EVENTSINKMAP* CCmdTarget::GetThisEventSinkMap() {
  static const AFX_EVENTSINKMAP_ENTRY entries[] = {{0, 0, nullptr, nullptr}};
  static const AFX_EVENTSINKMAP map = {nullptr, entries};
  return &map;
}
const AFX_EVENTSINKMAP* CCmdTarget::GetEventSinkMap() const { return GetThisEventSinkMap(); }
