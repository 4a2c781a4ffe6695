// The patient handed to a panel's nuclear-medicine tool: one VARIANT with
// the patient's names, id, gender and birth date and, per study, its date,
// modality, procedure, ids and series with their files.
#include "QmDesk.h"

#include "FxImageInfo.h"
#include "FxPatient.h"
#include "FxSeries.h"
#include "FxStudy.h"
#include "GLImage.h"
#include "GLPanel.h"
#include "QmPatient.h"
#include "com/ComSupport.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// A VARIANT that clears itself.
class CVariant {
 public:
  CVariant() { VariantInit(&m_v); }
  ~CVariant() { VariantClear(&m_v); }
  CVariant(const CVariant&) = delete;
  CVariant& operator=(const CVariant&) = delete;
  VARIANT* operator&() { return &m_v; }
  VARIANT& Get() { return m_v; }

  static void Text(VARIANT& v, const char* pszText) {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(pszText ? pszText : "");
  }
  static void Date(VARIANT& v, const COleDateTime& date) {
    v.vt = VT_DATE;
    v.date = date;
  }
  static void Number(VARIANT& v, int nValue) {
    v.vt = VT_I4;
    v.lVal = nValue;
  }

 private:
  VARIANT m_v;
};

// Builds a safe array of VARIANTs element by element; Detach hands it to a
// VARIANT that then owns it.
class CVariantArray {
 public:
  explicit CVariantArray(ULONG nCount) : m_pArray(SafeArrayCreateVector(VT_VARIANT, 0, nCount)) {}
  ~CVariantArray() {
    if (m_pArray) SafeArrayDestroy(m_pArray);
  }
  CVariantArray(const CVariantArray&) = delete;
  CVariantArray& operator=(const CVariantArray&) = delete;

  // Copies the element in; the caller's VARIANT is cleared.
  void Put(LONG nIndex, VARIANT& v) {
    if (m_pArray) SafeArrayPutElement(m_pArray, &nIndex, &v);
    VariantClear(&v);
  }
  void Detach(VARIANT& v) {
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = m_pArray;
    m_pArray = nullptr;
  }

 private:
  SAFEARRAY* m_pArray;
};

CFxImageInfo* InfoOf(CGLImage* pImage) {
  return pImage ? dynamic_cast<CFxImageInfo*>(pImage->GetBuffer(7, -1)) : nullptr;
}

// [description, number, [[file], ...]]; false for a series without image
// list, current image or image information (then nothing is sent).
bool SeriesData(CFxSeries* pSeries, VARIANT& out) {
  CGLImageArray* pImages = pSeries ? pSeries->GetImages() : nullptr;
  CFxImageInfo* pCurrent = pImages ? InfoOf(pSeries->GetImage(-1)) : nullptr;
  if (!pCurrent) return false;
  CVariantArray files(static_cast<ULONG>(pImages->GetSize()));
  for (int i = 0; i < pImages->GetSize(); ++i) {
    CFxImageInfo* pInfo = InfoOf(dynamic_cast<CGLImage*>(pImages->GetAt(i)));
    CVariantArray file(1);
    CVariant name;
    CVariant::Text(name.Get(), pInfo ? pInfo->GetFileName().GetString() : "");
    file.Put(0, name.Get());
    CVariant element;
    file.Detach(element.Get());
    files.Put(i, element.Get());
  }
  CVariantArray series(3);
  CVariant v;
  CVariant::Text(v.Get(), pCurrent->GetValue(7));
  series.Put(0, v.Get());
  CVariant::Number(v.Get(), static_cast<int>(std::strtol(pCurrent->GetValue(8), nullptr, 10)));
  series.Put(1, v.Get());
  files.Detach(v.Get());
  series.Put(2, v.Get());
  series.Detach(out);
  return true;
}

// [date, modality, procedure, public id, study UID, [series, ...]].
bool StudyData(CFxStudy* pStudy, VARIANT& out) {
  CFxStudyInfo* pInfo = pStudy ? pStudy->GetInfo() : nullptr;
  if (!pInfo) return false;
  CVariantArray arrSeries(static_cast<ULONG>(pStudy->GetSeriesCount()));
  for (int i = 0; i < pStudy->GetSeriesCount(); ++i) {
    CVariant series;
    if (!SeriesData(pStudy->GetSeries(i), series.Get())) return false;
    arrSeries.Put(i, series.Get());
  }
  CVariantArray study(6);
  CVariant v;
  CVariant::Date(v.Get(), pInfo->GetExamDate());
  study.Put(0, v.Get());
  const CString* texts[] = {&pInfo->GetModality(), &pInfo->GetProcedure(), &pInfo->GetPublicID(),
                            &pInfo->GetStudyUID()};
  for (LONG i = 0; i < 4; ++i) {
    CVariant::Text(v.Get(), texts[i]->GetString());
    study.Put(i + 1, v.Get());
  }
  arrSeries.Detach(v.Get());
  study.Put(5, v.Get());
  study.Detach(out);
  return true;
}

// The whole patient; false when anything the tool needs is missing.
bool PatientData(CQmPatient* pPatient, VARIANT& out) {
  CFxPatientInfo* pInfo = pPatient ? pPatient->GetInfo() : nullptr;
  if (!pInfo) return false;
  const int nStudies = std::max(0, pPatient->GetStudyCount());
  CVariantArray studies(static_cast<ULONG>(nStudies));
  for (int i = 0; i < nStudies; ++i) {
    CVariant study;
    if (!StudyData(pPatient->GetStudy(i), study.Get())) return false;
    studies.Put(i, study.Get());
  }
  CVariantArray patient(5);
  CVariant v;
  CString strText;
  strText.Format("%s, %s", pInfo->GetLastName().GetString(), pInfo->GetFirstName().GetString());
  CVariant::Text(v.Get(), strText);
  patient.Put(0, v.Get());
  CVariant::Text(v.Get(), pInfo->GetMedicalID());
  patient.Put(1, v.Get());
  strText.Format("%c", pInfo->GetGender());
  CVariant::Text(v.Get(), strText);
  patient.Put(2, v.Get());
  CVariant::Date(v.Get(), pInfo->GetBirthDate());
  patient.Put(3, v.Get());
  studies.Detach(v.Get());
  patient.Put(4, v.Get());
  patient.Detach(out);
  return true;
}

}  // namespace

void CQmDesk::SendPatientToNMTool(CGLPanel* pPanel) {
  INMTool* pTool = pPanel ? pPanel->GetNMTool() : nullptr;
  CVariant data;
  if (!pTool || !PatientData(m_pPatient, data.Get())) return;
  // The tool's failure is its own: nothing is shown.
  try {
    const HRESULT hr = pTool->SetPatientData(data.Get());
    if (FAILED(hr)) _com_issue_error(hr);
  } catch (const _com_error&) {
  }
}
