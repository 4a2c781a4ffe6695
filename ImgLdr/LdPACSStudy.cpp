#include "LdPACSStudy.h"

#include "ErHandler.h"
#include "FxFolderInfo.h"
#include "FxMessages.h"
#include "FxPatientInfo.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "GLLoadData.h"
#include "GLLoader.h"
#include "LdPACSParent.h"

#include <memory>

CLdPACSStudy::CLdPACSStudy(int nStudyID, int nParam, void* pOptions)
    : CGLLoadItem(nStudyID, pOptions), m_nParam(nParam) {}

int CLdPACSStudy::Process(CGLLoader* pLoader) {
  // The item deletes itself on every path.
  std::unique_ptr<CLdPACSStudy> self(this);
  if (!pLoader) return 0;
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Enter CLdPACSStudy::Process");
  SetSkipFlag(0);
  const int nID = GetID();

  CFxFolderInfo folder;
  auto* pStudyInfo = new CFxStudyInfo();
  auto* pPatientInfo = new CFxPatientInfo();
  folder.SetStudyInfo(pStudyInfo);
  folder.SetPatientInfo(pPatientInfo);
  pStudyInfo->m_nLoadState = CFxStudyInfo::LOAD_LOADING;

  if (!CLdPACSParent::GetBackend()) {
    // Without a study source there is no image list to use: the viewer
    // counts one pending open less and the load ends.
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("Study ID: %d, no study source.", nID);
  } else {
    CErHandler::PrintTextEx(__FILE__, __LINE__, "");
    CErHandler::PrintText("Study ID: %d, opening a study in the data model is not available.", nID);
  }
  CErHandler::PrintTextEx(__FILE__, __LINE__, "");
  CErHandler::PrintText("Study ID: %d, OpenStudy failed ! ", nID);
  pStudyInfo->m_nLoadState = CFxStudyInfo::LOAD_GIVEN_UP;
  CGLGlobal::SendMessageMainWnd(WM_ADDSERIES, 0, 1);
  pLoader->Attach(new CGLLoadData("", nullptr, nID, LD_FLAG_END_OF_STUDY), TRUE);
  return 0;
}
