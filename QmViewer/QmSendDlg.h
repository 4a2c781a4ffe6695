// CQmSendDlg: the floating window of the send tool. It sends images of the
// active frame's study (the selected images, the selected series, the whole
// study or the flagged images) to a destination of the send server, one job
// per press, each file with its BagID, and remembers the last destination in
// the user's configuration ("Serialize" "LastSendDestination").
//
// No desk asks its factory for this window; the main window's Send command
// uses FillMenu only.
#pragma once

#include "QmToolDlg.h"

#include "base/String.h"
#include "framework/ControlWrappers.h"

class CFxFrame;
class CFxStudy;
class CGLFrame;

// What the send window counts on a frame: selected cells, panels with a
// selected cell and their images, the study's images and its flagged ones.
struct CQmSendCounts {
  int nSelectedImages = 0;
  int nSelectedSeries = 0;
  int nSeriesImages = 0;
  int nStudyImages = 0;
  int nFlaggedImages = 0;
};

class CQmSendDlg : public CQmToolDlg {
  DECLARE_DYNAMIC(CQmSendDlg)

 public:
  static constexpr UINT IDD = 306;
  // Modes, one per kind of job.
  static constexpr int kSelectedImages = 1, kSelectedSeries = 2, kStudy = 3, kFlaggedImages = 4;

  explicit CQmSendDlg(CWnd* pOwner = nullptr);
  ~CQmSendDlg() override;

  BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) override;
  void CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries) override;
  UINT GetDialogID() override { return IDD; }

  // Adds the send items for the desk's active frame (texts that are empty
  // are left out; the series item also for an ultrasound study), and with
  // bJobsItem "Examine Send Jobs ...". An empty modality is the active
  // study's.
  static void FillMenu(CGLMenu* pMenu, const char* pszModality, BOOL bJobsItem);
  // FillMenu's work on counts made elsewhere.
  static void FillMenu(CGLMenu* pMenu, const CQmSendCounts& counts, const char* pszModality, BOOL bJobsItem);
  // Counts on a frame and its study (the frame's own study when null).
  static CQmSendCounts Count(CGLFrame* pFrame, CFxStudy* pStudy);
  // The texts of a mode's menu item and Send button; empty for nothing to send.
  static CString MenuText(int nMode, const CQmSendCounts& counts);
  static CString ButtonText(int nMode, const CQmSendCounts& counts);
  // The patient and study lines of a study.
  static CString PatientLine(CFxStudy* pStudy);
  static CString StudyLine(CFxStudy* pStudy);

  // Members, in their fixed order.
  CComboBox m_wndDestinations;  // control 1220
  CComboBox m_wndPriority;      // control 1187
  int m_nPriority = -1;
  int m_nMode = kSelectedImages;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnShowWindow(BOOL bShow, UINT nStatus) override;
  void OnSend();
  void OnDestinationChange();
  DECLARE_MESSAGE_MAP()

 private:
  CFxFrame* ActiveFrame();
  // The mode's button text and the study's lines for the active frame.
  void WriteTexts();
  // Moves to the monitor under the cursor, shows and enables the window and
  // refreshes the destinations.
  void Present();
  void RefreshDestinations();
  // Builds and submits the job; true when the window is to close.
  bool Send();
  void Close();
};
