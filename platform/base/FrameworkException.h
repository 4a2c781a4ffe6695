// The framework's exception classes. They are thrown as heap pointers and
// the catcher ends them with Delete:
//   try { ... } catch (CException* e) { e->GetErrorMessage(text, 256); e->Delete(); }
#pragma once

#include "base/Object.h"

class CException : public CObject {
  DECLARE_DYNAMIC(CException)

 public:
  explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}
  ~CException() override = default;

  // Frees the exception when it was made on the heap to be thrown.
  void Delete();
  // Copies the exception's message (cut to nMaxError - 1 characters) and
  // answers TRUE, or answers FALSE with an empty text when it has none.
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;

  BOOL m_bAutoDelete;

 protected:
  static BOOL CopyMessage(const char* message, LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext);
};

class CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)

 public:
  using CException::CException;
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

class CNotSupportedException : public CException {
  DECLARE_DYNAMIC(CNotSupportedException)

 public:
  using CException::CException;
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

class CInvalidArgException : public CException {
  DECLARE_DYNAMIC(CInvalidArgException)

 public:
  using CException::CException;
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

// A resource could not be found or a window made from it could not be created.
class CResourceException : public CException {
  DECLARE_DYNAMIC(CResourceException)

 public:
  using CException::CException;
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowInvalidArgException();
