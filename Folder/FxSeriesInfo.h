// CFxSeriesInfo: what the data model knows of one series: its descriptions
// and numbers, its modality, the study record it belongs to, and the display
// state its cells keep between two showings (the token-info list).
//
// CFxSeriesInfoArray: a list of series records holding a reference on each.
//
// The loader thread fills a record before it hands it over; afterwards the
// main thread and the series grouping read it. The accessors take no lock.
#pragma once

#include "FxModality.h"
#include "GLArray.h"
#include "GLData.h"
#include "GLDataArray.h"
#include "GLTokenInfo.h"
#include "base/String.h"

class CFxStudyInfo;

class AFX_EXT_CLASS CFxSeriesInfo : public CGLData {
 public:
  CFxSeriesInfo();
  // Releases the study record; the token-info list deletes its records.
  ~CFxSeriesInfo() override;

  // The token-info list, owned by the record; never null.
  TGLArray<CTokenInfo>* GetTokenInfo() override;

  const CString& GetOrgan() const { return m_strOrgan; }
  void SetOrgan(const char* pszText) { m_strOrgan = pszText; }
  const CString& GetDescription() const { return m_strDescription; }
  // Trimmed of blanks on both sides.
  void SetDescription(const char* pszText);
  // "%s.%s/%d" of Description, SubsequenceNo and DescriptionInstanceNo, or
  // empty with an empty Description; the answer is cached in the record.
  const CString& GetQualifiedDescription();
  const CString& GetReferenceUID() const { return m_strReferenceUID; }
  void SetReferenceUID(const char* pszText) { m_strReferenceUID = pszText; }
  const CString& GetSeriesUID() const { return m_strSeriesUID; }
  void SetSeriesUID(const char* pszText) { m_strSeriesUID = pszText; }
  const CString& GetSubsequenceNo() const { return m_strSubsequenceNo; }
  void SetSubsequenceNo(const char* pszText) { m_strSubsequenceNo = pszText; }
  int GetFormalID() const { return m_nFormalID; }
  void SetFormalID(int nID) { m_nFormalID = nID; }
  int GetSeriesNumber() const { return m_nSeriesNumber; }
  // SeriesNumber = n; FormalID = -1 while automatic series numbering is on
  // in the current configuration, else n.
  void SetSeriesNumber(int nNumber);
  int GetDcmFileSeriesNumber() const { return m_nDcmFileSeriesNumber; }
  void SetDcmFileSeriesNumber(int nNumber) { m_nDcmFileSeriesNumber = nNumber; }
  const CString& GetDcmFileSeriesDescription() const { return m_strDcmFileSeriesDescription; }
  void SetDcmFileSeriesDescription(const char* pszText) { m_strDcmFileSeriesDescription = pszText; }
  const CString& GetVisualID() const { return m_strVisualID; }
  // A null text makes the label FormalID written as "%d".
  void SetVisualID(const char* pszText);
  CFxModality& GetModality() { return m_Modality; }
  // The type of the modality table's row with this code (0 for none).
  void SetModality(const char* pszCode) { m_Modality.SetType(pszCode); }
  CFxStudyInfo* GetStudyInfo() const { return m_pStudyInfo; }
  // References the new record, then releases the previous one; null clears.
  void SetStudyInfo(CFxStudyInfo* pInfo);
  int GetBagID() const { return m_nBagID; }
  void SetBagID(int nID) { m_nBagID = nID; }
  int GetTurnState() const { return m_nTurnState; }
  void SetTurnState(int nState) { m_nTurnState = nState; }
  // The counter's value; the counter then moves on by one.
  int GetNextScoutSequenceNo() { return m_nNextScoutSequenceNo++; }
  void SetNextScoutSequenceNo(int nNo) { m_nNextScoutSequenceNo = nNo; }
  int GetDescriptionInstanceNo() const { return m_nDescriptionInstanceNo; }
  void SetDescriptionInstanceNo(int nNo) { m_nDescriptionInstanceNo = nNo; }
  int GetSeriesMustSaveAnnotaions() const { return m_nSeriesMustSaveAnnotaions; }
  void SetSeriesMustSaveAnnotaions(int nMust) { m_nSeriesMustSaveAnnotaions = nMust; }
  void* GetAutoRelPool() const { return m_pAutoRelPool; }
  void SetAutoRelPool(void* pPool) { m_pAutoRelPool = pPool; }

  // The largest image number the loader has seen in the series.
  double m_dHighestImageNumber = 0.0;

 private:
  CString m_strOrgan;
  CString m_strDescription;
  CString m_strQualifiedDescription;
  CString m_strReferenceUID;
  CString m_strSeriesUID;
  CString m_strSubsequenceNo;
  int m_nFormalID = 0;
  int m_nSeriesNumber = 0;
  int m_nDcmFileSeriesNumber = 0;
  CString m_strDcmFileSeriesDescription;
  CString m_strVisualID = "0";
  CFxModality m_Modality;
  CFxStudyInfo* m_pStudyInfo = nullptr;
  int m_nBagID = 0;
  int m_nTurnState = 0;
  int m_nNextScoutSequenceNo = 1;
  int m_nDescriptionInstanceNo = 0;
  TGLArray<CTokenInfo> m_arrTokenInfo;
  int m_nSeriesMustSaveAnnotaions = 0;
  void* m_pAutoRelPool = nullptr;
};

class AFX_EXT_CLASS CFxSeriesInfoArray : public CGLDataArray {
 public:
  CFxSeriesInfo* GetAt(int nIndex) const { return static_cast<CFxSeriesInfo*>(CGLDataArray::GetAt(nIndex)); }
  CFxSeriesInfo* operator[](int nIndex) const { return GetAt(nIndex); }
};
