// CTokenInfo: what a series keeps of one of its cells between two showings:
// the cell's zoom and shift (left and top), and one data object (the cell's
// lookup table) on which the record holds a reference. Records live in a
// TGLArray<CTokenInfo>, which deletes them; a data model's series
// information answers that list from GetTokenInfo.
#pragma once

#include "GLArray.h"
#include "GLData.h"

class AFX_EXT_CLASS CTokenInfo {
 public:
  CTokenInfo() = default;
  // Releases the data object.
  ~CTokenInfo();
  CTokenInfo(const CTokenInfo&) = delete;
  CTokenInfo& operator=(const CTokenInfo&) = delete;

  // Takes a reference on the new object, then releases the previous one;
  // null clears.
  void SetData(CGLData* pData);
  CGLData* GetData() const { return m_pData; }

  int m_nZoom = 0;
  int m_nLeft = 0;
  int m_nTop = 0;

 private:
  CGLData* m_pData = nullptr;
};
