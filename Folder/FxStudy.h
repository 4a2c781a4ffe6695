// CFxStudy: one open study: the list of all its images in arrival order
// (the engine image list that the loader appends to), its series, its
// record and patient, and the state of its load.
//
// The loader thread appends images and notifies the study (Notify); the
// study groups each new image into a series (CFxSeries), creating series
// as they appear, and tells the main window: WM_ADDSERIES per new series,
// a posted WM_SELECTSTUDY per grouped image, and at the end of the load
// WM_ENDSERIES per series, WM_ENDSTUDY and WM_ADDSERIES with 0.
//
// Locking: the study's own lock guards its series list changes and every
// grouping pass. The messages a locked pass produces are kept and made, in
// their order, right after the pass releases the lock (each series
// referenced until its message is made), so that the main window's
// handlers may lock the study themselves; a series that its study let go
// meanwhile is not announced.
#pragma once

#include "FxSeries.h"
#include "FxStudyInfo.h"
#include "GLImageArray.h"
#include "base/Collections.h"
#include "base/String.h"

#include <atomic>
#include <utility>
#include <vector>

class CFxPatient;

class AFX_EXT_CLASS CFxStudy : public CGLImageArray {
 public:
  // State bits.
  enum { STATE_LOADING = 0x1, STATE_SORTING = 0x2 };
  // Notification flags of the loader.
  enum { NOTIFY_FINISH = 0x1000000, NOTIFY_STOP = 0x10000000 };
  // The image-list notice that a series' images changed.
  static constexpr int NOTIFY_IMAGES = 0x8000000;

  CFxStudy();
  // Saves what the series ask to be saved, lets every series go and
  // releases the series list and the record, under the study's lock.
  ~CFxStudy() override;

  // --- CGLData operation replaced here ---
  // Groups the new images, then handles the loader's finish (0x1000000)
  // and stop (0x10000000) flags; then the engine's notice to the owners.
  int Notify(int nCode, int nMode) override;

  // --- virtual operations added here (their order is fixed) ---
  // Spreads a link from a series through the patient to the linked studies
  // and their series; pList holds the objects already visited.
  virtual int Link(CGLDataArray* pList, CGLRegion* pOther, int nMode, CGLVector v, const char* pszName);
  // Sorts every series (mode 1: by image number only; the configured
  // position sort decides over the mode).
  virtual int Arrange(int nMode);
  using CGLDataArray::Arrange;
  // The study's text with the state of its load.
  virtual CString GetText();
  // Hands the series to the engine to save it; 1 on success. A failure is
  // logged and "Could not save series!" is handed to the main thread.
  virtual int SaveSeries(CFxSeries* pSeries, int nFlag);
  // The 0-based instance of the series UID among the series with that
  // description (both ignoring case).
  virtual int AddSeriesDescription(const char* pszDescription, const char* pszUID);
  virtual void OnNotify_GL_REFRESH_FINISH();
  virtual void OnNotify_GL_REFRESH_STOP();
  // Groups the images appended since the last pass.
  virtual void CheckNewImage();

  // --- series ---
  // Appends the series, numbers it by its position and announces it with
  // WM_ADDSERIES; null announces the end of the load (WM_ADDSERIES, 0).
  int AddSeries(CFxSeries* pSeries);
  // Marks an open series ended, refreshes it and announces WM_ENDSERIES.
  void EndSeries(CFxSeries* pSeries);
  // Sends WM_ENDSTUDY with the study.
  void EndStudy();
  // The 1-based position of the UID among the study's series UIDs in order
  // of first appearance (appended when new).
  int GetNextSeriesSequenceNo(const char* pszUID);

  CFxSeriesArray* GetSeries() const { return m_pSeries; }
  CFxSeries* GetSeries(int nIndex) const;
  int GetSeriesCount() const { return m_pSeries ? m_pSeries->GetSize() : 0; }

  // --- record and accessors ---
  // Takes the record (a reference), numbers the study within its patient
  // (StudyPrefix), sets the study's text and starts the load clock.
  void SetInfo(CFxStudyInfo* pInfo);
  CFxStudyInfo* GetInfo() const { return m_pInfo; }
  CFxPatient* GetPatient() const { return m_pPatient; }
  void SetPatient(CFxPatient* pPatient) { m_pPatient = pPatient; }
  int GetState() const { return m_nState; }
  const CString& GetHeader() const { return m_strHeader; }
  void SetHeader(const char* pszHeader) { m_strHeader = pszHeader ? pszHeader : ""; }
  const CString& GetReadableName() const { return m_strReadableName; }
  const CString& GetPKName() const { return m_strPKName; }
  // A null text leaves its name as it is.
  void SetNames(const char* pszReadable, const char* pszPK);
  int GetNumberOfStudyImages() const { return m_nNumberOfStudyImages; }
  void SetNumberOfStudyImages(int nCount) { m_nNumberOfStudyImages = nCount; }
  unsigned GetLoadedImagesCount() const { return m_nLoadedImagesCount; }
  void SetLoadedImagesCount(unsigned nCount) { m_nLoadedImagesCount = nCount; }
  DWORD GetLoaderId() const { return m_dwLoaderId; }
  void SetLoaderId(DWORD dwId) { m_dwLoaderId = dwId; }
  int GetLinkMode() const { return m_nLinkMode; }
  void SetLinkMode(int nMode) { m_nLinkMode = nMode; }
  // Written by the loader thread at the end of a load, read by the main
  // thread; set again when the study's images are let go.
  int IsLoadingFinished() const { return m_bLoadingFinished.load(); }
  void SetLoadingFinished(int bFinished) { m_bLoadingFinished = bFinished; }

 private:
  // A message kept during a locked pass.
  struct Pending {
    UINT nMessage;
    WPARAM wParam;
    CFxSeries* pSeries;  // referenced until the message is made
    bool bPost;
  };
  // Holds the study's lock for a pass; the outermost pass makes the kept
  // messages once it has released the lock.
  class Pass {
   public:
    explicit Pass(CFxStudy& study);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    CFxStudy& m_study;
  };
  void Keep(UINT nMessage, CFxSeries* pSeries, WPARAM wParam, bool bPost);
  void MakeKept(std::vector<Pending>& arrKept);
  // One image of a grouping pass.
  void GroupImage(int nIndex);
  // The first series (under the series list's lock) that the image record
  // joins: same SeriesUID, and an empty SubsequenceNo or the image's key.
  CFxSeries* FindSeries(CFxSeriesInfo* pRecord, const CString& strKey);
  // The exam date and time as the grouping writes them.
  void WriteExamDate(class CFxImageInfo* pInfo, bool bInvalidText);

  CFxSeriesArray* m_pSeries = nullptr;
  CFxPatient* m_pPatient = nullptr;
  CFxStudyInfo* m_pInfo = nullptr;
  int m_nState = STATE_LOADING;
  CString m_strHeader;
  CString m_strReadableName;
  CString m_strPKName;
  int m_nNumberOfStudyImages = 0;
  unsigned m_nLoadedImagesCount = 0;
  DWORD m_dwLoaderId = 0;
  int m_nLinkMode = 1;
  DWORD m_dwLoadStart = 0;
  std::atomic<int> m_bLoadingFinished{0};
  // The grouping cursor: the image count last seen and the last image grouped.
  int m_nSeenStamp = 0;
  int m_nLastGrouped = -1;
  CStringArray m_arrSeriesUIDs;
  std::vector<std::pair<CString, CStringArray>> m_arrDescriptions;
  // Guarded by the study's lock.
  int m_nPassDepth = 0;
  std::vector<Pending> m_arrKept;
};
