// Transfer methods, per-modality compression settings and local reads of
// "remote" files.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Ledgerly/QorBILog.h"
#include "Underlay/BackendInternal.h"
#include "Underlay/QorBackendAbstraction.h"
#include "kernel/FileSystem.h"

namespace {

// Modality (compared with regard to case) to method word and to ratio text.
struct CCompressionSettings {
  // Both maps start with a DEFAULT entry, so a lookup finds an answer for a modality without
  // settings of its own: no compression, ratio 1.
  std::map<std::string, std::string> methods{{"DEFAULT", "NOCOMPRESS"}};
  std::map<std::string, std::string> ratios{{"DEFAULT", "1"}};
};

// Built on first use. The parser and the modality query hold the study source lock for as long as
// they use the reference.
CCompressionSettings& Settings() {
  static CCompressionSettings settings;
  return settings;
}

// sRest is written only on a match and keeps its case, which matters because it becomes a map key:
// "COMPALGFORCT" with the prefix "compAlgFor" leaves "CT".
bool StartsWithNoCase(const CString& s, const char* pszPrefix, CString& sRest) {
  int n = static_cast<int>(std::strlen(pszPrefix));
  if (s.GetLength() < n || s.Left(n).CompareNoCase(pszPrefix) != 0) return false;
  sRest = s.Mid(n);
  return true;
}

// Tries the key itself, then DEFAULT, then the fallback. A null key goes straight to DEFAULT.
std::string Lookup(const std::map<std::string, std::string>& map, LPCTSTR pszKey, const char* pszFallback) {
  if (pszKey) {
    auto it = map.find(pszKey);
    if (it != map.end()) return it->second;
  }
  auto it = map.find("DEFAULT");
  return it != map.end() ? it->second : pszFallback;
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Local reading is allowed until one file fails to open.
bool g_bLocalReadAllowed = true;

// Opens the file once as a probe, closes it, then reads it whole. The block and its size are
// handed out only on success. Callers hold the study source lock, which also guards
// g_bLocalReadAllowed.
int ReadLocalFile(LPCTSTR pszPath, BYTE** ppData, int* pnSize, double* pdOpenTime, double* pdTotalTime, bool bDicom) {
  const auto start = std::chrono::steady_clock::now();
  if (!g_bLocalReadAllowed) return 0;
  std::string sContent;
  // Only a failure to open here turns local reading off; a failed read further down returns 0 and
  // leaves the flag alone.
  HANDLE hProbe = CreateFile(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hProbe == INVALID_HANDLE_VALUE) {
    QORBI_LOG("Cannot open %s; local reading is off from now on", pszPath);
    g_bLocalReadAllowed = false;
    return 0;
  }
  // This size serves the status text only; the block is sized from the bytes actually read.
  DWORD dwSize = GetFileSize(hProbe, nullptr);
  CloseHandle(hProbe);
  if (pdOpenTime) *pdOpenTime = Milliseconds(start);
  if (bDicom) {
    CString sStatus;
    sStatus.Format("Reading %8u bytes...", dwSize);
    CQorBackendAbstraction::PostStatusText(2, sStatus);
  }
  bool bRead = underlay::ReadWholeFile(pszPath, sContent);
  if (bDicom) CQorBackendAbstraction::PostStatusText(2, nullptr);
  if (!bRead) return 0;
  // The extra byte holds the closing zero and keeps the request above zero bytes for an empty
  // file, so a null result means that memory ran out.
  auto* pData = static_cast<BYTE*>(std::malloc(sContent.size() + 1));
  if (!pData) return 0;
  std::memcpy(pData, sContent.data(), sContent.size());
  pData[sContent.size()] = 0;
  *ppData = pData;
  *pnSize = static_cast<int>(sContent.size());
  if (pdTotalTime) *pdTotalTime = Milliseconds(start);
  return 1;
}

}  // namespace

LPCTSTR CQorBackendAbstraction::GetDICOMCompressionMethodString(eDICOM_TRANSFER_METHOD eMethod) {
  if (eMethod == 0) return "UNC";
  if (eMethod == -1) return "NOCOMPRESS";
  if (eMethod == 1) return "JPEGLOSSLESS";
  return eMethod > 1 ? "JPEGLOSSY" : "WAVELET";
}

int CQorBackendAbstraction::GetDICOMCompressionRatio(eDICOM_TRANSFER_METHOD eMethod) {
  if (eMethod > 1) return eMethod;
  // A wavelet method of -20 gives 20. INT_MIN has no positive counterpart in an int, so it is
  // answered with INT_MAX.
  if (eMethod < -1) return eMethod == INT_MIN ? INT_MAX : -eMethod;
  return 1;
}

int CQorBackendAbstraction::ParseCompressionSettings(LPCTSTR pszText) {
  std::lock_guard guard(underlay::StudySourceLock());
  CCompressionSettings& settings = Settings();
  // Each parse starts again from the defaults, so settings from an earlier text do not linger and
  // a null text is a plain reset.
  settings = CCompressionSettings();
  if (!pszText) return 1;
  const char* p = pszText;
  for (;;) {
    const char* pEnd = std::strchr(p, '\n');
    // An empty line ends the parsing, and so does text with no newline after it: the last setting
    // counts only if its line is ended.
    if (!pEnd || pEnd == p) break;
    // A line is cut to 127 characters to fit the buffers below with their zero; p still moves past
    // the whole line.
    std::string line(p, std::min<size_t>(static_cast<size_t>(pEnd - p), 127));
    p = pEnd + 1;
    char szKey[128] = {}, szValue[128] = {};
    // The skipped "=" run is not counted, so 2 means both key and value were read. The value stops
    // at white space, which also drops a carriage return.
    if (std::sscanf(line.c_str(), "%127[^=]%*[=]%127s ", szKey, szValue) < 2) continue;
    CString sKey(szKey);
    if (sKey.FindOneOf("#;") >= 0) continue;
    // The key ends at its first inner dot or blank, while leading ones are trimmed away:
    // ".compAlg.x" becomes "compAlg".
    sKey.Replace('.', ' ');
    sKey.Trim();
    int nBlank = sKey.FindOneOf(" \t\r");
    if (nBlank >= 0) sKey = sKey.Left(nBlank);
    CString sRest;
    if (sKey.CompareNoCase("compRatio") == 0) settings.ratios["DEFAULT"] = szValue;
    else if (StartsWithNoCase(sKey, "compRatioFor", sRest)) settings.ratios[sRest.str()] = szValue;
    else if (sKey.CompareNoCase("compAlg") == 0) settings.methods["DEFAULT"] = szValue;
    else if (StartsWithNoCase(sKey, "compAlgFor", sRest)) settings.methods[sRest.str()] = szValue;
  }
  return 1;
}

int CQorBackendAbstraction::LoadCompressionSettings(LPCTSTR pszPath) {
  std::string sContent;
  if (!underlay::ReadWholeFile(pszPath, sContent)) return 0;
  return ParseCompressionSettings(sContent.c_str());
}

eDICOM_TRANSFER_METHOD CQorBackendAbstraction::GetDICOMCompressionForModality(LPCTSTR pszModality) {
  std::lock_guard guard(underlay::StudySourceLock());
  const CCompressionSettings& settings = Settings();
  // Method and ratio fall back to DEFAULT separately. With compAlg=JPEGLOSSY and
  // compRatioForCT=10, CT gets 10. The sign of the text is dropped because the method word decides
  // it.
  long nRatio = std::labs(std::strtol(Lookup(settings.ratios, pszModality, "1").c_str(), nullptr, 10));
  if (nRatio > INT_MAX / 2) nRatio = INT_MAX / 2;
  CString sMethod(Lookup(settings.methods, pszModality, "NOCOMPRESS"));
  if (sMethod.CompareNoCase("JPEGLOSSLESS") == 0) return 1;
  // A ratio below 2 is raised to 2, since 1 would mean lossless JPEG and -1 uncompressed.
  if (sMethod.CompareNoCase("JPEGLOSSY") == 0) return static_cast<int>(std::max(nRatio, 2L));
  if (sMethod.CompareNoCase("WAVELET") == 0) return -static_cast<int>(std::max(nRatio, 2L));
  return -1;
}

int CQorBackendAbstraction::GetRemoteFileBuffer(LPCTSTR pszPath, BYTE** ppData, int* pnSize, LPCTSTR, LPCTSTR,
                                                double* pdOpenTime, double* pdTotalTime) {
  if (!ppData || !pnSize || !pszPath) return 0;
  std::lock_guard guard(underlay::StudySourceLock());
  return ReadLocalFile(pszPath, ppData, pnSize, pdOpenTime, pdTotalTime, false);
}

int CQorBackendAbstraction::GetRemoteDICOMFileBuffer(LPCTSTR pszPath, BYTE** ppData, int* pnSize, LPCTSTR, LPCTSTR,
                                                     eDICOM_TRANSFER_METHOD* peMethod, double* pdOpenTime,
                                                     double* pdTotalTime) {
  // Cleared before the arguments are checked, so a caller that tests only the outputs sees no data
  // after a failure.
  if (ppData) *ppData = nullptr;
  if (pnSize) *pnSize = 0;
  if (!ppData || !pnSize || !pszPath) return 0;
  std::lock_guard guard(underlay::StudySourceLock());
  int nResult = ReadLocalFile(pszPath, ppData, pnSize, pdOpenTime, pdTotalTime, true);
  // The bytes are handed over unconverted, hence the method "as stored".
  if (nResult && peMethod) *peMethod = 0;
  return nResult;
}
