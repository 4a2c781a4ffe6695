/*
 * Logs a script's nonzero error code and turns it into a FALSE result.
 */
#include "FxScript.h"

#include "ErHandler.h"

BOOL CFxScript::SetError(int& nError, int nCode) {
  if (nCode == 0) return TRUE;
  CErHandler::PrintTextEx("FxScript", 48, "");
  CErHandler::PrintText("ERROR %d parsing script %s", nCode, m_strName.GetString());
  nError = nCode;
  return FALSE;
}
