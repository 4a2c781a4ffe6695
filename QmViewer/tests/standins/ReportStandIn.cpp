// The report tool's stand-in: IQorReportTool by slot and by dispatch id,
// every call recorded, the answers and one failure set by the test.
#include "StandInCommon.h"

#include "IQorReportTool.h"

#include <string>

namespace {

using standin::TheState;

// A comma goes before each value but the first: while text is only "(" its size is 1. The values
// 1, 1, 1280, 0, 1280, 1024 give "(1,1,1280,0,1280,1024)", and an empty list gives "()". Tests
// compare this text exactly, so its form must not change.
std::string Args(std::initializer_list<long> values) {
  std::string text = "(";
  for (long value : values) text += (text.size() > 1 ? "," : "") + std::to_string(value);
  return text + ")";
}

class CReportStandIn final : public IDispatchDualImpl<IQorReportTool> {
 public:
  // Five methods are offered by dispatch id; the others are reached by slot only. A call by id
  // brings no out pointer, so the lambdas pass m_b or m_n instead. The inner call is an argument
  // of Bool or Long and therefore finishes before they read the member.
  explicit CReportStandIn(CComModule* module) : IDispatchDualImpl(module, IID_IQorReportTool) {
    TheState().objects++;
    AddMember({1, "CanFind", DISPATCH_METHOD, {}, [this](const auto&, VARIANT* r) { return Bool(CanFind(&m_b), r); }});
    AddMember({2, "CanView", DISPATCH_METHOD, {}, [this](const auto&, VARIANT* r) { return Bool(CanView(&m_b), r); }});
    AddMember({3, "CanEdit", DISPATCH_METHOD, {}, [this](const auto&, VARIANT* r) { return Bool(CanEdit(&m_b), r); }});
    AddMember({5, "ViewReport", DISPATCH_METHOD, {VT_I4},
               [this](const auto& a, VARIANT* r) { return Long(ViewReport(a[0].lVal, &m_n), r); }});
    AddMember({7, "HasReport", DISPATCH_METHOD, {VT_I4},
               [this](const auto& a, VARIANT* r) { return Bool(HasReport(a[0].lVal, &m_b), r); }});
  }

  // Only a query for the report interface is recorded, and before the base class answers it.
  // Queries for other interfaces leave no trace in the call list.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IQorReportTool) TheState().calls.push_back("QueryInterface");
    return IDispatchDualImpl::QueryInterface(riid, ppv);
  }
  HRESULT CanFind(BOOL* p) override { return Answer("CanFind", "", p, TheState().canFind); }
  HRESULT CanView(BOOL* p) override { return Answer("CanView", "", p, TheState().canView); }
  HRESULT CanEdit(BOOL* p) override { return Answer("CanEdit", "", p, TheState().canEdit); }
  // Empty arguments leave the bare method name in the record, "FindReport", which is what the
  // tests expect, not "FindReport()".
  HRESULT FindReport(LONG* p) override { return Answer("FindReport", "", p, 0); }
  HRESULT ViewReport(LONG id, LONG* p) override { return Answer("ViewReport", Args({id}), p, 0); }
  HRESULT EditReport(LONG id, LONG* p) override { return Answer("EditReport", Args({id}), p, 0); }
  HRESULT HasReport(LONG id, BOOL* p) override { return Answer("HasReport", Args({id}), p, TheState().hasReport); }
  HRESULT CloseReport(LONG id, LONG* p) override { return Answer("CloseReport", Args({id}), p, 0); }
  // All six numbers are recorded, so a test can tell the monitors apart: left is 0 on the first
  // and 1280 on the second.
  HRESULT MoveWindow(LONG type, LONG edge, LONG left, LONG top, LONG width, LONG height, LONG* p) override {
    return Answer("MoveWindow", Args({type, edge, left, top, width, height}), p, 0);
  }
  HRESULT HideWindow(LONG type, LONG* p) override { return Answer("HideWindow", Args({type}), p, 0); }
  HRESULT InitializeServer(LONG id, BOOL* p) override { return Answer("InitializeServer", Args({id}), p, TRUE); }
  // The text argument is left unnamed and does not appear in the record.
  HRESULT LoadReportControl(BSTR, BOOL* p) override { return Answer("LoadReportControl", "", p, TRUE); }

  static HRESULT Create(REFIID riid, void** ppv);

 protected:
  // Runs when the last reference is gone, so "Release" in the call list means the tool was really
  // dropped.
  ~CReportStandIn() override {
    TheState().objects--;
    TheState().calls.push_back("Release");
  }

 private:
  template <class T>
  HRESULT Answer(const char* method, const std::string& arguments, T* p, T value) {
    // A null out pointer is refused before the call is recorded. T is deduced from both p and
    // value, so the two must have exactly the same type.
    if (!p) return E_POINTER;
    const HRESULT hr = TheState().Call(method, arguments);
    // On failure the caller's variable keeps its old value.
    if (FAILED(hr)) return standin::Failure(IID_IQorReportTool, hr);
    *p = value;
    return hr;
  }
  HRESULT Bool(HRESULT hr, VARIANT* r) {
    // VARIANT_TRUE is -1 while a BOOL is usually 1, so the value is translated, not copied. A
    // caller that wants no result passes a null r.
    if (r) r->vt = VT_BOOL, r->boolVal = m_b ? VARIANT_TRUE : 0;
    return hr;
  }
  HRESULT Long(HRESULT hr, VARIANT* r) {
    if (r) r->vt = VT_I4, r->lVal = m_n;
    return hr;
  }
  // Holds the answer between the slot method and the VARIANT during a call by dispatch id; m_n
  // does the same for numbers.
  BOOL m_b = FALSE;
  LONG m_n = 0;
};

CComModule& Module();

// Looks the ProgID up at the very moment of creation, so the record shows whether a registration
// was in place then, even if it is removed right after. The entry is pushed directly, not through
// Call, so a failure set by the test does not stop the creation.
HRESULT CReportStandIn::Create(REFIID riid, void** ppv) {
  CLSID registered{};
  const bool bRegistered = CLSIDFromProgID(kQorReportToolProgID, &registered) == S_OK;
  TheState().calls.push_back(std::string("CreateInstance registered=") + (bRegistered ? "1" : "0"));
  return AtlCreateObject<CReportStandIn>(riid, ppv, &Module());
}

#define REPORT_CLSID "{DC0C4973-EC7F-424F-B39D-B9779B15F281}"

_ATL_OBJMAP_ENTRY g_objects[] = {{&CLSID_QorReportTool, CReportStandIn::Create, nullptr, 0},
                                 {nullptr, nullptr, nullptr, 0}};

// The ProgID keys lead to the class id, and the class id's key leads to this library. The ProgID
// without a version must match kQorReportToolProgID, which Create looks up, and the null row must
// stay last.
const _ATL_REGMAP_ENTRY g_registry[] = {
    {"QorReportTool.QorReportTool.1", "", "QorReportTool Class", false},
    {"QorReportTool.QorReportTool.1\\CLSID", "", REPORT_CLSID, false},
    {"QorReportTool.QorReportTool", "", "QorReportTool Class", false},
    {"QorReportTool.QorReportTool\\CLSID", "", REPORT_CLSID, false},
    {"QorReportTool.QorReportTool\\CurVer", "", "QorReportTool.QorReportTool.1", false},
    {"CLSID", nullptr, nullptr, true},
    {"CLSID\\" REPORT_CLSID, "", "QorReportTool Class", false, true},
    {"CLSID\\" REPORT_CLSID "\\ProgID", "", "QorReportTool.QorReportTool.1", false},
    {"CLSID\\" REPORT_CLSID "\\VersionIndependentProgID", "", "QorReportTool.QorReportTool", false},
    {"CLSID\\" REPORT_CLSID "\\InprocServer32", "", "%MODULE%", false},
    {"CLSID\\" REPORT_CLSID "\\InprocServer32", "ThreadingModel", "Apartment", false},
    {nullptr, nullptr, nullptr, false}};

// The module is set up on first use, not while the library loads, so the order of the file's
// statics does not matter to it.
CComModule& Module() {
  static CComModule module;
  static const bool bInit = (module.Init(g_objects, nullptr, g_registry), true);
  (void)bInit;
  return module;
}

}  // namespace

QMSTANDIN_EXPORTS(Module())
