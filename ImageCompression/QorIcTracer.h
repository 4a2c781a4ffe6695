// The trace bridge: a host registers callbacks (8-bit, wide or both) and
// the library logs through them. It keeps no log of its own.
#pragma once

#include "QorIcObject.h"

#include <cwchar>

typedef int (*PFN_QORIC_TRACE_INIT_A)(const char* pszFile, bool bFlag);
typedef int (*PFN_QORIC_TRACE_INIT_W)(const wchar_t* pszFile, bool bFlag);
typedef int (*PFN_QORIC_TRACE_TERM)();
typedef int (*PFN_QORIC_TRACE_ENABLE)(bool bEnable);
typedef bool (*PFN_QORIC_TRACE_IS_ENABLED)();
typedef int (*PFN_QORIC_TRACE_LOG_A)(const char* pszSource, int nLine, int nLevel, const char* pszMessage);
typedef int (*PFN_QORIC_TRACE_LOG_W)(const wchar_t* pszSource, int nLine, int nLevel, const wchar_t* pszMessage);
typedef int (*PFN_QORIC_TRACE_TEXT_A)(const char* pszText);
typedef int (*PFN_QORIC_TRACE_TEXT_W)(const wchar_t* pszText);

class CQorIcTracer {
 public:
  struct SMethodsA {
    PFN_QORIC_TRACE_INIT_A pfnInit = nullptr;
    PFN_QORIC_TRACE_TERM pfnTerm = nullptr;
    PFN_QORIC_TRACE_ENABLE pfnEnable = nullptr;
    PFN_QORIC_TRACE_IS_ENABLED pfnIsEnabled = nullptr;
    PFN_QORIC_TRACE_LOG_A pfnLog = nullptr;
    PFN_QORIC_TRACE_TEXT_A pfnText = nullptr;  // stored, never called
  };
  struct SMethodsW {
    PFN_QORIC_TRACE_INIT_W pfnInit = nullptr;
    PFN_QORIC_TRACE_TERM pfnTerm = nullptr;
    PFN_QORIC_TRACE_ENABLE pfnEnable = nullptr;
    PFN_QORIC_TRACE_IS_ENABLED pfnIsEnabled = nullptr;
    PFN_QORIC_TRACE_LOG_W pfnLog = nullptr;
    PFN_QORIC_TRACE_TEXT_W pfnText = nullptr;  // stored, never called
  };

  static CQorIcTracer& Instance();

  long SetMethodsA(const SMethodsA& methods);
  long SetMethodsW(const SMethodsW& methods);
  long Init(const wchar_t* pszFile, bool bFlag);
  long Term();
  long Enable(bool bEnable);
  // One log line (UTF-8 texts); 0, QORIC_FAILURE or QORIC_NO_TRACE_METHODS.
  long Log(const char* pszSource, int nLine, int nLevel, const char* pszMessage);

 private:
  SMethodsA m_a;
  SMethodsW m_w;
  bool m_bHasA = false;
  bool m_bHasW = false;
};

QORIC_API long QorIcInitializeTraceMethodsA(PFN_QORIC_TRACE_INIT_A pfnInit, PFN_QORIC_TRACE_TERM pfnTerm,
                                            PFN_QORIC_TRACE_ENABLE pfnEnable, PFN_QORIC_TRACE_IS_ENABLED pfnIsEnabled,
                                            PFN_QORIC_TRACE_LOG_A pfnLog, PFN_QORIC_TRACE_TEXT_A pfnText);
QORIC_API long QorIcInitializeTraceMethodsW(PFN_QORIC_TRACE_INIT_W pfnInit, PFN_QORIC_TRACE_TERM pfnTerm,
                                            PFN_QORIC_TRACE_ENABLE pfnEnable, PFN_QORIC_TRACE_IS_ENABLED pfnIsEnabled,
                                            PFN_QORIC_TRACE_LOG_W pfnLog, PFN_QORIC_TRACE_TEXT_W pfnText);
QORIC_API long QorIcTraceInit(const wchar_t* pszFile, bool bFlag);
QORIC_API long QorIcTraceTerm();
QORIC_API long QorIcTraceEnable(bool bEnable);
