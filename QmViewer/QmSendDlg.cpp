/*
 * Sends images of the active frame's study to a chosen destination as a background job, and
 * supplies the menu and window texts that say how many images each choice covers. A tool command
 * sets m_nMode, the texts are rebuilt from fresh counts, and the window is then shown with its
 * destinations reloaded. Sending collects the items again for that mode, creates a job, adds the
 * files and submits it. Counting and sending use the same collected item list, so each collection
 * must be read before the next one replaces it.
 */
#include "QmSendDlg.h"

#include "FxFrame.h"
#include "FxPatient.h"
#include "FxPatientInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLCommand.h"
#include "GLMenu.h"
#include "GLMonitor.h"
#include "GTSendKit.h"
#include "MainFrm.h"
#include "PrintItem.h"
#include "PrintTool.h"
#include "PrinterInfo.h"
#include "QmDesk.h"

#include "ErHandler.h"
#include "framework/DataExchange.h"
#include "framework/FormatMessage.h"
#include "framework/OleDispatch.h"
#include "framework/WinApp.h"

namespace {

// The message map and the data exchange both use these control ids, so they must agree with the
// dialog template.
constexpr int kDestination = 1220, kPriority = 1187, kSend = 1221, kPatient = 1227, kStudyLine = 1228;
const char kSource[] = "QmSendDlg";

CString Load(UINT nID) {
  CString text;
  text.LoadString(nID);
  return text;
}

CString Format(UINT nID, int n) { return qor::framework::FormatInserts(Load(nID), n); }

// " (1 image)" or " (n images)"; nothing for none when bZeroSilent.
CString ImageCount(int nImages, bool bZeroSilent) {
  if (nImages == 0 && bZeroSilent) return "";
  return nImages == 1 ? Load(261) : Format(262, nImages);
}

// The one-or-many text of a count; empty for none.
CString OneOrMany(int n, UINT nOne, UINT nMany) {
  // The empty result matters to FillMenu, which leaves out a choice without text.
  if (n <= 0) return "";
  return n == 1 ? Format(nOne, n) : Format(nMany, n);
}

// Logs an error with the window's source name and shows it with a stop icon.
void ReportError(int nLine, const CString& text) {
  // The line number comes from the caller, so the log points to the failing step rather than to
  // this helper.
  CErHandler::PrintTextEx(kSource, nLine, "");
  CErHandler::PrintText("%s\r\n", static_cast<const char*>(text));
  AfxMessageBox(text, MB_OK | MB_ICONSTOP);
}

int KindOfMode(int nMode) {
  switch (nMode) {
    case CQmSendDlg::kSelectedSeries: return kItemsSelectedSeries;
    case CQmSendDlg::kStudy: return kItemsStudy;
    case CQmSendDlg::kFlaggedImages: return kItemsFlaggedImages;
    // Unknown modes count as selected images, the same fallback that MenuText and ButtonText use.
    default: return kItemsSelectedImages;
  }
}

}  // namespace

IMPLEMENT_DYNAMIC(CQmSendDlg, CQmToolDlg)

BEGIN_MESSAGE_MAP(CQmSendDlg, CQmToolDlg)
ON_WM_SHOWWINDOW()
ON_BN_CLICKED(kSend, OnSend)
ON_CBN_SELCHANGE(kDestination, OnDestinationChange)
END_MESSAGE_MAP()

CQmSendDlg::CQmSendDlg(CWnd* pOwner) : CQmToolDlg(IDD, pOwner) {
  m_aCodes.Add(GL_CMD_SEND);
  m_pKit = new CGTSendKit;
}

CQmSendDlg::~CQmSendDlg() = default;

// --- texts ---

CQmSendCounts CQmSendDlg::Count(CGLFrame* pFrame, CFxStudy* pStudy) {
  // A missing study is taken from the frame when that is a CFxFrame. The collected list is
  // overwritten several times here, so a caller that needs items must collect them again
  // afterwards.
  CQmSendCounts counts;
  if (!pStudy)
    if (auto* pFxFrame = dynamic_cast<CFxFrame*>(pFrame)) pStudy = pFxFrame->GetStudy();
  counts.nSelectedImages = CollectSendItems(pFrame, pStudy, kItemsSelectedImages, FALSE);
  counts.nSelectedSeries = CollectSendItems(pFrame, pStudy, kItemsSelectedSeries, TRUE);
  // Must directly follow the series collection: that call returned the number of series, while the
  // list it left behind gives the number of images in them. Any collection in between would change
  // this count.
  counts.nSeriesImages = GetSendItemCount();
  counts.nStudyImages = CollectSendItems(pFrame, pStudy, kItemsStudy, FALSE);
  counts.nFlaggedImages = CollectSendItems(pFrame, pStudy, kItemsFlaggedImages, FALSE);
  return counts;
}

CString CQmSendDlg::MenuText(int nMode, const CQmSendCounts& counts) {
  switch (nMode) {
    case kSelectedSeries: {
      // Two series with 40 images give text 267 with 2 inserted, followed by text 262 with 40.
      // Without a selected series the text stays empty and no image count is added.
      const CString text = OneOrMany(counts.nSelectedSeries, 266, 267);
      return text.IsEmpty() ? text : text + ImageCount(counts.nSeriesImages, true);
    }
    // The study choice always has a text, even at zero images, so it stays in the menu when the
    // other choices drop out.
    case kStudy: return Load(268) + ImageCount(counts.nStudyImages, false);
    case kFlaggedImages: return OneOrMany(counts.nFlaggedImages, 269, 271);
    default: return OneOrMany(counts.nSelectedImages, 264, 265);
  }
}

CString CQmSendDlg::ButtonText(int nMode, const CQmSendCounts& counts) {
  switch (nMode) {
    case kSelectedSeries: {
      const CString text = OneOrMany(counts.nSelectedSeries, 276, 275);
      return text.IsEmpty() ? text : text + ImageCount(counts.nSeriesImages, true);
    }
    case kStudy: return Load(277) + ImageCount(counts.nStudyImages, false);
    // Flagged images have no separate button wording; the menu text serves for both.
    case kFlaggedImages: return MenuText(kFlaggedImages, counts);
    default: return OneOrMany(counts.nSelectedImages, 274, 273);
  }
}

CString CQmSendDlg::PatientLine(CFxStudy* pStudy) {
  CFxPatient* pPatient = pStudy ? pStudy->GetPatient() : nullptr;
  CString line;
  if (pPatient) line = pPatient->GetFullName() + "   ID: " + (pPatient->GetInfo() ? pPatient->GetInfo()->GetMedicalID() : "");
  // Removes the spaces before "ID:" when the full name is empty. Without a patient the whole line
  // is empty.
  line.TrimLeft();
  return line;
}

CString CQmSendDlg::StudyLine(CFxStudy* pStudy) {
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  if (!pInfo) return "";
  // The accession number identifies the study; the public ID stands in only when it is empty.
  CString line = pInfo->GetAccession().IsEmpty() ? pInfo->GetPublicID() : pInfo->GetAccession();
  COleDateTime date = pInfo->GetExamDate();
  // An invalid exam date adds an empty text instead of being formatted; the separating spaces
  // remain.
  line += "  " + (date.GetStatus() == COleDateTime::valid ? date.Format("%d-%b-%Y %I:%M%p") : CString());
  line += "  " + pInfo->GetModality() + "  " + pInfo->GetProcedure();
  line.TrimLeft();
  return line;
}

void CQmSendDlg::FillMenu(CGLMenu* pMenu, const CQmSendCounts& counts, const char* pszModality, BOOL bJobsItem) {
  if (!pMenu) return;
  const bool bUltrasound = CString(pszModality ? pszModality : "").CompareNoCase("US") == 0;
  const struct {
    int nMode;
    int nCommand;
  } items[] = {{kStudy, 0xf0003}, {kSelectedSeries, 0xf0002}, {kSelectedImages, 0xf0001}, {kFlaggedImages, 0xf0004}};
  for (const auto& item : items) {
    // Ultrasound studies are not offered the series choice, whatever is selected.
    if (item.nMode == kSelectedSeries && bUltrasound) continue;
    const CString text = MenuText(item.nMode, counts);
    if (!text.IsEmpty()) pMenu->AddItem(text, item.nCommand, static_cast<HBITMAP>(nullptr));
  }
  if (bJobsItem) pMenu->AddItem(Load(263), 0xf0005, static_cast<HBITMAP>(nullptr));
}

namespace {

CFxFrame* DeskActiveFrame(CQmDesk* pDesk) { return pDesk ? pDesk->GetActiveFrame() : nullptr; }

}  // namespace

void CQmSendDlg::FillMenu(CGLMenu* pMenu, const char* pszModality, BOOL bJobsItem) {
  CMainFrame* pMain = CMainFrame::Get();
  CFxFrame* pFrame = DeskActiveFrame(pMain ? pMain->GetDesk(-1) : nullptr);
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  CString modality = pszModality ? pszModality : "";
  // A modality given by the caller wins; an empty one is replaced by that of the active study, so
  // that the ultrasound rule still applies.
  if (modality.IsEmpty() && pStudy && pStudy->GetInfo()) modality = pStudy->GetInfo()->GetModality();
  FillMenu(pMenu, Count(pFrame, pStudy), modality, bJobsItem);
}

CFxFrame* CQmSendDlg::ActiveFrame() { return DeskActiveFrame(GetDesk()); }

// --- the window ---

void CQmSendDlg::DoDataExchange(CDataExchange* pDX) {
  CQmToolDlg::DoDataExchange(pDX);
  DDX_Control(pDX, kDestination, m_wndDestinations);
  DDX_Control(pDX, kPriority, m_wndPriority);
  // Ties m_nPriority to the list index: 0 is normal and 1 is high, in the order OnInitDialog adds
  // the texts. Send passes this index on as the job's priority.
  DDX_CBIndex(pDX, kPriority, m_nPriority);
}

BOOL CQmSendDlg::OnInitDialog() {
  CQmToolDlg::OnInitDialog();
  // The exchange attaches the combo members to their controls, which must happen before the list
  // below is filled.
  UpdateData(FALSE);
  m_wndPriority.ResetContent();
  m_wndPriority.AddString("Normal Priority");
  m_wndPriority.AddString("High Priority");
  return FALSE;
}

BOOL CQmSendDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon*) {
  int nFunction = nCode & 0xFF;
  // A code without a function in its low byte means the whole study.
  if (nFunction == 0) nFunction = kStudy;
  if (nFunction >= kSelectedImages && nFunction <= kFlaggedImages) {
    m_nMode = nFunction;
    WriteTexts();
  } else {
    // Codes outside the mode range leave m_nMode and the texts alone; the window is still
    // presented afterwards.
    Attach(nCode, pToken);
  }
  Present();
  return FALSE;
}

void CQmSendDlg::CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries*) {
  CGLMenu* pMenu = ToolMenu(pBar, pIcon);
  if (pMenu) FillMenu(pMenu, "", FALSE);
}

void CQmSendDlg::WriteTexts() {
  // Without a window there are no controls to write to, and the counting is skipped as well.
  if (!m_hWnd) return;
  CFxFrame* pFrame = ActiveFrame();
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  SetDlgItemText(kSend, ButtonText(m_nMode, Count(pFrame, pStudy)));
  SetDlgItemText(kPatient, PatientLine(pStudy));
  SetDlgItemText(kStudyLine, StudyLine(pStudy));
}

void CQmSendDlg::Present() {
  if (!m_hWnd) return;
  CGLMonitor* pMonitor = GetMonitorAt(0, 0);
  // The window moves only when the monitor differs from the last one used, so a position the user
  // chose on the same monitor survives the next command.
  if (pMonitor && pMonitor != m_pMonitor) {
    CRect rect;
    GetWindowRect(&rect);
    const CRect area = pMonitor->GetRect();
    // Aligns the right edges: an area ending at 1920 and a window 400 wide give a left edge of
    // 1520. An area without height keeps the present left edge.
    const int nLeft = area.Height() > 0 ? area.right - rect.Width() : rect.left;
    SetWindowPos(nullptr, nLeft, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    m_pMonitor = pMonitor;
  }
  ShowWindow(SW_SHOW);
  EnableWindow(TRUE);
  RefreshDestinations();
}

void CQmSendDlg::RefreshDestinations() {
  const BOOL bLoaded = FillSenderCombo(&m_wndDestinations);
  // Each presentation starts at normal priority, so a high priority chosen for one send does not
  // carry over to the next.
  m_nPriority = 0;
  m_wndPriority.SetCurSel(0);
  if (bLoaded && GetSenderCount() > 0) {
    // The combo row doubles as the sender index, so rows and senders must keep the same order. If
    // the remembered destination is not found, the selection is left as the filling made it.
    const int nFound = FindRememberedDestination(&m_wndDestinations, ReadLastSendDestination());
    if (nFound >= 0) {
      m_wndDestinations.SetCurSel(nFound);
      SetCurrentSender(nFound);
    }
    GetDlgItem(kSend)->EnableWindow(TRUE);
    return;
  }
  // With no senders, the list holds a single notice line and Send is disabled.
  m_wndDestinations.ResetContent();
  m_wndDestinations.AddString(Load(278));
  m_wndDestinations.SetCurSel(0);
  GetDlgItem(kSend)->EnableWindow(FALSE);
}

void CQmSendDlg::OnDestinationChange() {
  const int nSelected = m_wndDestinations.GetCurSel();
  // The sender count is checked because the notice line also has row 0 but stands for no sender.
  if (nSelected >= 0 && GetSenderCount() > 0) SetCurrentSender(nSelected);
}

void CQmSendDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
  CQmToolDlg::OnShowWindow(bShow, nStatus);
  // Hiding the window by any route gives the mouse back to the select tool.
  if (!bShow) InvokeSelectTool();
}

void CQmSendDlg::OnSend() {
  // Brings the chosen priority into m_nPriority before Send reads it.
  UpdateData(TRUE);
  bool bClose = false;
  try {
    bClose = Send();
  } catch (CException* e) {
    // An automation failure ends the send; other failures go on.
    if (!IsOleException(e)) throw;
    // bClose is still false here, so the window stays open and the user can try again.
    AfxMessageBox(OleFailureText(e), MB_OK);
    e->Delete();
  }
  if (bClose) Close();
}

// Returns true when the window should close, which is not the same as success: a failed connection
// also returns true. A missing frame or a job that cannot be created or submitted returns false
// and keeps the window open.
bool CQmSendDlg::Send() {
  CWaitCursor wait;
  ISendTool* pTool = ConnectSendTool();
  if (!pTool) return true;  // the connection showed its error
  CFxFrame* pFrame = ActiveFrame();
  CFxStudy* pStudy = pFrame ? pFrame->GetStudy() : nullptr;
  if (!pFrame) return false;
  CFxPatient* pPatient = pStudy ? pStudy->GetPatient() : nullptr;
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  const CString name = pPatient ? pPatient->GetName() : CString();
  const CString medicalId = pPatient && pPatient->GetInfo() ? pPatient->GetInfo()->GetMedicalID() : CString();
  CString job;
  job.Format("%s ID:%s", static_cast<const char*>(name), static_cast<const char*>(medicalId));
  if (pInfo && !pInfo->GetDescription().IsEmpty()) job += " Study:" + pInfo->GetDescription();

  // Fills the shared item list for the current mode; the loop below reads exactly this list, not
  // what an earlier count left in it.
  CollectSendItems(pFrame, KindOfMode(m_nMode), TRUE);
  const long nJob = pTool->CreateJob(GetSenderIndex(), pInfo ? pInfo->GetFormalID() : 0, m_nPriority, job);
  // Job numbers are positive; zero or less means that no job exists to add files to.
  if (nJob <= 0) {
    ReportError(__LINE__, "ERROR: Could not create send job !\nJOB: " + job + "SENDER: " + GetCurrentSenderName());
    return false;
  }
  for (int i = 0; i < GetSendItemCount(); i++) {
    const CSendItem* pItem = GetSendItem(i);
    // An item without a file is skipped silently, one without a bag is skipped with a log line,
    // and the rest of the job still goes out.
    if (pItem->m_strFilePath.IsEmpty()) continue;
    if (pItem->m_nBagID == 0) {
      CErHandler::PrintTextEx(kSource, __LINE__, "");
      CErHandler::PrintText("ERROR: File '%s' not sended because has a BagID=0!\r\n",
                            static_cast<const char*>(pItem->m_strFilePath));
      continue;
    }
    pTool->AddFile(nJob, pItem->m_nBagID, pItem->m_strFilePath);
  }
  // Zero means the job was accepted. Files are added before this call, since it hands over the
  // finished job.
  if (pTool->SubmitJob(nJob) == 0) return true;
  ReportError(__LINE__, "ERROR: Could not submit Send job !\n       JOB: " + job +
                            "\n       SENDER: " + GetCurrentSenderName());
  return false;
}

void CQmSendDlg::OnCancel() { Close(); }

// Hides the window instead of destroying it, so the next command can show it again. The selected
// destination's text is stored for RefreshDestinations to look up, or an empty text when nothing
// is selected.
void CQmSendDlg::Close() {
  UpdateData(TRUE);
  InvokeSelectTool();
  ShowWindow(SW_HIDE);
  CString destination;
  const int nSelected = m_wndDestinations.GetCurSel();
  if (nSelected >= 0) m_wndDestinations.GetLBText(nSelected, destination);
  StoreLastSendDestination(destination);
}
