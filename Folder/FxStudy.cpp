/*
 * Collects the images of one study, sorts them into series and reports the progress to the main
 * window. Notify drives the work: CheckNewImage groups the images that arrived since the last
 * call, then the finish or stop code arranges the series and ends the load. Changes to the series
 * run inside a Pass, which holds the lock; the messages they cause are kept and made when the
 * outermost pass ends. EndStudy and AddSeries with null send at once, so the end handlers call
 * them after their own pass.
 */
#include "FxStudy.h"

#include "ErHandler.h"
#include "ErHandlerPerf.h"
#include "FxConfig.h"
#include "FxImageInfo.h"
#include "FxMessages.h"
#include "FxPatient.h"
#include "FxReference.h"
#include "GLGlobal.h"
#include "GLImage.h"

#include "kernel/Clock.h"
#include "ui/Message.h"

namespace {

const char kDateFormat[] = "%d-%b-%Y %I:%M%p";
const char kTimeFormat[] = "%I:%M%p";

CGLImage* ImageAt(CGLDataArray* pList, int nIndex) { return dynamic_cast<CGLImage*>(pList->GetAt(nIndex)); }

// Null for a null image or for a buffer of another type, so callers need just one test.
CFxImageInfo* InfoOf(CGLImage* pImage) {
  return pImage ? dynamic_cast<CFxImageInfo*>(pImage->GetBuffer(7, -1)) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

CFxStudy::CFxStudy() {
  SetText("Folder.Study");
  m_pSeries = new CFxSeriesArray;
  // Paired with Release(this) in the destructor; the study is named as the holder in both calls.
  m_pSeries->Attach(this);
}

// Takes the study apart in a fixed order: save and detach the series, release their list, then
// release the study record. Saving needs both the series' record and the study's, so it comes
// first.
CFxStudy::~CFxStudy() {
  CString strStatus;
  strStatus.Format("DELETE FxStudyID=%d", m_pInfo ? m_pInfo->GetFormalID() : 0);
  CGLGlobal::SetStatusBarText(2, strStatus);
  Lock();
  const int nCount = m_pSeries ? m_pSeries->GetSize() : 0;
  for (int i = 0; i < nCount; i++) {
    CFxSeries* pSeries = m_pSeries->GetAt(i);
    if (!pSeries) continue;
    CFxSeriesInfo* pRecord = pSeries->GetSeriesInfo();
    if (pSeries->IsLoaded() && pRecord && pRecord->GetSeriesMustSaveAnnotaions()) SaveSeries(pSeries, 0);
    // With a null list CFxSeries::Link does not spread to the group or the study; just the engine
    // series' own link runs.
    pSeries->Link(nullptr, nullptr, 16, CGLVector(), nullptr);
    // Someone else may still hold the series; clearing its borrowed study pointer keeps it from
    // reaching a deleted study.
    pSeries->SetStudy(nullptr);
  }
  if (nCount > 0) {
    CFxSeries* pLast = m_pSeries->GetAt(nCount - 1);
    // The save with flag 1 comes once, after the loop has dealt with the single series, and uses
    // the last one in the list. It is skipped if that series has no record.
    if (pLast && pLast->GetSeriesInfo()) SaveSeries(pLast, 1);
  }
  if (m_pSeries) m_pSeries->Release(this);
  m_pSeries = nullptr;
  // Must come before the next line, which may drop the last reference on the record.
  if (m_pInfo) m_pInfo->ClearOrphanSeriesInfo();
  // The type is spelled out because it cannot be deduced from nullptr.
  FxExchangeReference<CFxStudyInfo>(m_pInfo, nullptr);
  m_arrDescriptions.clear();
  // Messages kept by a pass that never ended cannot be made any more.
  for (const Pending& pending : m_arrKept)
    if (pending.pSeries) pending.pSeries->Release();
  m_arrKept.clear();
  Unlock();
  CGLGlobal::SetStatusBarText(2, "");
}

// ---------------------------------------------------------------------------
// Passes and their messages

CFxStudy::Pass::Pass(CFxStudy& study) : m_study(study) {
  m_study.Lock();
  // Passes nest, as when CheckNewImage reaches AddSeries through GroupImage, so the lock must let
  // its holder enter again. The depth is changed only under the lock.
  m_study.m_nPassDepth++;
}

CFxStudy::Pass::~Pass() {
  std::vector<Pending> arrKept;
  // Only the outermost pass takes the messages. They are swapped out under the lock and made after
  // Unlock, because a handler on another thread may need the lock itself.
  if (--m_study.m_nPassDepth == 0) arrKept.swap(m_study.m_arrKept);
  m_study.Unlock();
  m_study.MakeKept(arrKept);
}

// Call it inside a pass: the lock guards m_arrKept, and the end of the outermost pass empties it.
// The reference keeps the series pointer in wParam valid until the message has been made.
void CFxStudy::Keep(UINT nMessage, CFxSeries* pSeries, WPARAM wParam, bool bPost) {
  if (pSeries) pSeries->Attach();
  m_arrKept.push_back({nMessage, wParam, pSeries, bPost});
}

void CFxStudy::MakeKept(std::vector<Pending>& arrKept) {
  for (const Pending& pending : arrKept) {
    if (pending.bPost) {
      // A posted message is made without a check of its series; the one kept so far carries a
      // number and no series.
      CGLGlobal::PostMessageMainWnd(pending.nMessage, pending.wParam, 0);
    } else if (!pending.pSeries || pending.pSeries->GetStudy() == this) {
      CGLGlobal::SendMessageMainWnd(pending.nMessage, pending.wParam, 0);
    }
    if (pending.pSeries) pending.pSeries->Release();
  }
  arrKept.clear();
}

// ---------------------------------------------------------------------------
// Record and texts

void CFxStudy::SetInfo(CFxStudyInfo* pInfo) {
  // Start of the load time that the finish handler prints.
  m_dwLoadStart = GetTickCount();
  CGLData::SetText("");
  Lock();
  if (pInfo && m_pPatient) {
    CFxStudyArray* pStudies = m_pPatient->GetStudies();
    const int nPosition = pStudies ? pStudies->Search(this) : -1;
    // Counts the studies ahead of this one. A study not yet in the patient's list is treated as
    // the next to be appended: with three studies listed, a prefix of 1 becomes 4.
    const int nBefore = nPosition >= 0 ? nPosition : (pStudies ? pStudies->GetSize() : 0);
    pInfo->SetStudyPrefix(pInfo->GetStudyPrefix() + nBefore);
  }
  CFxStudyInfo* pOld = m_pInfo;
  // The new record is referenced before the old one is released at the end, so setting the same
  // record again keeps it alive.
  if (pInfo) pInfo->Attach();
  m_pInfo = pInfo;
  if (pInfo) {
    CString strProcedures;
    for (int i = 0; i < pInfo->GetProcedures().GetSize(); i++) {
      // Procedures HEAD and NECK become "HEAD, NECK".
      if (i) strProcedures += ", ";
      strProcedures += pInfo->GetProcedures()[i];
    }
    // Diagnoses show only for a reported study; otherwise that part of the text is empty.
    const CString strDiagnoses =
        pInfo->GetStatus() == CFxStudyInfo::STATUS_REPORTED ? pInfo->GetDiagnosesOneLiner() : CString();
    CString strText;
    strText.Format(" %s %s %s %s", pInfo->GetExamDate().Format(kDateFormat).GetString(),
                   pInfo->GetModality().GetString(), strProcedures.GetString(), strDiagnoses.GetString());
    CGLData::SetText(strText);
  }
  if (pOld) pOld->Release();
  Unlock();
}

// Adds the current state to a copy of the stored text, so the suffixes vanish by themselves when
// the state bits are cleared.
CString CFxStudy::GetText() {
  CString strText = CGLData::GetText();
  if (m_nState & STATE_LOADING) {
    CString strState;
    // Retrieving takes precedence over the image counter. After that, 12 of 40 images give
    // "(Loaded 12 images of 40)", and a count of 0 gives "Loading images ...".
    if (m_pInfo && m_pInfo->m_nLoadState == CFxStudyInfo::LOAD_RETRIEVING) strState = "(Retrieving from archive ...)";
    else if (m_nLoadedImagesCount)
      strState.Format("(Loaded %d images of %d)", static_cast<int>(m_nLoadedImagesCount), m_nNumberOfStudyImages);
    else strState = "Loading images ...";
    strText += strState;
  }
  if (m_nState & STATE_SORTING) strText += "(Sorting images)";
  return strText;
}

void CFxStudy::SetNames(const char* pszReadable, const char* pszPK) {
  // A null argument leaves that name as it was.
  if (pszReadable) m_strReadableName = pszReadable;
  if (pszPK) m_strPKName = pszPK;
}

CFxSeries* CFxStudy::GetSeries(int nIndex) const {
  if (!m_pSeries || !m_pSeries->IsIndexValid(nIndex)) return nullptr;
  return m_pSeries->GetAt(nIndex);
}

int CFxStudy::SaveSeries(CFxSeries* pSeries, int nFlag) {
  Lock();
  int nResult = 0;
  // A null series is accepted only with flag 1; with another flag the answer is 0 and nothing is
  // reported.
  if (pSeries || nFlag == 1) {
    // Having no global object counts as a failed save and is reported like one.
    if (CGLGlobal::Get() && CGLGlobal::Get()->SaveSeries(pSeries, nFlag)) {
      nResult = 1;
    } else {
      // The box waits for nobody: its answer changes nothing, and no box
      // shows on the loader or a drawing thread or while the lock is held.
      CErHandler::PrintText("Could not save series! (study %d)", m_pInfo ? m_pInfo->GetFormalID() : 0);
      if (const DWORD dwMain = CGLGlobal::GetMainThreadID())
        PostThreadMessageBox(dwMain, "Could not save series!", nullptr, MB_OKCANCEL);
    }
  }
  Unlock();
  return nResult;
}

// ---------------------------------------------------------------------------
// Series

int CFxStudy::AddSeries(CFxSeries* pSeries) {
  if (!pSeries) {
    // Sent at once and not kept, so call it with null only outside a pass; otherwise the message
    // goes out under the lock.
    CGLGlobal::SendMessageMainWnd(WM_ADDSERIES, 0, 0);
    return -1;
  }
  Pass pass(*this);
  const int nIndex = m_pSeries->Add(pSeries);
  // The series' number is its position in the list.
  pSeries->SetNumber(nIndex);
  Keep(WM_ADDSERIES, pSeries, reinterpret_cast<WPARAM>(pSeries), false);
  return nIndex;
}

void CFxStudy::EndSeries(CFxSeries* pSeries) {
  if (!pSeries) return;
  Pass pass(*this);
  // Tested under the lock, so a series is marked loaded and reported with WM_ENDSERIES once,
  // however often this is called.
  if (pSeries->IsLoaded()) return;
  pSeries->SetLoaded(1);
  pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
  Keep(WM_ENDSERIES, pSeries, reinterpret_cast<WPARAM>(pSeries), false);
}

// Sends directly instead of through Keep, so it belongs after the caller's pass, when the kept
// series messages have been made.
void CFxStudy::EndStudy() { CGLGlobal::SendMessageMainWnd(WM_ENDSTUDY, reinterpret_cast<WPARAM>(this), 0); }

// Numbers the series UIDs from 1 in order of first appearance: A, B, A give 1, 2, 1. Asking again
// for a known UID is harmless, which GroupImage relies on. The comparison respects case.
int CFxStudy::GetNextSeriesSequenceNo(const char* pszUID) {
  const CString strUID = pszUID ? pszUID : "";
  for (int i = 0; i < m_arrSeriesUIDs.GetSize(); i++)
    if (m_arrSeriesUIDs[i] == strUID) return i + 1;
  return m_arrSeriesUIDs.Add(strUID) + 1;
}

// Answers the position of the UID among those seen with this description, from 0 and ignoring
// case. "Axial" with U1 gives 0, with U2 gives 1, and "AXIAL" with U1 gives 0 again. GroupImage
// stores it as the DescriptionInstanceNo, which tells equal descriptions apart.
int CFxStudy::AddSeriesDescription(const char* pszDescription, const char* pszUID) {
  const char* pszText = pszDescription ? pszDescription : "";
  const char* pszKey = pszUID ? pszUID : "";
  auto it = std::find_if(m_arrDescriptions.begin(), m_arrDescriptions.end(),
                         [&](const auto& entry) { return entry.first.CompareNoCase(pszText) == 0; });
  if (it == m_arrDescriptions.end()) {
    m_arrDescriptions.emplace_back(CString(pszText), CStringArray());
    // The append may move the vector's storage, so the iterator is taken anew.
    it = m_arrDescriptions.end() - 1;
  }
  CStringArray& arrUIDs = it->second;
  for (int i = 0; i < arrUIDs.GetSize(); i++)
    if (arrUIDs[i].CompareNoCase(pszKey) == 0) return i;
  return arrUIDs.Add(CString(pszKey));
}

// ---------------------------------------------------------------------------
// Grouping

int CFxStudy::Notify(int nCode, int nMode) {
  // Grouping comes first, so that the handlers below find the last images in their series. If both
  // codes are set, the stop handler sees the finished load and returns early.
  CheckNewImage();
  if (nCode & NOTIFY_FINISH) OnNotify_GL_REFRESH_FINISH();
  if (nCode & NOTIFY_STOP) OnNotify_GL_REFRESH_STOP();
  return CGLImageArray::Notify(nCode, nMode);
}

void CFxStudy::CheckNewImage() {
  // The list only grows: its size is its change stamp.
  if (GetSize() == m_nSeenStamp) return;
  Pass pass(*this);
  // The stamp is set before grouping, so a nested call returns at once. With the last grouped
  // index 4 and a size of 8, images 5, 6 and 7 are grouped; images that arrive during the loop
  // wait for the next call.
  m_nSeenStamp = GetSize();
  const int nLast = m_nSeenStamp - 1;
  for (int i = m_nLastGrouped + 1; i <= nLast; i++) GroupImage(i);
  m_nLastGrouped = nLast;
}

CFxSeries* CFxStudy::FindSeries(CFxSeriesInfo* pRecord, const CString& strKey) {
  CFxSeries* pFound = nullptr;
  m_pSeries->Lock();
  for (int i = 0; i < m_pSeries->GetSize() && !pFound; i++) {
    CFxSeries* pSeries = m_pSeries->GetAt(i);
    CFxSeriesInfo* pInfo = pSeries ? pSeries->GetSeriesInfo() : nullptr;
    // The UID must match. An empty SubsequenceNo in the series matches any key, and the caller
    // then fills it in; the first match in list order wins.
    if (pInfo && pInfo->GetSeriesUID() == pRecord->GetSeriesUID() &&
        (pInfo->GetSubsequenceNo().IsEmpty() || pInfo->GetSubsequenceNo() == strKey))
      pFound = pSeries;
  }
  m_pSeries->Unlock();
  return pFound;
}

void CFxStudy::WriteExamDate(CFxImageInfo* pInfo, bool bInvalidText) {
  if (!m_pInfo) return;
  const COleDateTime& date = m_pInfo->GetExamDate();
  if (date.GetStatus() == COleDateTime::valid) {
    pInfo->SetValue(FX_SLOT_EXAM_DATE, date.Format(kDateFormat));
    pInfo->SetValue(FX_SLOT_EXAM_TIME, date.Format(kTimeFormat));
  } else if (bInvalidText) {
    pInfo->SetValue(FX_SLOT_EXAM_DATE, "(invalid date)");
    pInfo->SetValue(FX_SLOT_EXAM_TIME, "(invalid date)");
  }
}

// Puts one image into its series. It joins a series that FindSeries matches; otherwise a record is
// chosen or completed and a new series is built on it. An image without a series record is
// skipped. Runs inside the pass of CheckNewImage, because it calls Keep.
void CFxStudy::GroupImage(int nIndex) {
  CGLImage* pImage = ImageAt(this, nIndex);
  CFxImageInfo* pInfo = InfoOf(pImage);
  CFxSeriesInfo* pRecord = pInfo ? pInfo->GetSeriesInfo() : nullptr;
  if (!pRecord) return;
  CString strText;
  strText.Format("%ld", static_cast<long>(pRecord->GetSeriesNumber()));
  pInfo->SetValue(FX_SLOT_SERIES_NUMBER, strText);
  const CString strKey = pInfo->GetValue(FX_SLOT_SUBSEQUENCE);
  const BOOL bAutoNumber = CFxConfig::Get()->GetSeriesAutoNumberMode();

  // A scout image does not join an existing series; it starts one of its own.
  CFxSeries* pSeries = pInfo->GetIsScout() ? nullptr : FindSeries(pRecord, strKey);
  if (pSeries) {
    CFxSeriesInfo* pSeriesInfo = pSeries->GetSeriesInfo();
    // From here on the series takes only images with this key.
    if (pSeriesInfo->GetSubsequenceNo().IsEmpty()) pSeriesInfo->SetSubsequenceNo(strKey);
    // The texts are in place before the image joins, so that a drawing
    // thread never reads one being replaced.
    pInfo->SetValue(FX_SLOT_VISUAL_ID, pSeriesInfo->GetVisualID());
    WriteExamDate(pInfo, true);
    pInfo->SetValue(FX_SLOT_SERIES_DESCRIPTION, pSeriesInfo->GetDescription());
    pSeries->AddImage(pImage);
    // The image now shares the series' record in place of the one the loader gave it.
    pInfo->SetSeriesInfo(pSeriesInfo);
    pSeries->GetImages()->Notify(NOTIFY_IMAGES, nIndex);
  } else {
    CFxSeriesInfo* pCandidate = pRecord;
    bool bNumber = true;
    // The study record may already list this series. Such an entry is preferred, so that data it
    // holds, like the bag ID, stays with the series.
    CFxSeriesInfo* pSource = nullptr;
    if (m_pInfo) {
      CFxSeriesInfoArray& arrSource = m_pInfo->GetSeriesInfo();
      for (int i = 0; i < arrSource.GetSize() && !pSource; i++) {
        CFxSeriesInfo* pX = arrSource[i];
        if (pX && pX->GetSeriesUID() == pRecord->GetSeriesUID() &&
            (pX->GetSubsequenceNo().IsEmpty() || pX->GetSubsequenceNo() == pRecord->GetSubsequenceNo()))
          pSource = pX;
      }
    }
    if (pSource) {
      if (pSource->GetSubsequenceNo().IsEmpty()) {
        pSource->SetSubsequenceNo(pRecord->GetSubsequenceNo());
        // First use of the listed record: it has its own bag ID, and in automatic mode its number
        // is set below, so the later numbering and bag steps are not needed.
        bNumber = false;
      }
      pSource->m_dHighestImageNumber = pRecord->m_dHighestImageNumber;
      pSource->SetDcmFileSeriesNumber(pRecord->GetDcmFileSeriesNumber());
      pSource->SetDcmFileSeriesDescription(pRecord->GetDcmFileSeriesDescription());
      pSource->SetReferenceUID(pRecord->GetReferenceUID());
      pSource->SetSeriesUID(pRecord->GetSeriesUID());
      pSource->SetOrgan(pRecord->GetOrgan());
      pSource->SetDescription(pRecord->GetDescription());
      pSource->SetModality(pRecord->GetModality().GetTag());
      pSource->SetDescriptionInstanceNo(AddSeriesDescription(pRecord->GetDescription(), pRecord->GetSeriesUID()));
      if (bAutoNumber) pSource->SetFormalID(GetNextSeriesSequenceNo(pSource->GetSeriesUID()));
      if (pInfo->GetIsScout()) {
        // A scout keeps its own record and is told apart by a suffix: with SubsequenceNo "2" and
        // the counter at 1 it becomes "2s1", the next one "2s2". The counter lives in the listed
        // record, so the scouts of a series share it.
        strText.Format("s%d", pSource->GetNextScoutSequenceNo());
        pRecord->SetSubsequenceNo(pRecord->GetSubsequenceNo() + strText);
        // The scout's own record still needs a number and a bag ID, even if the listed record was
        // used for the first time.
        bNumber = true;
      } else {
        // A normal image is moved to the listed record, which then becomes the new series' record.
        pInfo->SetSeriesInfo(pSource);
        pCandidate = pSource;
      }
    }
    // May repeat the call made for the listed record; the same UID gives the same number.
    if (bAutoNumber && bNumber) pCandidate->SetFormalID(GetNextSeriesSequenceNo(pCandidate->GetSeriesUID()));
    // FormalID 3 with SubsequenceNo "s1" is shown as "3s1".
    strText.Format("%d%s", pCandidate->GetFormalID(), pCandidate->GetSubsequenceNo().GetString());
    pCandidate->SetVisualID(strText);
    if (bNumber && m_pInfo) {
      CFxSeriesInfoArray& arrSource = m_pInfo->GetSeriesInfo();
      for (int i = 0; i < arrSource.GetSize(); i++)
        if (arrSource[i] && arrSource[i]->GetSeriesUID() == pCandidate->GetSeriesUID()) {
          pCandidate->SetBagID(arrSource[i]->GetBagID());
          break;
        }
    }

    pSeries = new CFxSeries(this);
    // Prefix 2 and FormalID 5 give " 2 : 5 ".
    if (m_pInfo) strText.Format(" %d : %d ", m_pInfo->GetStudyPrefix(), pCandidate->GetFormalID());
    else strText.Format(" %d ", pCandidate->GetFormalID());
    pSeries->SetName(strText);
    // Includes the bit 0x10000, which Arrange clears when the images' directions differ.
    pSeries->SetFlag(0x30000);
    pSeries->SetInfo(pCandidate);
    // Filled in after the label was made: with FormalID 3 and key "2" the label stays "3".
    if (pCandidate->GetSubsequenceNo().IsEmpty()) pCandidate->SetSubsequenceNo(strKey);
    WriteExamDate(pInfo, false);
    pInfo->SetValue(FX_SLOT_SERIES_DESCRIPTION, pCandidate->GetDescription());
    pInfo->SetValue(FX_SLOT_VISUAL_ID, pCandidate->GetVisualID());
    pSeries->AddImage(pImage);
    // The image is added first, so whoever handles WM_ADDSERIES finds a series that is not empty.
    AddSeries(pSeries);
    pSeries->GetImages()->Notify(NOTIFY_IMAGES, 0);
  }
  // Posted with the study's FormalID, a plain number, so no object has to outlive the post.
  if (m_pInfo) Keep(WM_SELECTSTUDY, nullptr, static_cast<WPARAM>(m_pInfo->GetFormalID()), true);
}

// ---------------------------------------------------------------------------
// End of a load

void CFxStudy::OnNotify_GL_REFRESH_FINISH() {
  bool bEndStudy = false;
  {
    Pass pass(*this);
    m_nState &= ~STATE_LOADING;
    for (int i = 0; i < GetSeriesCount(); i++) {
      CFxSeries* pSeries = GetSeries(i);
      CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
      for (int j = 0; pImages && j < pImages->GetSize(); j++) {
        CGLImage* pImage = ImageAt(pImages, j);
        CFxImageInfo* pInfo = InfoOf(pImage);
        if (pInfo && (pInfo->GetNeedRotation() == 1 || pInfo->GetNeedRotation() == 2)) pImage->Rotate(4, CGLVector());
      }
    }
    // If nothing was grouped, the last image of the list decides. An empty study gets neither
    // EndSeries nor EndStudy, but is still arranged and marked as finished.
    const int nLast = m_nLastGrouped >= 0 ? m_nLastGrouped : GetSize() - 1;
    if (IsIndexValid(nLast)) {
      for (int i = 0; i < GetSeriesCount(); i++) EndSeries(GetSeries(i));
      bEndStudy = true;
    }
    Arrange(0);
    m_bLoadingFinished = 1;
  }
  if (bEndStudy) EndStudy();
  // The null series goes out in every case, even for a study without images.
  AddSeries(nullptr);
  CErHandlerPerf::PrintText("Number of Images = %d ; Load Time =  %d miliseconds", m_nNumberOfStudyImages,
                            static_cast<int>(GetTickCount() - m_dwLoadStart));
  CErHandlerPerf::GetStream().Flush();
}

void CFxStudy::OnNotify_GL_REFRESH_STOP() {
  bool bEndStudy = false;
  {
    Pass pass(*this);
    m_nState &= ~STATE_LOADING;
    // After a finished or stopped load only the state bit is cleared; the early return still ends
    // the pass.
    if (m_bLoadingFinished) return;
    const int nLast = m_nLastGrouped >= 0 ? m_nLastGrouped : GetSize() - 1;
    if (IsIndexValid(nLast)) {
      for (int i = 0; i < GetSeriesCount(); i++)
        if (CFxSeries* pSeries = GetSeries(i)) pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
      bEndStudy = true;
    }
    Arrange(0);
    m_bLoadingFinished = 1;
  }
  if (bEndStudy) EndStudy();
  AddSeries(nullptr);
}

// Works in three rounds: check the directions of the images, write number and origin into their
// records, then arrange and redraw each series. The records are complete before the first series
// is arranged.
int CFxStudy::Arrange(int nMode) {
  Pass pass(*this);
  // While this bit is set, GetText adds "(Sorting images)".
  m_nState |= STATE_SORTING;
  if (m_pInfo) m_pInfo->m_nLoadState = CFxStudyInfo::LOAD_SORTED;
  for (int i = 0; i < GetSeriesCount(); i++) {
    CFxSeries* pSeries = GetSeries(i);
    CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
    // Series of one or two images keep their flag unchecked.
    if (!pImages || pImages->GetSize() <= 2) continue;
    for (int j = 1; j < pImages->GetSize(); j++) {
      CGLImage* pPrevious = ImageAt(pImages, j - 1);
      CGLImage* pImage = ImageAt(pImages, j);
      if (!pPrevious || !pImage) continue;
      // Neighbours are compared within 0.001 on the three direction vectors; the first pair that
      // differs clears the bit for the whole series.
      if (!pImage->GetCosX().Equal(pPrevious->GetCosX(), 0.001) ||
          !pImage->GetCosZ().Equal(pPrevious->GetCosZ(), 0.001) ||
          !pImage->GetCosY().Equal(pPrevious->GetCosY(), 0.001)) {
        pSeries->SetFlag(pSeries->GetFlag() & ~0x10000);
        break;
      }
    }
  }
  const int nPositionSort = CFxConfig::Get()->GetPositionSort();
  for (int i = 0; i < GetSeriesCount(); i++) {
    CFxSeries* pSeries = GetSeries(i);
    CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
    if (!pImages) continue;
    int nSeriesMode = nMode;
    // The setting overrides the caller: 1 forces mode 0, 0 forces mode 1, and any other value
    // leaves nMode in force.
    if (nPositionSort == 1) nSeriesMode = 0;
    if (nPositionSort == 0) nSeriesMode = 1;
    for (int j = 0; j < pImages->GetSize(); j++) {
      CGLImage* pImage = ImageAt(pImages, j);
      CFxImageInfo* pInfo = InfoOf(pImage);
      if (!pInfo) continue;
      pInfo->SetNumber(static_cast<int>(pImage->GetNumber()));
      // Mode 1 writes a default vector in place of the image's position; other modes keep the real
      // origin.
      pInfo->SetOrigin(nSeriesMode == 1 ? CGLVector() : pImage->GetOrigin());
    }
  }
  for (int i = 0; i < GetSeriesCount(); i++) {
    CFxSeries* pSeries = GetSeries(i);
    if (!pSeries) continue;
    pSeries->Arrange(0, 0, 0);
    pSeries->Refresh(nullptr, -1, -1, CRect(0, 0, 0, 0));
    pSeries->GetImages()->Notify(NOTIFY_IMAGES, -1);
  }
  m_nState &= ~STATE_SORTING;
  return 1;
}

// ---------------------------------------------------------------------------
// Links

int CFxStudy::Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName) {
  // The list holds the objects on the current path. A study already in it stops here, which ends
  // the recursion from study to patient to study.
  if (!pList || pList->Search(this) >= 0) return 1;
  const int nEntry = pList->GetSize();
  pList->InsertAt(nEntry, this);
  // The patient goes first, and the study's own series follow only if it answers nonzero.
  if (m_pPatient && m_pPatient->Link(pList, pOther, nMode, v, pszName)) {
    for (int i = 0; i < GetSeriesCount(); i++)
      if (CFxSeries* pSeries = GetSeries(i)) pSeries->Link(pList, pOther, nMode, v, pszName);
  }
  // Restores the list to its length at entry, as CFxSeries::Link does.
  if (pList->GetSize() > nEntry) pList->RemoveAt(nEntry, pList->GetSize() - nEntry);
  return 1;
}
