/*
 * Keeps a counted study and an owned list of frames with one current-frame pointer. The
 * constructor, the destructor and callers change the study through SetStudy, which keeps attach
 * and release paired. GetFrame with a valid index also moves the current pointer, so a lookup
 * changes state. SetStudy and TakeStudy lock the study pointer; the frame list has no lock.
 */
#include "FxFolder.h"

#include "FxFrame.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CFxFolder, CGLData)

CFxFolder::CFxFolder(CFxStudy* pStudy, CFxScript* pScript) : m_pScript(pScript) { SetStudy(pStudy); }

CFxFolder::~CFxFolder() {
  SetStudy(nullptr);
  for (CFxFrame* pFrame : m_arrFrames) delete pFrame;
}

CFxFrame* CFxFolder::CreateFrame(int nNumber) {
  auto* pFrame = new CFxFrame(this);
  // The folder's list deletes its frames: closing a frame's window must not.
  pFrame->SetOwned(TRUE);
  m_pFrame = pFrame;
  m_arrFrames.push_back(pFrame);
  if (m_nFirstNumber == 0) m_nFirstNumber = nNumber;
  return pFrame;
}

void CFxFolder::DeleteFrame(CFxFrame* pFrame) {
  if (std::erase(m_arrFrames, pFrame) && pFrame) pFrame->SetOwned(FALSE);
  if (m_pFrame == pFrame) m_pFrame = nullptr;
}

// A negative index keeps the current frame, because GetFrame answers that one.
void CFxFolder::SetFrame(int nIndex) { m_pFrame = GetFrame(nIndex); }

void CFxFolder::SetFrame(CFxFrame* pFrame) { m_pFrame = pFrame; }

CFxFrame* CFxFolder::GetFrame(int nIndex) {
  if (nIndex < 0) return m_pFrame;
  if (nIndex >= GetFrameCount()) return nullptr;
  m_pFrame = m_arrFrames[nIndex];
  return m_pFrame;
}

int CFxFolder::Refresh(CGLData*, int, int, CRect) { return 0; }

void CFxFolder::SetStudy(CFxStudy* pStudy) {
  if (pStudy) {
    // Attached before the old study is released, so setting the study already held cannot drop its
    // last reference.
    pStudy->Attach(this);
    if (CFxStudyInfo* pInfo = pStudy->GetInfo()) {
      const CString strLast =
          pInfo->GetStatus() == CFxStudyInfo::STATUS_REPORTED ? pInfo->GetDiagnosesOneLiner() : pInfo->GetDescription();
      CString strText;
      strText.Format("%s %s %s %s", pInfo->GetExamDate().Format("%d-%b-%Y %I:%M%p").GetString(),
                     pInfo->GetModality().GetString(), pInfo->GetProcedure().GetString(), strLast.GetString());
      SetText(strText);
    } else {
      SetText(pStudy->GetText());
    }
  }
  Lock();
  CFxStudy* pOld = m_pStudy;
  m_pStudy = pStudy;
  Unlock();
  if (pOld) pOld->Release(this);
}

CFxStudy* CFxFolder::GetStudy() { return m_pStudy; }

CFxStudy* CFxFolder::TakeStudy() {
  Lock();
  CFxStudy* pStudy = m_pStudy;
  // Attached under the lock, so a SetStudy on another thread cannot release the study between the
  // read and the attach.
  if (pStudy) pStudy->Attach();
  Unlock();
  return pStudy;
}
