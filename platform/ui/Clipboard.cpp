// The process's own clipboard and the functions over the installed store.
#include "ui/Clipboard.h"
#include "ui/Internal.h"

#include "gdi/Gdi.h"
#include "kernel/Errors.h"
#include "kernel/GlobalMemory.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace {

bool IsGdiFormat(UINT format) { return format == CF_BITMAP || format == CF_PALETTE; }

// The two kinds of handle have different owners in the system, so each needs its own free
// function.
void Release(UINT format, HANDLE data) {
  if (IsGdiFormat(format)) DeleteObject(data);
  else GlobalFree(data);
}

class LocalClipboard : public qor::ui::ClipboardStore {
 public:
  bool Open(HWND owner, DWORD threadId) override {
    std::lock_guard<std::mutex> guard(m_lock);
    // The same thread may open again for the same window, but not for another one. Opens are not
    // counted, so one Close ends them all.
    if (m_openThread && (m_openThread != threadId || m_owner != owner)) return false;
    m_openThread = threadId;
    m_owner = owner;
    return true;
  }
  bool Close(DWORD threadId) override {
    std::lock_guard<std::mutex> guard(m_lock);
    // Zero means closed, so it never matches as a thread.
    if (!m_openThread || m_openThread != threadId) return false;
    m_openThread = 0;
    m_owner = nullptr;
    return true;
  }
  bool IsOpenedBy(DWORD threadId) override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_openThread && m_openThread == threadId;
  }
  void Empty() override {
    // The handles are swapped out under the lock and freed after it, so no other call waits on the
    // freeing.
    std::map<UINT, HANDLE> gone;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      gone.swap(m_data);
    }
    for (auto& [format, data] : gone) Release(format, data);
  }
  void Put(UINT format, HANDLE data) override {
    HANDLE old = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // A format not yet present gets a null slot here, which leaves nothing to free below.
      HANDLE& slot = m_data[format];
      old = slot;
      slot = data;
    }
    // Putting the same handle again must not free it, because the slot still holds it.
    if (old && old != data) Release(format, old);
  }
  HANDLE Get(UINT format) override {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_data.find(format);
    return it == m_data.end() ? nullptr : it->second;
  }

 private:
  std::mutex m_lock;
  DWORD m_openThread = 0;
  HWND m_owner = nullptr;
  std::map<UINT, HANDLE> m_data;
};

// Null selects the process's own clipboard in Store.
std::atomic<qor::ui::ClipboardStore*> g_store{nullptr};

qor::ui::ClipboardStore& Store() {
  static auto* local = new LocalClipboard;  // handles on it may be freed late
  qor::ui::ClipboardStore* installed = g_store.load();
  return installed ? *installed : *local;
}

DWORD Me() { return qor::ui::detail::ThisThreadId(); }

bool CheckOpen() {
  if (Store().IsOpenedBy(Me())) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

}  // namespace

namespace qor::ui {
void SetClipboardStore(ClipboardStore* store) { g_store = store; }
}  // namespace qor::ui

BOOL OpenClipboard(HWND owner) {
  // A null owner is allowed; only a handle that is given must be a window.
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Store().Open(owner, Me())) return TRUE;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL CloseClipboard() {
  if (Store().Close(Me())) return TRUE;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return FALSE;
}

BOOL EmptyClipboard() {
  if (!CheckOpen()) return FALSE;
  Store().Empty();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!CheckOpen()) return nullptr;
  // Checked before Put takes ownership, because Release later picks the free function by format
  // alone. Other formats need a global block of non-zero size.
  const bool live = format == CF_BITMAP    ? GetObjectType(data) == OBJ_BITMAP
                    : format == CF_PALETTE ? GetObjectType(data) == OBJ_PAL
                                           : data && GlobalSize(data) > 0;
  if (!format || !live) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Store().Put(format, data);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (!CheckOpen()) return nullptr;
  // An absent format gives null without setting an error, unlike a clipboard that is not open.
  return Store().Get(format);
}

BOOL IsClipboardFormatAvailable(UINT format) { return Store().Get(format) != nullptr; }

UINT RegisterClipboardFormat(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static std::mutex lock;
  static auto* names = new std::vector<std::string>;
  std::lock_guard<std::mutex> guard(lock);
  // The position in the list is the id: the third name gets 0xC002. Names must therefore never be
  // removed or reordered.
  for (size_t i = 0; i < names->size(); ++i)
    if (strcasecmp((*names)[i].c_str(), name) == 0) return UINT(0xC000 + i);
  // With 0x3FFF names the last id is 0xFFFE, so ids stay within 16 bits.
  if (names->size() >= 0x3FFF) return 0;
  names->push_back(name);
  return UINT(0xC000 + names->size() - 1);
}
