// An in-process server for the COM tests, registered as a header viewer is:
// ProgIDs, its class with InprocServer32 and an AppID whose DllSurrogate is
// empty, so that a local-server client gets it through the surrogate.
#include "com/Atl.h"

#include <string>
#include <unistd.h>

namespace {

// {0B7C3E10-5F2A-4C1D-8E3B-6A9D2F4C7E21}
const CLSID CLSID_TestHeader = {0x0B7C3E10, 0x5F2A, 0x4C1D, {0x8E, 0x3B, 0x6A, 0x9D, 0x2F, 0x4C, 0x7E, 0x21}};
// Differs from the class id above in the first field alone (…11 against …10). The type library id
// further down follows the same pattern with …12, so a change to one id must keep the three
// distinct.
const IID IID_ITestHeader = {0x0B7C3E11, 0x5F2A, 0x4C1D, {0x8E, 0x3B, 0x6A, 0x9D, 0x2F, 0x4C, 0x7E, 0x21}};

CComModule g_module;

// The dispatch class under test. Its members are added in the constructor as lambdas, and those
// that touch the object capture this.
class TestHeader final : public IDispatchImpl {
 public:
  TestHeader() : IDispatchImpl(&g_module, IID_ITestHeader) {
    AddMember({1, "ViewHeader", DISPATCH_METHOD, {VT_BSTR}, [this](const std::vector<VARIANT>& a, VARIANT* result) {
                 // A null BSTR stands for an empty string, and building a std::string from a null
                 // pointer would be undefined, hence the test first.
                 m_file = a[0].bstrVal ? a[0].bstrVal : "";
                 result->vt = VT_BSTR;
                 // The answer must be a BSTR of its own because the caller frees it with the
                 // VARIANT. For "a.txt" the text is "shown a.txt".
                 result->bstrVal = SysAllocString(("shown " + m_file).c_str());
                 return S_OK;
               }});
    AddMember({3, "Fail", DISPATCH_METHOD, {}, [this](const std::vector<VARIANT>&, VARIANT*) {
                 return Error("Header file unreadable");
               }});
    AddMember({2, "ProcessId", DISPATCH_PROPERTYGET, {}, [](const std::vector<VARIANT>&, VARIANT* result) {
                 result->vt = VT_I4;
                 // The id of the process that runs the object lets a test tell an object in its
                 // own process from one hosted in another.
                 result->lVal = LONG(getpid());
                 return S_OK;
               }});
  }

 private:
  std::string m_file;
};

HRESULT CreateTestHeader(REFIID riid, void** ppv) { return AtlCreateObject<TestHeader>(riid, ppv); }

// The entry of null pointers ends the table, so new classes go before it.
_ATL_OBJMAP_ENTRY g_objects[] = {{&CLSID_TestHeader, CreateTestHeader, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

// A macro rather than a constant, so that the compiler can join it with the neighbouring literals
// into whole key paths. It repeats CLSID_TestHeader as text and must change together with it.
#define TEST_CLSID "{0B7C3E10-5F2A-4C1D-8E3B-6A9D2F4C7E21}"
// The class key's AppID value and the key under AppID carry the same GUID as the class, which ties
// the surrogate setting to it. The TypeLib row has to match LIBID_TestHeader below.
const _ATL_REGMAP_ENTRY g_registry[] = {
    {"QorTest.Header.1", "", "QorTest Header Class", false},
    {"QorTest.Header.1\\CLSID", "", TEST_CLSID, false},
    {"QorTest.Header", "", "QorTest Header Class", false},
    {"QorTest.Header\\CLSID", "", TEST_CLSID, false},
    {"QorTest.Header\\CurVer", "", "QorTest.Header.1", false},
    {"CLSID", nullptr, nullptr, true},
    {"CLSID\\" TEST_CLSID, "", "QorTest Header Class", false, true},
    {"CLSID\\" TEST_CLSID, "AppID", TEST_CLSID, false, true},
    {"CLSID\\" TEST_CLSID "\\ProgID", "", "QorTest.Header.1", false},
    {"CLSID\\" TEST_CLSID "\\VersionIndependentProgID", "", "QorTest.Header", false},
    {"CLSID\\" TEST_CLSID "\\Programmable", nullptr, nullptr, false},
    {"CLSID\\" TEST_CLSID "\\InprocServer32", "", "%MODULE%", false},
    {"CLSID\\" TEST_CLSID "\\InprocServer32", "ThreadingModel", "Apartment", false},
    {"CLSID\\" TEST_CLSID "\\TypeLib", "", "{0B7C3E12-5F2A-4C1D-8E3B-6A9D2F4C7E21}", false},
    {"AppID", nullptr, nullptr, true},
    {"AppID\\" TEST_CLSID, "DllSurrogate", "", false},
    {nullptr, nullptr, nullptr, false}};

// {0B7C3E12-5F2A-4C1D-8E3B-6A9D2F4C7E21}
const GUID LIBID_TestHeader = {0x0B7C3E12, 0x5F2A, 0x4C1D, {0x8E, 0x3B, 0x6A, 0x9D, 0x2F, 0x4C, 0x7E, 0x21}};
const _ATL_TYPELIB_INTERFACE g_interfaces[] = {{&IID_ITestHeader, "ITestHeader"}, {nullptr, nullptr}};
const _ATL_TYPELIB g_typeLib = {&LIBID_TestHeader, 1, 0, "QorTest Header 1.0 Type Library", g_interfaces};

// Runs while the library's statics are initialised. Statics of one source file are set up from top
// to bottom, so this must stay below g_module and the tables it passes.
const bool g_init = [] {
  g_module.Init(g_objects, nullptr, g_registry, &g_typeLib);
  return true;
}();

}  // namespace

// Stands outside the unnamed namespace, whose names have internal linkage and could not be
// exported.
QOR_INPROC_SERVER_EXPORTS(g_module)
