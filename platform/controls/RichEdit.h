// The rich-text view ("RichEdit20A"): shows RTF (paragraphs and line breaks,
// tabs, bold, italic, underline, font faces and sizes, colours, escaped and
// Unicode characters; pictures and embedded objects are skipped) or plain
// text, streamed in through EM_STREAMIN, with selection, searching and
// vertical scrolling. It displays; typing into it is not offered.
#pragma once

#include "controls/CommCtrl.h"

#include <string>
#include <vector>

#define RICHEDIT_CLASS "RichEdit20A"
#define RICHEDIT_CLASSA RICHEDIT_CLASS

#define EM_EXGETSEL (WM_USER + 52)
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_EXLINEFROMCHAR (WM_USER + 54)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_FINDTEXT (WM_USER + 56)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_HIDESELECTION (WM_USER + 63)
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_STREAMIN (WM_USER + 73)
#define EM_GETTEXTRANGE (WM_USER + 75)
#define EM_FINDTEXTEX (WM_USER + 79)

#define SF_TEXT 0x0001
#define SF_RTF 0x0002
#define SFF_SELECTION 0x8000

#define ENM_NONE 0x00000000
#define ENM_CHANGE 0x00000001
#define ENM_UPDATE 0x00000002
#define ENM_SCROLL 0x00000004

#ifndef FR_DOWN
#define FR_DOWN 0x00000001
#define FR_WHOLEWORD 0x00000002
#define FR_MATCHCASE 0x00000004
#endif

typedef DWORD(CALLBACK* EDITSTREAMCALLBACK)(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb);
typedef struct _editstream {
  DWORD_PTR dwCookie;
  DWORD dwError;
  EDITSTREAMCALLBACK pfnCallback;
} EDITSTREAM;

typedef struct _charrange {
  LONG cpMin;
  LONG cpMax;
} CHARRANGE;

typedef struct _findtexta {
  CHARRANGE chrg;
  LPCSTR lpstrText;
} FINDTEXT, FINDTEXTA;

typedef struct _findtextexa {
  CHARRANGE chrg;
  LPCSTR lpstrText;
  CHARRANGE chrgText;
} FINDTEXTEX, FINDTEXTEXA;

typedef struct _textrange {
  CHARRANGE chrg;
  LPSTR lpstrText;
} TEXTRANGE, TEXTRANGEA;

namespace qor::controls {

// One run of formatted text.
struct RichRun {
  std::string text;  // UTF-8; '\n' ends a paragraph, '\v' breaks a line
  bool bold = false, italic = false, underline = false;
  int halfPoints = 20;  // font size in half points
  COLORREF colour = 0;  // 0xFFFFFFFF: the default text colour
  std::string face;     // empty: the control's face
};

// Reads RTF into runs: groups, character formatting, font and colour
// tables, \par \line \tab, \'hh (in the document's code page 1252) and \uN
// characters; pictures, objects, field instructions and other "\*" groups
// are skipped, unknown control words ignored. Never fails: whatever cannot
// be read is left out.
std::vector<RichRun> ParseRtf(const std::string& rtf);

}  // namespace qor::controls
