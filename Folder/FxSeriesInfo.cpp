/*
 * Derives the texts and numbers of a series record and holds a reference on its study record. The
 * study's grouping reads and completes these values when it builds a series.
 */
#include "FxSeriesInfo.h"

#include "FxConfig.h"
#include "FxReference.h"
#include "FxStudyInfo.h"

CFxSeriesInfo::CFxSeriesInfo() { CGLData::SetText("Series info"); }

CFxSeriesInfo::~CFxSeriesInfo() { SetStudyInfo(nullptr); }

TGLArray<CTokenInfo>* CFxSeriesInfo::GetTokenInfo() { return &m_arrTokenInfo; }

void CFxSeriesInfo::SetDescription(const char* pszText) {
  m_strDescription = pszText;
  m_strDescription.Trim();
}

const CString& CFxSeriesInfo::GetQualifiedDescription() {
  if (m_strDescription.IsEmpty()) {
    m_strQualifiedDescription.Empty();
  } else {
    // Description "Axial", SubsequenceNo "2" and instance 0 give "Axial.2/0".
    m_strQualifiedDescription.Format("%s.%s/%d", m_strDescription.GetString(), m_strSubsequenceNo.GetString(),
                                     m_nDescriptionInstanceNo);
  }
  return m_strQualifiedDescription;
}

void CFxSeriesInfo::SetSeriesNumber(int nNumber) {
  m_nSeriesNumber = nNumber;
  // The -1 stands until CFxStudy::GroupImage assigns a number from the series UID.
  m_nFormalID = CFxConfig::Get()->GetSeriesAutoNumberMode() ? -1 : nNumber;
}

void CFxSeriesInfo::SetVisualID(const char* pszText) {
  if (pszText) m_strVisualID = pszText;
  else m_strVisualID.Format("%d", m_nFormalID);
}

void CFxSeriesInfo::SetStudyInfo(CFxStudyInfo* pInfo) { FxExchangeReference(m_pStudyInfo, pInfo); }
