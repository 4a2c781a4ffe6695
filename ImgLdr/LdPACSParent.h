// CLdPACSParent: the viewer's image loader. The plug-in's exported
// CreateDataLoader makes it; it fills in the hooks of the engine's loader
// thread and queues three kinds of request: the user's configuration layer
// (CLdConfig), a study from the disc's study source (CLdPACSStudy) and one
// DICOM file (CLdDICOMFile).
//
// The process-wide study-source object is created by the first successful
// Init and deleted by Terminate; every request of every loader uses it.
#pragma once

#include "GLLoadData.h"
#include "GLLoader.h"
#include "base/Collections.h"
#include "base/String.h"

#include <memory>
#include <mutex>

class CCfList;
class CLdFilePool;
class CQorBackendAbstraction;

// Posted to the loader's thread: lParam an event that the loader signals once
// it has come back to idle, so that the poster knows the running request is
// done.
#define WM_LOADERSYNC (WM_USER + 1)

// Flags of a study's image requests and of its end marker.
#define LD_FLAG_STUDY_IMAGE 0x8000000
#define LD_FLAG_LOAD_FLAG_TEXT 0x20000
#define LD_FLAG_END_OF_STUDY 0x1000000

class AFX_EXT_CLASS CLdPACSParent : public CGLLoader {
 public:
  CLdPACSParent(const char* pszServer, const char* pszApplication, CCfList* pConfigList);
  // Deletes the lock, the role list and both names, then destroys the base.
  ~CLdPACSParent() override;

  // --- CGLLoader operations replaced here, in the base's slot order ---
  int Terminate() override;
  int Init() override;
  int Close(int nID) override;
  void Idle() override;
  int TestName(const char* pszName) override;
  int Load(const char* pszFile, CGLDataArray* pTarget, int nID, int nNotify) override;
  int LoadImageA(const char* pszFile, CGLDataArray* pTarget, int nID, int nNotify) override;
  int LoadSeries(const char* pszName, int nID, int nParam, void* pOptions) override;
  int SaveSeries(CGLSeries* pSeries, int nMode) override;
  int Login(const char* pszUser) override;
  int HasUserThisRole(CString strRole) override;
  int GetUserId() override;

  CCfList* GetConfigList() const { return m_pConfigList; }
  const CString& GetApplicationName() const { return m_strApplication; }
  CString GetUser();

  // The study load running on the loader thread, so that Close reaches it
  // between the folder's request and its image requests; null when none.
  void SetRunningStudy(CGLLoadItem* pItem);

  // The process-wide study source; null before the first successful Init.
  static CQorBackendAbstraction* GetBackend();

 private:
  CCfList* m_pConfigList;
  CString m_strApplication;
  CString m_strUser;
  CStringArray m_arrRoles;
  std::mutex m_lock;
  int m_nUserId = -1;
  CGLLoadItem* m_pRunningStudy = nullptr;  // guarded by m_lock
  // Reads and decodes queued files ahead of the loader thread; from the
  // first file to Terminate.
  std::unique_ptr<CLdFilePool> m_pPool;
};

// The request that loads the user's configuration layer (Login).
class AFX_EXT_CLASS CLdConfig : public CGLLoadData {
 public:
  CLdConfig() : CGLLoadData("", nullptr, 0, 0) {}
  int Load(CGLLoader* pLoader) override;
};

extern "C" AFX_EXT_CLASS CGLLoader* CreateDataLoader(const char* pszServer, const char* pszApplication,
                                                     CCfList* pConfigList);
