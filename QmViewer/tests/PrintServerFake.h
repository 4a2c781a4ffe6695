// A print and a send server in the test's own process, answering the calls
// of both servers by dispatch id from tables the tests fill, and a fixture
// that connects the viewer's lists to them.
#pragma once

#include "PrintTool.h"
#include "PrinterInfo.h"

#include "com/Atl.h"
#include "framework/Afx.h"
#include "framework/OleDispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace printtest {

struct Job {
  long id;
  long index;  // printer or destination position
  std::string description;
  long status;
  long submitTime;
  long images = 1;
  long perPage = 1;
  std::string by = "tech";
};

struct Entry {
  long id;
  std::string name;
  std::string formats;
  float paperWidth = 8.5f;
  float paperHeight = 11.0f;
};

// Answers every list query of both servers from a table of entries; calls are
// counted by dispatch id, and one dispatch id can be made to fail.
class CFakeServer final : public IDispatchImpl {
 public:
  CFakeServer(CComModule* module, bool bPrint) : IDispatchImpl(module, IID_IDispatch) {
    // Count, id and name have the same dispatch ids in both servers.
    Add(3, {}, [this](const auto&, VARIANT* r) { Long(r, countOverride ? *countOverride : long(entries.size())); });
    Add(4, {VT_I4}, [this](const auto& a, VARIANT* r) { Long(r, entries.at(size_t(a[0].lVal)).id); });
    Add(5, {VT_I4}, [this](const auto& a, VARIANT* r) { Text(r, Find(a[0].lVal).name); });
    AddJobs(bPrint);
    if (!bPrint) return;
    Add(6, {VT_I4}, [](const auto&, VARIANT* r) { Bool(r, true); });
    Add(8, {VT_I4}, [this](const auto& a, VARIANT* r) { Text(r, Find(a[0].lVal).formats); });
    Add(28, {VT_I4}, [this](const auto& a, VARIANT* r) { Bool(r, Find(a[0].lVal).id == 3); });
    Add(31, {VT_I4}, [this](const auto& a, VARIANT* r) { Float(r, Find(a[0].lVal).paperWidth); });
    Add(32, {VT_I4}, [this](const auto& a, VARIANT* r) { Float(r, Find(a[0].lVal).paperHeight); });
    Add(30, {VT_I4}, [this](const auto& a, VARIANT* r) { Long(r, 100 * Find(a[0].lVal).id); });
    Add(33, {VT_I4}, [](const auto&, VARIANT* r) { Long(r, 0xffffff); });
  }

  std::vector<Entry> entries;
  std::vector<Job> jobs;
  std::vector<long> listsAsked;  // the index of each job list asked for
  const long* countOverride = nullptr;
  DISPID failAt = 0;
  long failOnId = 0;  // with failAt: fail only for this first argument
  std::map<DISPID, int> calls;

 private:
  void AddJobs(bool bPrint) {
    struct Ids {
      DISPID list, count, item, description, status, statusText, submitTime, cancel;
    };
    const Ids ids = bPrint ? Ids{15, 14, 16, 17, 18, 19, 20, 12} : Ids{11, 10, 12, 13, 14, 15, 16, 8};
    Add(ids.list, {VT_I4, VT_I4}, [this](const auto& a, VARIANT* r) {
      listsAsked.push_back(a[0].lVal);
      Long(r, 1000 + a[0].lVal);
    });
    Add(ids.count, {VT_I4}, [this](const auto& a, VARIANT* r) { Long(r, long(JobsOf(a[0].lVal - 1000).size())); });
    Add(ids.item, {VT_I4, VT_I4}, [this](const auto& a, VARIANT* r) {
      Long(r, JobsOf(a[0].lVal - 1000).at(size_t(a[1].lVal))->id);
    });
    Add(ids.description, {VT_I4}, [this](const auto& a, VARIANT* r) { Text(r, FindJob(a[0].lVal).description); });
    Add(ids.status, {VT_I4}, [this](const auto& a, VARIANT* r) { Long(r, FindJob(a[0].lVal).status); });
    Add(ids.statusText, {VT_I4}, [this](const auto& a, VARIANT* r) {
      Text(r, "S" + std::to_string(FindJob(a[0].lVal).status));
    });
    Add(ids.submitTime, {VT_I4}, [this](const auto& a, VARIANT* r) { Long(r, FindJob(a[0].lVal).submitTime); });
    Add(ids.cancel, {VT_I4}, [this](const auto& a, VARIANT* r) {
      FindJob(a[0].lVal).status = 104;
      Long(r, 0);
    });
    if (!bPrint) return;
    Add(21, {VT_I4}, [](const auto&, VARIANT* r) { Text(r, "today"); });
    Add(24, {VT_I4}, [this](const auto& a, VARIANT* r) { Text(r, FindJob(a[0].lVal).by); });
    Add(25, {VT_I4}, [this](const auto& a, VARIANT* r) { Long(r, FindJob(a[0].lVal).images); });
    Add(22, {VT_I4}, [this](const auto& a, VARIANT* r) { Long(r, FindJob(a[0].lVal).perPage); });
  }
  std::vector<Job*> JobsOf(long index) {
    std::vector<Job*> found;
    for (Job& job : jobs)
      if (job.index == index) found.push_back(&job);
    return found;
  }
  Job& FindJob(long id) {
    for (Job& job : jobs)
      if (job.id == id) return job;
    throw std::out_of_range("no such job");
  }
  using Body = std::function<void(const std::vector<VARIANT>&, VARIANT*)>;
  void Add(DISPID dispid, std::vector<VARTYPE> params, Body body) {
    AddMember({dispid, "", DISPATCH_METHOD, std::move(params),
               [this, dispid, body](const std::vector<VARIANT>& a, VARIANT* r) {
                 ++calls[dispid];
                 if (dispid == failAt && (failOnId == 0 || (!a.empty() && a[0].lVal == failOnId))) return Error("The server cannot answer", E_FAIL);
                 body(a, r);
                 return S_OK;
               }});
  }
  const Entry& Find(long id) const {
    for (const Entry& e : entries)
      if (e.id == id) return e;
    throw std::out_of_range("no such id");
  }
  static void Long(VARIANT* r, long v) { r->vt = VT_I4, r->lVal = v; }
  static void Bool(VARIANT* r, bool v) { r->vt = VT_BOOL, r->boolVal = v ? VARIANT_TRUE : 0; }
  static void Float(VARIANT* r, float v) { r->vt = VT_R4, r->fltVal = v; }
  static void Text(VARIANT* r, const std::string& v) {
    r->vt = VT_BSTR, r->bstrVal = SysAllocStringByteLen(v.c_str(), UINT(v.size()));
  }
};

class PrintServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module.Init(nullptr, nullptr);
    m_print = new CFakeServer(&m_module, true);
    m_send = new CFakeServer(&m_module, false);
    m_printTool.AttachDispatch(m_print);
    m_sendTool.AttachDispatch(m_send);
    for (CFakeServer* server : {m_print, m_send}) {
      server->AddRef();  // the driver's reference
      server->AddRef();  // the test's own
    }
    SetPrintToolSource([this] { return m_printConnected ? &m_printTool : nullptr; });
    SetSendToolSource([this] { return &m_sendTool; });
    ClearPrinters();
    ClearSenders();
  }
  void TearDown() override {
    ClearPrinters();
    ClearSenders();
    SetPrintToolSource(nullptr);
    SetSendToolSource(nullptr);
    m_printTool.ReleaseDispatch();
    m_sendTool.ReleaseDispatch();
    m_print->Release();
    m_send->Release();
  }

  CComModule m_module;
  CFakeServer* m_print = nullptr;
  CFakeServer* m_send = nullptr;
  IPrintTool m_printTool;
  ISendTool m_sendTool;
  bool m_printConnected = true;
  CWinApp m_app{"Print Lists Test"};
};

}  // namespace printtest
