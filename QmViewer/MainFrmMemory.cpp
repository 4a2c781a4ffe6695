// The memory report of the open patients and the machine, the large-study
// check before a load and the archive-retrieval notices.
#include "MainFrm.h"

#include "LargeStudyDlg.h"
#include "QmToolInfo.h"

#include "ErHandlerPerf.h"
#include "FxConfig.h"
#include "GLConfig.h"
#include "GLImage.h"

#include <cstdint>

namespace {

// An array and not a pointer, so that sizeof less one gives the length of the text, 24 characters.
const char kRetrievingPrefix[] = "Retrieving from archive ";

// Only 1 takes the singular, so an empty series reads "0 images".
CString Plural(int n, const char* pszOne, const char* pszMany) { return n == 1 ? pszOne : pszMany; }

CString NowText() { return COleDateTime::GetCurrentTime().Format(0, LANG_USER_DEFAULT); }

// The bytes of the series' images: buffers 0 to 15 of each.
uint64_t SeriesBytes(CGLSeries* pSeries) {
  // The sum is 64 bits wide, as the images of one series can exceed 4 GB.
  uint64_t nBytes = 0;
  CGLImageArray* pImages = pSeries->GetImages();
  if (!pImages) return 0;
  for (int i = 0; i < pImages->GetSize(); i++) {
    auto* pImage = static_cast<CGLImage*>(pImages->GetAt(i));
    if (!pImage) continue;
    // A negative size counts as 0; converted to unsigned as it is, it would add an enormous number
    // to the sum.
    for (int nKind = 0; nKind < 16; nKind++)
      if (CGLBuffer* pBuffer = pImage->GetBuffer(nKind, -1)) nBytes += uint64_t(std::max(pBuffer->GetDataSize(), 0));
  }
  return nBytes;
}

// One line for each series with information. The printed number is the slot in the study, so
// skipped series leave gaps in the numbering.
void LogSeriesLines(CFxStudy* pStudy) {
  for (int k = 0; k < pStudy->GetSeriesCount(); k++) {
    CFxSeries* pSeries = pStudy->GetSeries(k);
    CFxSeriesInfo* pInfo = pSeries ? pSeries->GetSeriesInfo() : nullptr;
    if (!pInfo) continue;
    const CString& strUID = pInfo->GetSeriesUID();
    // The last ten characters are kept because long UIDs tend to differ at the end. A UID of
    // exactly ten characters is printed whole.
    const CString strShortUID = strUID.GetLength() > 10 ? "..." + strUID.Right(10) : strUID;
    const int nImages = pSeries->GetImageCount();
    CErHandlerPerf::PrintText("         %d: \"%s\" (%d %s, %lluKb, UID %s)", k, pInfo->GetDescription().GetString(),
                              nImages, Plural(nImages, "image", "images").GetString(),
                              static_cast<unsigned long long>(SeriesBytes(pSeries) / 1024), strShortUID.GetString());
  }
}

// The caller must have checked that the study has its information. A study whose state is not 0 is
// logged as queued, without image counts or series lines.
void LogStudyLine(int j, CFxStudy* pStudy) {
  CFxStudyInfo* pInfo = pStudy->GetInfo();
  const CString strExam = pInfo->GetExamDate().Format(0, LANG_USER_DEFAULT);
  if (pStudy->GetState() != 0) {
    CErHandlerPerf::PrintText("      %d: %s performed %s (Queued)", j, pInfo->GetModality().GetString(),
                              strExam.GetString());
    return;
  }
  int nImages = 0;
  for (int k = 0; k < pStudy->GetSeriesCount(); k++)
    if (CFxSeries* pSeries = pStudy->GetSeries(k)) nImages += pSeries->GetImageCount();
  CErHandlerPerf::PrintText("      %d: %s performed %s (%d series; %d %s)", j, pInfo->GetModality().GetString(),
                            strExam.GetString(), pStudy->GetSeriesCount(), nImages,
                            Plural(nImages, "image", "images").GetString());
  LogSeriesLines(pStudy);
}

// Prints total, free and used from byte figures. The format must hold three groups of "%*lld %s",
// each fed with the width 7, a value in KB and the unit. With 8 GB in total and 3 GB free the
// values are 8388608, 3145728 and 5242880.
void LogMemoryLine(const char* pszFormat, DWORDLONG nTotal, DWORDLONG nAvail) {
  const long long nUsed = static_cast<long long>(nTotal - nAvail);
  CErHandlerPerf::PrintText(pszFormat, 7, static_cast<long long>(nTotal >> 10), "K", 7,
                            static_cast<long long>(nAvail >> 10), "K", 7, nUsed >> 10, "K");
}

}  // namespace

// Runs the dialog through the replacement function when one is set, so OnCheckStudySize gets its
// answer the same way in both cases.
INT_PTR CMainFrame::RunDialog(CDialog& dialog) { return m_pfnDoModal ? m_pfnDoModal(dialog) : dialog.DoModal(); }

// Writes nothing unless the configuration enables it. The header is itself a format whose one
// argument is the current time, so it may hold a single %s, and any other percent sign must be
// doubled.
void CMainFrame::LogMemoryStatus(CString strHeader) {
  if (!CGLConfig::Get().GetEnableLogMemoryStatus()) return;
  const CString strNow = NowText();
  CErHandlerPerf::PrintText("%s", "");
  if (strHeader.IsEmpty()) strHeader = "CMainFrame::LogMemoryStatus() at %s";
  CString strLine;
  strLine.Format(strHeader.GetString(), strNow.GetString());
  CErHandlerPerf::PrintText("%s", strLine.GetString());
  CErHandlerPerf::PrintText("%s", "");
  const int nPatients = m_patients.GetSize();
  if (nPatients > 0) {
    // The studies are counted in a pass of their own because the headline with the total comes
    // before the patients.
    int nStudies = 0;
    for (int i = 0; i < nPatients; i++)
      if (CFxPatient* pPatient = m_patients.GetAt(i)) nStudies += std::max(pPatient->GetStudyCount(), 0);
    CErHandlerPerf::PrintText("There %s %d %s with %d %s in memory:", nPatients == 1 ? "is" : "are", nPatients,
                              Plural(nPatients, "patient", "patients").GetString(), nStudies,
                              Plural(nStudies, "study", "studies").GetString());
    CErHandlerPerf::PrintText("%s", "");
    for (int i = 0; i < nPatients; i++) {
      CFxPatient* pPatient = m_patients.GetAt(i);
      if (!pPatient) continue;
      CFxPatientInfo* pInfo = pPatient->GetInfo();
      CErHandlerPerf::PrintText("   %d: %s (ID %s)", i, pPatient->GetName().GetString(),
                                pInfo ? pInfo->GetMedicalID().GetString() : "(Unknown)");
      // The test for the information belongs here, as LogStudyLine uses it unchecked.
      for (int j = 0; j < pPatient->GetStudyCount(); j++)
        if (CFxStudy* pStudy = pPatient->GetStudy(j); pStudy && pStudy->GetInfo()) LogStudyLine(j, pStudy);
    }
  }
  CErHandlerPerf::PrintText("%s", "");
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the structure's size is filled in first. On failure the
  // three memory lines are left out.
  status.dwLength = sizeof(status);
  if (m_pfnMemoryStatus ? m_pfnMemoryStatus(status) : ::GlobalMemoryStatusEx(&status)) {
    LogMemoryLine("Physical memory T/F/U: %*lld %sb/%*lld %sb/%*lld %sb", status.ullTotalPhys, status.ullAvailPhys);
    LogMemoryLine("Paging file T/F/U:     %*lld %sb/%*lld %sb/%*lld %sb", status.ullTotalPageFile,
                  status.ullAvailPageFile);
    LogMemoryLine("Virtual memory T/F/U:  %*lld %sb/%*lld %sb/%*lld %sb", status.ullTotalVirtual,
                  status.ullAvailVirtual);
  }
  CErHandlerPerf::PrintText("%s", "");
}

// Answers whether a study may be loaded: wParam is its number of files, lParam their size in
// bytes. The size is scaled by the overhead factor, and what would remain available is compared
// with a share of the machine's total memory. Both factors are percentages.
LRESULT CMainFrame::OnCheckStudySize(WPARAM wParam, LPARAM lParam) {
  CFxConfig* pConfig = CFxConfig::Get();
  const int nMemoryFactor = pConfig->GetMemoryFactor();
  const int nOverheadFactor = pConfig->GetOverheadFactor();
  // A factor of 0 turns the check off, and the load goes ahead.
  if (nMemoryFactor == 0 || nOverheadFactor == 0) {
    CErHandlerPerf::PrintText("Either MemoryFactor or OverheadFactor is 0 so no VM checking...");
    return TRUE;
  }
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!(m_pfnMemoryStatus ? m_pfnMemoryStatus(status) : ::GlobalMemoryStatusEx(&status))) return TRUE;
  // Every figure in KB, 64 bits wide: sums of several GB stay exact.
  const long long nStudyKb = static_cast<long long>(lParam) / 1024;
  // Multiplying before dividing keeps the precision in whole numbers: 2097152 KB at 150 percent
  // gives 3145728 KB.
  const long long nEstimatedKb = nStudyKb * nOverheadFactor / 100;
  CErHandlerPerf::PrintText("This study contains %d DCM files totaling %lld Kbytes.", int(wParam), nStudyKb);
  CErHandlerPerf::PrintText("Estimated study size %lld (overhead factor = %lf).", nEstimatedKb, nOverheadFactor * 0.01);
  const long long nThresholdKb =
      static_cast<long long>((status.ullTotalPhys + status.ullTotalPageFile) / 1024) * nMemoryFactor / 100;
  CErHandlerPerf::PrintText("Threshold is %lld Kbytes (factor %lf).", nThresholdKb, nMemoryFactor * 0.01);
  const long long nAvailPhysKb = static_cast<long long>(status.ullAvailPhys / 1024);
  const long long nAvailPageKb = static_cast<long long>(status.ullAvailPageFile / 1024);
  CErHandlerPerf::PrintText("Current state of machine is (Phys/PageFile) %lld Kbytes/%lld Kbytes available",
                            nAvailPhysKb, nAvailPageKb);
  // With 33554432 KB in total and a memory factor of 10, the threshold is 3355443 KB. If 6291456
  // KB are available and the study needs 3145728, the 3145728 left fall short and the user is
  // asked.
  if (nAvailPhysKb + nAvailPageKb - nEstimatedKb >= nThresholdKb) {
    CErHandlerPerf::PrintText("OK to proceed");
    return TRUE;
  }
  CErHandlerPerf::PrintText("Warning user of a large study...");
  INT_PTR nAnswer = IDCANCEL;
  // With patients open the low-resources dialog is shown; otherwise the user sees the estimated
  // size, where 3145728 KB reads "3072.00 Mb".
  if (m_patients.GetSize() > 0) {
    CLowResourcesDlg dialog(this);
    nAnswer = RunDialog(dialog);
  } else {
    CString strSize;
    strSize.Format("%4.2lf Mb", double(nEstimatedKb) / 1024);
    CLargeStudyDlg dialog(this, strSize);
    nAnswer = RunDialog(dialog);
  }
  // Any answer other than OK refuses the load.
  if (nAnswer == IDOK) {
    CErHandlerPerf::PrintText("User wants to load it nonetheless.");
    return TRUE;
  }
  CErHandlerPerf::PrintText("User backed off.");
  return FALSE;
}

// wParam is the study's formal ID. A nonzero lParam marks the study as loading; 0 reports that the
// retrieval failed and gives the study up. An ID that no open patient holds is ignored.
LRESULT CMainFrame::OnRetrieveFromArchive(WPARAM wParam, LPARAM lParam) {
  const int nStudyId = int(wParam);
  CFxPatient* pOwner = nullptr;
  CFxStudy* pFound = nullptr;
  for (int i = m_patients.GetSize() - 1; i >= 0 && !pFound; i--) {
    CFxPatient* pPatient = m_patients.GetAt(i);
    if (!pPatient) continue;
    for (int j = 0; j < pPatient->GetStudyCount(); j++) {
      CFxStudy* pStudy = pPatient->GetStudy(j);
      if (!pStudy || !pStudy->GetInfo()) break;
      if (pStudy->GetInfo()->GetFormalID() == nStudyId) {
        pOwner = pPatient;
        pFound = pStudy;
        break;
      }
    }
  }
  if (!pFound) return 0;
  // The load is still under way here, so the pending count stays as it is.
  if (lParam) {
    pFound->GetInfo()->m_nLoadState = CFxStudyInfo::LOAD_LOADING;
    return 0;
  }
  CFxPatientInfo* pInfo = pOwner->GetInfo();
  if (!pInfo) return 0;
  // The loader puts the prefix in front of the name while it retrieves.
  CString strLast = pInfo->GetLastName();
  // Without this cut the message would show the loader's prefix as part of the name. A name that
  // does not start with it is used unchanged.
  if (strLast.Left(int(sizeof(kRetrievingPrefix)) - 1) == kRetrievingPrefix)
    strLast = strLast.Mid(int(sizeof(kRetrievingPrefix)) - 1);
  CString strText;
  strText.Format("Failed to retrieve study for patient %s , %s!", strLast.GetString(),
                 pInfo->GetFirstName().GetString());
  // Only the text depends on the tool information; the state and the count below are updated
  // without it too.
  if (m_pToolInfo) m_pToolInfo->SetText(strText);
  pFound->GetInfo()->m_nLoadState = CFxStudyInfo::LOAD_GIVEN_UP;
  // A load given up counts as ended, so the wait cursor goes once no other load is pending.
  LowerPendingOpens();
  return 0;
}
