/*
 * Caches the servers' printers and send destinations in two process-wide lists, each with a
 * current position, and answers questions about the current entry. A load function fills an empty
 * list through the connected tool; the combo fillers call it first, while the getters only look at
 * what is already loaded. Clearing a list makes the next load ask the server again. The last
 * functions handle the remembered destination and the job window's refresh period.
 */
#include "PrinterInfo.h"

#include "PrintTool.h"
#include "QmConfig.h"

#include "framework/Afx.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// current is 0 for an empty list and otherwise below items.size(); GetCurrentPrinter indexes with
// it unchecked. unique_ptr keeps an entry's address fixed while the vector grows.
struct PrinterList {
  std::vector<std::unique_ptr<CPrinterInfo>> items;
  int current = 0;
};

struct SenderList {
  std::vector<std::unique_ptr<CSenderInfo>> items;
  int current = 0;
};

PrinterList& Printers() {
  static PrinterList list;
  return list;
}

SenderList& Senders() {
  static SenderList list;
  return list;
}

// A count from the server: a negative one reads 0.
long CountFrom(long nCount) { return nCount < 0 ? 0 : nCount; }

// A paper size from the server: anything but a finite positive value reads 0.
float PaperFrom(float fValue) { return std::isfinite(fValue) && fValue > 0.0f ? fValue : 0.0f; }

void ShowOleFailure(CException* e) { AfxMessageBox(OleFailureText(e), MB_OK); }

// The entry joins the list only after this returns, so a call that throws midway leaves no
// half-read printer behind.
std::unique_ptr<CPrinterInfo> ReadPrinter(IPrintTool& tool, long nId) {
  auto printer = std::make_unique<CPrinterInfo>();
  printer->m_bPrinterFlag = tool.GetPrinterFlag(nId);
  printer->m_strName = tool.GetPrinterName(nId);
  const CString formats = tool.GetPrinterFormats(nId);
  printer->m_bBanner = tool.HasBanner(nId);
  printer->SetFormats(formats);
  printer->m_fPaperWidth = PaperFrom(tool.GetPaperWidth(nId));
  printer->m_fPaperHeight = PaperFrom(tool.GetPaperHeight(nId));
  printer->m_nResolution = int(tool.GetPrinterResolution(nId));
  printer->m_nPaperColor = int(tool.GetPaperColor(nId));
  return printer;
}

// Positions run from 0 to count - 1; an id of 0 is skipped, so later entries move up one place.
void ReadPrinters(IPrintTool& tool) {
  const long count = CountFrom(tool.GetPrinterCount());
  for (long i = 0; i < count; ++i) {
    const long id = tool.GetPrinterId(i);
    if (id != 0) Printers().items.push_back(ReadPrinter(tool, id));
  }
}

void ReadSenders(ISendTool& tool) {
  const long count = CountFrom(tool.GetDestinationCount());
  for (long i = 0; i < count; ++i) {
    const long id = tool.GetDestinationId(i);
    if (id == 0) continue;
    auto sender = std::make_unique<CSenderInfo>();
    sender->m_strName = tool.GetDestinationName(id);
    sender->m_nDestinationId = int(id);
    Senders().items.push_back(std::move(sender));
  }
}

// With 3 entries, 7 gives 2, and -1, a combo's value for no selection, gives 0; an empty list also
// gives 0.
int Clamp(int nPosition, size_t nCount) {
  if (nCount == 0 || nPosition < 0) return 0;
  return nPosition >= int(nCount) ? int(nCount) - 1 : nPosition;
}

}  // namespace

void CPrinterInfo::SetFormats(const char* lpszFormats) {
  m_arrFormats.clear();
  // strtok writes into its input, hence the copy. For "1, 4 6x 100 12" the list becomes 1, 4, 12:
  // strtol stops at the x, and 100 is out of range.
  std::string text = lpszFormats ? lpszFormats : "";
  for (char* piece = std::strtok(text.data(), " ,\t\n"); piece; piece = std::strtok(nullptr, " ,\t\n")) {
    char* end = nullptr;
    const long value = std::strtol(piece, &end, 10);
    if (*end == '\0' && value >= 1 && value <= 99) m_arrFormats.push_back(int(value));
  }
  m_nImagesPerPage = m_arrFormats.empty() ? 0 : m_arrFormats.front();
}

// Answers TRUE for a filled list and also when no tool connects, so TRUE does not promise any
// printers; FALSE means an exception ended the reading.
BOOL LoadPrinters() {
  PrinterList& list = Printers();
  if (!list.items.empty()) return TRUE;
  IPrintTool* tool = ConnectPrintTool();
  if (!tool) return TRUE;
  CWaitCursor wait;
  try {
    ReadPrinters(*tool);
  } catch (CException* e) {
    // Any CException ends here, but only automation failures get a box. The handler that keeps an
    // MFC exception must delete it.
    if (IsOleException(e)) ShowOleFailure(e);
    e->Delete();
    list.current = 0;
    return FALSE;
  }
  list.current = 0;
  return TRUE;
}

BOOL FillPrinterCombo(CComboBox* pCombo) {
  const BOOL loaded = LoadPrinters();
  pCombo->ResetContent();
  for (const auto& printer : Printers().items) pCombo->AddString(printer->m_strName);
  pCombo->SetCurSel(Printers().current);
  return loaded;
}

// The pointer belongs to the list and dies with ClearPrinters; it is null while the list is empty.
CPrinterInfo* GetCurrentPrinter() {
  PrinterList& list = Printers();
  return list.items.empty() ? nullptr : list.items[size_t(list.current)].get();
}

void SetCurrentPrinter(int nPosition) { Printers().current = Clamp(nPosition, Printers().items.size()); }

int GetPrinterIndex() { return Printers().current; }

int GetPrinterCount() { return int(Printers().items.size()); }

// A value outside the printer's formats changes nothing: with formats 1, 4, 6 and 4 current,
// asking for 6 gives 6, while asking for 5 gives 4.
int SelectImagesPerPage(int nValue) {
  CPrinterInfo* printer = GetCurrentPrinter();
  if (!printer) return 0;
  for (int allowed : printer->m_arrFormats)
    if (allowed == nValue) printer->m_nImagesPerPage = nValue;
  return printer->m_nImagesPerPage;
}

int GetImagesPerPage() {
  const CPrinterInfo* printer = GetCurrentPrinter();
  return printer ? printer->m_nImagesPerPage : 0;
}

CString GetCurrentPrinterName() {
  const CPrinterInfo* printer = GetCurrentPrinter();
  return printer ? printer->m_strName : CString("NO PRINTERS AVAILABLE");
}

BOOL GetCurrentPrinterBanner() {
  const CPrinterInfo* printer = GetCurrentPrinter();
  return printer ? printer->m_bBanner : FALSE;
}

int GetCurrentPrinterResolution() {
  const CPrinterInfo* printer = GetCurrentPrinter();
  return printer ? printer->m_nResolution : 0;
}

float GetCurrentPaperWidth() {
  const CPrinterInfo* printer = GetCurrentPrinter();
  return printer ? printer->m_fPaperWidth : 0.0f;
}

float GetCurrentPaperHeight() {
  const CPrinterInfo* printer = GetCurrentPrinter();
  return printer ? printer->m_fPaperHeight : 0.0f;
}

int GetCurrentPaperColor() {
  const CPrinterInfo* printer = GetCurrentPrinter();
  return printer ? printer->m_nPaperColor : 0;
}

void ClearPrinters() {
  Printers().items.clear();
  Printers().current = 0;
}

BOOL LoadSenders() {
  SenderList& list = Senders();
  if (!list.items.empty()) return TRUE;
  ISendTool* tool = ConnectSendTool();
  if (!tool) return TRUE;
  CWaitCursor wait;
  try {
    ReadSenders(*tool);
  } catch (CException* e) {
    list.current = 0;
    // Unlike LoadPrinters, this passes other exceptions on; the rethrow must come before Delete,
    // as the outer handler still needs the object.
    if (!IsOleException(e)) throw;
    ShowOleFailure(e);
    e->Delete();
    return FALSE;
  }
  list.current = 0;
  return TRUE;
}

BOOL FillSenderCombo(CComboBox* pCombo) {
  const BOOL loaded = LoadSenders();
  pCombo->ResetContent();
  for (const auto& sender : Senders().items) pCombo->AddString(sender->m_strName);
  pCombo->SetCurSel(Senders().current);
  return loaded;
}

void SetCurrentSender(int nPosition) { Senders().current = Clamp(nPosition, Senders().items.size()); }

int GetSenderIndex() { return Senders().current; }

int GetSenderCount() { return int(Senders().items.size()); }

CString GetCurrentSenderName() {
  const SenderList& list = Senders();
  return list.items.empty() ? CString("NO SENDERS AVAILABLE") : list.items[size_t(list.current)]->m_strName;
}

void ClearSenders() {
  Senders().items.clear();
  Senders().current = 0;
}

// An exact match ends the search at once, while the first prefix match is only held in reserve:
// for "Main", the entries "Main Hall" and "MAIN" give 1, not 0.
int FindRememberedDestination(CComboBox* pCombo, const char* lpszRemembered) {
  const CString remembered = lpszRemembered ? lpszRemembered : "";
  const int count = pCombo->GetCount();
  int prefix = -1;
  for (int i = 0; i < count; ++i) {
    CString text;
    pCombo->GetLBText(i, text);
    if (text.CompareNoCase(remembered) == 0) return i;
    if (prefix < 0 && text.GetLength() >= remembered.GetLength() &&
        text.Left(remembered.GetLength()).CompareNoCase(remembered) == 0)
      prefix = i;
  }
  return prefix;
}

CString ReadLastSendDestination() {
  return CQmConfig::Get()->GetLastSendDestination();
}

void StoreLastSendDestination(const char* lpszDestination) {
  CQmConfig::Get()->SetValue("Serialize", "LastSendDestination", lpszDestination, TRUE);
}

// A zero or negative setting falls back to 30000 ms, so the returned period is always positive.
int GetSendJobsRefreshTime() {
  const int period = CQmConfig::Get()->GetSendJobsRefreshTime();
  return period > 0 ? period : 30000;
}
