// A patient's study built in memory for the send window's tests: series of
// images that name their files and carry their series' BagID, shown one
// series a panel in a frame that is a desk's active frame, and the send
// window bound to that desk.
#pragma once

#include "QmDesk.h"
#include "QmSendDlg.h"

#include "FxFolder.h"
#include "FxFrame.h"
#include "FxMRInfo.h"
#include "FxPatient.h"
#include "FxPatientInfo.h"
#include "FxSeries.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "FxStudyInfo.h"
#include "GLImage.h"
#include "GLPanel.h"

#include <memory>
#include <string>
#include <vector>

namespace sendtest {

class SendWorld {
 public:
  // Patient "Doe, Jane Q" (medical id M-17), study 4711 "Chest" (CT).
  SendWorld() {
    m_pPatient = new CFxPatient;
    m_pPatient->Attach();
    auto* pPatientInfo = new CFxPatientInfo;
    pPatientInfo->SetMedicalID("M-17");
    pPatientInfo->SetLastName("Doe");
    pPatientInfo->SetFirstName("Jane");
    pPatientInfo->SetMiddleName("Q");
    m_pPatient->SetInfo(pPatientInfo);
    m_pStudy = new CFxStudy;
    m_pStudy->Attach();
    auto* pInfo = new CFxStudyInfo;
    pInfo->SetFormalID(4711);
    pInfo->SetModality("CT");
    pInfo->SetDescription("Chest");
    pInfo->SetAccession("A-1");
    pInfo->SetProcedure("Thorax");
    COleDateTime date;
    date.SetDateTime(2024, 3, 5, 14, 30, 0);
    pInfo->SetExamDate(date);
    m_pStudy->SetInfo(pInfo);
    m_pStudy->SetPatient(m_pPatient);
    m_pFolder = std::make_unique<CFxFolder>(m_pStudy, nullptr);
    m_pFrame = std::make_unique<CFxFrame>(m_pFolder.get());
    m_desk.SetActiveFrame(m_pFrame.get());
  }
  ~SendWorld() {
    m_desk.SetActiveFrame(nullptr);
    m_pFrame.reset();
    m_pFolder.reset();
    m_pStudy->Release();
    m_pPatient->Release();
  }
  SendWorld(const SendWorld&) = delete;
  SendWorld& operator=(const SendWorld&) = delete;

  // A series of the files, shown in a panel of its own.
  CFxSeries* AddSeries(int nBagID, const std::vector<std::string>& files) {
    auto* pSeries = new CFxSeries(m_pStudy);
    auto* pRecord = new CFxSeriesInfo;
    pRecord->SetBagID(nBagID);
    pSeries->SetInfo(pRecord);
    for (const std::string& file : files) {
      auto* pImage = new CGLImage;
      auto* pImageInfo = new CFxMRInfo;
      pImageInfo->SetFileName(file.c_str());
      pImageInfo->SetSeriesInfo(pRecord);
      pImage->AddBuffer(pImageInfo);
      pSeries->AddImage(pImage);
    }
    m_pStudy->GetSeries()->Add(pSeries);
    auto* pPanel = new CGLPanel(m_pFrame.get(), 0, 0);
    m_pFrame->SetPanel(pPanel);
    pPanel->SetSeries(pSeries);
    return pSeries;
  }

  CQmDesk m_desk{nullptr};
  CFxPatient* m_pPatient = nullptr;
  CFxStudy* m_pStudy = nullptr;
  std::unique_ptr<CFxFolder> m_pFolder;
  std::unique_ptr<CFxFrame> m_pFrame;
};

// The send window as the desk's factory makes it, bound to a desk of the
// test's.
class CDeskSendDlg : public CQmSendDlg {
 public:
  explicit CDeskSendDlg(CQmDesk* pDesk) : m_pDesk(pDesk) {}
  CQmDesk* GetDesk() override { return m_pDesk; }
  CQmDesk* m_pDesk;
};

}  // namespace sendtest
