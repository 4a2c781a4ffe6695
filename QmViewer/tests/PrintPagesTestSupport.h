// A patient of the print pages' tests: one CT study of grey images, and a
// cell for each image as an image window shows it.
#pragma once

#include "FxPatient.h"
#include "GLConfig.h"
#include "FxPatientInfo.h"
#include "GLImage.h"
#include "GLToken.h"
#include "SeriesTestStudies.h"

#include <vector>

namespace printpagestest {

class TestPatient {
 public:
  TestPatient(const char* pszLast, const char* pszFirst, const char* pszId, int nFormalId, int nBagId, int nImages) {
    m_pPatient = new CFxPatient;
    m_pPatient->Attach();
    auto* pInfo = new CFxPatientInfo;
    pInfo->SetLastName(pszLast);
    pInfo->SetFirstName(pszFirst);
    pInfo->SetMedicalID(pszId);
    pInfo->SetBirthDate(COleDateTime(1960, 3, 7, 0, 0, 0));
    m_pPatient->SetInfo(pInfo);
    m_pStudy = seriestest::MakeStudy(1, 16, "CT");
    m_pStudy->SetPatient(m_pPatient);
    m_pStudy->GetInfo()->SetFormalID(nFormalId);
    m_pStudy->GetInfo()->SetDescription("CT HEAD");
    m_pStudy->GetInfo()->SetExamDate(COleDateTime(2026, 12, 1, 14, 30, 0));
    m_pSeries = m_pStudy->GetSeries(0);
    m_pSeries->GetSeriesInfo()->SetBagID(nBagId);
    // Listed in the engine's registry, so that its cells find it.
    m_pSeries->Register();
    for (int i = 1; i < nImages; ++i) m_pSeries->AddImage(seriestest::MakeImage(16, 2048));
    for (int i = 0; i < nImages; ++i) {
      // The window of the cells' tables: the pixel range.
      m_pSeries->GetImage(i)->SetMinValue(0);
      m_pSeries->GetImage(i)->SetMaxValue(4095);
    }
    for (int i = 0; i < nImages; ++i) {
      auto* pCell = new CGLToken;
      pCell->Attach();
      pCell->SetOwner(m_pSeries);
      m_pSeries->SetImage(m_pSeries->GetImage(i), pCell);
      m_cells.push_back(pCell);
    }
  }
  ~TestPatient() {
    for (CGLToken* pCell : m_cells) {
      pCell->Close();
      pCell->Release();
    }
    m_pStudy->SetPatient(nullptr);
    // Nothing to save: no loader would take it.
    m_pSeries->SetInfo(nullptr);
    m_pStudy->Release();
    m_pPatient->Release();
  }
  TestPatient(const TestPatient&) = delete;
  TestPatient& operator=(const TestPatient&) = delete;

  CGLToken* Cell(int i) const { return m_cells.at(size_t(i)); }

  CFxPatient* m_pPatient;
  CFxStudy* m_pStudy;
  CFxSeries* m_pSeries;
  std::vector<CGLToken*> m_cells;
};

// The engine's configuration with its defaults (the grey ramp of the
// palette among them), current for the test's life.
class PageConfig : public CGLConfig {
 public:
  PageConfig() {
    Init();
    m_pPrevious = CGLConfig::Set(this);
  }
  ~PageConfig() override { CGLConfig::Set(m_pPrevious); }
  PageConfig(const PageConfig&) = delete;
  PageConfig& operator=(const PageConfig&) = delete;

 private:
  CGLConfig* m_pPrevious;
};

}  // namespace printpagestest
