// The crash report of CErHandler: exception, module and offset, the call
// stack named from the linker maps that the build writes beside every
// program and library, and the registers.
#include "ErHandler.h"

#include "ErShared.h"
#include "ScribbetPlatform.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace qor::scribbet;

namespace {

constexpr int kMaxSections = 32;

// Maps of the libraries that a call stack passes through, read on first use
// (the program's own map is CErHandler::m_SymbolMap).
std::mutex g_ModuleMapsLock;
std::map<std::string, std::vector<CSymbolType>>& ModuleMaps() {
  static auto* pMaps = new std::map<std::string, std::vector<CSymbolType>>;
  return *pMaps;
}

std::string MapPathOfModule(const std::string& strModule) {
  std::string strMap = strModule;
  const size_t nDot = ExtensionDot(strMap);
  if (nDot != std::string::npos) strMap.erase(nDot);
  return strMap + ".map";
}

std::string Printf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  std::string strText = FormatMessageText(pszFormat, args);
  va_end(args);
  return strText;
}

}  // namespace

LPCSTR CErHandler::GetExceptionString(DWORD dwCode) {
  switch (dwCode) {
    case EXCEPTION_GUARD_PAGE: return "GUARD_PAGE";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "DATATYPE_MISALIGNMENT";
    case EXCEPTION_BREAKPOINT: return "BREAKPOINT";
    case EXCEPTION_SINGLE_STEP: return "SINGLE_STEP";
    case EXCEPTION_ACCESS_VIOLATION: return "ACCESS_VIOLATION";
    case EXCEPTION_IN_PAGE_ERROR: return "IN_PAGE_ERROR";
    case EXCEPTION_INVALID_HANDLE: return "INVALID_HANDLE";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "ILLEGAL_INSTRUCTION";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "NONCONTINUABLE_EXCEPTION";
    case EXCEPTION_INVALID_DISPOSITION: return "INVALID_DISPOSITION";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_FLT_DENORMAL_OPERAND: return "FLT_DENORMAL_OPERAND";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INEXACT_RESULT: return "FLT_INEXACT_RESULT";
    case EXCEPTION_FLT_INVALID_OPERATION: return "FLT_INVALID_OPERATION";
    case EXCEPTION_FLT_OVERFLOW: return "FLT_OVERFLOW";
    case EXCEPTION_FLT_STACK_CHECK: return "FLT_STACK_CHECK";
    case EXCEPTION_FLT_UNDERFLOW: return "FLT_UNDERFLOW";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "INT_DIVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW: return "INT_OVERFLOW";
    case EXCEPTION_PRIV_INSTRUCTION: return "PRIV_INSTRUCTION";
    case EXCEPTION_STACK_OVERFLOW: return "STACK_OVERFLOW";
    default: break;
  }
  // Any other code: the system's text for it, or nothing.
  static char szBuffer[512];
  const std::string strText = qor::kernel::SystemErrorText(dwCode);
  std::snprintf(szBuffer, sizeof szBuffer, "%s", strText.c_str());
  return szBuffer;
}

int CErHandler::GetLogicalAddress(const void* pAddress, LPSTR pszModule, DWORD dwSize, DWORD& dwSection,
                                  DWORD_PTR& dwOffset) {
  uintptr_t uBase = 0;
  qor::kernel::ModuleSection arrSections[kMaxSections];
  int nSections = 0;
  char szPath[MAX_PATH * 4] = {};
  if (!qor::kernel::FindModuleOfAddress(pAddress, &uBase, szPath, sizeof szPath, arrSections, kMaxSections, &nSections))
    return 0;
  if (pszModule && dwSize) std::snprintf(pszModule, dwSize, "%s", szPath);
  const uintptr_t uAddress = reinterpret_cast<uintptr_t>(pAddress);
  for (int i = 0; i < nSections; ++i) {
    if (arrSections[i].start <= uAddress && uAddress <= arrSections[i].start + arrSections[i].size) {
      dwSection = static_cast<DWORD>(i + 1);
      dwOffset = uAddress - arrSections[i].start;
      return 1;
    }
  }
  return 0;
}

int CErHandler::LoadMapFile(LPCSTR pszPath) {
  std::lock_guard lock(m_CriticalSection);
  return LoadMapInto(pszPath, m_SymbolMap, m_MapLoaded);
}

LPCSTR CErHandler::FindMapSymbol(DWORD dwSection, DWORD_PTR dwOffset, DWORD_PTR& dwDisplacement) {
  return FindMapSymbolIn(m_SymbolMap, dwSection, dwOffset, dwDisplacement);
}

// Arguments travel in registers on this machine, so their values are gone
// by the time a frame is reported; what the mangled name does tell is the
// parameter types, which the run-time library's demangler spells out.
CString CErHandler::GetParam(LPCSTR pszName) {
  if (!pszName || std::strncmp(pszName, "_Z", 2) != 0) return CString();
  int nStatus = 0;
  std::unique_ptr<char, decltype(&std::free)> pDemangled(abi::__cxa_demangle(pszName, nullptr, nullptr, &nStatus),
                                                         &std::free);
  if (nStatus != 0 || !pDemangled) return CString();
  // The parameter list is the last outermost parenthesis group outside
  // template arguments: "(anonymous namespace)::f(int)" gives "(int)", and a
  // function-pointer parameter stays inside its list.
  const std::string strFull(pDemangled.get());
  // Operator names ("operator<", "operator()") are blanked out for the scan.
  std::string strScan = strFull;
  for (size_t nAt = strScan.find("operator"); nAt != std::string::npos; nAt = strScan.find("operator", nAt + 1)) {
    size_t i = nAt + 8;
    if (strScan.compare(i, 2, "()") == 0) {
      strScan.replace(i, 2, "__");
      continue;
    }
    for (; i < strScan.size() && std::strchr("<>=-*", strScan[i]); ++i) strScan[i] = '_';
  }
  int nAngles = 0, nParens = 0;
  size_t nOpen = std::string::npos, nClose = std::string::npos, nStart = 0;
  for (size_t i = 0; i < strScan.size(); ++i) {
    const char c = strScan[i];
    if (nParens == 0 && c == '<') ++nAngles;
    else if (nParens == 0 && c == '>' && nAngles > 0) --nAngles;
    else if (nAngles == 0 && c == '(' && nParens++ == 0) nStart = i;
    else if (nAngles == 0 && c == ')' && nParens > 0 && --nParens == 0) {
      nOpen = nStart;
      nClose = i;
    }
  }
  if (nOpen == std::string::npos) return CString();
  return CString(strFull.substr(nOpen, nClose - nOpen + 1).c_str());
}

namespace {

// One line of a call stack: segment, offset, symbol with its parameter types
// and displacement; or segment, offset, address and module when no map
// names the address. Empty when no module holds it.
std::string DescribeFrame(uintptr_t uIp, const std::string& strProgram) {
  char szModule[MAX_PATH * 4] = {};
  DWORD dwSection = 0;
  DWORD_PTR dwOffset = 0;
  if (!CErHandler::GetLogicalAddress(reinterpret_cast<const void*>(uIp), szModule, sizeof szModule, dwSection,
                                     dwOffset))
    return std::string();
  const CSymbolType* pSymbol = nullptr;
  if (strProgram == szModule) {
    pSymbol = FindSymbol(CErHandler::m_SymbolMap, dwSection, dwOffset);
  } else {
    std::lock_guard lock(g_ModuleMapsLock);
    auto& maps = ModuleMaps();
    auto it = maps.find(szModule);
    if (it == maps.end()) {
      std::vector<CSymbolType> arrSymbols;
      ReadMapFile(MapPathOfModule(szModule).c_str(), arrSymbols);
      it = maps.emplace(szModule, std::move(arrSymbols)).first;
    }
    pSymbol = FindSymbol(it->second, dwSection, dwOffset);
  }
  if (pSymbol)
    return Printf("%02X:%08lX %s%s+%lX\n", static_cast<unsigned>(dwSection), static_cast<unsigned long>(dwOffset),
                  static_cast<LPCSTR>(pSymbol->m_strName),
                  static_cast<LPCSTR>(CErHandler::GetParam(pSymbol->m_strName)),
                  static_cast<unsigned long>(dwOffset - pSymbol->m_dwOffset));
  return Printf("%02X:%08lX %016lX  %s\n", static_cast<unsigned>(dwSection), static_cast<unsigned long>(dwOffset),
                static_cast<unsigned long>(uIp), szModule);
}

}  // namespace

CString CErHandler::GetCallStack(const CONTEXT* pContext) {
  CONTEXT context{};
  if (pContext) context = *pContext;
  else RtlCaptureContext(&context);

  const std::string strProgram = ProgramFileName();
  std::string strStack;
  uintptr_t uIp = static_cast<uintptr_t>(context.Rip);
  uintptr_t uFrame = static_cast<uintptr_t>(context.Rbp);
  for (int nFrame = 0; nFrame < m_MaxCount && uIp; ++nFrame) {
    strStack += DescribeFrame(uIp, strProgram);
    if (nFrame + 1 == m_MaxCount) break;
    // The caller's frame: the saved frame pointer and, above it, the return
    // address. The chain must climb the stack in aligned steps.
    if (!uFrame || !qor::kernel::IsReadableMemory(reinterpret_cast<const void*>(uFrame), 2 * sizeof(uintptr_t))) {
      strStack += "Invalid stack frame\n";
      break;
    }
    const uintptr_t* pFrame = reinterpret_cast<const uintptr_t*>(uFrame);
    const uintptr_t uNextFrame = pFrame[0];
    uIp = pFrame[1];
    // The walk ends at a frame pointer that is misaligned, does not climb,
    // or does not point to writable stack memory.
    if (uNextFrame <= uFrame || uNextFrame % sizeof(uintptr_t) != 0 ||
        !IsWritableMemory(reinterpret_cast<void*>(uNextFrame), sizeof(uintptr_t)))
      break;
    uFrame = uNextFrame;
  }
  return CString(strStack.c_str());
}

void CErHandler::PrintCallStack(const CONTEXT* pContext) {
  CONTEXT context{};
  if (!pContext) {
    RtlCaptureContext(&context);
    pContext = &context;
  }
  m_Stream.Add("Call stack  \n");
  m_Stream.Add(GetCallStack(pContext));
}

void CErHandler::PrintRegisters(const CONTEXT* pContext) {
  if (!pContext) return;
  const CONTEXT& c = *pContext;
  using ull = unsigned long long;
  m_Stream.Add("\nRegisters:\n");
  m_Stream.Print("RAX:%016llX RBX:%016llX RCX:%016llX\nRDX:%016llX RSI:%016llX RDI:%016llX\n", ull(c.Rax), ull(c.Rbx),
                 ull(c.Rcx), ull(c.Rdx), ull(c.Rsi), ull(c.Rdi));
  m_Stream.Print(
      "R8 :%016llX R9 :%016llX R10:%016llX\nR11:%016llX R12:%016llX R13:%016llX\n"
      "R14:%016llX R15:%016llX\n",
      ull(c.R8), ull(c.R9), ull(c.R10), ull(c.R11), ull(c.R12), ull(c.R13), ull(c.R14), ull(c.R15));
  m_Stream.Print("CS:RIP:%04X:%016llX\n", unsigned(c.SegCs), ull(c.Rip));
  m_Stream.Print("SS:RSP:%04X:%016llX  RBP:%016llX\n", unsigned(c.SegSs), ull(c.Rsp), ull(c.Rbp));
  m_Stream.Print("DS:%04X  ES:%04X  FS:%04X  GS:%04X\n", unsigned(c.SegDs), unsigned(c.SegEs), unsigned(c.SegFs),
                 unsigned(c.SegGs));
  m_Stream.Print("Flags:%08X\n", unsigned(c.EFlags));
}

void CErHandler::PrintExceptionReport(EXCEPTION_POINTERS* pExceptionInfo) {
  CONTEXT here{};
  if (!pExceptionInfo) RtlCaptureContext(&here);
  std::lock_guard lock(m_CriticalSection);
  ++m_ExcCount;
  m_Stream.Header("Exception");
  m_Stream.Flush();
  PrintProcessInfo();
  m_Stream.Flush();
  if (pExceptionInfo && pExceptionInfo->ExceptionRecord) {
    const EXCEPTION_RECORD& record = *pExceptionInfo->ExceptionRecord;
    m_Stream.Print("Exception code: %08X %s at\n", static_cast<unsigned>(record.ExceptionCode),
                   GetExceptionString(record.ExceptionCode));
    char szModule[MAX_PATH * 4] = {};
    DWORD dwSection = 0;
    DWORD_PTR dwOffset = 0;
    // An address in no module is shown with segment and offset 0.
    GetLogicalAddress(record.ExceptionAddress, szModule, sizeof szModule, dwSection, dwOffset);
    m_Stream.Add(Printf("%02X:%08lX %016lX %s\n", static_cast<unsigned>(dwSection),
                        static_cast<unsigned long>(dwOffset),
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)), szModule)
                     .c_str());
    m_Stream.Flush();
    PrintCallStack(pExceptionInfo->ContextRecord ? pExceptionInfo->ContextRecord : &here);
    PrintRegisters(pExceptionInfo->ContextRecord);
  } else {
    PrintCallStack(&here);
  }
  m_Stream.Flush();
}

void CErHandler::PrintThreadInfo(HANDLE hThread) {
  // The thread is read while it is parked and left as it was found.
  const DWORD dwPrevious = SuspendThread(hThread);
  CONTEXT context{};
  if (dwPrevious != static_cast<DWORD>(-1) && GetThreadContext(hThread, &context)) {
    PrintCallStack(&context);
  } else {
    PrintString("Thread info:", static_cast<LPCSTR>(GetErrorMessage(GetLastError())));
  }
  if (dwPrevious != static_cast<DWORD>(-1)) ResumeThread(hThread);
}

LONG CErHandler::UnhandledExceptionFilter(EXCEPTION_POINTERS* pExceptionInfo) {
  PrintExceptionReport(pExceptionInfo);
  const CString strText = CString("Unhandled exception.\r\nCheck log file for details:\r\n") + m_Stream.GetFileName() +
                          "\r\n\r\nPress CANCEL to termiante application";
  const int nAnswer =
      MessageBox(nullptr, strText, nullptr, MB_RETRYCANCEL | MB_DEFBUTTON2 | MB_ICONERROR | MB_SYSTEMMODAL);
  if (nAnswer == IDRETRY) return m_PreviousFilter ? m_PreviousFilter(pExceptionInfo) : EXCEPTION_CONTINUE_SEARCH;
  return TerminateOnCancel();
}

int CErHandler::TerminateOnCancel() {
  {
    std::lock_guard lock(m_CriticalSection);
    m_Stream.Add("Force TerminateProcess due to unhandled exception ...");
    m_Stream.Flush();
  }
  if (m_pfnProcessCleanup) m_pfnProcessCleanup(0);
  m_Stream.Flush();
  // The user chose to end the process: it ends at once, with a failure code.
  std::_Exit(EXIT_FAILURE);
}
