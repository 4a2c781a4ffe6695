// The header viewer's stand-in: IDICOMHeader by slot and by dispatch id,
// every call recorded, one failure set by the test.
#include "StandInCommon.h"

#include "IDICOMHeader.h"

#include <string>

namespace {

using standin::TheState;

// A null name is recorded as empty text, since a std::string must not be built from a null
// pointer.
std::string Text(BSTR text) { return text ? std::string(text) : std::string(); }

class CHeaderStandIn final : public IDispatchDualImpl<IDICOMHeader> {
 public:
  // The count raised here is lowered in the destructor, so a test can see whether a client still
  // holds an object. Only the two members added below answer by dispatch id; the other methods are
  // reached by slot.
  explicit CHeaderStandIn(CComModule* module) : IDispatchDualImpl(module, IID_IDICOMHeader) {
    TheState().objects++;
    // Forwards to the slot method, so a call by id leaves the same record as a direct one.
    AddMember({2, "ViewHeader", DISPATCH_METHOD, {VT_BSTR},
               [this](const auto& a, VARIANT*) { return ViewHeader(a[0].bstrVal); }});
    AddMember({3, "HideWindow", DISPATCH_METHOD, {}, [this](const auto&, VARIANT*) { return HideWindow(); }});
  }

  HRESULT InitializeOutOfProcServer(LONG id) override {
    return Answer("InitializeOutOfProcServer", "(" + std::to_string(id) + ")");
  }
  HRESULT ViewHeader(BSTR name) override { return Answer("ViewHeader", "(" + Text(name) + ")"); }
  HRESULT HideWindow() override { return Answer("HideWindow", "()"); }
  // The four edges follow the name in parameter order: "a.dcm" with 0, 0, 1280, 1024 is recorded
  // with the arguments "(a.dcm,0,0,1280,1024)".
  HRESULT ViewHeaderEx(BSTR name, int left, int top, int right, int bottom) override {
    return Answer("ViewHeaderEx", "(" + Text(name) + "," + std::to_string(left) + "," + std::to_string(top) + "," +
                                      std::to_string(right) + "," + std::to_string(bottom) + ")");
  }

  static HRESULT Create(REFIID riid, void** ppv);

 protected:
  // "Release" is recorded once, when the object dies, and not for each reference given back.
  ~CHeaderStandIn() override {
    TheState().objects--;
    TheState().calls.push_back("Release");
  }

 private:
  // Every interface method ends here. A failing result goes through standin::Failure with the
  // interface's id; a success code is returned as it came.
  static HRESULT Answer(const char* method, const std::string& arguments) {
    const HRESULT hr = TheState().Call(method, arguments);
    return FAILED(hr) ? standin::Failure(IID_IDICOMHeader, hr) : hr;
  }
};

// Declared early because of a circle: Create needs the module, the module needs the object map,
// and the map needs Create.
CComModule& Module();

// Creation is also a recorded call, so a failure set for "CreateInstance" ends it before an object
// exists and the object count stays as it was.
HRESULT CHeaderStandIn::Create(REFIID riid, void** ppv) {
  const HRESULT hr = TheState().Call("CreateInstance");
  if (FAILED(hr)) return hr;
  return AtlCreateObject<CHeaderStandIn>(riid, ppv, &Module());
}

#define HEADER_CLSID "{C0FA1036-FA13-11D3-A928-0060B0C483E5}"

// The null row ends the map and must stay last.
_ATL_OBJMAP_ENTRY g_objects[] = {{&CLSID_DICOMHeader, CHeaderStandIn::Create, nullptr, 0},
                                 {nullptr, nullptr, nullptr, 0}};

// The class id is joined into the key names as a string literal, so the macro must stay a literal.
// It has to name the same class as CLSID_DICOMHeader in the object map, or a lookup by ProgID
// would lead to a class this library does not offer.
const _ATL_REGMAP_ENTRY g_registry[] = {
    {"QOR.DICOMHeader.1", "", "QOR DICOMHeader Class", false},
    {"QOR.DICOMHeader.1\\CLSID", "", HEADER_CLSID, false},
    {"QOR.DICOMHeader", "", "QOR DICOMHeader Class", false},
    {"QOR.DICOMHeader\\CLSID", "", HEADER_CLSID, false},
    {"QOR.DICOMHeader\\CurVer", "", "QOR.DICOMHeader.1", false},
    {"CLSID", nullptr, nullptr, true},
    {"CLSID\\" HEADER_CLSID, "", "QOR DICOMHeader Class", false, true},
    {"CLSID\\" HEADER_CLSID "\\ProgID", "", "QOR.DICOMHeader.1", false},
    {"CLSID\\" HEADER_CLSID "\\VersionIndependentProgID", "", "QOR.DICOMHeader", false},
    {"CLSID\\" HEADER_CLSID "\\InprocServer32", "", "%MODULE%", false},
    {"CLSID\\" HEADER_CLSID "\\InprocServer32", "ThreadingModel", "Apartment", false},
    {nullptr, nullptr, nullptr, false}};

CComModule& Module() {
  static CComModule module;
  // The comma expression runs Init as part of a static's initialisation, so it happens once, on
  // the first call, and later calls return the module ready for use.
  static const bool bInit = (module.Init(g_objects, nullptr, g_registry), true);
  (void)bInit;
  return module;
}

}  // namespace

QMSTANDIN_EXPORTS(Module())
