// The text another process sends with WM_COPYDATA to have a study opened:
// lines "key=value" ended by a line feed (CR LF works too), an empty line
// ending the text. Only the first 128 characters of a line are read; a key
// holding "#" or ";" makes a comment; keys compare with regard to case;
// the first valid line of a key wins.
#pragma once

#include "base/String.h"

// The key's signed 32-bit decimal value: 1 and the value stored, else 0
// and the value untouched. A number outside the 32-bit range makes its line
// invalid.
int FindRequestNumber(const char* pszText, const char* pszKey, int* pnValue);
// The key's text value (up to the first tab, CR or LF): 1 and the value
// stored, else 0 and the value untouched.
int FindRequestText(const char* pszText, const char* pszKey, CString* pstrValue);
