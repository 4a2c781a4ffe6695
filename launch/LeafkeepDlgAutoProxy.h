// CLeafkeepDlgAutoProxy: the automation object "Leafkeep.Application". It
// has no members; while a client holds it the program stays alive and its
// window hides instead of closing. Each client gets a program of its own.
#pragma once

#include "framework/OleObjectFactory.h"

class CLeafkeepDlg;

// {BAC0B3C3-8064-4DF6-BE5B-79189F4547C2}
inline constexpr IID IID_ILeafkeep = {0xBAC0B3C3, 0x8064, 0x4DF6, {0xBE, 0x5B, 0x79, 0x18, 0x9F, 0x45, 0x47, 0xC2}};

class CLeafkeepDlgAutoProxy : public CCmdTarget {
  DECLARE_DYNCREATE(CLeafkeepDlgAutoProxy)
  DECLARE_OLECREATE(CLeafkeepDlgAutoProxy)

 public:
  CLeafkeepDlgAutoProxy();
  ~CLeafkeepDlgAutoProxy() override;

  // The dialog this object is attached to; null once it is destroyed.
  CLeafkeepDlg* m_pDialog = nullptr;

  DECLARE_DISPATCH_MAP()
};
