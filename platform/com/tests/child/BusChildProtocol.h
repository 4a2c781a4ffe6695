// What the bus tests and their child program agree on: the messages the
// child's window takes and the answer to a WM_COPYDATA tagged 2.
#pragma once

#include "base/Messages.h"
#include "base/Types.h"

#include <cstdint>

namespace qor::test {

constexpr UINT WM_OPENSTUDY = WM_USER + 106;   // declared: answers wParam * 2
constexpr UINT WM_UNDECLARED = WM_USER + 107;  // not declared: counts its runs
constexpr UINT WM_COUNTRUNS = WM_USER + 108;   // declared: the runs of WM_UNDECLARED
constexpr UINT WM_RENAME = WM_USER + 109;      // declared: changes the caption
constexpr UINT WM_HANG = WM_USER + 110;        // declared: never returns
constexpr UINT WM_DIE = WM_USER + 111;         // declared: the child ends inside the handler
// Declared: sends WM_ECHO(7, lParam) to the window wParam and answers its result + 1.
constexpr UINT WM_CALLBACK = WM_USER + 112;
constexpr UINT WM_ECHO = WM_USER + 113;  // what the tests' own windows take back
// Declared with lParam zeroed: answers the lParam it got + 1 and keeps it.
constexpr UINT WM_ZEROEDLPARAM = WM_USER + 114;
constexpr UINT WM_KEPTLPARAM = WM_USER + 115;  // declared: answers the lParam it got
constexpr UINT WM_LASTZEROED = WM_USER + 116;  // declared: the lParam WM_ZEROEDLPARAM last got (-1: none yet)
constexpr UINT WM_STALL = WM_USER + 117;       // declared: returns once the child gets SIGUSR1
constexpr UINT WM_COUNTOPENS = WM_USER + 118;  // declared: the runs of WM_OPENSTUDY
// Declared: destroys the hidden COM call windows of the child's main thread;
// answers how many it destroyed.
constexpr UINT WM_DESTROYCALLWINDOWS = WM_USER + 119;

// FNV-1a of the bytes.
inline LRESULT CopyDataHash(const char* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ uint8_t(data[i])) * 16777619u;
  return LRESULT(h);
}

}  // namespace qor::test
