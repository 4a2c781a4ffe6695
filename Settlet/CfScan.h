// Text scanning on a moving cursor into a writable 8-bit line, as the
// configuration reader uses it. Blanks are spaces only unless said otherwise.
#pragma once

#include "base/Types.h"

// Moves the cursor over spaces; returns it.
char* SkipSpace(char*& pszCursor);
// Moves the cursor to the next character c; returns the old position, or
// null (the cursor at the end) when there is none.
char* FindChar(char*& pszCursor, char c);
// Moves the cursor to the last character c of the text and returns it; null
// (the cursor unchanged) when there is none.
char* FindLastChar(char*& pszCursor, char c);
// Skips spaces; on "(", "[", "{" or a quote returns the position after it and
// moves the cursor to the matching closing character (brackets of the same
// kind nest, quotes do not); null when there is no opening or no match.
char* FindMatch(char*& pszCursor);
// Ends the text from pszStart at the cursor, trims blanks, tabs, carriage
// returns and line feeds at both ends, and moves the cursor one past the end;
// returns the trimmed text, or null when either pointer is null.
char* ClipString(char* pszStart, char*& pszCursor);
