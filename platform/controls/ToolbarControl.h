// The toolbar control ("ToolbarWindow32"): a row (or rows) of buttons with
// images from an image list or added bitmaps, states (enabled, checked,
// pressed, hidden, indeterminate, wrap), check and check-group buttons,
// drop-down buttons, and WM_COMMAND to its owner when a button is clicked.
#pragma once

#include "controls/CommCtrl.h"

#define TOOLBARCLASSNAME "ToolbarWindow32"

// Common control styles (also of the status bar).
#define CCS_TOP 0x00000001L
#define CCS_NOMOVEY 0x00000002L
// This value is CCS_TOP and CCS_NOMOVEY together (1 | 2 = 3), so a test for the bottom position
// has to compare both low bits. Testing CCS_TOP alone is also true for a bottom bar.
#define CCS_BOTTOM 0x00000003L
#define CCS_NORESIZE 0x00000004L
#define CCS_NOPARENTALIGN 0x00000008L
#define CCS_ADJUSTABLE 0x00000020L
#define CCS_NODIVIDER 0x00000040L
#define CCS_VERT 0x00000080L

#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTATE_INDETERMINATE 0x10
#define TBSTATE_WRAP 0x20
#define TBSTATE_ELLIPSES 0x40
#define TBSTATE_MARKED 0x80

#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_SEP 0x0001
#define TBSTYLE_CHECK 0x0002
#define TBSTYLE_GROUP 0x0004
// Both bits must be set (0x0004 | 0x0002 = 0x0006). A test with a plain & against this value also
// accepts a button that is only a check or only a group member, so compare the masked result with
// the whole value.
#define TBSTYLE_CHECKGROUP (TBSTYLE_GROUP | TBSTYLE_CHECK)
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010
#define TBSTYLE_NOPREFIX 0x0020
// From here on the style values need more than eight bits, so they do not fit the BYTE fsStyle of
// a button. They are styles of the toolbar window, while the smaller ones above describe a single
// button.
#define TBSTYLE_TOOLTIPS 0x0100
#define TBSTYLE_WRAPABLE 0x0200
#define TBSTYLE_ALTDRAG 0x0400
#define TBSTYLE_FLAT 0x0800
#define TBSTYLE_LIST 0x1000
#define TBSTYLE_TRANSPARENT 0x8000
// Extended styles are a separate set of bits, passed with TB_SETEXTENDEDSTYLE. This one has the
// same number as TBSTYLE_SEP, so the two sets must not be mixed.
#define TBSTYLE_EX_DRAWDDARROWS 0x00000001
#define BTNS_BUTTON TBSTYLE_BUTTON
#define BTNS_SEP TBSTYLE_SEP
#define BTNS_CHECK TBSTYLE_CHECK
#define BTNS_GROUP TBSTYLE_GROUP
#define BTNS_CHECKGROUP TBSTYLE_CHECKGROUP
#define BTNS_DROPDOWN TBSTYLE_DROPDOWN
#define BTNS_AUTOSIZE TBSTYLE_AUTOSIZE

// Numbers from WM_USER up have a meaning only within one window class. The same value sent to
// another kind of control is a different message, so the receiver must really be a toolbar.
#define TB_ENABLEBUTTON (WM_USER + 1)
#define TB_CHECKBUTTON (WM_USER + 2)
#define TB_PRESSBUTTON (WM_USER + 3)
#define TB_HIDEBUTTON (WM_USER + 4)
#define TB_INDETERMINATE (WM_USER + 5)
#define TB_ISBUTTONENABLED (WM_USER + 9)
#define TB_ISBUTTONCHECKED (WM_USER + 10)
#define TB_ISBUTTONPRESSED (WM_USER + 11)
#define TB_ISBUTTONHIDDEN (WM_USER + 12)
#define TB_ISBUTTONINDETERMINATE (WM_USER + 13)
#define TB_SETSTATE (WM_USER + 17)
#define TB_GETSTATE (WM_USER + 18)
#define TB_ADDBITMAP (WM_USER + 19)
#define TB_ADDBUTTONS (WM_USER + 20)
#define TB_INSERTBUTTON (WM_USER + 21)
#define TB_DELETEBUTTON (WM_USER + 22)
#define TB_GETBUTTON (WM_USER + 23)
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_COMMANDTOINDEX (WM_USER + 25)
#define TB_ADDSTRING (WM_USER + 28)
#define TB_GETITEMRECT (WM_USER + 29)
#define TB_BUTTONSTRUCTSIZE (WM_USER + 30)
#define TB_SETBUTTONSIZE (WM_USER + 31)
#define TB_SETBITMAPSIZE (WM_USER + 32)
#define TB_AUTOSIZE (WM_USER + 33)
#define TB_GETTOOLTIPS (WM_USER + 35)
#define TB_SETTOOLTIPS (WM_USER + 36)
#define TB_SETPARENT (WM_USER + 37)
#define TB_SETROWS (WM_USER + 39)
#define TB_GETROWS (WM_USER + 40)
#define TB_SETCMDID (WM_USER + 42)
#define TB_CHANGEBITMAP (WM_USER + 43)
#define TB_GETBITMAP (WM_USER + 44)
#define TB_GETBUTTONTEXT (WM_USER + 45)
#define TB_SETIMAGELIST (WM_USER + 48)
#define TB_GETIMAGELIST (WM_USER + 49)
#define TB_GETRECT (WM_USER + 51)
#define TB_SETHOTIMAGELIST (WM_USER + 52)
#define TB_GETHOTIMAGELIST (WM_USER + 53)
#define TB_SETDISABLEDIMAGELIST (WM_USER + 54)
#define TB_GETDISABLEDIMAGELIST (WM_USER + 55)
#define TB_SETSTYLE (WM_USER + 56)
#define TB_GETSTYLE (WM_USER + 57)
#define TB_GETBUTTONSIZE (WM_USER + 58)
#define TB_SETBUTTONWIDTH (WM_USER + 59)
#define TB_GETTEXTROWS (WM_USER + 61)
#define TB_GETBUTTONINFO (WM_USER + 65)
#define TB_SETBUTTONINFO (WM_USER + 66)
#define TB_HITTEST (WM_USER + 69)
#define TB_GETHOTITEM (WM_USER + 71)
#define TB_SETHOTITEM (WM_USER + 72)
#define TB_MOVEBUTTON (WM_USER + 82)
#define TB_GETMAXSIZE (WM_USER + 83)
#define TB_SETEXTENDEDSTYLE (WM_USER + 84)
#define TB_GETEXTENDEDSTYLE (WM_USER + 85)

#define TBIF_IMAGE 0x00000001
#define TBIF_TEXT 0x00000002
#define TBIF_STATE 0x00000004
#define TBIF_STYLE 0x00000008
#define TBIF_LPARAM 0x00000010
#define TBIF_COMMAND 0x00000020
#define TBIF_SIZE 0x00000040
// With this bit in dwMask, the wParam of the button info messages is a position in the bar and not
// a command ID.
#define TBIF_BYINDEX 0x80000000

#define I_IMAGENONE (-2)
#define TBDDRET_DEFAULT 0
#define TBDDRET_NODEFAULT 1

// The layout is shared with callers and must keep its order and sizes. With 8-byte pointers the
// two bytes at offsets 8 and 9 plus six reserved bytes end at 16, which is where dwData needs to
// be aligned.
typedef struct _TBBUTTON {
  int iBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[6];
  DWORD_PTR dwData;
  // Holds either the index of an added string or a pointer to text, hence an integer as wide as a
  // pointer.
  INT_PTR iString;
} TBBUTTON, *PTBBUTTON, *LPTBBUTTON;
typedef const TBBUTTON* LPCTBBUTTON;

typedef struct {
  // The caller sets this to the size of the structure before sending it, and sets dwMask to the
  // TBIF_ bits of the fields that count.
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPSTR pszText;
  // Size of the buffer at pszText when text is being fetched.
  int cchText;
} TBBUTTONINFO, TBBUTTONINFOA, *LPTBBUTTONINFO;

// hInst null: nID is the handle of a bitmap strip of images of the bitmap size.
typedef struct tagTBADDBITMAP {
  HINSTANCE hInst;
  UINT_PTR nID;
} TBADDBITMAP, *LPTBADDBITMAP;

typedef struct tagNMTOOLBARA {
  // The header has to stay first: the lParam of WM_NOTIFY is read as an NMHDR pointer to find the
  // code, and only then cast to the full type.
  NMHDR hdr;
  int iItem;
  TBBUTTON tbButton;
  int cchText;
  LPSTR pszText;
  RECT rcButton;
} NMTOOLBAR, *LPNMTOOLBAR;

#ifndef QOR_NMCUSTOMDRAW_DEFINED
#define QOR_NMCUSTOMDRAW_DEFINED
// NM_CUSTOMDRAW: one drawing stage of a control or one of its items.
typedef struct tagNMCUSTOMDRAWINFO {
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
} NMCUSTOMDRAW, *LPNMCUSTOMDRAW;
#endif

typedef struct _NMTBCUSTOMDRAW {
  // Must stay first, as its own first member is the NMHDR. One pointer can then be read as NMHDR,
  // NMCUSTOMDRAW or this type, depending on how much the handler knows about the sender.
  NMCUSTOMDRAW nmcd;
  HBRUSH hbrMonoDither;
  HBRUSH hbrLines;
  HPEN hpenLines;
  COLORREF clrText;
  COLORREF clrMark;
  COLORREF clrTextHighlight;
  COLORREF clrBtnFace;
  COLORREF clrBtnHighlight;
  COLORREF clrHighlightHotTrack;
  RECT rcText;
  int nStringBkMode;
  int nHLStringBkMode;
  int iListGap;
} NMTBCUSTOMDRAW, *LPNMTBCUSTOMDRAW;

namespace qor::controls {
// Registers the class (done when the library loads; a class that exists is kept).
void RegisterToolbarClass();
}  // namespace qor::controls
