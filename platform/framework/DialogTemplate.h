// Dialog templates: a dialog's frame, caption, font and controls, laid out in
// dialog units. Each module registers its templates with its other resources
// (Resources.h); a dialog is made from a registered template (by id or name)
// or from one built in memory.
//
// Dialog units follow the template's font: a horizontal unit is a quarter of
// the font's average character width, a vertical unit an eighth of its
// height. The average width is that of the 52 letters A-Z and a-z, halved
// and rounded up. A template without a face uses the system font.
#pragma once

#include "base/Messages.h"
#include "base/String.h"
#include "base/Types.h"

#include <string>
#include <vector>

#ifndef DS_ABSALIGN
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#endif

namespace qor::framework {

// One control: its window class ("Button", "Edit", "SysListView32", ...),
// id, text, rectangle in dialog units and styles (WS_CHILD is implied).
struct DialogItemTemplate {
  std::string className;
  UINT id = 0;
  std::string text;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = WS_VISIBLE;
  DWORD exStyle = 0;
};

struct DialogTemplate {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // client area in dialog units
  std::string caption;
  std::string fontFace;  // empty: the system font
  WORD pointSize = 0;
  std::vector<DialogItemTemplate> items;
};

// The registered template of that name (an id made with MAKEINTRESOURCE or a
// text), searched as the other resources are; null when there is none. The
// answer stays valid until the module's table is registered again.
const DialogTemplate* FindDialogTemplate(HINSTANCE hInstance, LPCSTR lpszTemplateName);

// A font's dialog base units: average character width and character height
// in pixels (the face at the point size on a 96-dpi screen).
SIZE DialogBaseUnits(const std::string& face, WORD pointSize);
// Converts a rectangle in dialog units to pixels with those base units
// (each edge rounded to the nearest pixel).
void DialogUnitsToPixels(SIZE baseUnits, LPRECT lpRect);
// The font of a dialog with that face and size (the caller deletes it); null
// for an empty face.
HFONT CreateDialogFont(const std::string& face, WORD pointSize);

}  // namespace qor::framework

// A copy of a template that can be read and changed before a dialog is made
// from it (a bigger font for a bigger screen, for instance).
class CDialogTemplate {
 public:
  CDialogTemplate() = default;
  explicit CDialogTemplate(const qor::framework::DialogTemplate& dialogTemplate) : m_template(dialogTemplate) {}

  // Copies the registered template; FALSE when there is none.
  BOOL Load(LPCSTR lpszTemplateName);
  BOOL Load(UINT nIDTemplate) { return Load(reinterpret_cast<LPCSTR>(uintptr_t(WORD(nIDTemplate)))); }
  // The font; FALSE when the template has none.
  BOOL GetFont(CString& strFaceName, WORD& nFontSize) const;
  // Sets the face and size (DS_SETFONT on).
  BOOL SetFont(LPCSTR lpFaceName, WORD nFontSize);
  // The dialog's client size in pixels, as its font lays it out.
  void GetSizeInPixels(SIZE* pSize) const;

  qor::framework::DialogTemplate m_template;
  BOOL m_bLoaded = FALSE;
};

// Dialog base units of the system font: width in the low word, height in the high word.
LONG GetDialogBaseUnits();
