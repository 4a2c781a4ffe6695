// CFxStudyInfo: what the data model knows of one study: the study source's
// attributes, the series the source announced, the series records that
// belong to no source series yet, diagnoses and procedures, and the state of
// its load.
//
// CFxStudyInfoArray: a list of study records holding a reference on each.
//
// The loader thread fills a record before it hands it over; afterwards the
// main thread reads it. The accessors take no lock.
#pragma once

#include "FxSeriesInfo.h"
#include "GLData.h"
#include "GLDataArray.h"
#include "base/Collections.h"
#include "base/DateTime.h"
#include "base/String.h"

class AFX_EXT_CLASS CFxStudyInfo : public CGLData {
 public:
  // Study status values.
  enum { STATUS_SCHEDULED = 0, STATUS_IN_PROGRESS = 1, STATUS_PERFORMED = 2, STATUS_REPORTED = 3 };
  // Values of m_nLoadState.
  enum {
    LOAD_RETRIEVING = 1,  // images come from an archive
    LOAD_LOADING = 2,     // the loader works on the study
    LOAD_SORTED = 3,      // the study has sorted its series
    LOAD_GIVEN_UP = 4,    // the loader or a retrieval gave up
  };

  // From a primary record: its FormalID, Description, Accession, ExamDate,
  // Modality, Facility, Procedure, Status, PublicID, Organ, VendorModel,
  // data text and StudyPrefix; everything else keeps its default.
  explicit CFxStudyInfo(CFxStudyInfo* pPrimary = nullptr);
  // Empties the orphan list first, then releases what the record holds.
  ~CFxStudyInfo() override;

  int GetStudyPrefix() const { return m_nStudyPrefix; }
  void SetStudyPrefix(int nPrefix) { m_nStudyPrefix = nPrefix; }
  int GetFormalID() const { return m_nFormalID; }
  void SetFormalID(int nID) { m_nFormalID = nID; }
  const COleDateTime& GetExamDate() const { return m_ExamDate; }
  void SetExamDate(const COleDateTime& date) { m_ExamDate = date; }
  const CString& GetModality() const { return m_strModality; }
  // Trimmed of blanks on both sides.
  void SetModality(const char* pszText);
  const CString& GetVendorModel() const { return m_strVendorModel; }
  void SetVendorModel(const char* pszText) { m_strVendorModel = pszText; }
  const CString& GetFacility() const { return m_strFacility; }
  void SetFacility(const char* pszText) { m_strFacility = pszText; }
  const CString& GetProcedure() const { return m_strProcedure; }
  // Trimmed of blanks on both sides.
  void SetProcedure(const char* pszText);
  const CString& GetPublicID() const { return m_strPublicID; }
  void SetPublicID(const char* pszText) { m_strPublicID = pszText; }
  const CString& GetAccession() const { return m_strAccession; }
  void SetAccession(const char* pszText) { m_strAccession = pszText; }
  const CString& GetOrgan() const { return m_strOrgan; }
  void SetOrgan(const char* pszText) { m_strOrgan = pszText; }
  const CString& GetDescription() const { return m_strDescription; }
  void SetDescription(const char* pszText) { m_strDescription = pszText; }
  int GetStatus() const { return m_nStatus; }
  void SetStatus(int nStatus) { m_nStatus = nStatus; }
  // "Scheduled", "In Progress", "Performed", "Reported", else "UNKNOWN".
  const char* GetStatusText() const;

  CFxSeriesInfoArray& GetSeriesInfo() { return m_arrSeriesInfo; }
  CFxSeriesInfoArray& GetOrphanSeriesInfo() { return m_arrOrphanSeriesInfo; }
  // Empties the orphan list, releasing its records.
  void ClearOrphanSeriesInfo();

  const CStringArray& GetDiagnoses() const { return m_arrDiagnoses; }
  void SetDiagnoses(const CStringArray& arrDiagnoses) { m_arrDiagnoses.Copy(arrDiagnoses); }
  // The diagnoses joined by ", ".
  CString GetDiagnosesOneLiner() const;
  const CStringArray& GetProcedures() const { return m_arrProcedures; }
  const CStringArray& GetProcedureCodes() const { return m_arrProcedureCodes; }
  const CArray<int, int>& GetProcedureIDs() const { return m_arrProcedureIDs; }
  // Replaces the three lists element by element and answers 1; answers 0
  // and changes nothing unless the three have the same length.
  int SetProcedureXs(const CStringArray& arrCodes, const CStringArray& arrNames, const CArray<int, int>& arrIDs);

  CGLData* GetAuxInfo() const { return m_pAuxInfo; }
  // References the new object, then releases the previous one; null clears.
  void SetAuxInfo(CGLData* pAuxInfo);
  int GetPrimaryStudy() const { return m_nPrimaryStudy; }
  void SetPrimaryStudy(int nPrimary) { m_nPrimaryStudy = nPrimary; }
  const CString& GetStudyUID() const { return m_strStudyUID; }
  void SetStudyUID(const char* pszText) { m_strStudyUID = pszText; }
  void* GetAutoRelPool() const { return m_pAutoRelPool; }
  void SetAutoRelPool(void* pPool) { m_pAutoRelPool = pPool; }

  // Where the study's load stands (LOAD_...), 0 before the loader starts.
  int m_nLoadState = 0;

 private:
  int m_nStudyPrefix = 1;
  int m_nFormalID = 0;
  COleDateTime m_ExamDate;
  CString m_strModality;
  CString m_strVendorModel;
  CString m_strFacility;
  CString m_strProcedure;
  CString m_strPublicID;
  CString m_strAccession;
  CString m_strOrgan;
  CString m_strDescription;
  int m_nStatus = STATUS_SCHEDULED;
  CFxSeriesInfoArray m_arrSeriesInfo;
  CFxSeriesInfoArray m_arrOrphanSeriesInfo;
  CStringArray m_arrDiagnoses;
  CStringArray m_arrProcedures;
  CStringArray m_arrProcedureCodes;
  CArray<int, int> m_arrProcedureIDs;
  CGLData* m_pAuxInfo = nullptr;
  int m_nPrimaryStudy = 0;
  CString m_strStudyUID;
  void* m_pAutoRelPool = nullptr;
};

class AFX_EXT_CLASS CFxStudyInfoArray : public CGLDataArray {
 public:
  CFxStudyInfo* GetAt(int nIndex) const { return static_cast<CFxStudyInfo*>(CGLDataArray::GetAt(nIndex)); }
  CFxStudyInfo* operator[](int nIndex) const { return GetAt(nIndex); }
};
