// QorSendSink: a stand-in for the outside send server ("QOR.SendTool"). It
// answers every call the viewer makes, lists the destinations of the file
// that QOR_SEND_SINK_CONFIG names and sends submitted jobs by C-STORE.
//
// Every RegisterClient is recorded as a line "RegisterClient <process id>"
// in the file that QOR_SEND_SINK_CLIENTS names, when it names one.
//
//   QorSendSink              writes its registration and ends
//   QorSendSink /Embedding   serves its clients until their last object goes
#include "SendSinkJobs.h"

#include "framework/OleObjectFactory.h"
#include "framework/WinApp.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Holds the one server of the process. The static is built on the first call, so the configuration
// is read once and later changes to the file or the variable have no effect. An unset variable or
// a file that cannot be opened leaves the text empty, and ParseConfig gets an empty string.
sendsink::Server& TheServer() {
  static sendsink::Server server([] {
    std::string text;
    if (const char* path = std::getenv("QOR_SEND_SINK_CONFIG")) {
      std::ifstream file(path);
      std::ostringstream all;
      all << file.rdbuf();
      text = all.str();
    }
    return sendsink::ParseConfig(text);
  }());
  return server;
}

// Throws the injected automation error of a dispatch id.
void Check(long dispid) {
  // An id that is not listed passes through without effect. The first call also loads the
  // configuration.
  const auto& fail = TheServer().GetConfig().failDispids;
  if (std::find(fail.begin(), fail.end(), dispid) != fail.end())
    AfxThrowOleDispatchException(0, "QorSendSink: injected failure");
}

void RecordClient(long processId) {
  // The file is opened for appending and closed again within the statement, so each line is
  // written out before the call returns, and lines of earlier runs are kept.
  if (const char* path = std::getenv("QOR_SEND_SINK_CLIENTS"))
    std::ofstream(path, std::ios::app) << "RegisterClient " << processId << "\n";
}

// Allocates a new BSTR that passes to the caller, who frees it by the usual COM rule.
BSTR Text(const std::string& text) { return SysAllocString(text.c_str()); }

// The automation object a client creates. It keeps no state of its own: its methods forward to the
// shared server, so jobs made through one object can be reached through another in the same
// process. The comma expressions run Check first, so with 7 among the failing ids SubmitJob throws
// before the server sees the job.
class CSendTool : public CCmdTarget {
  DECLARE_DYNCREATE(CSendTool)
  DECLARE_OLECREATE(CSendTool)

 public:
  CSendTool() {
    EnableAutomation();
    // Each live object holds a lock on the application, released in the destructor; when the last
    // one goes, the framework may end the process.
    AfxOleLockApp();
  }
  ~CSendTool() override { AfxOleUnlockApp(); }

  // The client is recorded before Check, so a registration that is made to fail still leaves its
  // line.
  BOOL RegisterClient(long processId) { return RecordClient(processId), Check(1), TRUE; }
  long GetDestinationCount() { return Check(3), TheServer().DestinationCount(); }
  long GetDestinationId(long index) { return Check(4), TheServer().DestinationId(index); }
  BSTR GetDestinationName(long id) { return Check(5), Text(TheServer().DestinationName(id)); }
  long CreateJob(long destination, long studyId, long priority, LPCTSTR name) {
    // A null name becomes an empty string, because a std::string must not be built from a null
    // pointer.
    return Check(6), TheServer().CreateJob(destination, studyId, priority, name ? name : "");
  }
  BOOL AddFile(long job, long bagId, LPCTSTR path) {
    return Check(19), TheServer().AddFile(job, bagId, path ? path : "");
  }
  long SubmitJob(long job) { return Check(7), TheServer().SubmitJob(job); }
  long GetJobList(long destination, long most) { return Check(11), TheServer().GetJobList(destination, most); }
  long GetJobListCount(long list) { return Check(10), TheServer().GetJobListCount(list); }
  long GetJobListItem(long list, long position) { return Check(12), TheServer().GetJobListItem(list, position); }
  BSTR GetJobDescription(long job) { return Check(13), Text(TheServer().JobDescription(job)); }
  long GetJobStatus(long job) { return Check(14), TheServer().JobStatus(job); }
  BSTR GetJobStatusText(long job) { return Check(15), Text(TheServer().JobStatusText(job)); }
  long GetJobSubmitTime(long job) { return Check(16), TheServer().JobSubmitTime(job); }
  long CancelJob(long job) { return Check(8), TheServer().CancelJob(job); }

  // The numbers in the map are the ids clients call by, and each must equal the one its method
  // passes to Check, or the wrong call would fail. The VTS lists must match the parameters in
  // order and type.
  DECLARE_DISPATCH_MAP()
};

IMPLEMENT_DYNCREATE(CSendTool, CCmdTarget)
// {6A0F3C21-4B5D-4E7A-8C9D-0E1F2A3B4C5D}
IMPLEMENT_OLECREATE(CSendTool, "QOR.SendTool", 0x6A0F3C21, 0x4B5D, 0x4E7A, 0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C,
                    0x5D)

BEGIN_DISPATCH_MAP(CSendTool, CCmdTarget)
DISP_FUNCTION_ID(CSendTool, "RegisterClient", 1, RegisterClient, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(CSendTool, "GetDestinationCount", 3, GetDestinationCount, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CSendTool, "GetDestinationId", 4, GetDestinationId, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CSendTool, "GetDestinationName", 5, GetDestinationName, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CSendTool, "CreateJob", 6, CreateJob, VT_I4, VTS_I4 VTS_I4 VTS_I4 VTS_BSTR)
DISP_FUNCTION_ID(CSendTool, "AddFile", 19, AddFile, VT_BOOL, VTS_I4 VTS_I4 VTS_BSTR)
DISP_FUNCTION_ID(CSendTool, "SubmitJob", 7, SubmitJob, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CSendTool, "GetJobList", 11, GetJobList, VT_I4, VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CSendTool, "GetJobListCount", 10, GetJobListCount, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CSendTool, "GetJobListItem", 12, GetJobListItem, VT_I4, VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CSendTool, "GetJobDescription", 13, GetJobDescription, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CSendTool, "GetJobStatus", 14, GetJobStatus, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CSendTool, "GetJobStatusText", 15, GetJobStatusText, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CSendTool, "GetJobSubmitTime", 16, GetJobSubmitTime, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CSendTool, "CancelJob", 8, CancelJob, VT_I4, VTS_I4)
END_DISPATCH_MAP()

class CSendSinkApp : public CWinApp {
 public:
  // Started by COM, it registers the class factories, and a true result lets the message loop run.
  // Started by hand, it writes the registry entries and returns FALSE, which ends the program
  // without a loop.
  BOOL InitInstance() override {
    if (!AfxOleInit()) return FALSE;
    if (RunEmbedded() || RunAutomated()) return COleObjectFactory::RegisterAll();
    COleObjectFactory::UpdateRegistryAll();
    return FALSE;
  }
  int ExitInstance() override {
    // Withdraws the class factories before the base class finishes, so that no new object can be
    // requested during shutdown.
    COleObjectFactory::RevokeAll();
    return CWinApp::ExitInstance();
  }
};

// Must be a global: its constructor makes it the current application, which AfxWinMain looks up.
CSendSinkApp theApp;

}  // namespace

// Rebuilds the single command line that a Windows entry point receives, without the program name,
// so that "/Embedding" reaches RunEmbedded.
int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  return AfxWinMain(nullptr, nullptr, line.data(), SW_HIDE);
}
