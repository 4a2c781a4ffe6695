// IPrintTool and ISendTool: dispatch drivers of the outside print and send
// servers ("QOR.PrintTool", "QOR.SendTool"). Every method is a synchronous
// automation call by dispatch id on the main thread; a failed call throws a
// COleDispatchException (the server's error) or a COleException.
//
// The application object owns one connection to each server. The lists and
// windows reach it through SetPrintToolSource / SetSendToolSource, which the
// application object sets: the source connects on first use and answers null
// when the server cannot be started (it has shown its error box then).
#pragma once

#include "framework/OleDispatch.h"

#include <functional>

class IPrintTool : public COleDispatchDriver {
 public:
  IPrintTool() = default;
  explicit IPrintTool(LPDISPATCH pDispatch) : COleDispatchDriver(pDispatch) {}

  BOOL RegisterClient(long nProcessId);
  long GetPrinterCount();
  long GetPrinterId(long nIndex);
  BOOL GetPrinterFlag(long nId);
  CString GetPrinterName(long nId);
  CString GetPrinterFormats(long nId);
  BOOL HasBanner(long nId);
  float GetPaperWidth(long nId);
  float GetPaperHeight(long nId);
  long GetPrinterResolution(long nId);
  long GetPaperColor(long nId);
  long CreateJob(long nPrinter, long nImagesPerPage, long nPriority, long nCopies, LPCSTR lpszJobName,
                 LPCSTR lpszUserName);
  long CreateBannerJob(long nPrinter, long nImagesPerPage, long nPriority, long nCopies, LPCSTR lpszJobName,
                       LPCSTR lpszUserName, long nStudyFormalId);
  BOOL SetJobOptionsEx(long nJob, LPCSTR lpszOptions, LPCSTR lpszStatusText, LPCSTR lpszPrinterName);
  BOOL SetJobOptions(long nJob, LPCSTR lpszOptions);
  BOOL AddFile(long nJob, long nBagId, LPCSTR lpszPath, LPCSTR lpszFileOptions);
  BOOL SetWindowRect(long nLeft, long nTop, long nRight, long nBottom);
  long SubmitJob(long nJob);
  long GetJobList(long nPrinter, long nMostJobs);
  long GetJobListCount(long nList);
  long GetJobListItem(long nList, long nPosition);
  CString GetJobDescription(long nJob);
  long GetJobStatus(long nJob);
  CString GetJobStatusText(long nJob);
  long GetJobSubmitTime(long nJob);
  CString GetJobSubmittedOn(long nJob);
  CString GetJobSubmittedBy(long nJob);
  long GetJobImageCount(long nJob);
  long GetJobImagesPerPage(long nJob);
  long CancelJob(long nJob);
};

class ISendTool : public COleDispatchDriver {
 public:
  ISendTool() = default;
  explicit ISendTool(LPDISPATCH pDispatch) : COleDispatchDriver(pDispatch) {}

  BOOL RegisterClient(long nProcessId);
  long GetDestinationCount();
  long GetDestinationId(long nIndex);
  CString GetDestinationName(long nId);
  long CreateJob(long nDestination, long nStudyFormalId, long nPriority, LPCSTR lpszJobName);
  BOOL AddFile(long nJob, long nBagId, LPCSTR lpszPath);
  long SubmitJob(long nJob);
  long GetJobList(long nDestination, long nMostJobs);
  long GetJobListCount(long nList);
  long GetJobListItem(long nList, long nPosition);
  CString GetJobDescription(long nJob);
  long GetJobStatus(long nJob);
  CString GetJobStatusText(long nJob);
  long GetJobSubmitTime(long nJob);
  long CancelJob(long nJob);
};

// Job statuses the viewer relies on: below kJobDone a job is open.
constexpr long kJobQueued = 101;
constexpr long kJobWorking = 102;
constexpr long kJobDone = 103;
// The most jobs a job list is asked for.
constexpr long kMostJobs = 100;

using PrintToolSource = std::function<IPrintTool*()>;
using SendToolSource = std::function<ISendTool*()>;
// Sets the connection source; returns the previous one.
PrintToolSource SetPrintToolSource(PrintToolSource source);
SendToolSource SetSendToolSource(SendToolSource source);
// The connected server, or null when it cannot be started (or no source is
// set).
IPrintTool* ConnectPrintTool();
ISendTool* ConnectSendTool();

// The text of an automation failure, at most 256 characters, for a box.
CString OleFailureText(CException* e);
// Whether the exception is an automation failure (of the call or of the server).
bool IsOleException(CException* e);
