// Keysyms to virtual keys: letters, digits, function keys, editing, arrow and
// lock keys, modifiers, the keypad and the punctuation keys (VK_OEM_*).
#include "display/X11Keys.h"

#include <X11/keysym.h>

namespace qor::display {
namespace {

// Virtual keys that the base layer does not name.
enum : UINT {
  // Values here and in the table must match what the window layer compares against. The enum is
  // typed UINT so that its entries fit Entry::vk without a cast.
  kOem1 = 0xBA,  // ;:
  kOemPlus = 0xBB,
  kOemComma = 0xBC,
  kOemMinus = 0xBD,
  kOemPeriod = 0xBE,
  kOem2 = 0xBF,  // /?
  kOem3 = 0xC0,  // `~
  kOem4 = 0xDB,  // [{
  kOem5 = 0xDC,  // \|
  kOem6 = 0xDD,  // ]}
  kOem7 = 0xDE,  // '"
  // Reached only from XK_less; XK_greater shares kOemPeriod with the period instead.
  kOem102 = 0xE2,
};

// One exact pairing for a keysym that belongs to no consecutive range; ranges are worked out in
// VirtualKeyOfKeysym.
struct Entry {
  unsigned long keysym;
  UINT vk;
};

// Several keysyms may share one virtual key, but a keysym should appear once, since the scan stops
// at the first match. Left and right Shift, Control and Alt fold into one code each, so the side
// is lost here, while the two Super keys stay distinct.
constexpr Entry kTable[] = {
    {XK_BackSpace, VK_BACK},
    {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},
    {XK_Clear, VK_CLEAR},
    {XK_Return, VK_RETURN},
    {XK_Pause, VK_PAUSE},
    {XK_Scroll_Lock, VK_SCROLL},
    {XK_Escape, VK_ESCAPE},
    {XK_Delete, VK_DELETE},
    {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},
    {XK_End, VK_END},
    {XK_Begin, VK_CLEAR},
    {XK_Select, VK_SELECT},
    {XK_Print, VK_SNAPSHOT},
    {XK_Execute, VK_EXECUTE},
    {XK_Insert, VK_INSERT},
    {XK_Menu, VK_APPS},
    {XK_Help, VK_HELP},
    {XK_Break, VK_CANCEL},
    {XK_Num_Lock, VK_NUMLOCK},
    {XK_Caps_Lock, VK_CAPITAL},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},
    {XK_ISO_Level3_Shift, VK_MENU},
    {XK_Super_L, VK_LWIN},
    {XK_Super_R, VK_RWIN},
    {XK_space, VK_SPACE},
    // The keypad: digits with Num Lock, editing keys without.
    {XK_KP_Space, VK_SPACE},
    {XK_KP_Tab, VK_TAB},
    {XK_KP_Enter, VK_RETURN},
    {XK_KP_Home, VK_HOME},
    {XK_KP_Left, VK_LEFT},
    {XK_KP_Up, VK_UP},
    {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},
    {XK_KP_Prior, VK_PRIOR},
    {XK_KP_Next, VK_NEXT},
    {XK_KP_End, VK_END},
    {XK_KP_Begin, VK_CLEAR},
    {XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, VK_DELETE},
    {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},
    {XK_KP_Separator, VK_SEPARATOR},
    {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL},
    {XK_KP_Divide, VK_DIVIDE},
    // Punctuation, by the key's unshifted symbol.
    {XK_semicolon, kOem1},
    {XK_colon, kOem1},
    {XK_equal, kOemPlus},
    {XK_plus, kOemPlus},
    {XK_comma, kOemComma},
    {XK_less, kOem102},
    {XK_minus, kOemMinus},
    {XK_underscore, kOemMinus},
    {XK_period, kOemPeriod},
    {XK_greater, kOemPeriod},
    {XK_slash, kOem2},
    {XK_question, kOem2},
    {XK_grave, kOem3},
    {XK_asciitilde, kOem3},
    {XK_bracketleft, kOem4},
    {XK_braceleft, kOem4},
    {XK_backslash, kOem5},
    {XK_bar, kOem5},
    {XK_bracketright, kOem6},
    {XK_braceright, kOem6},
    {XK_apostrophe, kOem7},
    {XK_quotedbl, kOem7},
};

}  // namespace

// Tries the consecutive ranges by offset first, then scans kTable. The table therefore has no
// effect on a keysym that one of the ranges already covers.
UINT VirtualKeyOfKeysym(unsigned long ks) {
  // Both letter cases give the uppercase code: XK_c is XK_a + 2, so it returns 'A' + 2, which is
  // 'C', just as XK_C does.
  if (ks >= XK_a && ks <= XK_z) return UINT('A' + (ks - XK_a));
  if (ks >= XK_A && ks <= XK_Z) return UINT('A' + (ks - XK_A));
  if (ks >= XK_0 && ks <= XK_9) return UINT('0' + (ks - XK_0));
  // Keypad digits keep their own codes, so XK_KP_5 gives VK_NUMPAD0 + 5 and not '5'.
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return UINT(VK_NUMPAD0 + (ks - XK_KP_0));
  if (ks >= XK_F1 && ks <= XK_F24) return UINT(VK_F1 + (ks - XK_F1));
  for (const Entry& e : kTable)
    if (e.keysym == ks) return e.vk;
  // Function keys above F24 end up here, as do shifted digit symbols such as XK_exclam.
  return 0;
}

}  // namespace qor::display
