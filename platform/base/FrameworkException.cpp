/*
 * Supplies message texts and throwing helpers for the framework's exceptions. The Afx functions
 * throw a new heap object, the catcher reads it through the virtual GetErrorMessage, and then
 * calls Delete. Each override hands its fixed text to CopyMessage, which does the buffer handling
 * for all of them.
 */
#include "base/FrameworkException.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)

void CException::Delete() {
  // An exception built with FALSE stays with its owner; otherwise the pointer is dead after this
  // call.
  if (m_bAutoDelete) delete this;
}

BOOL CException::CopyMessage(const char* message, LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  if (pnHelpContext) *pnHelpContext = 0;
  // The help context is already reset here, even when there is no buffer to fill.
  if (!lpszError || nMaxError == 0) return FALSE;
  // Zero was refused above, so nMaxError - 1 cannot wrap. With nMaxError 5, "Out of memory." is
  // cut to four characters plus the terminator.
  const size_t n = std::min<size_t>(std::strlen(message), nMaxError - 1);
  std::memcpy(lpszError, message, n);
  lpszError[n] = '\0';
  // A one-character buffer holds just the terminator, so the answer is FALSE.
  return n > 0;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  // Still resets the help context and terminates the caller's text, though the answer is FALSE
  // regardless.
  CopyMessage("", lpszError, nMaxError, pnHelpContext);
  return FALSE;
}

BOOL CMemoryException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return CopyMessage("Out of memory.", lpszError, nMaxError, pnHelpContext);
}

BOOL CNotSupportedException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return CopyMessage("An unsupported operation was attempted.", lpszError, nMaxError, pnHelpContext);
}

BOOL CInvalidArgException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return CopyMessage("Encountered an improper argument.", lpszError, nMaxError, pnHelpContext);
}

BOOL CResourceException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return CopyMessage("A required resource was unavailable.", lpszError, nMaxError, pnHelpContext);
}

void AfxThrowResourceException() { throw new CResourceException; }
void AfxThrowMemoryException() { throw new CMemoryException; }
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AfxThrowInvalidArgException() { throw new CInvalidArgException; }
