// CMailwickDlgAutoProxy: the automation object "Mailwick.Application". It
// has no members; while a client holds it the program stays alive and its
// window hides instead of closing. Each client gets a program of its own.
#pragma once

#include "framework/Automation.h"
#include "framework/OleObjectFactory.h"

class CMailwickDlg;

// {F8F0D271-6806-4396-8499-3ACC62537959}
inline constexpr IID IID_IMailwick = {0xF8F0D271, 0x6806, 0x4396, {0x84, 0x99, 0x3A, 0xCC, 0x62, 0x53, 0x79, 0x59}};

class CMailwickDlgAutoProxy : public CCmdTarget {
  DECLARE_DYNCREATE(CMailwickDlgAutoProxy)
  DECLARE_OLECREATE(CMailwickDlgAutoProxy)

 public:
  CMailwickDlgAutoProxy();
  ~CMailwickDlgAutoProxy() override;

  // The dialog this object is attached to; null once it is destroyed.
  CMailwickDlg* m_pDialog = nullptr;

  DECLARE_DISPATCH_MAP()
  DECLARE_INTERFACE_MAP()
};
