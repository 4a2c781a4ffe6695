// Closing studies and patients: the bridge is asked, every loader drops the
// study and is waited for, the queue runs until the study has stopped
// loading, and the study leaves its patient and its desk. Everything a close
// works on is held by reference across its pumps and looked up again after
// them, so that a close run from inside a pump never closes anything twice.
#include "MainFrm.h"

#include "QmConfig.h"
#include "QmDesk.h"
#include "QmPatient.h"
#include "QmToolInfo.h"
#include "QmViewerApp.h"
#include "SeriesChooserDlg.h"

#include "../headerviewer/IDICOMHeader.h"
#include "../reportviewer/IQorReportTool.h"

#include "Bridgelet.h"
#include "ErHandler.h"
#include "FxConfig.h"
#include "FxFrame.h"
#include "GLGlobal.h"
#include "GLLoader.h"
#include "framework/WinApp.h"
#include "kernel/Clock.h"
#include "kernel/Handle.h"
#include "kernel/Sync.h"

#include <vector>

namespace {

// Posted to a loader's thread with an event that the loader sets once it is
// back at rest.
constexpr UINT kLoaderSync = WM_USER + 1;
constexpr DWORD kLoaderSyncWait = 2000;
constexpr UINT kKickIdle = 0x36A;
constexpr int kCancelled = 2;
// Stands in for the bridge's answer when no question is asked. It differs from kCancelled, so the
// close goes on.
constexpr int kNoQuestionAnswer = 8;

// The patient's studies, each referenced until the list goes.
class StudySnapshot {
 public:
  // A null entry is kept as null, so the snapshot has the length and order the patient's list had
  // at this moment. Later changes to that list neither shift the indices nor free a study.
  explicit StudySnapshot(CFxPatient* pPatient) {
    for (int i = 0; i < pPatient->GetStudyCount(); i++) {
      CFxStudy* pStudy = pPatient->GetStudy(i);
      if (pStudy) pStudy->Attach();
      m_studies.push_back(pStudy);
    }
  }
  ~StudySnapshot() {
    for (CFxStudy* pStudy : m_studies)
      if (pStudy) pStudy->Release();
  }
  // A copy would release the same studies a second time.
  StudySnapshot(const StudySnapshot&) = delete;
  StudySnapshot& operator=(const StudySnapshot&) = delete;
  const std::vector<CFxStudy*>& Studies() const { return m_studies; }

 private:
  std::vector<CFxStudy*> m_studies;
};

// A reference held for the life of the object.
class Held {
 public:
  // Null is accepted and then nothing is held.
  explicit Held(CGLData* pData) : m_pData(pData) {
    if (m_pData) m_pData->Attach();
  }
  ~Held() {
    if (m_pData) m_pData->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  CGLData* m_pData;
};

// A study without info reports 0, so a caller that must tell it apart has to test GetInfo()
// itself, as ClosePatient does.
int LoadStateOf(CFxStudy* pStudy) { return pStudy->GetInfo() ? pStudy->GetInfo()->m_nLoadState : 0; }

int StudyIdOf(CFxStudy* pStudy) { return pStudy->GetInfo() ? pStudy->GetInfo()->GetFormalID() : -1; }

// The process-wide configuration is used when it is a CQmConfig; otherwise CQmConfig::Get()
// supplies one, and its result is returned unchecked against null.
CQmConfig* ViewerConfig() {
  auto* pConfig = dynamic_cast<CQmConfig*>(&CGLConfig::Get());
  return pConfig ? pConfig : CQmConfig::Get();
}

}  // namespace

void CMainFrame::HideReportTool() {
  if (!m_spReportTool) return;
  LONG nResult = 0;
  m_spReportTool->HideWindow(0, &nResult);
}

// The id goes back to 0 even without a viewer, so that CloseStudyOfPatient no longer takes the
// closed study for the one on show.
void CMainFrame::HideHeaderViewer() {
  if (m_spHeaderViewer) m_spHeaderViewer->HideWindow();
  m_nHeaderStudyId = 0;
}

// The way for a single study. ClosePatient calls the two halves itself, so that all its studies
// share one wait.
void CMainFrame::CloseAndSyncLoaders(int nStudyId) {
  CloseInLoaders(nStudyId);
  SyncLoaders();
}

// Tells every loader there is, whether or not it works on this study, and does not wait;
// SyncLoaders does that.
void CMainFrame::CloseInLoaders(int nStudyId) {
  CGLLoaderArray* pLoaders = CGLGlobal::Get()->GetLoaders();
  for (int i = 0; i < pLoaders->GetSize(); i++)
    if (CGLLoader* pLoader = pLoaders->GetAt(i)) pLoader->Close(nStudyId);
}

// Posts an event to each loader that has a thread and waits for the events in turn. It returns
// nothing, so a caller cannot tell a loader at rest from one that ran out of time.
void CMainFrame::SyncLoaders() {
  CGLLoaderArray* pLoaders = CGLGlobal::Get()->GetLoaders();
  std::vector<HANDLE> events;
  for (int i = 0; i < pLoaders->GetSize(); i++) {
    CGLLoader* pLoader = pLoaders->GetAt(i);
    if (!pLoader || !pLoader->GetThreadId()) continue;
    // Manual reset matters: the event stays set after the wait below has seen it, so the last loop
    // can still recognise it and close the handle. An auto-reset event would be cleared by that
    // wait and its handle would never be closed.
    HANDLE hEvent = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // When the post fails no loader will ever set the event, so it is closed at once instead of
    // using up the wait.
    if (::PostThreadMessage(pLoader->GetThreadId(), kLoaderSync, 0, reinterpret_cast<LPARAM>(hEvent)))
      events.push_back(hEvent);
    else
      ::CloseHandle(hEvent);
  }
  // One wait of 2000 ms in all; the loader threads' sent notices are served
  // meanwhile, so that a loader waiting for the main window can come to rest.
  const DWORD dwStart = ::GetTickCount();
  // The time is shared, not given per loader: if the first event takes 1500 ms, the second has 500
  // ms left, and once 2000 ms are spent the remaining events are passed over.
  for (HANDLE hEvent : events) {
    for (;;) {
      // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
      // gives 512.
      const DWORD dwSpent = ::GetTickCount() - dwStart;
      // This test also keeps the subtraction in the wait below from wrapping round to a huge
      // timeout.
      if (dwSpent >= kLoaderSyncWait) break;
      const DWORD dwResult = ::MsgWaitForMultipleObjects(1, &hEvent, FALSE, kLoaderSyncWait - dwSpent, QS_SENDMESSAGE);
      // Index 1, just past the single handle, means a sent message is waiting. Event set, timeout
      // and failure all end the wait for this event.
      if (dwResult != WAIT_OBJECT_0 + 1) break;
      // Peeking is enough to have sent messages delivered. PM_NOREMOVE leaves posted ones in the
      // queue, so no posted command is dispatched from here.
      MSG msg;
      ::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
  }
  // An event not yet set stays alive for the loader that will set it.
  for (HANDLE hEvent : events)
    if (::WaitForSingleObject(hEvent, 0) == WAIT_OBJECT_0) ::CloseHandle(hEvent);
}

// Runs the queue until done() answers true, despite the name. done() is asked only after a message
// has been handled, and an empty queue ends the loop as well, so returning does not prove that the
// condition holds.
void CMainFrame::PumpWhile(const std::function<bool()>& done) {
  CWinApp* pApp = AfxGetApp();
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The quit belongs to the loop outside.
      ::PostQuitMessage(int(msg.wParam));
      return;
    }
    // Idle kicks are dropped without being dispatched and without asking done().
    if (msg.message == kKickIdle) continue;
    if (!pApp || !pApp->PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
    if (done()) return;
  }
}

// Returns FALSE only when a question is cancelled. It leaves the patient in m_patients; CloseStudy
// and OnCloseUnreported call RemovePatient afterwards. Null means the current patient, and with
// none at all the windows are still tidied and TRUE is returned.
BOOL CMainFrame::ClosePatient(CFxPatient* pPatient, BOOL bNoQuestions) {
  CWaitCursor wait;
  CGLGlobal::SetStatusBarText(0, "CLOSE Patient");
  if (!pPatient) pPatient = GetPatient(-1);
  if (pPatient) {
    Held holdPatient(pPatient);
    CString strStatus;
    strStatus.Format("CLOSE Patient '%s'", pPatient->GetFullName().GetString());
    CGLGlobal::SetStatusBarText(0, strStatus);
    StudySnapshot snapshot(pPatient);
    const auto& studies = snapshot.Studies();
    // Studies being retrieved or given up by the loader are left alone.
    auto closes = [](CFxStudy* pStudy) {
      // A study that is missing or has no info counts as given up, and so is skipped.
      const int nState = pStudy && pStudy->GetInfo() ? LoadStateOf(pStudy) : CFxStudyInfo::LOAD_GIVEN_UP;
      return nState != CFxStudyInfo::LOAD_RETRIEVING && nState != CFxStudyInfo::LOAD_GIVEN_UP;
    };
    // Found beforehand so that the last question can say that nothing follows. With three studies
    // of which the third is being retrieved, this becomes 1: study 0 is asked with bMore 1, study
    // 1 with bMore 0, and the loop ends there. If none closes it stays -1 and the loop never runs.
    int nLastClosing = -1;
    for (size_t i = 0; i < studies.size(); i++)
      if (closes(studies[i])) nLastClosing = int(i);
    int bMore = 1;
    bool bToldLoaders = false;
    for (int i = 0; i <= nLastClosing; i++) {
      CFxStudy* pStudy = studies[size_t(i)];
      // Asked again here, since a load state may have changed since the search above.
      if (!closes(pStudy)) continue;
      // A close run meanwhile may have taken it already.
      if (!pPatient->IsStudyExist(pStudy)) continue;
      pPatient->OnCloseStudy(pStudy);
      // The bridge hears whether more studies follow this one.
      if (i == nLastClosing) bMore = 0;
      // Set anew for each study, because a ClosePatient run in between leaves the flag at 0.
      // OnCloseStudy copies it into the question.
      m_bClosingPatient = 1;
      // Without questions OnCloseStudy is not entered at all, so its CloseReport call is left out
      // too.
      const int nAnswer = bNoQuestions ? kNoQuestionAnswer : OnCloseStudy(StudyIdOf(pStudy), bMore);
      // Cancelling leaves at once: the tool windows stay as they are, and FALSE tells the caller
      // to keep the patient.
      if (nAnswer == kCancelled) {
        m_bClosingPatient = 0;
        CGLGlobal::SetStatusBarText(0, "");
        return FALSE;
      }
      CloseInLoaders(StudyIdOf(pStudy));
      bToldLoaders = true;
    }
    // Every loader is back at rest before the studies go.
    if (bToldLoaders) SyncLoaders();
    PumpWhile([pPatient] {
      // With no studies left there is nothing to wait for in particular, so the pump simply runs
      // the queue empty.
      if (pPatient->GetStudyCount() <= 0) return false;
      for (int i = 0; i < pPatient->GetStudyCount(); i++)
        if (CFxStudy* pStudy = pPatient->GetStudy(i);
            pStudy && LoadStateOf(pStudy) != CFxStudyInfo::LOAD_GIVEN_UP && !pStudy->IsLoadingFinished())
          return false;
      return true;
    });
  }
  m_bClosingPatient = 0;
  HideReportTool();
  HideHeaderViewer();
  if (m_hWnd) {
    ::SetForegroundWindow(m_hWnd);
    ::SetActiveWindow(m_hWnd);
  }
  if (m_pSeriesChooser && m_pSeriesChooser->m_hWnd && m_pSeriesChooser->IsWindowVisible())
    m_pSeriesChooser->ShowWindow(SW_HIDE);
  if (m_pToolInfo) m_pToolInfo->SetText("");
  CGLGlobal::SetStatusBarText(0, "");
  return TRUE;
}

// Gathers the study's report status and the viewer's settings into one question and hands the
// answer back unchanged; callers compare it with kCancelled.
int CMainFrame::OnCloseStudy(int nStudyId, int bMoreFollow) {
  LogMemoryStatus("Entering CMainFrame::OnCloseStudy() at %s...");
  int nReportStatus = 0;
  // Ends both loops at the first match. An id that no open patient holds leaves the status at 0.
  bool bFound = false;
  for (int i = 0; i < m_patients.GetSize() && !bFound; i++) {
    CFxPatient* pPatient = m_patients.GetAt(i);
    for (int j = 0; pPatient && j < pPatient->GetStudyCount() && !bFound; j++)
      if (CFxStudy* pStudy = pPatient->GetStudy(j); pStudy && StudyIdOf(pStudy) == nStudyId) {
        nReportStatus = pStudy->GetInfo()->GetStatus();
        bFound = true;
      }
  }
  CQmConfig* pConfig = ViewerConfig();
  CCloseStudyQuestion question;
  question.nStudyId = nStudyId;
  question.pWnd = this;
  CQmConfig::GetCursorMonitorRect(question.rectMonitor);
  // The tool scale is a percentage: 150 becomes 1.5.
  question.fScale = float(pConfig->GetToolScale()) / 100.0f;
  question.bClosingPatient = m_bClosingPatient;
  question.nSecurityLevel = pConfig->GetSecurityLevel();
  question.bMoreFollow = bMoreFollow;
  question.bReported = nReportStatus == CFxStudyInfo::STATUS_REPORTED ? 1 : 0;
  question.bNotify = pConfig->GetStudyReportedNotify();
  // A callback, when set, takes the place of ExCloseStudy and gets the same values in one
  // structure.
  const int nAnswer =
      m_pfnCloseStudy ? m_pfnCloseStudy(question)
                      : ExCloseStudy(question.nStudyId, question.pWnd, question.rectMonitor, question.fScale,
                                     question.bClosingPatient, question.nSecurityLevel, question.bMoreFollow,
                                     question.bReported, question.bNotify);
  LogMemoryStatus("Exiting CMainFrame::OnCloseStudy() at %s...");
  if (m_spReportTool) {
    LONG nResult = 0;
    const HRESULT hr = m_spReportTool->CloseReport(nStudyId, &nResult);
    // After a failed call the tool is dropped, and the null pointer makes later steps skip it.
    if (FAILED(hr)) {
      CErHandler::PrintText("%s(%d): COM Execption caught: %s, hr = %#x", __FILE__, __LINE__, "CloseReport",
                            unsigned(hr));
      m_spReportTool->Release();
      m_spReportTool = nullptr;
    }
  }
  return nAnswer;
}

// Message form: wParam carries the study id, lParam whether more follow, and the answer is the
// message's result.
LRESULT CMainFrame::OnCloseStudy(WPARAM wParam, LPARAM lParam) { return OnCloseStudy(int(wParam), int(lParam)); }

// With all three pointers null only AfterClose runs. A frame or desk without a study returns
// before it.
void CMainFrame::CloseStudy(CFxFrame* pFrame, CQmDesk* pDesk, CFxStudy* pStudy, BOOL bForce, BOOL bNotify) {
  if (pFrame || pDesk || pStudy) {
    if (!pStudy) return;
    Held holdStudy(pStudy);
    const int nStudyId = StudyIdOf(pStudy);
    CString strStatus;
    strStatus.Format("CLOSE StudyID=%d", nStudyId);
    CGLGlobal::SetStatusBarText(0, strStatus);
    // The owner is found by study id, not by asking the study; a negative index means that no open
    // patient has it.
    const int nOwner = m_patients.FindStudy(nStudyId);
    CFxPatient* pPatient = nOwner >= 0 ? m_patients.GetAt(nOwner) : nullptr;
    if (!pPatient) {
      // No open patient holds it: only the frame goes.
      if (pDesk && pFrame) pDesk->RemoveFrame(pFrame);
    } else if (pStudy->GetHeader() == "A") {
      // This kind of study takes its whole patient with it, and bForce serves as the no-questions
      // flag. The hold keeps the pointer valid until RemovePatient has looked it up.
      Held holdPatient(pPatient);
      if (ClosePatient(pPatient, bForce)) RemovePatient(pPatient);
    } else {
      CloseStudyOfPatient(pPatient, pDesk, pStudy, bForce, bNotify);
    }
  }
  AfterClose();
}

// The caller must hold pStudy, as CloseStudy does, because it is used after the pump and after
// RemoveStudy. The result is TRUE even when the question was cancelled.
BOOL CMainFrame::CloseStudyOfPatient(CFxPatient* pPatient, CQmDesk* pDesk, CFxStudy* pStudy, BOOL bForce,
                                     BOOL bNotify) {
  Held holdPatient(pPatient);
  const int nStudyId = StudyIdOf(pStudy);
  pPatient->OnCloseStudy(pStudy);
  if (bForce || OnCloseStudy(nStudyId, 0) != kCancelled) {
    // The loaders must have been told and waited for before the study is taken from its patient
    // below.
    CloseAndSyncLoaders(nStudyId);
    PumpWhile([pStudy] { return pStudy->IsLoadingFinished() || LoadStateOf(pStudy) == CFxStudyInfo::LOAD_GIVEN_UP; });
    // A close run from the pump may have taken the study or its patient.
    if (m_patients.Search(pPatient) >= 0 && pPatient->IsStudyExist(pStudy)) {
      pPatient->RemoveStudy(pStudy);
      SortStudies(pPatient);
      if (m_pSeriesChooser) m_pSeriesChooser->RefreshStrips();
      // Without a desk from the caller, the patient's own is used.
      if (!pDesk)
        if (auto* pQmPatient = dynamic_cast<CQmPatient*>(pPatient)) pDesk = pQmPatient->GetDesk();
      // Keeps the single-frame test below from removing the patient a second time.
      bool bRemoved = false;
      if (pDesk && pDesk->CloseStudy(pStudy)) {
        RemovePatient(pPatient);
        bRemoved = true;
        HideReportTool();
        // Only a forced close needs this call: an unforced one has already closed the report
        // inside OnCloseStudy.
        if (bNotify && bForce && m_spReportTool) {
          LONG nResult = 0;
          m_spReportTool->CloseReport(nStudyId, &nResult);
        }
      }
      if (m_nHeaderStudyId == nStudyId) HideHeaderViewer();
      // A desk whose only frame shows no study has nothing left to display, so its patient goes as
      // well.
      if (!bRemoved && pDesk && pDesk->GetFrameCount() == 1)
        if (CFxFrame* pOnly = pDesk->GetFrame(0); pOnly && !pOnly->GetStudy()) RemovePatient(pPatient);
    }
  }
  // Runs on every path, also after a cancel or when another close has already taken the study.
  if (m_pSeriesChooser) m_pSeriesChooser->Rebuild(nullptr);
  return TRUE;
}

// Brings the window to a fitting view: the current patient's desk while any patient is open,
// otherwise the next study or the start view, depending on the auto-open mode.
void CMainFrame::AfterClose() {
  if (m_patients.GetSize() > 0) {
    SelectPatient(m_patients.GetCurrentIndex());
    CQmDesk* pDesk = GetDesk(-1);
    RepairTabStrips(pDesk);
    if (pDesk) pDesk->Show(1, 1);
  } else {
    CFxConfig* pConfig = CFxConfig::Get();
    if (pConfig->GetAutoOpenMode() == 9)
      OpenNextStudy();
    else
      ShowStartView();
  }
  CGLGlobal::SetStatusBarText(0, "");
}

// Null means the current patient. One that is no longer listed is ignored, so callers may call
// this after a nested close has already removed it.
void CMainFrame::RemovePatient(CFxPatient* pPatient) {
  if (!pPatient) pPatient = GetPatient(-1);
  if (!pPatient || m_patients.Search(pPatient) < 0) return;
  m_patients.RemovePatient(pPatient);
  // The tool information is reset only when the last patient has gone.
  if (m_patients.GetSize() == 0 && m_pToolInfo) {
    m_pToolInfo->ResetItems(0);
    m_pToolInfo->SetText("");
  }
  UpdatePatientCaption();
  if (CQmDesk* pDesk = GetDesk(-1)) pDesk->Show(1, 1);
}

LRESULT CMainFrame::OnClosePatient(WPARAM wParam, LPARAM) {
  auto* pPatient = reinterpret_cast<CFxPatient*>(wParam);
  // The pointer comes from a message and its patient may have been closed since, so it is looked
  // up before use. Null passes and means the current patient.
  if (pPatient && m_patients.Search(pPatient) < 0) return 0;
  ClosePatient(pPatient, FALSE);
  return 0;
}

// Closes the current patient again and again without questions. ClosePatient does not shorten the
// list; RemovePatient does, and that is what brings the loop to its end.
void CMainFrame::OnCloseUnreported() {
  while (m_patients.GetSize() > 0) {
    if (!ClosePatient(nullptr, TRUE)) break;
    RemovePatient(nullptr);
  }
  if (IsDiscMode()) {
    ShowHtmlInBox();
    ShowWindow(SW_MINIMIZE);
  }
  ShowStartView();
}
