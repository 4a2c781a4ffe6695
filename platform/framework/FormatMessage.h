// Message texts with numbered inserts, as string tables hold them:
//   %1 .. %99      the argument of that number (a text unless a format follows)
//   %1!d! %2!ld!   the argument formatted with the printf conversion between
//                  the exclamation marks (flags, width and precision allowed)
//   %% %! %.       a literal %, ! or .;  %n a line break;  %0 ends the text
// An argument may be used more than once and in any order. The formats tell
// the type of each argument: %n!d!, !i!, !u!, !x!, !c! an int (!ld! a long,
// !lld! or !I64d! a long long), !f!, !e!, !g! a double, !s! or none a text.
// When one argument is given two formats of different types the first wins.
#pragma once

#include "base/String.h"

#include <cstdarg>

namespace qor::framework {

CString FormatInserts(const char* format, ...);
CString FormatInsertsV(const char* format, va_list args);

}  // namespace qor::framework

// Inserts texts for %1 .. %n of lpszFormat (a format between exclamation
// marks is applied to the text when it is a text format, else ignored); an
// insert beyond nString stays as it is.
void AfxFormatStrings(CString& rString, LPCSTR lpszFormat, LPCSTR const* rglpsz, int nString);
// The same with the string resource nIDS as format.
void AfxFormatString1(CString& rString, UINT nIDS, LPCSTR lpsz1);
void AfxFormatString2(CString& rString, UINT nIDS, LPCSTR lpsz1, LPCSTR lpsz2);
