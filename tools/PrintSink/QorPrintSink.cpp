// QorPrintSink: a stand-in for the outside print server ("QOR.PrintTool"). It
// answers every call the viewer makes, lists the printers of the file that
// QOR_PRINT_SINK_CONFIG names, and writes each submitted job as a PDF and a
// PNG per page, with a manifest of every call, under QOR_PRINT_SINK_OUTPUT.
//
//   QorPrintSink              writes its registration and ends
//   QorPrintSink /Embedding   serves its clients until their last object goes
#include "PrintSinkJobs.h"

#include "framework/OleObjectFactory.h"
#include "framework/WinApp.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The one server behind every automation object. It is built at the first call, so both
// environment variables are read once, at that moment, and later changes to them have no effect.
printsink::Server& TheServer() {
  static printsink::Server server(
      [] {
        // Stays empty when the variable is unset or the file cannot be opened; ParseConfig is
        // called in either case.
        std::string text;
        if (const char* path = std::getenv("QOR_PRINT_SINK_CONFIG")) {
          std::ifstream file(path);
          std::ostringstream all;
          // Streaming the buffer takes the whole file in one step, line ends included.
          all << file.rdbuf();
          text = all.str();
        }
        return printsink::ParseConfig(text);
      }(),
      [] {
        const char* folder = std::getenv("QOR_PRINT_SINK_OUTPUT");
        // A std::string must not be built from a null pointer, so an unset variable becomes an
        // empty folder name.
        return std::string(folder ? folder : "");
      }());
  return server;
}

// Throws the injected automation error of a dispatch id.
void Check(long dispid, const char* call) {
  // The id and the name both go to the server, which decides whether this call is to fail. The
  // exception leaves the automation method before its real work is reached.
  if (TheServer().Fails(dispid, call)) AfxThrowOleDispatchException(0, "QorPrintSink: injected failure");
}

// Allocates a new BSTR, which passes to the caller as the method's return value; nothing here
// keeps or frees it.
BSTR Text(const std::string& text) { return SysAllocString(text.c_str()); }
// Turns a null string argument into an empty one, since std::string cannot be built from null.
std::string Arg(LPCTSTR text) { return text ? text : ""; }

// The automation object clients create. It has no data of its own: each method calls Check with
// its dispatch id and name, then passes the arguments to the shared server, so two objects in one
// process work on the same printers and jobs. The ids given to Check repeat those of the dispatch
// map below and have to be changed together with them.
class CPrintTool : public CCmdTarget {
  DECLARE_DYNCREATE(CPrintTool)
  DECLARE_OLECREATE(CPrintTool)

 public:
  // EnableAutomation gives the object its dispatch interface. The lock counts the object as in
  // use, which keeps the process running while a client holds it.
  CPrintTool() {
    EnableAutomation();
    AfxOleLockApp();
  }
  // Balances the constructor's lock; once the last lock is gone, the framework may end the
  // process.
  ~CPrintTool() override { AfxOleUnlockApp(); }

  // The comma operator runs Check to its end before the server call, so an injected failure leaves
  // the server's RegisterClient uncalled. The other one-line methods rely on the same order.
  BOOL RegisterClient(long pid) { return Check(1, "RegisterClient"), TheServer().RegisterClient(pid); }
  long GetPrinterCount() { return Check(3, "GetPrinterCount"), TheServer().PrinterCount(); }
  long GetPrinterId(long index) { return Check(4, "GetPrinterId"), TheServer().PrinterId(index); }
  BOOL GetPrinterFlag(long id) { return Check(6, "GetPrinterFlag"), TheServer().PrinterFlag(id); }
  BSTR GetPrinterName(long id) { return Check(5, "GetPrinterName"), Text(TheServer().PrinterName(id)); }
  BSTR GetPrinterFormats(long id) { return Check(8, "GetPrinterFormats"), Text(TheServer().PrinterFormats(id)); }
  BOOL HasBanner(long id) { return Check(28, "HasBanner"), TheServer().HasBanner(id); }
  float GetPaperWidth(long id) { return Check(31, "GetPaperWidth"), TheServer().PaperWidth(id); }
  float GetPaperHeight(long id) { return Check(32, "GetPaperHeight"), TheServer().PaperHeight(id); }
  long GetPrinterResolution(long id) { return Check(30, "GetPrinterResolution"), TheServer().Resolution(id); }
  long GetPaperColor(long id) { return Check(33, "GetPaperColor"), TheServer().PaperColour(id); }
  // Shares the server's CreateJob with CreateBannerJob; false and 0 stand for no banner and no
  // study.
  long CreateJob(long printer, long perPage, long priority, long copies, LPCTSTR name, LPCTSTR user) {
    Check(9, "CreateJob");
    return TheServer().CreateJob(printer, perPage, priority, copies, Arg(name), Arg(user), false, 0);
  }
  // Differs from CreateJob in its last two arguments: the banner flag is true and the study id is
  // passed on. DrawBanner later prints such an id on the first page.
  long CreateBannerJob(long printer, long perPage, long priority, long copies, LPCTSTR name, LPCTSTR user,
                       long study) {
    Check(10, "CreateBannerJob");
    return TheServer().CreateJob(printer, perPage, priority, copies, Arg(name), Arg(user), true, study);
  }
  // Passes the addresses of the two extra texts. A null argument arrives as a pointer to an empty
  // string, which differs from the null pointers SetJobOptions passes. The named locals keep the
  // strings alive during the call.
  BOOL SetJobOptionsEx(long job, LPCTSTR options, LPCTSTR status, LPCTSTR printer) {
    Check(35, "SetJobOptionsEx");
    const std::string statusText = Arg(status), printerName = Arg(printer);
    return TheServer().SetJobOptions(job, Arg(options), &statusText, &printerName);
  }
  // Null pointers tell the server that this form of the call carries no status text and no printer
  // name.
  BOOL SetJobOptions(long job, LPCTSTR options) {
    return Check(27, "SetJobOptions"), TheServer().SetJobOptions(job, Arg(options), nullptr, nullptr);
  }
  // A null path or option text reaches the server as an empty string, not as a failure here.
  BOOL AddFile(long job, long bagId, LPCTSTR path, LPCTSTR options) {
    return Check(26, "AddFile"), TheServer().AddFile(job, bagId, Arg(path), Arg(options));
  }
  BOOL SetWindowRect(long left, long top, long right, long bottom) {
    return Check(34, "SetWindowRect"), TheServer().SetWindowRect(left, top, right, bottom);
  }
  long SubmitJob(long job) { return Check(11, "SubmitJob"), TheServer().SubmitJob(job); }
  long GetJobList(long printer, long most) { return Check(15, "GetJobList"), TheServer().GetJobList(printer, most); }
  long GetJobListCount(long list) { return Check(14, "GetJobListCount"), TheServer().GetJobListCount(list); }
  long GetJobListItem(long list, long position) {
    return Check(16, "GetJobListItem"), TheServer().GetJobListItem(list, position);
  }
  BSTR GetJobDescription(long job) { return Check(17, "GetJobDescription"), Text(TheServer().JobDescription(job)); }
  long GetJobStatus(long job) { return Check(18, "GetJobStatus"), TheServer().JobStatus(job); }
  BSTR GetJobStatusText(long job) { return Check(19, "GetJobStatusText"), Text(TheServer().JobStatusText(job)); }
  long GetJobSubmitTime(long job) { return Check(20, "GetJobSubmitTime"), TheServer().JobSubmitTime(job); }
  BSTR GetJobSubmittedOn(long job) { return Check(21, "GetJobSubmittedOn"), Text(TheServer().JobSubmittedOn(job)); }
  BSTR GetJobSubmittedBy(long job) { return Check(24, "GetJobSubmittedBy"), Text(TheServer().JobSubmittedBy(job)); }
  long GetJobImageCount(long job) { return Check(25, "GetJobImageCount"), TheServer().JobImageCount(job); }
  long GetJobImagesPerPage(long job) { return Check(22, "GetJobImagesPerPage"), TheServer().JobImagesPerPage(job); }
  long CancelJob(long job) { return Check(12, "CancelJob"), TheServer().CancelJob(job); }

  // The map ties each method to a fixed id and states its return and parameter types. A changed
  // signature needs its VT_ and VTS_ codes changed as well, in the same parameter order.
  DECLARE_DISPATCH_MAP()
};

// Supplies the runtime class through which the class factory creates the object; this needs the
// default constructor.
IMPLEMENT_DYNCREATE(CPrintTool, CCmdTarget)
// {5B1E2D30-6C4A-4F8B-9DAE-1F203A4B5C6D}
IMPLEMENT_OLECREATE(CPrintTool, "QOR.PrintTool", 0x5B1E2D30, 0x6C4A, 0x4F8B, 0x9D, 0xAE, 0x1F, 0x20, 0x3A, 0x4B, 0x5C,
                    0x6D)

BEGIN_DISPATCH_MAP(CPrintTool, CCmdTarget)
DISP_FUNCTION_ID(CPrintTool, "RegisterClient", 1, RegisterClient, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetPrinterCount", 3, GetPrinterCount, VT_I4, VTS_NONE)
DISP_FUNCTION_ID(CPrintTool, "GetPrinterId", 4, GetPrinterId, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetPrinterFlag", 6, GetPrinterFlag, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetPrinterName", 5, GetPrinterName, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetPrinterFormats", 8, GetPrinterFormats, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "HasBanner", 28, HasBanner, VT_BOOL, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetPaperWidth", 31, GetPaperWidth, VT_R4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetPaperHeight", 32, GetPaperHeight, VT_R4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetPrinterResolution", 30, GetPrinterResolution, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetPaperColor", 33, GetPaperColor, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "CreateJob", 9, CreateJob, VT_I4, VTS_I4 VTS_I4 VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR)
DISP_FUNCTION_ID(CPrintTool, "CreateBannerJob", 10, CreateBannerJob, VT_I4,
                 VTS_I4 VTS_I4 VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "SetJobOptionsEx", 35, SetJobOptionsEx, VT_BOOL, VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR)
DISP_FUNCTION_ID(CPrintTool, "SetJobOptions", 27, SetJobOptions, VT_BOOL, VTS_I4 VTS_BSTR)
DISP_FUNCTION_ID(CPrintTool, "AddFile", 26, AddFile, VT_BOOL, VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR)
DISP_FUNCTION_ID(CPrintTool, "SetWindowRect", 34, SetWindowRect, VT_BOOL, VTS_I4 VTS_I4 VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "SubmitJob", 11, SubmitJob, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobList", 15, GetJobList, VT_I4, VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobListCount", 14, GetJobListCount, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobListItem", 16, GetJobListItem, VT_I4, VTS_I4 VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobDescription", 17, GetJobDescription, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobStatus", 18, GetJobStatus, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobStatusText", 19, GetJobStatusText, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobSubmitTime", 20, GetJobSubmitTime, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobSubmittedOn", 21, GetJobSubmittedOn, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobSubmittedBy", 24, GetJobSubmittedBy, VT_BSTR, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobImageCount", 25, GetJobImageCount, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "GetJobImagesPerPage", 22, GetJobImagesPerPage, VT_I4, VTS_I4)
DISP_FUNCTION_ID(CPrintTool, "CancelJob", 12, CancelJob, VT_I4, VTS_I4)
END_DISPATCH_MAP()

class CPrintSinkApp : public CWinApp {
 public:
  // Chooses between serving and registering. TRUE leads into the message loop, where client calls
  // are answered; FALSE ends the process.
  BOOL InitInstance() override {
    if (!AfxOleInit()) return FALSE;
    // Started by COM for a client: the class factories are announced so the client can create its
    // object. If that fails, the FALSE result ends the process instead of leaving it waiting.
    if (RunEmbedded() || RunAutomated()) return COleObjectFactory::RegisterAll();
    // Started by hand: writes the registry entries that let COM find this program by its class id,
    // then ends without a message loop.
    COleObjectFactory::UpdateRegistryAll();
    return FALSE;
  }
  int ExitInstance() override {
    // Withdraws the factories before the framework shuts down, so no new client can be handed one.
    // In MFC this also runs after InitInstance has returned FALSE.
    COleObjectFactory::RevokeAll();
    return CWinApp::ExitInstance();
  }
};

// Has to be a global: its constructor registers it as the application object, which AfxWinMain
// then looks up and runs.
CPrintSinkApp theApp;

}  // namespace

// Rebuilds the single command line that AfxWinMain expects from the separate arguments, leaving
// out the program name: an argument /Embedding gives "/Embedding", no argument gives an empty
// line. The string lives until AfxWinMain returns, so the pointer into it stays valid throughout.
int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  return AfxWinMain(nullptr, nullptr, line.data(), SW_HIDE);
}
