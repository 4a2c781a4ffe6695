// Command targets driven by dispatch id through their dispatch maps, their
// references, and interface maps.
#include "framework/Automation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Not the id of a declared C++ interface: the interface map below ties it to the Dispatch part, so
// a query for it is answered with the object's IDispatch.
const IID IID_IThingEvents = {0x5B62E4E8, 0x94AE, 0x11D4, {0x84, 0xAC, 0x00, 0x90, 0x27, 0x77, 0xC2, 0x55}};

// Automation target whose members each exercise a different kind of argument or result: strings
// and flags in, a string out, a thrown error, a by-reference value, a property pair.
class CThing : public CCmdTarget {
 public:
  // The flag lets a test see the destructor run after the object itself is gone; stack objects
  // leave it null. EnableAutomation is what gives the object a dispatch: a plain CCmdTarget
  // returns null from GetIDispatch, as the last test shows.
  explicit CThing(bool* gone = nullptr) : m_gone(gone) { EnableAutomation(); }
  ~CThing() override {
    if (m_gone) *m_gone = true;
  }

  long Load(long id, LPCTSTR url, LPCTSTR session, BOOL flag) {
    // Null strings are written as "(null)" so that they stay distinct from empty ones. Load(21,
    // path, null, TRUE) leaves "21|path|(null)|yes".
    m_last = std::to_string(id) + "|" + (url ? url : "(null)") + "|" + (session ? session : "(null)") + "|" +
             (flag ? "yes" : "no");
    return id * 2;
  }
  // Allocates a new string for the caller, who owns it; m_last remains the target's own.
  BSTR Last() { return SysAllocString(m_last.c_str()); }
  void Fail() { AfxThrowOleDispatchException(0, "Study source unavailable"); }
  void Scale(short* value) { *value = short(*value * 3); }
  double GetLevel() { return m_level; }
  void SetLevel(double level) { m_level = level; }
  BOOL Nothing() { return TRUE; }

  std::string m_last;
  double m_level = 0.5;
  bool* m_gone;

  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
};

// Entries with _ID carry their dispatch id, but "Nothing" takes its id from its position.
// Inserting or removing an entry before it changes that id and breaks the call with id 6 below.
BEGIN_DISPATCH_MAP(CThing, CCmdTarget)
DISP_FUNCTION_ID(CThing, "Load", 1, Load, VT_I4, VTS_I4 VTS_BSTR VTS_BSTR VTS_BOOL)
DISP_FUNCTION_ID(CThing, "Last", 2, Last, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CThing, "Fail", 3, Fail, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CThing, "Scale", 4, Scale, VT_EMPTY, VTS_PI2)
DISP_PROPERTY_EX_ID(CThing, "Level", 5, GetLevel, SetLevel, VT_R8)
DISP_FUNCTION(CThing, "Nothing", Nothing, VT_BOOL, VTS_NONE)  // sixth entry: dispatch id 6
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CThing, CCmdTarget)
INTERFACE_PART(CThing, IID_IThingEvents, Dispatch)
END_INTERFACE_MAP()

SCODE ErrorOf(COleDispatchDriver& d, DISPID dispid, const BYTE* params, ...) {
  try {
    // InvokeHelper reads one variadic argument per type byte in params, so the first byte decides
    // what is passed here. The types must match exactly: VT_I4 needs a long, hence 1L. An empty
    // list (VTS_NONE) falls through to the call without arguments.
    if (params[0] == VT_I4) d.InvokeHelper(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, params, 1L);
    else if (params[0] == VT_BSTR) d.InvokeHelper(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, params, "x");
    else d.InvokeHelper(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, params);
  } catch (COleException* e) {
    // The code is copied out first because Delete may free the exception object.
    const SCODE sc = e->m_sc;
    e->Delete();
    return sc;
  }
  return S_OK;
}

TEST(Automation, MembersRunByDispatchIdWithConvertedArguments) {
  CThing thing;
  // GetIDispatch(TRUE) adds a reference that the driver releases in its destructor. Declaring the
  // driver after the target makes it go first, while the target still exists.
  COleDispatchDriver d(thing.GetIDispatch(TRUE));
  long doubled = 0;
  // Load returns twice its id, so 21 gives 42. The null needs its cast because a variadic call
  // must receive a real pointer here.
  d.InvokeHelper(1, DISPATCH_METHOD, VT_I4, &doubled, reinterpret_cast<const BYTE*>(VTS_I4 VTS_BSTR VTS_BSTR VTS_BOOL),
                 21L, "D:\\disc\\é", static_cast<const char*>(nullptr), 1);
  EXPECT_EQ(doubled, 42);
  CString last;
  d.InvokeHelper(2, DISPATCH_METHOD, VT_BSTR, &last, reinterpret_cast<const BYTE*>(VTS_NONE));
  EXPECT_STREQ(last, "21|D:\\disc\\é|(null)|yes");
  // A text that is a number converts; the property is read and written.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString("7");
  // The caller's type list differs from the map's: the VARIANT holding "7" becomes the long 7,
  // giving 14, and the VTS_I2 zero becomes the BOOL.
  d.InvokeHelper(1, DISPATCH_METHOD, VT_I4, &doubled,
                 reinterpret_cast<const BYTE*>(VTS_VARIANT VTS_BSTR VTS_BSTR VTS_I2), &text, "", "", 0);
  VariantClear(&text);
  EXPECT_EQ(doubled, 14);
  double level = 0;
  // Put and get share dispatch id 5; the invoke flag selects SetLevel or GetLevel.
  d.InvokeHelper(5, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, reinterpret_cast<const BYTE*>(VTS_R8), 2.25);
  d.InvokeHelper(5, DISPATCH_PROPERTYGET, VT_R8, &level, reinterpret_cast<const BYTE*>(VTS_NONE));
  EXPECT_EQ(level, 2.25);
  BOOL nothing = FALSE;
  d.InvokeHelper(6, DISPATCH_METHOD, VT_BOOL, &nothing, reinterpret_cast<const BYTE*>(VTS_NONE));
  EXPECT_TRUE(nothing);
  // By reference: the member writes through the caller's pointer.
  short value = 5;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_I2 | VT_BYREF;
  ref.byref = &value;
  DISPPARAMS params{&ref, nullptr, 1, 0};
  // Invoke is called directly so that the argument can be a VT_BYREF variant. Scale multiplies
  // through the pointer, turning 5 into 15 in the local variable.
  EXPECT_EQ(d.m_lpDispatch->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(value, 15);
  // Names give their ids.
  LPOLESTR names[] = {const_cast<LPOLESTR>("level")};
  DISPID id = 0;
  // The map spells the name "Level", so this also checks that the lookup ignores case.
  EXPECT_EQ(d.m_lpDispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 5);
}

TEST(Automation, WrongCallsAndServerExceptionsGiveTheirResults) {
  CThing thing;
  COleDispatchDriver d(thing.GetIDispatch(TRUE));
  struct Case {
    DISPID dispid;
    const char* params;
    SCODE expect;
  } cases[] = {
      {99, VTS_NONE, DISP_E_MEMBERNOTFOUND},  // unknown dispatch id
      {2, VTS_I4, DISP_E_BADPARAMCOUNT},      // one argument too many
      {4, VTS_I4, DISP_E_TYPEMISMATCH},       // by reference wanted, a value given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dispid);
    EXPECT_EQ(ErrorOf(d, c.dispid, reinterpret_cast<const BYTE*>(c.params)), c.expect);
  }
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = VT_BSTR;
  bad.bstrVal = SysAllocString("not a number");
  DISPPARAMS params{&bad, nullptr, 1, 0};
  // Counterpart of the "7" case: this text has no numeric value, so it cannot become the VT_R8
  // that SetLevel takes, and the put fails with a type mismatch.
  EXPECT_EQ(d.m_lpDispatch->Invoke(5, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
            DISP_E_TYPEMISMATCH);
  VariantClear(&bad);
  try {
    // The exception thrown inside Fail must reach the caller as a COleDispatchException with its
    // text intact; returning normally is a test failure.
    d.InvokeHelper(3, DISPATCH_METHOD, VT_EMPTY, nullptr, reinterpret_cast<const BYTE*>(VTS_NONE));
    ADD_FAILURE() << "no exception";
  } catch (COleDispatchException* e) {
    EXPECT_EQ(e->m_strDescription, "Study source unavailable");
    e->Delete();
  }
}

TEST(Automation, LastReleaseDeletesAndInterfaceMapAnswersTheEventInterface) {
  bool gone = false;
  // Created on the heap because the last release deletes it; there must be no explicit delete.
  // Three references exist after the query below: the creator's, client and events.
  auto* thing = new CThing(&gone);
  IDispatch* client = thing->GetIDispatch(TRUE);
  IUnknown* events = nullptr;
  ASSERT_EQ(client->QueryInterface(IID_IThingEvents, reinterpret_cast<void**>(&events)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(client), events);  // the dispatch answers the event interface
  IUnknown* none = nullptr;
  // An interface absent from the map must fail and also leave the out pointer null.
  EXPECT_EQ(client->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CCmdTarget::FromIDispatch(client), thing);
  thing->InternalRelease();  // the creator's reference
  events->Release();
  // Two of the three references are gone, and client still keeps the object alive. Its release
  // below brings the count to zero and runs the destructor, which sets the flag.
  EXPECT_FALSE(gone);
  client->Release();
  EXPECT_TRUE(gone);
}

TEST(Automation, TargetWithoutAutomationHasNoDispatch) {
  CCmdTarget plain;
  EXPECT_EQ(plain.GetIDispatch(FALSE), nullptr);
  void* p = nullptr;
  EXPECT_EQ(HRESULT(plain.InternalQueryInterface(&IID_IDispatch, &p)), E_NOINTERFACE);
}

}  // namespace
