// CGLLoadData: the request that loads one file into a target data list and
// then tells the list's owners (Notify with the request's code, or
// 0x10000000 when the request was skipped). It deletes itself once
// processed: create it with new and never touch it after it was queued.
#pragma once

#include "GLLoadItem.h"

class CGLDataArray;

class AFX_EXT_CLASS CGLLoadData : public CGLLoadItem {
 public:
  // Refresh code for the owners of a list whose load request was skipped.
  static constexpr int NOTIFY_SKIPPED = 0x10000000;

  // The target is attached while the request lives.
  CGLLoadData(CString strFile, CGLDataArray* pTarget, int nID, int nNotify);
  ~CGLLoadData() override;

  int Process(CGLLoader* pLoader) override;
  // --- added virtual operations ---
  // Reads the file into the target; the base loads nothing and answers 0.
  virtual int Load(CGLLoader* pLoader);
  virtual CString GetFileName();
  virtual void SetFileName(const char* pszFile);

  int GetNotifyMode() const { return m_nNotify; }
  CGLDataArray* GetDataPtr() const { return m_pTarget; }

 private:
  int m_nNotify;
  CString m_strFile;
  CGLDataArray* m_pTarget;
};
