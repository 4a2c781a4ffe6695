// Menu objects, pop-up menu tracking and the system menu.
#include "controls/Menu.h"

#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <vector>

namespace qor::controls::detail {
namespace {

// Implements the Win32 menu calls on a table that maps made-up HMENU values to shared Menu
// objects, and runs pop-up menus in a modal message loop. Functions that edit items hold
// g_menuLock and find an existing item through Locate. Track puts a Tracker on its stack, shows
// the first level with Open and gives control to Run, which turns mouse and key messages into
// Select, OpenSub and Choose until m_done is set. MenuWindowProc reaches that Tracker through the
// window's extra bytes to paint a level. System menus are ordinary pop-up menus kept per window in
// a second table.
struct MenuItem {
  UINT flags = 0;   // MF_* type and state bits
  UINT_PTR id = 0;  // command id, or the sub-menu
  std::string text;
  // Holds the text argument as a raw pointer value when MF_OWNERDRAW or MF_BITMAP was passed; the
  // characters behind it are not copied, so what it points to belongs to the caller.
  ULONG_PTR data = 0;  // owner-drawn items
  bool isDefault = false;
};

struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

// Guards the two tables below and the edits to menu items. It must be recursive because the
// functions nest: DeleteMenu holds it while it calls Locate, which calls Get, and then
// DestroyMenu, and each of them locks it again. Track does not hold it, so the owner's message
// handlers run without it.
std::recursive_mutex g_menuLock;
// Created on first use and not freed, so no static destructor takes the table away at exit. Hold
// g_menuLock while using the returned reference.
std::map<HMENU, std::shared_ptr<Menu>>& Menus() {
  static auto* menus = new std::map<HMENU, std::shared_ptr<Menu>>;
  return *menus;
}
std::map<HWND, HMENU>& SystemMenus() {
  static auto* menus = new std::map<HWND, HMENU>;
  return *menus;
}

// Returns shared ownership, so a caller can go on using the Menu object after DestroyMenu has
// erased its handle. An unknown or null handle that is not in the table gives an empty pointer.
std::shared_ptr<Menu> Get(HMENU h) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  auto it = Menus().find(h);
  return it == Menus().end() ? nullptr : it->second;
}

// Handles are counted up in steps of 4 under the lock, the first being 0x70004, and are not used
// again after DestroyMenu. They are keys for the table and must not be dereferenced.
HMENU NewMenu(bool popup) {
  static uintptr_t next = 0x70000;
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  auto h = reinterpret_cast<HMENU>(next += 4);
  auto menu = std::make_shared<Menu>();
  menu->popup = popup;
  Menus()[h] = menu;
  return h;
}

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

// Finds an item by position or by command (searching sub-menus depth
// first, a sub-menu's items before the item that opens it); the menu that
// holds it and its index. Walks with a list of its own, not the stack.
bool Locate(HMENU h, UINT item, UINT flags, std::shared_ptr<Menu>* menu, size_t* index) {
  // Held over the whole walk, so that no other thread can edit an item list between two steps.
  // Callers that use the index afterwards hold the lock themselves, as the index is good only
  // until the list changes.
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  auto m = Get(h);
  if (!m) return false;
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return false;
    *menu = m;
    *index = item;
    return true;
  }
  struct Frame {
    std::shared_ptr<Menu> menu;
    size_t i = 0;
    // Tells the two visits to a sub-menu item apart: on the first its sub-menu is pushed, on the
    // second, after that frame is popped, the item's own id is compared. Without it the walk would
    // never get past such an item.
    bool searched = false;  // the sub-menu of item i was searched
  };
  std::vector<Frame> stack{Frame{m}};
  // Menus already entered. One that hangs under two items is searched once, and the walk still
  // ends if menus should contain each other.
  std::set<const Menu*> seen{m.get()};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.i >= f.menu->items.size()) {
      stack.pop_back();
      continue;
    }
    const MenuItem& it = f.menu->items[f.i];
    if ((it.flags & MF_POPUP) && !f.searched) {
      f.searched = true;
      auto sub = Get(reinterpret_cast<HMENU>(it.id));
      // The push may move the vector's storage and leave f dangling, so f.searched is set before
      // it and the loop starts over straight after.
      if (sub && seen.insert(sub.get()).second) stack.push_back(Frame{sub});
      continue;
    }
    // Reset before moving on, because the same frame serves the next item, which may have a
    // sub-menu of its own still to be searched.
    f.searched = false;
    if (!(it.flags & MF_SEPARATOR) && it.id == item) {
      *menu = f.menu;
      *index = f.i;
      return true;
    }
    ++f.i;
  }
  return false;
}

// Whether `target` is `from` or lies among its sub-menus: a sub-menu item
// that would make a menu contain itself is refused.
bool Reaches(HMENU from, HMENU target) {
  std::vector<HMENU> todo{from};
  std::set<HMENU> seen;
  while (!todo.empty()) {
    HMENU h = todo.back();
    todo.pop_back();
    if (h == target) return true;
    // A sub-menu met a second time is not expanded again, which keeps the walk finite.
    if (!seen.insert(h).second) continue;
    if (auto m = Get(h))
      for (const MenuItem& it : m->items)
        if (it.flags & MF_POPUP) todo.push_back(reinterpret_cast<HMENU>(it.id));
  }
  return false;
}

// For MF_POPUP the id is the handle of the sub-menu, so it is cast back and searched for h. Other
// items cannot form a loop and pass at once.
bool MakesCycle(HMENU h, UINT flags, UINT_PTR id) {
  return (flags & MF_POPUP) && Reaches(reinterpret_cast<HMENU>(id), h);
}

MenuItem MakeItem(UINT flags, UINT_PTR id, LPCSTR text) {
  MenuItem item;
  item.flags = flags & ~UINT(MF_BYPOSITION | MF_APPEND | MF_CHANGE | MF_DELETE | MF_REMOVE);
  item.id = id;
  // The flags as passed decide what the pointer means: a raw value for owner-drawn and bitmap
  // items, a C string to copy for the rest. Separators and null strings leave the text empty, so
  // the mnemonic search in OnKey passes over them.
  if (flags & (MF_OWNERDRAW | MF_BITMAP)) item.data = reinterpret_cast<ULONG_PTR>(text);
  else if (!(flags & MF_SEPARATOR) && text) item.text = text;
  return item;
}

// --- Tracking ----------------------------------------------------------------

constexpr int kItemPadX = 20, kSeparatorHeight = 8;

// One open menu window. Level 0 is the menu that was asked for and each further level is the
// sub-menu of the item selected in the level before it.
struct Level {
  HMENU menu = nullptr;
  // Keeps the Menu object alive while its window is open, even if a handler destroys the handle
  // during tracking.
  std::shared_ptr<Menu> data;
  HWND hwnd = nullptr;
  // Index into the items, or -1 when nothing is highlighted.
  int selected = -1;
  std::vector<RECT> rects;  // per item, client coordinates
};

class Tracker;
// Doubles as the guard against nested tracking: Track refuses to start while it is set, and
// EndMenu uses it to reach the running loop. It points at a local of Track, so it must be cleared
// before Track returns.
Tracker* g_active = nullptr;  // the menu being tracked on this process's UI thread

class Tracker {
 public:
  Tracker(HWND owner, UINT flags, bool system) : m_owner(owner), m_flags(flags), m_system(system) {}

  HWND m_owner;
  UINT m_flags;
  bool m_system;
  std::vector<Level> m_levels;
  bool m_done = false;
  UINT m_chosen = 0;

  static int ItemHeight() { return GetSystemMetrics(SM_CYMENU); }

  // Fills level.rects and returns the window size. With an item height of 20, a string, a
  // separator and a string take y 2 to 22, 22 to 30 and 30 to 50, and the height returned is 52.
  // If no item is wider than the minimum of 80, each right edge is 82 and the width returned is
  // 84.
  SIZE Measure(Level& level) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    int width = 80, y = 2;
    level.rects.clear();
    for (size_t i = 0; i < level.data->items.size(); ++i) {
      const MenuItem& item = level.data->items[i];
      int h = ItemHeight(), w = 0;
      if (item.flags & MF_SEPARATOR) {
        h = kSeparatorHeight;
      } else if (item.flags & MF_OWNERDRAW) {
        // The owner fills in the size; the item height is preset to the standard one, so an owner
        // that sets only the width still gets a usable row.
        MEASUREITEMSTRUCT mis{ODT_MENU, 0, UINT(item.id), 0, UINT(h), item.data};
        SendMessage(m_owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
        h = int(mis.itemHeight);
        w = int(mis.itemWidth);
      } else {
        std::string label = item.text, accel;
        // The part after a tab is the shortcut text, measured apart because Paint aligns it to the
        // right. "&Close\tAlt+F4" needs the width of "&Close", the padding on both sides, the
        // width of "Alt+F4" and a gap of 16.
        if (size_t tab = label.find('\t'); tab != std::string::npos) {
          accel = label.substr(tab + 1);
          label.resize(tab);
        }
        RECT r{0, 0, 0, 0};
        DrawText(dc, label.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
        w = r.right + 2 * kItemPadX;
        if (!accel.empty()) {
          RECT a{0, 0, 0, 0};
          DrawText(dc, accel.c_str(), -1, &a, DT_CALCRECT | DT_SINGLELINE);
          w += a.right + 16;
        }
      }
      width = std::max(width, w);
      level.rects.push_back(RECT{2, y, 0, y + h});
      y += h;
    }
    // The right edges can be set only now, since the widest item decides the width of them all.
    for (RECT& r : level.rects) r.right = width + 2;
    SelectObject(dc, old);
    DeleteDC(dc);
    return SIZE{width + 4, y + 2};
  }

  // Opens a menu level with its top-left (after alignment) at the point.
  bool Open(HMENU menu, int x, int y, UINT align, const RECT* exclude) {
    auto data = Get(menu);
    if (!data) return false;
    // Sent before measuring so that the owner can fill or change the menu first. The low word of
    // lParam is the index of the parent's item that opens this menu, which works because OpenSub
    // has already closed deeper levels and the last one is the parent.
    SendMessage(m_owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                MAKELPARAM(m_levels.empty() ? 0 : m_levels.back().selected, m_system ? 1 : 0));
    data = Get(menu);  // the owner may have changed it
    if (!data || data->items.empty()) return false;
    Level level;
    level.menu = menu;
    level.data = data;
    const SIZE size = Measure(level);
    if (align & TPM_CENTERALIGN) x -= size.cx / 2;
    else if (align & TPM_RIGHTALIGN) x -= size.cx;
    if (align & TPM_VCENTERALIGN) y -= size.cy / 2;
    else if (align & TPM_BOTTOMALIGN) y -= size.cy;
    // Kept on the monitor of the point.
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    if (GetMonitorInfo(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &mi)) {
      const RECT& area = mi.rcMonitor;
      // With a rectangle to exclude, a menu that would cross the right edge flips to the left of
      // it. Take a monitor ending at 1920, a parent from 1700 to 1850 and a sub-menu 150 wide:
      // 1850 + 150 passes 1920, so x becomes 1700 - 150 = 1550.
      if (x + size.cx > area.right) x = exclude ? exclude->left - size.cx : area.right - size.cx;
      if (y + size.cy > area.bottom) y = area.bottom - size.cy;
      // The lower bounds come last, so a menu larger than the monitor shows its top-left part and
      // loses the far end.
      x = std::max<int>(x, area.left);
      y = std::max<int>(y, area.top);
    }
    level.hwnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, MENU_CLASS, "",
                                WS_POPUP | WS_BORDER, x, y, size.cx, size.cy, m_owner, nullptr, nullptr, nullptr);
    if (!level.hwnd) return false;
    // Stored before the window is shown, because MenuWindowProc reads this slot to find the
    // tracker and without it leaves WM_PAINT to DefWindowProc.
    SetWindowLongPtr(level.hwnd, 0, reinterpret_cast<LONG_PTR>(this));
    // Has to come before UpdateWindow, which paints at once: Paint looks the window up in m_levels
    // and draws a bare background when it is not listed.
    m_levels.push_back(level);
    ShowWindow(level.hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(level.hwnd);
    return true;
  }

  // Closes the deepest levels first until `depth` of them are left; CloseFrom(0) closes all, and a
  // depth at or above the current count does nothing. Each level is copied and removed before its
  // window is destroyed, so handlers that run meanwhile see a list without it.
  void CloseFrom(size_t depth) {
    while (m_levels.size() > depth) {
      Level level = m_levels.back();
      m_levels.pop_back();
      if (IsWindow(level.hwnd)) DestroyWindow(level.hwnd);
      SendMessage(m_owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(level.menu), 0);
    }
  }

  // Gives null for an index outside the items, including the -1 of an empty selection, so callers
  // can pass `selected` unchecked. The depth itself must be valid. The pointer leads into the item
  // vector and does not outlive a change to it.
  const MenuItem* Item(size_t depth, int index) const {
    const Level& level = m_levels[depth];
    return index >= 0 && size_t(index) < level.data->items.size() ? &level.data->items[size_t(index)] : nullptr;
  }
  // Separators are passed over by the highlight, while grey items can be highlighted; Enabled is
  // the separate test that stops those from being opened or chosen.
  static bool Selectable(const MenuItem* item) { return item && !(item->flags & MF_SEPARATOR); }
  static bool Enabled(const MenuItem* item) { return item && !(item->flags & (MF_GRAYED | MF_DISABLED)); }

  void Select(size_t depth, int index) {
    Level& level = m_levels[depth];
    // Mouse moves within one item end here, so the owner gets one WM_MENUSELECT per change and the
    // window is not repainted for nothing.
    if (level.selected == index) return;
    level.selected = index;
    InvalidateRect(level.hwnd, nullptr, FALSE);
    const MenuItem* item = Item(depth, index);
    if (!item) return;
    UINT flags = (item->flags & (MF_POPUP | MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_OWNERDRAW)) | MF_HILITE;
    if (m_system) flags |= MF_SYSMENU;
    // WM_MENUSELECT names a sub-menu item by its position and a command item by its id, as the id
    // of a sub-menu item holds a handle.
    const UINT idOrPos = (item->flags & MF_POPUP) ? UINT(index) : UINT(item->id);
    SendMessage(m_owner, WM_MENUSELECT, MAKEWPARAM(idOrPos, flags), reinterpret_cast<LPARAM>(level.menu));
  }

  // Opens the sub-menu of the selected item of a level.
  void OpenSub(size_t depth, bool selectFirst) {
    const MenuItem* item = Item(depth, m_levels[depth].selected);
    if (!item || !(item->flags & MF_POPUP) || !Enabled(item)) return;
    // Closes the sub-menu of a previously selected item first, so the new window becomes level
    // depth + 1.
    CloseFrom(depth + 1);
    RECT r = m_levels[depth].rects[size_t(m_levels[depth].selected)];
    POINT tr{r.right, r.top};
    ClientToScreen(m_levels[depth].hwnd, &tr);
    RECT parent;
    GetWindowRect(m_levels[depth].hwnd, &parent);
    // The parent's window rectangle serves both as the left edge to open at and as the area to
    // flip around. After a successful Open the new level is the deepest, which is the one Step
    // works on. Step runs for keyboard use only, so the mouse opens a sub-menu without a
    // highlight.
    if (Open(reinterpret_cast<HMENU>(item->id), parent.right, tr.y, 0, &parent) && selectFirst) Step(1);
  }

  // Records the command and lets Run end. Grey items and items with a sub-menu are ignored, so the
  // menu stays open on them. A command id of 0 looks the same to callers as no choice.
  void Choose(const MenuItem* item) {
    if (!Enabled(item) || (item->flags & MF_POPUP)) return;
    m_chosen = UINT(item->id);
    m_done = true;
  }

  void Step(int dir) {
    const size_t depth = m_levels.size() - 1;
    Level& level = m_levels[depth];
    const int n = int(level.data->items.size());
    int i = level.selected;
    for (int k = 0; k < n; ++k) {
      // Wraps at both ends: with 4 items, down from 3 gives (3 + 1 + 4) % 4 = 0 and up from 0
      // gives (0 - 1 + 4) % 4 = 3. Without a selection it starts at the first or last item. The
      // loop tries n items at the utmost, so a menu made of separators ends it too.
      i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
      if (Selectable(Item(depth, i))) {
        Select(depth, i);
        return;
      }
    }
  }

  // The deepest level whose window holds the screen point, or -1.
  int LevelAt(POINT screen, int* index) const {
    // Searched from the deepest level up because a sub-menu may lie over its parent. A point on
    // the window but on no item gives the level with an index of -1.
    for (int d = int(m_levels.size()) - 1; d >= 0; --d) {
      RECT wr;
      GetWindowRect(m_levels[size_t(d)].hwnd, &wr);
      if (!PtInRect(&wr, screen)) continue;
      POINT p = screen;
      ScreenToClient(m_levels[size_t(d)].hwnd, &p);
      *index = -1;
      const auto& rects = m_levels[size_t(d)].rects;
      for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], p)) *index = int(i);
      return d;
    }
    return -1;
  }

  void OnMouse(const MSG& msg) {
    POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    // The loop reads mouse messages before any window procedure does, so the position is relative
    // to the window in the message, and that need not be the one under the pointer. Screen
    // coordinates make it comparable with all levels.
    ClientToScreen(msg.hwnd, &screen);
    int index = -1;
    const int depth = LevelAt(screen, &index);
    switch (msg.message) {
      case WM_MOUSEMOVE:
        // Leaving all the menus keeps the highlight and the open sub-menus as they are.
        if (depth < 0) return;
        if (index >= 0 && !Selectable(Item(size_t(depth), index))) index = -1;
        // Compared so that moving within the parent item of an open sub-menu does not close and
        // open it again. Moving to a different item of a level closes what is below that level
        // first.
        if (m_levels[size_t(depth)].selected != index) {
          CloseFrom(size_t(depth) + 1);
          Select(size_t(depth), index);
          if (index >= 0) OpenSub(size_t(depth), false);
        }
        return;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        if (depth < 0) m_done = true;  // a click elsewhere closes the menu
        return;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
        // The right button chooses only when the caller passed TPM_RIGHTBUTTON; the left button
        // does so in either case.
        if (msg.message == WM_RBUTTONUP && !(m_flags & TPM_RIGHTBUTTON)) return;
        if (depth >= 0 && index >= 0) Choose(Item(size_t(depth), index));
        return;
    }
  }

  void OnKey(const MSG& msg) {
    const size_t depth = m_levels.size() - 1;
    if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
      // The item whose mnemonic is the typed letter.
      const char typed = char(std::tolower(static_cast<unsigned char>(msg.wParam)));
      const auto& items = m_levels[depth].data->items;
      for (size_t i = 0; i < items.size(); ++i) {
        const size_t amp = items[i].text.find('&');
        // Items without a mnemonic, or with the ampersand as the last character, are passed over.
        // In "Mi&nimize" the character after it is n, so typing n or N picks that item; the first
        // match wins.
        if (amp == std::string::npos || amp + 1 >= items[i].text.size()) continue;
        if (char(std::tolower(static_cast<unsigned char>(items[i].text[amp + 1]))) != typed) continue;
        Select(depth, int(i));
        if (items[i].flags & MF_POPUP) OpenSub(depth, true);
        else Choose(&items[i]);
        return;
      }
      return;
    }
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return;
    switch (msg.wParam) {
      case VK_UP: Step(-1); break;
      case VK_DOWN: Step(1); break;
      case VK_HOME:
        // Clearing the selection makes Step start from the end of the list. Otherwise it would
        // move one item on from the present one.
        m_levels[depth].selected = -1;
        Step(1);
        break;
      case VK_END:
        m_levels[depth].selected = -1;
        Step(-1);
        break;
      case VK_RIGHT: OpenSub(depth, true); break;
      case VK_LEFT:
        if (depth > 0) CloseFrom(depth);
        break;
      case VK_ESCAPE:
        if (depth > 0) CloseFrom(depth);
        else m_done = true;
        break;
      case VK_MENU:
      case VK_F10: m_done = true; break;
      case VK_RETURN: {
        const MenuItem* item = Item(depth, m_levels[depth].selected);
        if (item && (item->flags & MF_POPUP)) OpenSub(depth, true);
        else if (item) Choose(item);
        break;
      }
    }
  }

  UINT Run() {
    // The first level stays open until CloseFrom(0) below, since the other calls keep at least one
    // level, so its window can hold the capture throughout. Run therefore needs a successful Open
    // before it.
    HWND capture = m_levels.front().hwnd;
    SetCapture(capture);
    while (!m_done) {
      MSG msg;
      if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        SendMessage(m_owner, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(capture));
        // The idle handler may have called EndMenu or posted messages, so both are checked again
        // before the thread goes to sleep.
        if (m_done) break;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
        continue;
      }
      if (msg.message == WM_QUIT) {
        // Put back for the outer message loop, which would otherwise never learn that the program
        // is to end. m_chosen stays 0 in this case.
        PostQuitMessage(int(msg.wParam));
        break;
      }
      if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST && msg.message != WM_MOUSEWHEEL) {
        OnMouse(msg);
      } else if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        // Produces the WM_CHAR that OnKey matches against mnemonics; it arrives as a message of
        // its own on a later turn.
        TranslateMessage(&msg);
        OnKey(msg);
      } else {
        DispatchMessage(&msg);
      }
      // A handler that ran during this turn may have taken or released the capture. Without it,
      // clicks outside the menu would no longer reach this loop and could not close it.
      if (GetCapture() != capture && !m_done) SetCapture(capture);
    }
    if (GetCapture() == capture) ReleaseCapture();
    CloseFrom(0);
    return m_chosen;
  }

  void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (!hdc) return;
    size_t depth = 0;
    while (depth < m_levels.size() && m_levels[depth].hwnd != hwnd) ++depth;
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(hdc, &rc, GetSysColorBrush(COLOR_MENU));
    // BeginPaint has already been called, so this early exit needs its own EndPaint.
    if (depth == m_levels.size()) {
      EndPaint(hwnd, &ps);
      return;
    }
    const Level& level = m_levels[depth];
    HGDIOBJ old = SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    for (size_t i = 0; i < level.data->items.size(); ++i) {
      const MenuItem& item = level.data->items[i];
      RECT r = level.rects[i];
      const bool selected = int(i) == level.selected;
      if (item.flags & MF_SEPARATOR) {
        RECT line{r.left + 2, (r.top + r.bottom) / 2 - 1, r.right - 2, (r.top + r.bottom) / 2 + 1};
        DrawEdge(hdc, &line, EDGE_ETCHED, BF_TOP);
        continue;
      }
      if (item.flags & MF_OWNERDRAW) {
        DRAWITEMSTRUCT dis{ODT_MENU, 0, UINT(item.id), ODA_DRAWENTIRE, 0, reinterpret_cast<HWND>(level.menu),
                           hdc,      r, item.data};
        if (selected) dis.itemState |= ODS_SELECTED;
        if (item.flags & MF_CHECKED) dis.itemState |= ODS_CHECKED;
        if (item.flags & (MF_GRAYED | MF_DISABLED)) dis.itemState |= ODS_GRAYED;
        SendMessage(m_owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        continue;
      }
      if (selected) FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(hdc, GetSysColor((item.flags & (MF_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT
                                    : selected                               ? COLOR_HIGHLIGHTTEXT
                                                                             : COLOR_MENUTEXT));
      std::string label = item.text, accel;
      if (size_t tab = label.find('\t'); tab != std::string::npos) {
        accel = label.substr(tab + 1);
        label.resize(tab);
      }
      // The label and the shortcut share one rectangle, the first aligned left and the second
      // right; Measure reserved room for both.
      RECT t{r.left + kItemPadX, r.top, r.right - kItemPadX, r.bottom};
      DrawText(hdc, label.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER);
      if (!accel.empty()) DrawText(hdc, accel.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
      if (item.flags & MF_CHECKED) {
        RECT mark{r.left + 4, (r.top + r.bottom) / 2 - 6, r.left + 16, (r.top + r.bottom) / 2 + 6};
        DrawArrow(hdc, mark, 3, !(item.flags & (MF_GRAYED | MF_DISABLED)));
      }
      if (item.flags & MF_POPUP) {
        RECT arrow{r.right - 14, r.top, r.right - 4, r.bottom};
        DrawArrow(hdc, arrow, 3, true);
      }
    }
    SelectObject(hdc, old);
    EndPaint(hwnd, &ps);
  }
};

LRESULT CALLBACK MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* tracker = reinterpret_cast<Tracker*>(GetWindowLongPtr(hwnd, 0));
  switch (msg) {
    case WM_PAINT:
      if (tracker) {
        tracker->Paint(hwnd);
        return 0;
      }
      break;
    // Paint fills the whole client area itself, so erasing first would only cause flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

UINT Track(HMENU menu, UINT flags, int x, int y, HWND owner, const RECT* exclude, bool system) {
  // Returns 0 for an unknown menu, a window that does not exist, or a menu already being tracked,
  // before the owner has been sent a message.
  if (!Get(menu) || !IsWindow(owner) || g_active) return 0;
  Tracker tracker(owner, flags, system);
  g_active = &tracker;
  SendMessage(owner, WM_ENTERMENULOOP, TRUE, 0);
  UINT chosen = 0;
  if (tracker.Open(menu, x, y, flags, exclude)) chosen = tracker.Run();
  // Cleared before the closing messages, so a handler of WM_EXITMENULOOP can track another menu.
  g_active = nullptr;
  // The flags 0xFFFF with a null menu are the Win32 sign that the menu has closed, on which owners
  // usually clear their hint text.
  SendMessage(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  SendMessage(owner, WM_EXITMENULOOP, TRUE, 0);
  return chosen;
}

}  // namespace

void RegisterMenuClass() {
  WNDCLASS existing{};
  // Makes repeated calls harmless, as a class that already exists is left alone.
  if (GetClassInfo(nullptr, MENU_CLASS, &existing)) return;
  WNDCLASS wc{};
  wc.style = CS_SAVEBITS | CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = MenuWindowProc;
  // Room for the Tracker pointer that Open stores at offset 0.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = MENU_CLASS;
  RegisterClass(&wc);
}

}  // namespace qor::controls::detail

using namespace qor::controls::detail;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL IsMenu(HMENU h) { return Get(h) != nullptr; }

BOOL DestroyMenu(HMENU h) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  if (Menus().find(h) == Menus().end()) return FALSE;
  // The menu and every sub-menu under it, without recursion.
  std::vector<HMENU> todo{h};
  while (!todo.empty()) {
    auto it = Menus().find(todo.back());
    todo.pop_back();
    // A sub-menu reached twice, or destroyed earlier, is no longer in the table and is skipped.
    // The handles of an item list are collected before the erase, which may free that list.
    if (it == Menus().end()) continue;
    for (const MenuItem& item : it->second->items)
      if (item.flags & MF_POPUP) todo.push_back(reinterpret_cast<HMENU>(item.id));
    Menus().erase(it);
  }
  return TRUE;
}

BOOL AppendMenu(HMENU h, UINT flags, UINT_PTR id, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  auto menu = Get(h);
  // Refuses an unknown menu and a sub-menu that already leads back to h; the item list is then
  // unchanged.
  if (!menu || MakesCycle(h, flags, id)) return FALSE;
  menu->items.push_back(MakeItem(flags, id, text));
  return TRUE;
}

BOOL InsertMenu(HMENU h, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  if (MakesCycle(h, flags, id)) return FALSE;
  std::shared_ptr<Menu> menu;
  size_t index = 0;
  // The new item goes before the one found, which for a command may be in a sub-menu of h. With 3
  // items, position 1 inserts before the second, while 3 or -1 (0xFFFFFFFF as UINT) fails here and
  // appends. A command that is not found is an error.
  if (!Locate(h, position, flags, &menu, &index)) {
    // Past the end (or position -1) appends.
    if (!(flags & MF_BYPOSITION)) return FALSE;
    menu = Get(h);
    if (!menu) return FALSE;
    index = menu->items.size();
  }
  menu->items.insert(menu->items.begin() + long(index), MakeItem(flags, id, text));
  return TRUE;
}

BOOL ModifyMenu(HMENU h, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  if (MakesCycle(h, flags, id)) return FALSE;
  std::shared_ptr<Menu> menu;
  size_t index = 0;
  if (!Locate(h, position, flags, &menu, &index)) return FALSE;
  MenuItem& item = menu->items[index];
  // Must run before the assignment, which overwrites the sub-menu's handle. The reference stays
  // good because `menu` shares ownership of the list it points into.
  if ((item.flags & MF_POPUP) && !(flags & MF_POPUP)) DestroyMenu(reinterpret_cast<HMENU>(item.id));
  item = MakeItem(flags, id, text);
  return TRUE;
}

BOOL DeleteMenu(HMENU h, UINT position, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  std::shared_ptr<Menu> menu;
  size_t index = 0;
  if (!Locate(h, position, flags, &menu, &index)) return FALSE;
  // Copied, since the erase ends the life of the element and its flags and handle are needed
  // afterwards.
  const MenuItem item = menu->items[index];
  menu->items.erase(menu->items.begin() + long(index));
  if (item.flags & MF_POPUP) DestroyMenu(reinterpret_cast<HMENU>(item.id));
  return TRUE;
}

BOOL RemoveMenu(HMENU h, UINT position, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  std::shared_ptr<Menu> menu;
  size_t index = 0;
  if (!Locate(h, position, flags, &menu, &index)) return FALSE;
  menu->items.erase(menu->items.begin() + long(index));
  return TRUE;
}

BOOL EnableMenuItem(HMENU h, UINT id, UINT enable) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  std::shared_ptr<Menu> menu;
  size_t index = 0;
  // The one argument carries both the way to search (MF_BYPOSITION or not) and the new state.
  // Passing neither MF_GRAYED nor MF_DISABLED clears both and so enables the item.
  if (!Locate(h, id, enable, &menu, &index)) return -1;
  MenuItem& item = menu->items[index];
  const UINT old = item.flags & (MF_GRAYED | MF_DISABLED);
  item.flags = (item.flags & ~UINT(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return BOOL(old);
}

DWORD CheckMenuItem(HMENU h, UINT id, UINT check) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  std::shared_ptr<Menu> menu;
  size_t index = 0;
  if (!Locate(h, id, check, &menu, &index)) return DWORD(-1);
  MenuItem& item = menu->items[index];
  const DWORD old = item.flags & MF_CHECKED;
  item.flags = (item.flags & ~UINT(MF_CHECKED)) | (check & MF_CHECKED);
  return old;
}

UINT GetMenuState(HMENU h, UINT id, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  std::shared_ptr<Menu> menu;
  size_t index = 0;
  if (!Locate(h, id, flags, &menu, &index)) return UINT(-1);
  const MenuItem& item = menu->items[index];
  UINT state = item.flags & (kStateBits | MF_SEPARATOR | MF_POPUP | MF_OWNERDRAW | MF_BITMAP);
  if (item.flags & MF_POPUP) {
    auto sub = Get(reinterpret_cast<HMENU>(item.id));
    // For a sub-menu the low byte keeps the flags and the bits above it hold its item count: flags
    // of 0x10 and 5 items give 0x0510. A sub-menu that no longer exists counts as 0 items.
    state = (state & 0xFF) | (UINT(sub ? sub->items.size() : 0) << 8);
  }
  return state;
}

int GetMenuItemCount(HMENU h) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  auto menu = Get(h);
  return menu ? int(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU h, int pos) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  auto menu = Get(h);
  if (!menu || pos < 0 || size_t(pos) >= menu->items.size()) return UINT(-1);
  const MenuItem& item = menu->items[size_t(pos)];
  if (item.flags & MF_POPUP) return UINT(-1);
  return (item.flags & MF_SEPARATOR) ? 0 : UINT(item.id);
}

HMENU GetSubMenu(HMENU h, int pos) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  auto menu = Get(h);
  if (!menu || pos < 0 || size_t(pos) >= menu->items.size()) return nullptr;
  const MenuItem& item = menu->items[size_t(pos)];
  return (item.flags & MF_POPUP) ? reinterpret_cast<HMENU>(item.id) : nullptr;
}

int GetMenuString(HMENU h, UINT id, LPSTR buffer, int cchMax, UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  std::shared_ptr<Menu> menu;
  size_t index = 0;
  if (!Locate(h, id, flags, &menu, &index)) return 0;
  const std::string& text = menu->items[index].text;
  // Without a buffer the call reports the length of the text, not counting the final zero, so a
  // caller can size one.
  if (!buffer || cchMax <= 0) return int(text.size());
  return CopyOut(text, buffer, cchMax);
}

BOOL SetMenuDefaultItem(HMENU h, UINT item, UINT byPos) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  auto menu = Get(h);
  if (!menu) return FALSE;
  // The old default is removed before the search, so a call that fails leaves the menu without a
  // default item, the same as asking for -1.
  for (MenuItem& i : menu->items) i.flags &= ~UINT(MF_DEFAULT);
  if (item == UINT(-1)) return TRUE;
  std::shared_ptr<Menu> owner;
  size_t index = 0;
  // The search by command also enters sub-menus; a match found there is refused, because the
  // default item must be in this menu itself.
  if (!Locate(h, item, byPos ? MF_BYPOSITION : MF_BYCOMMAND, &owner, &index) || owner != menu) return FALSE;
  menu->items[index].flags |= MF_DEFAULT;
  return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND hwnd, LPTPMPARAMS params) {
  const UINT chosen = Track(menu, flags, x, y, hwnd, params ? &params->rcExclude : nullptr, false);
  if (flags & TPM_RETURNCMD) return BOOL(chosen);
  if (chosen && !(flags & TPM_NONOTIFY)) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return chosen != 0;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND hwnd, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, hwnd, nullptr);
}

BOOL EndMenu() {
  if (!g_active) return FALSE;
  g_active->m_done = true;
  // The loop may be asleep in WaitMessage; the empty message wakes it so that it sees m_done.
  PostMessage(nullptr, WM_NULL, 0, 0);
  return TRUE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  std::lock_guard<std::recursive_mutex> guard(g_menuLock);
  auto& map = SystemMenus();
  // Windows that are gone give their menus back.
  for (auto it = map.begin(); it != map.end();) {
    if (!IsWindow(it->first)) {
      DestroyMenu(it->second);
      it = map.erase(it);
    } else {
      ++it;
    }
  }
  if (!IsWindow(hwnd)) return nullptr;
  auto it = map.find(hwnd);
  if (revert) {
    if (it != map.end()) {
      DestroyMenu(it->second);
      map.erase(it);
    }
    return nullptr;
  }
  if (it != map.end()) return it->second;
  HMENU menu = CreatePopupMenu();
  const DWORD style = DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
  auto state = [&](bool on) { return on ? UINT(MF_STRING) : UINT(MF_STRING | MF_GRAYED); };
  // True for a maximised and for a minimised window. Either one can be restored, but is not
  // offered Move or Size.
  const bool zoomed = IsZoomed(hwnd) || IsIconic(hwnd);
  AppendMenu(menu, state(zoomed), SC_RESTORE, "&Restore");
  AppendMenu(menu, state(!zoomed), SC_MOVE, "&Move");
  AppendMenu(menu, state(!zoomed && (style & WS_THICKFRAME)), SC_SIZE, "&Size");
  AppendMenu(menu, state(style & WS_MINIMIZEBOX), SC_MINIMIZE, "Mi&nimize");
  AppendMenu(menu, state((style & WS_MAXIMIZEBOX) && !IsZoomed(hwnd)), SC_MAXIMIZE, "Ma&ximize");
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  map[hwnd] = menu;
  return menu;
}

namespace qor::controls {
UINT TrackSystemMenu(HWND hwnd, POINT screen) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  if (!menu) return 0;
  // Passing true marks the messages to the owner as coming from the system menu. The command is
  // then sent, not posted, so the window has handled it by the time this returns.
  const UINT chosen = Track(menu, TPM_LEFTALIGN | TPM_TOPALIGN, screen.x, screen.y, hwnd, nullptr, true);
  if (chosen) SendMessage(hwnd, WM_SYSCOMMAND, chosen, MAKELPARAM(screen.x, screen.y));
  return chosen;
}
}  // namespace qor::controls
