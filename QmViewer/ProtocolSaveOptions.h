// CProtocolSaveOptions: the choices of the save dialog, handed to the
// display script for one save.
#pragma once

#include "GLData.h"
#include "base/String.h"

class CPriorRule;

class CProtocolSaveOptions : public CGLData {
 public:
  CProtocolSaveOptions() = default;
  ~CProtocolSaveOptions() override = default;

  int m_nForProcedure = 0;      // 1: saved for the procedure code, 0: for the modality
  int m_nMakeDefault = 0;       // the saved protocol becomes the default there
  int m_nRememberLevel = 0;     // each panel's window
  int m_nRememberZoomPan = 0;   // each panel's zoom and panning offset
  int m_nRememberRotation = 0;  // each panel's turn state
  int m_nRememberPlacement = 0; // each panel's symbol and its series descriptions
  int m_nOverwrite = 0;         // 1: a protocol of the same name is replaced
  int m_nSaveAs = 0;            // 1 for "Save As..."
  CString m_strHeader;          // out: the header path of the saved protocol
  CPriorRule* m_pRule = nullptr;  // borrowed
  CString m_strCode;            // the procedure code, empty for the modality
  CString m_strModality;
};
