// The printers and send destinations that the outside servers report, each
// kept in one process-wide owning list with a current entry that every print
// and send window shares. The position of an entry in its list is the index
// passed to the server. Main thread only.
#pragma once

#include "base/String.h"

#include <vector>

class CComboBox;

class CPrinterInfo {
 public:
  BOOL m_bBanner = FALSE;
  BOOL m_bPrinterFlag = FALSE;
  CString m_strName;
  int m_nImagesPerPage = 0;
  std::vector<int> m_arrFormats;
  int m_nResolution = 0;
  float m_fPaperHeight = 0.0f;
  float m_fPaperWidth = 0.0f;
  int m_nPaperColor = 0;

  // Reads the allowed images-per-page values from the server's text: pieces
  // between blanks, commas, tabs and line feeds; a piece that is not a whole
  // number from 1 to 99 is skipped. The first value becomes current.
  void SetFormats(const char* lpszFormats);
};

class CSenderInfo {
 public:
  CString m_strName;
  int m_nDestinationId = 0;
};

// Printers.
BOOL LoadPrinters();
BOOL FillPrinterCombo(CComboBox* pCombo);
CPrinterInfo* GetCurrentPrinter();
void SetCurrentPrinter(int nPosition);
int GetPrinterIndex();
int GetPrinterCount();
int SelectImagesPerPage(int nValue);
int GetImagesPerPage();
CString GetCurrentPrinterName();
BOOL GetCurrentPrinterBanner();
int GetCurrentPrinterResolution();
float GetCurrentPaperWidth();
float GetCurrentPaperHeight();
int GetCurrentPaperColor();
// Empties the list, so that the next use loads it again.
void ClearPrinters();

// Send destinations.
BOOL LoadSenders();
BOOL FillSenderCombo(CComboBox* pCombo);
void SetCurrentSender(int nPosition);
int GetSenderIndex();
int GetSenderCount();
CString GetCurrentSenderName();
void ClearSenders();

// The combo entry for a remembered destination: the entry equal to it
// (without regard to case), else the first that begins with it; -1 for none.
int FindRememberedDestination(CComboBox* pCombo, const char* lpszRemembered);
// The remembered destination, read again from the user's configuration
// (empty without one), and storing it there.
CString ReadLastSendDestination();
void StoreLastSendDestination(const char* lpszDestination);
// The refresh period of the send jobs window, ms.
int GetSendJobsRefreshTime();
