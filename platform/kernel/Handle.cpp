/*
 * Maps numeric handle values to shared kernel objects in one table guarded by a mutex. Opening
 * stores a reference under a fresh value, lookup hands out a further reference, and closing drops
 * only the table's own.
 */
#include "kernel/Handle.h"

#include <mutex>
#include <unordered_map>

namespace qor::kernel {
namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x100;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // lives until the process ends
  return *table;
}

}  // namespace

HANDLE OpenHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  uintptr_t value = t.next;
  // Values run 0x100, 0x104, 0x108 and are never handed out twice, so a closed handle cannot come
  // to name a newer object.
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return nullptr;
  return it->second;
}

}  // namespace qor::kernel

BOOL CloseHandle(HANDLE hObject) {
  using namespace qor::kernel;
  std::shared_ptr<KernelObject> dropped;  // destroyed outside the table lock
  {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(hObject));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Moved out before the erase, so that a last reference runs its destructor after the lock is
    // released.
    dropped = std::move(it->second);
    t.objects.erase(it);
  }
  return TRUE;
}
