// The file-open dialog and its test script.
#include "controls/CommDlg.h"

#include "controls/ControlsPrivate.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"
#include "kernel/FileSystem.h"
#include "kernel/MessageBox.h"
#include "ui/Message.h"
#include "ui/System.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

namespace qor::controls {

// State that a FileDialogScript object and GetOpenFileName share through a shared_ptr, so a call
// in progress keeps it alive after the script object is gone. Answers are taken from the front; an
// empty optional stands for a cancelled dialog.
struct FileDialogScript::State {
  mutable std::mutex lock;
  std::deque<std::optional<std::string>> answers;
  std::vector<FileDialogRequest> shown;
};

namespace {

// Guards the g_script pointer, not the state behind it, which has its own lock. GetOpenFileName
// releases this one before taking the other, so the two are not held together.
std::mutex g_scriptLock;
std::shared_ptr<FileDialogScript::State> g_script;
// Per thread, so a failure in one thread's dialog does not overwrite the code another thread is
// about to read.
thread_local DWORD g_lastError = 0;

constexpr int kFolderId = 1091, kListId = 1120, kNameId = 1152, kTypeId = 1136;
constexpr char kClassName[] = "QorFileOpenDialog";

// Splits a filter of null-terminated texts that ends with an empty one into description and
// pattern pairs. "Text\0*.txt\0\0" gives {"Text", "*.txt"}. The result has an even length, which
// lets callers find the pattern of pair i at 2 * i + 1.
std::vector<std::string> ParseFilters(LPCSTR filter) {
  std::vector<std::string> out;
  if (!filter) return out;
  for (const char* p = filter; *p;) {
    std::string description = p;
    p += description.size() + 1;
    std::string pattern = *p ? std::string(p) : description;  // a lone text is its own pattern
    // Without a pattern, p already stands on the closing null and must stay there, or the loop
    // would read past the end.
    if (*p) p += pattern.size() + 1;
    out.push_back(description);
    out.push_back(pattern);
  }
  return out;
}

// Case-insensitive match of the whole name. A '*' is resolved by recursion on each remaining
// suffix: "*.txt" against "a.b.txt" fails at ".b.txt" and succeeds at ".txt".
bool WildMatch(const char* pattern, const char* name) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      while (pattern[1] == '*') ++pattern;
      for (const char* n = name;; ++n) {
        // Tried before the end test, so the empty suffix counts too and "a*" matches "a".
        if (WildMatch(pattern + 1, n)) return true;
        if (!*n) return false;
      }
    }
    if (!*name) return false;
    if (*pattern != '?' &&
        std::tolower(static_cast<unsigned char>(*pattern)) != std::tolower(static_cast<unsigned char>(*name)))
      return false;
  }
  return !*name;
}

// Any of the ';'-separated patterns; "*.*" matches names without a dot too.
bool Matches(const std::string& patterns, const std::string& name) {
  size_t start = 0;
  // The last pattern sets end to size(), so start becomes size() + 1 and the loop ends.
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string p = patterns.substr(start, end - start);
    // Allows "*.txt; *.log". For a blank pattern find_first_not_of gives npos, which erases the
    // whole text, and the empty pattern then matches nothing.
    p.erase(0, p.find_first_not_of(' '));
    if (p == "*.*" || p == "*" || (!p.empty() && WildMatch(p.c_str(), name.c_str()))) return true;
    start = end + 1;
  }
  return false;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  // INVALID_FILE_ATTRIBUTES has the directory bit set, so without the first test a missing path
  // would pass as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
bool Exists(const std::string& path) { return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string FullPath(const std::string& path) {
  char buffer[4096] = {};
  const DWORD n = GetFullPathName(path.c_str(), sizeof buffer, buffer, nullptr);
  // When the buffer is too small the call returns the size it needs, so n >= sizeof buffer means
  // there is no usable result and the path is returned as given.
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

// A name that starts with a separator is taken as absolute and replaces the folder. Otherwise one
// separator is put between them: "/" and "etc" give "/etc", "/home" and "etc" give "/home/etc".
std::string Join(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder;
  if (name[0] == '/' || name[0] == '\\') return name;
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
  return folder + "/" + name;
}

std::string Parent(const std::string& folder) {
  const std::string full = FullPath(folder);
  size_t cut = full.find_last_of("/\\");
  if (cut == std::string::npos) return full;
  // "/a/b" gives "/a"; for "/a" the cut is at 0, and the root has to keep its slash.
  return cut == 0 ? "/" : full.substr(0, cut);
}

// One showing of the dialog. Create builds the controls, Run pumps messages, and OnCommand turns
// them into moves between folders, a new filter or a result. The request is held by reference and
// must outlive the window object.
class FileDialogWindow {
 public:
  FileDialogWindow(const FileDialogRequest& request) : m_request(request) {}

  const FileDialogRequest& m_request;
  HWND m_hwnd = nullptr;
  std::string m_folder;
  std::string m_pattern = "*.*";
  struct Entry {
    std::string name;
    bool folder;
  };
  // The rows of the list box in order; each row's item data is an index into this vector. Fill
  // rebuilds both, which invalidates pointers obtained from Selected.
  std::vector<Entry> m_entries;
  // Ends the loop in Run. If m_result is still empty at that point, the dialog counts as
  // cancelled.
  bool m_done = false;
  std::optional<std::string> m_result;

  HWND Item(int id) const { return GetDlgItem(m_hwnd, id); }

  // Rebuilds the list from m_folder and m_pattern, folders first and then the matching files.
  void Fill() {
    m_entries.clear();
    SendMessage(Item(kListId), LB_RESETCONTENT, 0, 0);
    SetWindowText(Item(kFolderId), m_folder.c_str());
    WIN32_FIND_DATA data{};
    // Searches for "*" rather than the filter, because folders are shown whatever the filter says.
    // Matches is applied to files alone.
    HANDLE find = FindFirstFile(Join(m_folder, "*").c_str(), &data);
    std::vector<Entry> folders, files;
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = data.cFileName;
        if (name == ".") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.push_back({name, true});
        else if (Matches(m_pattern, name)) files.push_back({name, false});
      } while (FindNextFile(find, &data));
      FindClose(find);
    }
    // Adds the way up when the search did not report one; the root has no parent to offer.
    if (m_folder != "/" && std::none_of(folders.begin(), folders.end(), [](const Entry& e) { return e.name == ".."; }))
      folders.insert(folders.begin(), Entry{"..", true});
    m_entries = folders;
    m_entries.insert(m_entries.end(), files.begin(), files.end());
    for (size_t i = 0; i < m_entries.size(); ++i) {
      const std::string shown = m_entries[i].folder ? "[" + m_entries[i].name + "]" : m_entries[i].name;
      const LRESULT at = SendMessage(Item(kListId), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
      // Selected maps a row back through this index, since the shown text of a folder carries
      // brackets and is not its name.
      SendMessage(Item(kListId), LB_SETITEMDATA, WPARAM(at), LPARAM(i));
    }
  }

  void Enter(const std::string& folder) {
    // FullPath resolves "..", so going up from "/a/b" yields "/a" rather than a growing "/a/b/..".
    m_folder = FullPath(folder);
    SetWindowText(Item(kNameId), "");
    Fill();
  }

  // Returns null when no row is selected or the stored index is out of range. The pointer is valid
  // until the next Fill.
  const Entry* Selected() const {
    const LRESULT sel = SendMessage(Item(kListId), LB_GETCURSEL, 0, 0);
    if (sel < 0) return nullptr;
    const size_t index = size_t(SendMessage(Item(kListId), LB_GETITEMDATA, WPARAM(sel), 0));
    return index < m_entries.size() ? &m_entries[index] : nullptr;
  }

  // Acts on the name field in a fixed order: empty name, wildcard, folder, existence checks,
  // result. The earlier cases except the folder choice leave the dialog open, and so does a failed
  // check.
  void Confirm() {
    char text[1024] = {};
    GetWindowText(Item(kNameId), text, sizeof text);
    std::string name = text;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) {
      if (const Entry* e = Selected(); e && e->folder) {
        // Join makes a new string before Enter runs, so the name survives Fill clearing the entry
        // that e points to.
        Enter(Join(m_folder, e->name));
        return;
      }
      m_result = m_folder;  // choosing the folder itself
      m_done = true;
      return;
    }
    // A typed wildcard such as "*.log" becomes the filter for the current folder instead of a file
    // name.
    if (name.find_first_of("*?") != std::string::npos) {
      m_pattern = name;
      SetWindowText(Item(kNameId), "");
      Fill();
      return;
    }
    const std::string path = Join(m_folder, name);
    if (IsFolder(path)) {
      Enter(path);
      return;
    }
    // Tested before the path check, so with both flags set a missing folder is also reported as a
    // missing file.
    if ((m_request.flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
      MessageBox(m_hwnd, (name + "\nFile not found.\nPlease verify the correct file name was given.").c_str(),
                 m_request.title.empty() ? "Open" : m_request.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    if ((m_request.flags & OFN_PATHMUSTEXIST) && !IsFolder(Parent(path))) {
      MessageBox(m_hwnd, (name + "\nPath does not exist.\nPlease verify the correct path was given.").c_str(),
                 m_request.title.empty() ? "Open" : m_request.title.c_str(), MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    // Without the two flags, a name that does not exist is accepted as well.
    m_result = FullPath(path);
    m_done = true;
  }

  void OnCommand(int id, int code) {
    switch (id) {
      case IDOK: Confirm(); return;
      case IDCANCEL: m_done = true; return;
      case kListId: {
        const Entry* e = Selected();
        if (!e) return;
        // Confirm reads the name field, not the list, so a double click on a file relies on this
        // copy made by the first press.
        if (code == LBN_SELCHANGE && !e->folder) SetWindowText(Item(kNameId), e->name.c_str());
        if (code == LBN_DBLCLK) {
          if (e->folder) Enter(Join(m_folder, e->name));
          else Confirm();
        }
        return;
      }
      case kTypeId:
        if (code == CBN_SELCHANGE) {
          const LRESULT sel = SendMessage(Item(kTypeId), CB_GETCURSEL, 0, 0);
          // Filters are stored in pairs: row 1 of the type list uses the pattern at index 3.
          if (sel >= 0 && size_t(2 * sel + 1) < m_request.filters.size())
            m_pattern = m_request.filters[size_t(2 * sel + 1)];
          Fill();
        }
        return;
    }
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null until Create has stored the pointer; messages sent during CreateWindowEx arrive before
    // that.
    auto* self = reinterpret_cast<FileDialogWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    switch (msg) {
      case WM_COMMAND:
        if (self) self->OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
      case WM_CLOSE:
        // Not passed to DefWindowProc, which would destroy the window here. Run destroys it after
        // enabling the owner again.
        if (self) self->m_done = true;
        return 0;
      case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
      }
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }

  void Create(DWORD filterIndex) {
    WNDCLASS existing{};
    // The class stays registered after the first dialog, so later ones find it and skip this.
    if (!GetClassInfo(nullptr, kClassName, &existing)) {
      WNDCLASS wc{};
      wc.lpfnWndProc = Proc;
      wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
      wc.lpszClassName = kClassName;
      RegisterClass(&wc);
    }
    const int width = 440, height = 330;
    RECT owner{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (m_request.owner) GetWindowRect(m_request.owner, &owner);
    // Centres on the owner, or on the screen without one. An owner spanning 100 to 900 gives x =
    // (1000 - 440) / 2 = 280; negative positions are raised to 0.
    const int x = std::max<int>(0, (owner.left + owner.right - width) / 2);
    const int y = std::max<int>(0, (owner.top + owner.bottom - height) / 2);
    m_hwnd = CreateWindowEx(WS_EX_DLGMODALFRAME, kClassName, m_request.title.empty() ? "Open" : m_request.title.c_str(),
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, x, y, width, height, m_request.owner,
                            nullptr, nullptr, nullptr);
    if (!m_hwnd) return;
    // Must come before the children are created, so that commands they send reach this object.
    SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    auto child = [&](LPCSTR cls, LPCSTR text, DWORD style, int cx, int cy, int w, int h, int id, DWORD ex = 0) {
      HWND c = CreateWindowEx(ex, cls, text, WS_CHILD | WS_VISIBLE | style, cx, cy, w, h, m_hwnd,
                              reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
      SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
      return c;
    };
    child(WC_STATIC, "Look in:", SS_LEFT, 8, 10, 60, 16, -1);
    child(WC_STATIC, "", SS_LEFT | SS_NOPREFIX, 72, 10, 350, 16, kFolderId);
    child(WC_LISTBOX, "", LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, 8, 32, 414, 180, kListId, WS_EX_CLIENTEDGE);
    child(WC_STATIC, "File name:", SS_LEFT, 8, 224, 80, 16, -1);
    child(WC_EDIT, m_request.initialName.c_str(), ES_AUTOHSCROLL | WS_TABSTOP, 92, 220, 240, 22, kNameId,
          WS_EX_CLIENTEDGE);
    child(WC_STATIC, "Files of type:", SS_LEFT, 8, 254, 80, 16, -1);
    HWND types = child(WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 92, 250, 240, 22, kTypeId);
    child(WC_BUTTON, "&Open", BS_DEFPUSHBUTTON | WS_TABSTOP, 342, 220, 80, 24, IDOK);
    child(WC_BUTTON, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 342, 250, 80, 24, IDCANCEL);
    for (size_t i = 0; i + 1 < m_request.filters.size(); i += 2)
      SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_request.filters[i].c_str()));
    // The filter index counts from 1, and 0 is treated as the first. Index 2 gives chosen = 1 and
    // the pattern at 3; an index past the end leaves "*.*".
    const size_t chosen = filterIndex > 0 ? filterIndex - 1 : 0;
    if (2 * chosen + 1 < m_request.filters.size()) {
      // Set directly because CB_SETCURSEL sends no CBN_SELCHANGE that would do it.
      m_pattern = m_request.filters[2 * chosen + 1];
      SendMessage(types, CB_SETCURSEL, chosen, 0);
    }
    m_folder = FullPath(m_request.initialFolder.empty() ? "." : m_request.initialFolder);
    // A starting folder that does not exist falls back to the current one.
    if (!IsFolder(m_folder)) m_folder = FullPath(".");
    Fill();
  }

  // The modal loop: the owner is disabled while the dialog is up and hears
  // WM_ENTERIDLE whenever the loop waits.
  std::optional<std::string> Run(DWORD filterIndex) {
    Create(filterIndex);
    if (!m_hwnd) return std::nullopt;
    // Remembered so that an owner that was already disabled is not enabled at the end.
    const bool ownerEnabled = m_request.owner && IsWindowEnabled(m_request.owner);
    if (ownerEnabled) EnableWindow(m_request.owner, FALSE);
    ShowWindow(m_hwnd, SW_SHOW);
    SetFocus(Item(kNameId));
    // The IsWindow test ends the loop if the window is destroyed by something other than Run.
    while (!m_done && IsWindow(m_hwnd)) {
      MSG msg;
      if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (m_request.owner)
          SendMessage(m_request.owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hwnd));
        // The owner's WM_ENTERIDLE handler may itself have closed the dialog; waiting now could
        // block with nothing left to arrive.
        if (m_done) break;
        // That handler may also have posted messages. Looking again first avoids sleeping while
        // one is already queued.
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
        continue;
      }
      if (msg.message == WM_QUIT) {
        // Posted again so that the caller's own message loop also sees the quit request.
        PostQuitMessage(int(msg.wParam));
        break;
      }
      // Messages for other windows of the thread are still dispatched below; the special keys
      // apply just to the dialog and its children.
      const bool ours = msg.hwnd == m_hwnd || IsChild(m_hwnd, msg.hwnd);
      if (ours && msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
        // Enter confirms unless the filter list is open; Escape cancels.
        HWND types = Item(kTypeId);
        if (SendMessage(types, CB_GETDROPPEDSTATE, 0, 0)) {
          DispatchMessage(&msg);
          continue;
        }
        OnCommand(msg.wParam == VK_RETURN ? IDOK : IDCANCEL, BN_CLICKED);
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    // Done before the dialog is destroyed, because a disabled owner could not take over the
    // activation.
    if (ownerEnabled) EnableWindow(m_request.owner, TRUE);
    if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    if (m_request.owner) SetActiveWindow(m_request.owner);
    return m_result;
  }
};

}  // namespace

// Makes this script the current one; from here on GetOpenFileName asks it instead of showing a
// window. A script created later takes its place.
FileDialogScript::FileDialogScript() : m_state(std::make_shared<State>()) {
  std::lock_guard<std::mutex> guard(g_scriptLock);
  g_script = m_state;
}
FileDialogScript::~FileDialogScript() {
  std::lock_guard<std::mutex> guard(g_scriptLock);
  // A newer script may have replaced this one and must stay installed.
  if (g_script == m_state) g_script.reset();
}
// Queues a path. It passes through the same default extension and buffer checks as a user's
// choice, but not through the existence checks in Confirm.
void FileDialogScript::Choose(const std::string& path) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->answers.push_back(path);
}
void FileDialogScript::Cancel() {
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->answers.push_back(std::nullopt);
}
std::vector<FileDialogRequest> FileDialogScript::Shown() const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->shown;
}

}  // namespace qor::controls

using namespace qor::controls;

DWORD CommDlgExtendedError() { return g_lastError; }

BOOL GetOpenFileName(LPOPENFILENAME ofn) {
  // Cleared on entry, so FALSE together with an error of 0 means cancelled.
  g_lastError = 0;
  // Accepts the shorter form of the structure that ends before pvReserved; nothing from there on
  // is read here.
  if (!ofn || ofn->lStructSize < offsetof(OPENFILENAME, pvReserved)) {
    g_lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  FileDialogRequest request;
  request.owner = ofn->hwndOwner;
  request.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
  request.flags = ofn->Flags;
  request.filters = ParseFilters(ofn->lpstrFilter);
  // strnlen limits the read to nMaxFile in case the buffer has no terminator.
  std::string initial =
      ofn->lpstrFile && ofn->nMaxFile ? std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)) : "";
  // A path in the file buffer gives the folder and the name to start with.
  if (const size_t cut = initial.find_last_of("/\\"); cut != std::string::npos) {
    // "/docs/a.txt" splits into "/docs" and "a.txt"; for "/a.txt" the cut is 0 and the slash
    // itself is kept as the folder.
    request.initialFolder = initial.substr(0, cut ? cut : 1);
    request.initialName = initial.substr(cut + 1);
  } else {
    request.initialName = initial;
  }
  // A folder given in the file buffer takes precedence over lpstrInitialDir.
  if (request.initialFolder.empty() && ofn->lpstrInitialDir) request.initialFolder = ofn->lpstrInitialDir;

  std::optional<std::string> answer;
  std::shared_ptr<FileDialogScript::State> script;
  {
    std::lock_guard<std::mutex> guard(g_scriptLock);
    script = g_script;
  }
  if (script) {
    std::lock_guard<std::mutex> guard(script->lock);
    script->shown.push_back(request);
    // With the queue used up, answer stays empty and the call behaves as if cancelled.
    if (!script->answers.empty()) {
      answer = script->answers.front();
      script->answers.pop_front();
    }
  } else {
    FileDialogWindow window(request);
    answer = window.Run(ofn->nFilterIndex);
  }
  if (!answer) return FALSE;

  std::string path = *answer;
  size_t nameAt = path.find_last_of("/\\");
  nameAt = nameAt == std::string::npos ? 0 : nameAt + 1;
  // The dot is searched from the name on, so "/v1.2/readme" with "txt" still becomes
  // "/v1.2/readme.txt".
  if (ofn->lpstrDefExt && *ofn->lpstrDefExt && path.find('.', nameAt) == std::string::npos && !IsFolder(path))
    path += std::string(".") + ofn->lpstrDefExt;
  if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
    // Tells the caller the size needed, terminator included, in the first two bytes: 301 for a
    // path of 300 characters. It needs room for a WORD and is capped at 0xFFFF.
    if (ofn->lpstrFile && ofn->nMaxFile >= 2)
      *reinterpret_cast<WORD*>(ofn->lpstrFile) = WORD(std::min<size_t>(path.size() + 1, 0xFFFF));
    g_lastError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::copy(path.begin(), path.end(), ofn->lpstrFile);
  ofn->lpstrFile[path.size()] = 0;
  ofn->nFileOffset = WORD(nameAt);
  // Once the name is known to hold a dot, the last dot of the path lies in the name. "/d/a.tar.gz"
  // gives a name offset of 3 and an extension offset of 9; with no dot the extension offset is
  // that of the terminator.
  const size_t dot = path.find('.', nameAt) == std::string::npos ? std::string::npos : path.find_last_of('.');
  ofn->nFileExtension = WORD(dot == std::string::npos ? path.size() : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle)
    detail::CopyOut(path.substr(nameAt), ofn->lpstrFileTitle, int(ofn->nMaxFileTitle));
  return TRUE;
}
