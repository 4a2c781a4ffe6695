// Diagnostic lines of the study source: refused names, unreadable files and
// failed writes. They go to the process's standard error, one line each,
// prefixed with the source file and line.
#pragma once

#include "base/Types.h"

void QorBILogText(LPCSTR pszFile, int nLine, LPCSTR pszFormat, ...) __attribute__((format(printf, 3, 4)));

#define QORBI_LOG(...) QorBILogText(__FILE__, __LINE__, __VA_ARGS__)
