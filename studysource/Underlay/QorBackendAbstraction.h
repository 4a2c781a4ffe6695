// The disc's study source.
//
// CQorBackendAbstraction walks a folder tree, the session root, for study
// folders (folders that hold a baginfo.txt, in any case), reads each study
// folder's record files into one study list shared by every object of the
// class in the process, and answers queries in record text. Every query
// first refreshes the list, which rescans the tree only when the session
// root has changed. The class data is guarded by one process-wide lock, so
// one thread may set the session while another queries.
//
// Blocks handed to callers (report data, exported paths, downloaded and read
// files) are allocated with malloc; the caller frees them with free. Report
// data carries one zero byte after its counted bytes.
//
// Paths are built as the disc's own paths are, joined with a backslash; the
// platform's file functions take both separators and resolve every
// component without regard to case.
#pragma once

#include "base/Collections.h"
#include "base/String.h"
#include "base/Types.h"
#include "Ledgerly/QorBIStudyInfo.h"

#ifndef WM_STATUSBARTEXT
// Posted to the main window: pane in wParam, a malloc'ed text (or none) in
// lParam, freed by the window.
#define WM_STATUSBARTEXT (0x0400 + 35)
#endif

// Trace level of a study-source object.
enum tr_level_e : int { tr_level_default = 104 };

// DICOM transfer method: 0 as stored, -1 uncompressed, 1 lossless JPEG,
// n > 1 lossy JPEG at ratio n, n < -1 wavelet at ratio -n.
typedef int eDICOM_TRANSFER_METHOD;

// What an image list holds; callers pass eImageListAll.
enum eImageListParams : int { eImageListAll = 0xffff };

// Called for each file found: the file's full path and the caller's data.
typedef int (*QorFileCallback)(LPCTSTR pszPath, void* pData);

class CQorBackendAbstraction {
 public:
  // The two texts name the client and its role; they are not used.
  CQorBackendAbstraction(LPCTSTR pszClient = nullptr, LPCTSTR pszRole = nullptr);
  CQorBackendAbstraction(const CQorBackendAbstraction& other) = default;
  CQorBackendAbstraction& operator=(const CQorBackendAbstraction& other) = default;
  virtual ~CQorBackendAbstraction();

  tr_level_e getTraceLevel() const { return m_eTraceLevel; }
  tr_level_e setTraceLevel(tr_level_e eLevel) { return m_eTraceLevel = eLevel; }

  // ---- session and scan --------------------------------------------------
  // Each argument given that differs from the stored value replaces it; the
  // next query scans.
  static void setSession(LPCTSTR pszSessionURL, LPCTSTR pszSessionID, LPCTSTR pszLoginID);
  // Scans the root (else the session root, else the parent of the current
  // folder), which becomes the session root, and appends one text per study
  // (patient block, study and series blocks, image list). Returns the
  // number of study folders found.
  int FetchStudiesPerformed(CStringArray& saStudies, LPCTSTR pszRoot, LPCTSTR pszLoginID = nullptr);
  // A root given replaces the session root; the tree is scanned only when
  // the session root differs from the root of the last refreshing scan.
  // Returns the scan's count, or 0 when nothing was scanned.
  int RefreshStudyList(LPCTSTR pszRoot = nullptr);
  // Scans the tree into the study list; with saStudies, one text per study.
  int ScanStudyFolders(LPCTSTR pszRoot, CStringArray* psaStudies, CQorBIStudyInfoArray& aStudies);
  // Walks the tree below pszFolder and calls the callback for every file
  // whose name matches the pattern (without regard to case); the top
  // folder's own files first, then each subfolder's, in name order.
  // Symbolic links to folders already walked are not entered again.
  static int RecurseDirectories(LPCTSTR pszFolder, LPCTSTR pszPattern, QorFileCallback pfnCallback, void* pData,
                                int nDepth);
  // Calls the callback for every file of the folder (not its subfolders)
  // whose name matches the pattern; returns the number of files.
  static int FindFilesInDirectory(LPCTSTR pszFolder, LPCTSTR pszPattern, QorFileCallback pfnCallback, void* pData);
  // Callback that appends each non-empty path to the CStringArray in pList.
  static int CollectFilePath(LPCTSTR pszPath, void* pList);
  // Posts a status text to the main window's status bar through the poster
  // the application framework installs; FALSE when none is installed.
  static BOOL PostStatusText(int nPane, LPCTSTR pszText);

  // ---- queries (record text appended to sText; 1 found, 0 not) ----------
  int GetStudyInfo(int nStudyID, CString& sText, LPCTSTR pszSession = nullptr, LPCTSTR pszLogin = nullptr);
  int GetPatientInfoForStudy(int nStudyID, CString& sText, LPCTSTR pszSession = nullptr, LPCTSTR pszLogin = nullptr);
  int GetPatientInfoForPublicID(LPCTSTR pszPublicID, CString& sText, LPCTSTR pszSession = nullptr,
                                LPCTSTR pszLogin = nullptr);
  int GetStudyImageList(int nStudyID, eImageListParams eParams, CString& sText, LPCTSTR pszSession = nullptr,
                        LPCTSTR pszLogin = nullptr);
  int GetStudyReportList(int nStudyID, CString& sText, LPCTSTR pszSession = nullptr, LPCTSTR pszLogin = nullptr);
  int GetStudyReportCount(int nStudyID, LPCTSTR pszSession = nullptr, LPCTSTR pszLogin = nullptr);
  int GetPatientReportCount(int nPatientID, LPCTSTR pszSession = nullptr, LPCTSTR pszLogin = nullptr);
  // Reads report nIndex of the study into a new block (*ppData, *pnSize
  // bytes and a zero byte). Always returns 0: callers test the size and the
  // data. A report whose file name is not a plain name is refused.
  int GetStudyReportData(int nStudyID, int nIndex, eQorBIReportFormat* peFormat, BYTE** ppData, int* pnSize,
                         LPCTSTR pszSession = nullptr, LPCTSTR pszLogin = nullptr);
  static int MarkStudyReported(int nStudyID, LPCTSTR pszText1, LPCTSTR pszText2, LPCTSTR pszText3);
  static BOOL IsUserRadiologist(LPCTSTR pszLogin);

  // ---- export ------------------------------------------------------------
  // Copies the study into <destination>\<study folder name>: its record
  // files, *.fix and *.txt files, *.ann files (bAnnotations), its reports
  // (bReports) and its *.dcm files (all, or those whose file number is
  // among the first nCount of pnNumbers, up to a 0). *ppszPath receives a
  // malloc'ed copy of the new folder's path when ppszPath is given.
  // Returns 1 when everything was written and copied, else 0.
  int ExportStudy(int nStudyID, LPCTSTR pszDestination, BOOL bAnnotations, BOOL bReports, int nCount,
                  const int* pnNumbers, char** ppszPath);
  // The last run of digits of the file's name without extension; -1 when none.
  static int GetFileNumber(LPCTSTR pszPath);
  // The part of the path after its last separator (the whole path without one).
  static CString& GetLastPathComponent(LPCTSTR pszPath, CString& sComponent);
  // The path before its last separator (the whole path without one).
  static CString& GetParentPath(LPCTSTR pszPath, CString& sParent);
  // Creates or empties the file and writes the bytes; 1 written, 0 not.
  static int MyWriteFile(LPCTSTR pszPath, const void* pBytes, int nLength);
  // Copies the file into the folder under its own name; 1 copied, 0 not.
  static int MyCopyFile(LPCTSTR pszSource, LPCTSTR pszDestinationFolder);
  // MyCopyFile for each path; 1 when all were copied.
  static int MyCopyFiles(const CStringArray& saPaths, LPCTSTR pszDestinationFolder);
  // Copies the folder's files matching the pattern ("*.*" when none); 1
  // when all were copied.
  static int MyCopyDir(LPCTSTR pszSource, LPCTSTR pszDestination, LPCTSTR pszPattern = nullptr);

  // ---- transfer methods, compression settings, remote reads -------------
  static LPCTSTR GetDICOMCompressionMethodString(eDICOM_TRANSFER_METHOD eMethod);
  static int GetDICOMCompressionRatio(eDICOM_TRANSFER_METHOD eMethod);
  // Lines "compAlg=WORD", "compAlgFor<Modality>=WORD", "compRatio=N",
  // "compRatioFor<Modality>=N"; returns 1.
  static int ParseCompressionSettings(LPCTSTR pszText);
  static int LoadCompressionSettings(LPCTSTR pszPath);
  static eDICOM_TRANSFER_METHOD GetDICOMCompressionForModality(LPCTSTR pszModality);
  // The method chosen by the keys held down: Shift 0; 0 -1; 1 1; 2 to 9 20
  // to 90; pad 2 to 9 -20 to -90 (the last held wins). With no key held, the
  // previous answer.
  static eDICOM_TRANSFER_METHOD GetDICOMCompressionFromKeyboard();
  // Downloads an "http://host[:port]/path" URL; 1 with a malloc'ed block
  // when the server answered with status 200, else 0. The times are in
  // milliseconds: to connect, and in all.
  static int ExecHTTPCommand(LPCTSTR pszURL, BYTE** ppData, int* pnLength, double* pdOpenTime, double* pdTotalTime);
  // Read a local file whole into a malloc'ed block; 1 read, 0 not. After
  // one file fails to open, every later call answers 0.
  static int GetRemoteFileBuffer(LPCTSTR pszPath, BYTE** ppData, int* pnSize, LPCTSTR pszText1, LPCTSTR pszText2,
                                 double* pdOpenTime, double* pdTotalTime);
  static int GetRemoteDICOMFileBuffer(LPCTSTR pszPath, BYTE** ppData, int* pnSize, LPCTSTR pszText1, LPCTSTR pszText2,
                                      eDICOM_TRANSFER_METHOD* peMethod, double* pdOpenTime, double* pdTotalTime);

 protected:
  static CString m_sSessionURL;
  static CString m_sSessionID;
  static CString m_sSessionLoginID;
  static BOOL m_sbUserIsRadiologist;
  static eDICOM_TRANSFER_METHOD m_seDICOMCompressionMethod;

 private:
  int RefreshStudyListLocked(LPCTSTR pszRoot);
  int ScanStudyFoldersLocked(LPCTSTR pszRoot, CStringArray* psaStudies, CQorBIStudyInfoArray& aStudies);

  tr_level_e m_eTraceLevel = tr_level_default;
};
