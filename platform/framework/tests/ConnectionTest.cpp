// Event connections through a source's connection point.
#include "framework/Automation.h"
#include "framework/OleDispatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const IID IID_IEvents = {0x5B62E4E8, 0x94AE, 0x11D4, {0x84, 0xAC, 0x00, 0x90, 0x27, 0x77, 0xC2, 0x55}};

// Counting sink that lives on the stack: refs starts at 1 for the test's own reference, and
// Release only counts and never deletes. It refuses every interface, so a successful advise shows
// that the sink pointer is used without querying it.
class Sink final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};

// A source with one connection point for IID_IEvents that holds its sinks.
class Source final : public IConnectionPointContainer, public IConnectionPoint {
 public:
  // Both bases derive from IUnknown, so each answer needs an explicit cast to one of them.
  // IUnknown is answered through the container base every time, keeping a single identity pointer.
  // No AddRef is needed because the counts here are fixed.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IConnectionPointContainer) *ppv = static_cast<IConnectionPointContainer*>(this);
    else if (riid == IID_IConnectionPoint) *ppv = static_cast<IConnectionPoint*>(this);
    else if (riid == IID_IUnknown) *ppv = static_cast<IConnectionPointContainer*>(this);
    else return (*ppv = nullptr), E_NOINTERFACE;
    return S_OK;
  }
  // Constant counts: the object's lifetime is that of the test's local variable, not of its
  // references.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
    if (riid != IID_IEvents) return CONNECT_E_NOCONNECTION;
    *pp = this;
    return S_OK;
  }
  HRESULT GetConnectionInterface(IID* iid) override { return *iid = IID_IEvents, S_OK; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** pp) override { return *pp = this, S_OK; }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    // Holds one sink at a time; a second Advise is refused until Unadvise clears the first.
    if (m_sink) return CONNECT_E_CANNOTCONNECT;
    m_sink = sink;
    // The source takes its own reference, as a connection point normally does, and Unadvise gives
    // it back. The tests can therefore see whether the framework call offsets it.
    sink->AddRef();
    *cookie = 7;
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    if (cookie != 7 || !m_sink) return CONNECT_E_NOCONNECTION;
    m_sink->Release();
    m_sink = nullptr;
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
  IUnknown* m_sink = nullptr;
};

TEST(Connection, AdviseWithoutCountingTheSinkAndUnadvise) {
  Source source;
  Sink sink;
  DWORD cookie = 0;
  // FALSE asks for a connection that does not count the sink. The source's AddRef takes refs from
  // 1 to 2, so the advise call must drop one again to end at 1.
  ASSERT_TRUE(
      AfxConnectionAdvise(static_cast<IConnectionPointContainer*>(&source), IID_IEvents, &sink, FALSE, &cookie));
  EXPECT_EQ(cookie, 7u);
  EXPECT_EQ(sink.refs, 1u);  // the connection does not keep the sink alive
  // Cookie 8 was never issued, so the source refuses it and keeps its sink. The count has to come
  // out unchanged on this failing path too.
  EXPECT_FALSE(AfxConnectionUnadvise(static_cast<IConnectionPointContainer*>(&source), IID_IEvents, &sink, FALSE, 8));
  EXPECT_EQ(sink.refs, 1u);
  EXPECT_TRUE(
      AfxConnectionUnadvise(static_cast<IConnectionPointContainer*>(&source), IID_IEvents, &sink, FALSE, cookie));
  EXPECT_EQ(sink.refs, 1u);
  EXPECT_EQ(source.m_sink, nullptr);
  // No such connection point, or no source: FALSE and nothing changes.
  EXPECT_FALSE(
      AfxConnectionAdvise(static_cast<IConnectionPointContainer*>(&source), IID_IDispatch, &sink, FALSE, &cookie));
  EXPECT_FALSE(AfxConnectionAdvise(nullptr, IID_IEvents, &sink, FALSE, &cookie));
  // Here the sink stands in the source's place: its QueryInterface refuses everything, so no
  // connection point container is found and the call fails.
  EXPECT_FALSE(AfxConnectionAdvise(&sink, IID_IEvents, &sink, FALSE, &cookie));
  EXPECT_EQ(sink.refs, 1u);
}

// An event sink of the framework: its interface map answers the event
// interface with its dispatch, whose map runs the handlers by dispatch id.
class CEvents : public CCmdTarget {
 public:
  CEvents() { EnableAutomation(); }
  void ReportClosed(long studyId) { m_closed.push_back(studyId); }
  // Empty, yet mapped to id 2, so that event returns S_OK instead of DISP_E_MEMBERNOTFOUND. It
  // still takes a long to match the VTS_I4 of its entry.
  void Ignored(long) {}
  std::vector<long> m_closed;

  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
};

BEGIN_DISPATCH_MAP(CEvents, CCmdTarget)
DISP_FUNCTION_ID(CEvents, "ReportClosed", 1, ReportClosed, VT_EMPTY, VTS_I4)
DISP_FUNCTION_ID(CEvents, "ViewImages", 2, Ignored, VT_EMPTY, VTS_I4)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CEvents, CCmdTarget)
INTERFACE_PART(CEvents, IID_IEvents, Dispatch)
END_INTERFACE_MAP()

TEST(Connection, FrameworkSinkReceivesEventsByDispatchId) {
  Source source;
  CEvents events;
  DWORD cookie = 0;
  // GetIDispatch(FALSE) adds no reference, and the FALSE after it keeps the connection uncounted.
  // The source then holds a pointer that does not keep events alive, so the connection is ended
  // before events goes out of scope.
  ASSERT_TRUE(AfxConnectionAdvise(static_cast<IConnectionPointContainer*>(&source), IID_IEvents,
                                  events.GetIDispatch(FALSE), FALSE, &cookie));
  EXPECT_EQ(events.m_dwRef, 1);  // not kept alive by its source
  // The source fires through the event interface it asks the sink for.
  IDispatch* sink = nullptr;
  // The query goes through the interface map to the dispatch and adds a reference, which the
  // Release below returns; without it the final count would not be 1.
  ASSERT_EQ(source.m_sink->QueryInterface(IID_IEvents, reinterpret_cast<void**>(&sink)), S_OK);
  VARIANT id;
  VariantInit(&id);
  id.vt = VT_I4;
  id.lVal = 77;
  DISPPARAMS params{&id, nullptr, 1, 0};
  // The same argument goes to three ids: 1 records 77, 2 is accepted and ignored, and 9 has no map
  // entry. Hence m_closed holds exactly one 77.
  EXPECT_EQ(sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(sink->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(sink->Invoke(9, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  sink->Release();
  EXPECT_EQ(events.m_closed, std::vector<long>{77});
  EXPECT_TRUE(AfxConnectionUnadvise(static_cast<IConnectionPointContainer*>(&source), IID_IEvents,
                                    events.GetIDispatch(FALSE), FALSE, cookie));
  EXPECT_EQ(events.m_dwRef, 1);
}

}  // namespace
