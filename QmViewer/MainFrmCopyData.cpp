// The copied-data study request: another process names a study (and the
// session of the study source) in a short text; the study is opened after
// the sender has been answered.
#include "MainFrm.h"
#include "StudyOpenRequest.h"

#include "ErHandler.h"
#include "Underlay/QorBackendAbstraction.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kLineChars = 128;

// One line split into key and value (the value runs to the line's end).
struct SRequestLine {
  std::string strKey;
  std::string strValue;
};

// Key: one or more characters other than blank and "="; separator: one or
// more blanks or "="; value: the rest. False when the line has no key or no
// separator, or its key holds "#" or ";".
bool SplitLine(const std::string& strLine, SRequestLine& line) {
  const size_t nKeyEnd = strLine.find_first_of(" =");
  if (nKeyEnd == 0 || nKeyEnd == std::string::npos) return false;
  line.strKey = strLine.substr(0, nKeyEnd);
  if (line.strKey.find_first_of("#;") != std::string::npos) return false;
  const size_t nValue = strLine.find_first_not_of(" =", nKeyEnd);
  line.strValue = nValue == std::string::npos ? std::string() : strLine.substr(nValue);
  return true;
}

// Calls found(value) for each valid line of the key until it answers true;
// true then.
template <typename F>
bool ScanRequest(const char* pszText, const char* pszKey, F found) {
  if (!pszText || !pszKey) return false;
  const char* pszPos = pszText;
  for (;;) {
    const char* pszEnd = std::strchr(pszPos, '\n');
    if (!pszEnd || pszEnd == pszPos) return false;
    const std::string strLine(pszPos, std::min(size_t(pszEnd - pszPos), kLineChars));
    pszPos = pszEnd + 1;
    SRequestLine line;
    if (SplitLine(strLine, line) && line.strKey == pszKey && found(line.strValue)) return true;
  }
}

// Optional white space and sign, then at least one digit, within 32 bits.
bool ParseNumber(const std::string& strValue, int& nValue) {
  const char* psz = strValue.c_str();
  while (std::isspace(static_cast<unsigned char>(*psz))) psz++;
  const char* pszSign = psz;
  if (*psz == '+' || *psz == '-') psz++;
  if (!std::isdigit(static_cast<unsigned char>(*psz))) return false;
  errno = 0;
  const long long nNumber = std::strtoll(pszSign, nullptr, 10);
  if (errno == ERANGE || nNumber < INT_MIN || nNumber > INT_MAX) return false;
  nValue = int(nNumber);
  return true;
}

std::string TextValue(const std::string& strValue) {
  return strValue.substr(0, std::min(strValue.find_first_of("\t\r\n"), kLineChars));
}

}  // namespace

int FindRequestNumber(const char* pszText, const char* pszKey, int* pnValue) {
  return ScanRequest(pszText, pszKey, [&](const std::string& strValue) {
    int nValue = 0;
    if (!ParseNumber(strValue, nValue)) return false;
    if (pnValue) *pnValue = nValue;
    return true;
  });
}

int FindRequestText(const char* pszText, const char* pszKey, CString* pstrValue) {
  return ScanRequest(pszText, pszKey, [&](const std::string& strValue) {
    const std::string strText = TextValue(strValue);
    if (strText.empty()) return false;
    if (pstrValue) *pstrValue = strText.c_str();
    return true;
  });
}

LRESULT CMainFrame::OnCopyData(WPARAM, LPARAM lParam) {
  const auto* pData = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (!pData || pData->cbData == 0 || !pData->lpData) return FALSE;
  // Exactly cbData bytes, ended by a zero of our own.
  std::vector<char> text(size_t(pData->cbData) + 1, '\0');
  std::memcpy(text.data(), pData->lpData, pData->cbData);

  int nStudyId = 0;
  CString strURL, strSessionID, strLoginID;
  FindRequestNumber(text.data(), "StudyPrivateID", &nStudyId);
  FindRequestText(text.data(), "SessionURL", &strURL);
  FindRequestText(text.data(), "SessionID", &strSessionID);
  FindRequestText(text.data(), "SessionLoginID", &strLoginID);
  if (nStudyId == 0) return FALSE;

  if (!strURL.IsEmpty() || !strSessionID.IsEmpty() || !strLoginID.IsEmpty())
    CQorBackendAbstraction::setSession(strURL, strSessionID, strLoginID);
  char szStatus[64];
  std::snprintf(szStatus, sizeof(szStatus), "OPEN StudyID=%d", nStudyId);
  if (m_wndStatusBar.m_hWnd) {
    m_wndStatusBar.SetPaneText(0, szStatus, TRUE);
    m_wndStatusBar.UpdateWindow();
  }
  CErHandler::PrintTextEx("MainFrm", __LINE__, "");
  CErHandler::PrintText("Received WM_COPYDATA message for StudyID=%d at %s", nStudyId,
                        static_cast<const char*>(strURL));
  PostMessage(WM_OPENSTUDY, WPARAM(nStudyId), 0);
  return TRUE;
}
