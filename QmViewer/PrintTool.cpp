/*
 * Forwards each IPrintTool and ISendTool method to its outside server as one automation call, and
 * keeps the process-wide sources from which callers obtain the connected drivers. Ids returned by
 * one call feed the next: a printer or destination id creates a job, and a job id serves to fill,
 * submit or query it. The methods keep no job state and check no order. InvokeHelper takes untyped
 * variadic arguments, so a parms string must match the passed values in count, order and type.
 */
#include "PrintTool.h"

#include <utility>

// The parms string holds one type byte for each argument and ends with a zero; VT_BOOL lets
// InvokeHelper turn the server's VARIANT_BOOL into a BOOL. When the call throws, the return is not
// reached, so the initial FALSE is no failure code.
BOOL IPrintTool::RegisterClient(long nProcessId) {
  BOOL result = FALSE;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(1, DISPATCH_METHOD, VT_BOOL, &result, parms, nProcessId);
  return result;
}

// A null parms pointer stands for a call without arguments.
long IPrintTool::GetPrinterCount() {
  long result = 0;
  InvokeHelper(3, DISPATCH_METHOD, VT_I4, &result, nullptr);
  return result;
}

long IPrintTool::GetPrinterId(long nIndex) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(4, DISPATCH_METHOD, VT_I4, &result, parms, nIndex);
  return result;
}

BOOL IPrintTool::GetPrinterFlag(long nId) {
  BOOL result = FALSE;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(6, DISPATCH_METHOD, VT_BOOL, &result, parms, nId);
  return result;
}

// With VT_BSTR, InvokeHelper converts the returned string into the CString and frees the BSTR.
CString IPrintTool::GetPrinterName(long nId) {
  CString result;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(5, DISPATCH_METHOD, VT_BSTR, &result, parms, nId);
  return result;
}

// The text comes back raw; CPrinterInfo::SetFormats parses it and drops unusable pieces.
CString IPrintTool::GetPrinterFormats(long nId) {
  CString result;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(8, DISPATCH_METHOD, VT_BSTR, &result, parms, nId);
  return result;
}

BOOL IPrintTool::HasBanner(long nId) {
  BOOL result = FALSE;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(28, DISPATCH_METHOD, VT_BOOL, &result, parms, nId);
  return result;
}

// VT_R4 writes a four-byte float, so result must not become a double. The value is not checked
// here; PaperFrom turns NaN, infinite and non-positive sizes into 0.
float IPrintTool::GetPaperWidth(long nId) {
  float result = 0.0f;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(31, DISPATCH_METHOD, VT_R4, &result, parms, nId);
  return result;
}

float IPrintTool::GetPaperHeight(long nId) {
  float result = 0.0f;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(32, DISPATCH_METHOD, VT_R4, &result, parms, nId);
  return result;
}

long IPrintTool::GetPrinterResolution(long nId) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(30, DISPATCH_METHOD, VT_I4, &result, parms, nId);
  return result;
}

long IPrintTool::GetPaperColor(long nId) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(33, DISPATCH_METHOD, VT_I4, &result, parms, nId);
  return result;
}

// The two VTS_BSTR entries take plain LPCSTR text, which InvokeHelper converts to BSTRs for the
// call. The returned id is the nJob of the option, file and submit calls.
long IPrintTool::CreateJob(long nPrinter, long nImagesPerPage, long nPriority, long nCopies, LPCSTR lpszJobName, LPCSTR lpszUserName) {
  long result = 0;
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR;
  InvokeHelper(9, DISPATCH_METHOD, VT_I4, &result, parms, nPrinter, nImagesPerPage, nPriority, nCopies, lpszJobName, lpszUserName);
  return result;
}

// Takes CreateJob's six arguments plus the study id at the end, hence the extra VTS_I4 after the
// strings and a dispatch id of its own.
long IPrintTool::CreateBannerJob(long nPrinter, long nImagesPerPage, long nPriority, long nCopies, LPCSTR lpszJobName, LPCSTR lpszUserName, long nStudyFormalId) {
  long result = 0;
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR VTS_I4;
  InvokeHelper(10, DISPATCH_METHOD, VT_I4, &result, parms, nPrinter, nImagesPerPage, nPriority, nCopies, lpszJobName, lpszUserName, nStudyFormalId);
  return result;
}

BOOL IPrintTool::SetJobOptionsEx(long nJob, LPCSTR lpszOptions, LPCSTR lpszStatusText, LPCSTR lpszPrinterName) {
  BOOL result = FALSE;
  static const BYTE parms[] = VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR;
  InvokeHelper(35, DISPATCH_METHOD, VT_BOOL, &result, parms, nJob, lpszOptions, lpszStatusText, lpszPrinterName);
  return result;
}

BOOL IPrintTool::SetJobOptions(long nJob, LPCSTR lpszOptions) {
  BOOL result = FALSE;
  static const BYTE parms[] = VTS_I4 VTS_BSTR;
  InvokeHelper(27, DISPATCH_METHOD, VT_BOOL, &result, parms, nJob, lpszOptions);
  return result;
}

BOOL IPrintTool::AddFile(long nJob, long nBagId, LPCSTR lpszPath, LPCSTR lpszFileOptions) {
  BOOL result = FALSE;
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR;
  InvokeHelper(26, DISPATCH_METHOD, VT_BOOL, &result, parms, nJob, nBagId, lpszPath, lpszFileOptions);
  return result;
}

// Passes the four edges, not a width and height: a window at (10, 20) sized 300 by 200 goes as 10,
// 20, 310, 220.
BOOL IPrintTool::SetWindowRect(long nLeft, long nTop, long nRight, long nBottom) {
  BOOL result = FALSE;
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_I4 VTS_I4;
  InvokeHelper(34, DISPATCH_METHOD, VT_BOOL, &result, parms, nLeft, nTop, nRight, nBottom);
  return result;
}

long IPrintTool::SubmitJob(long nJob) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(11, DISPATCH_METHOD, VT_I4, &result, parms, nJob);
  return result;
}

// Starts a three-step read: the value returned here is the nList of GetJobListCount and
// GetJobListItem, and each item is a job id for the GetJob calls.
long IPrintTool::GetJobList(long nPrinter, long nMostJobs) {
  long result = 0;
  static const BYTE parms[] = VTS_I4 VTS_I4;
  InvokeHelper(15, DISPATCH_METHOD, VT_I4, &result, parms, nPrinter, nMostJobs);
  return result;
}

long IPrintTool::GetJobListCount(long nList) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(14, DISPATCH_METHOD, VT_I4, &result, parms, nList);
  return result;
}

long IPrintTool::GetJobListItem(long nList, long nPosition) {
  long result = 0;
  static const BYTE parms[] = VTS_I4 VTS_I4;
  InvokeHelper(16, DISPATCH_METHOD, VT_I4, &result, parms, nList, nPosition);
  return result;
}

CString IPrintTool::GetJobDescription(long nJob) {
  CString result;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(17, DISPATCH_METHOD, VT_BSTR, &result, parms, nJob);
  return result;
}

// The number compares with the kJob constants: 102 is still open, 103 is not. The text comes from
// a separate call, so a job that moves on between the two can give a status and a text that
// differ.
long IPrintTool::GetJobStatus(long nJob) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(18, DISPATCH_METHOD, VT_I4, &result, parms, nJob);
  return result;
}

CString IPrintTool::GetJobStatusText(long nJob) {
  CString result;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(19, DISPATCH_METHOD, VT_BSTR, &result, parms, nJob);
  return result;
}

long IPrintTool::GetJobSubmitTime(long nJob) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(20, DISPATCH_METHOD, VT_I4, &result, parms, nJob);
  return result;
}

CString IPrintTool::GetJobSubmittedOn(long nJob) {
  CString result;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(21, DISPATCH_METHOD, VT_BSTR, &result, parms, nJob);
  return result;
}

CString IPrintTool::GetJobSubmittedBy(long nJob) {
  CString result;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(24, DISPATCH_METHOD, VT_BSTR, &result, parms, nJob);
  return result;
}

long IPrintTool::GetJobImageCount(long nJob) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(25, DISPATCH_METHOD, VT_I4, &result, parms, nJob);
  return result;
}

long IPrintTool::GetJobImagesPerPage(long nJob) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(22, DISPATCH_METHOD, VT_I4, &result, parms, nJob);
  return result;
}

long IPrintTool::CancelJob(long nJob) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(12, DISPATCH_METHOD, VT_I4, &result, parms, nJob);
  return result;
}

// Ids 1, 3, 4 and 5 play the same part on both servers, but others do not: 6 reads a printer flag
// there and creates a job here, 12 cancels a job there and reads a list item here. A body copied
// between the classes therefore needs its id checked.
BOOL ISendTool::RegisterClient(long nProcessId) {
  BOOL result = FALSE;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(1, DISPATCH_METHOD, VT_BOOL, &result, parms, nProcessId);
  return result;
}

long ISendTool::GetDestinationCount() {
  long result = 0;
  InvokeHelper(3, DISPATCH_METHOD, VT_I4, &result, nullptr);
  return result;
}

long ISendTool::GetDestinationId(long nIndex) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(4, DISPATCH_METHOD, VT_I4, &result, parms, nIndex);
  return result;
}

CString ISendTool::GetDestinationName(long nId) {
  CString result;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(5, DISPATCH_METHOD, VT_BSTR, &result, parms, nId);
  return result;
}

// The study id stands second here, unlike in CreateBannerJob, where it is last. The first three
// arguments share VTS_I4, so swapping them would compile and send the wrong values.
long ISendTool::CreateJob(long nDestination, long nStudyFormalId, long nPriority, LPCSTR lpszJobName) {
  long result = 0;
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_I4 VTS_BSTR;
  InvokeHelper(6, DISPATCH_METHOD, VT_I4, &result, parms, nDestination, nStudyFormalId, nPriority, lpszJobName);
  return result;
}

BOOL ISendTool::AddFile(long nJob, long nBagId, LPCSTR lpszPath) {
  BOOL result = FALSE;
  static const BYTE parms[] = VTS_I4 VTS_I4 VTS_BSTR;
  InvokeHelper(19, DISPATCH_METHOD, VT_BOOL, &result, parms, nJob, nBagId, lpszPath);
  return result;
}

long ISendTool::SubmitJob(long nJob) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(7, DISPATCH_METHOD, VT_I4, &result, parms, nJob);
  return result;
}

// Gives the nList for this server's count and item calls; id 11 is SubmitJob on the print server.
long ISendTool::GetJobList(long nDestination, long nMostJobs) {
  long result = 0;
  static const BYTE parms[] = VTS_I4 VTS_I4;
  InvokeHelper(11, DISPATCH_METHOD, VT_I4, &result, parms, nDestination, nMostJobs);
  return result;
}

long ISendTool::GetJobListCount(long nList) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(10, DISPATCH_METHOD, VT_I4, &result, parms, nList);
  return result;
}

long ISendTool::GetJobListItem(long nList, long nPosition) {
  long result = 0;
  static const BYTE parms[] = VTS_I4 VTS_I4;
  InvokeHelper(12, DISPATCH_METHOD, VT_I4, &result, parms, nList, nPosition);
  return result;
}

CString ISendTool::GetJobDescription(long nJob) {
  CString result;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(13, DISPATCH_METHOD, VT_BSTR, &result, parms, nJob);
  return result;
}

long ISendTool::GetJobStatus(long nJob) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(14, DISPATCH_METHOD, VT_I4, &result, parms, nJob);
  return result;
}

CString ISendTool::GetJobStatusText(long nJob) {
  CString result;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(15, DISPATCH_METHOD, VT_BSTR, &result, parms, nJob);
  return result;
}

long ISendTool::GetJobSubmitTime(long nJob) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(16, DISPATCH_METHOD, VT_I4, &result, parms, nJob);
  return result;
}

long ISendTool::CancelJob(long nJob) {
  long result = 0;
  static const BYTE parms[] = VTS_I4;
  InvokeHelper(8, DISPATCH_METHOD, VT_I4, &result, parms, nJob);
  return result;
}

namespace {

// A local static is built on first use, so a source can be set even while other files' static
// objects are still being initialised.
PrintToolSource& PrintSource() {
  static PrintToolSource source;
  return source;
}

SendToolSource& SendSource() {
  static SendToolSource source;
  return source;
}

}  // namespace

// Returns the old source through std::exchange, so a caller can put it back later; an empty
// function makes ConnectPrintTool answer null.
PrintToolSource SetPrintToolSource(PrintToolSource source) { return std::exchange(PrintSource(), std::move(source)); }

SendToolSource SetSendToolSource(SendToolSource source) { return std::exchange(SendSource(), std::move(source)); }

// Calls the source on each request, so keeping a single connection is the source's job. The caller
// gets a bare pointer that it must not delete; a tool without a dispatch pointer counts as not
// connected.
IPrintTool* ConnectPrintTool() {
  IPrintTool* tool = PrintSource() ? PrintSource()() : nullptr;
  return tool && tool->m_lpDispatch ? tool : nullptr;
}

ISendTool* ConnectSendTool() {
  ISendTool* tool = SendSource() ? SendSource()() : nullptr;
  return tool && tool->m_lpDispatch ? tool : nullptr;
}

// MFC derives both classes straight from CException, so testing for one does not cover the other.
bool IsOleException(CException* e) {
  return e->IsKindOf(RUNTIME_CLASS(COleException)) || e->IsKindOf(RUNTIME_CLASS(COleDispatchException));
}

// The 257 bytes hold 256 characters and the terminator; starting empty gives an empty CString when
// no message is written.
CString OleFailureText(CException* e) {
  char text[257] = "";
  e->GetErrorMessage(text, sizeof text);
  return CString(text);
}
