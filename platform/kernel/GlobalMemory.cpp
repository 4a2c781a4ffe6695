// Global memory blocks behind opaque handles.
#include "kernel/GlobalMemory.h"
#include "kernel/Errors.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// Larger requests are refused outright rather than handed to the allocator.
constexpr SIZE_T kMaxBlock = SIZE_T(1) << 32;

// The lock count goes up in GlobalLock and down in GlobalUnlock. GlobalReAlloc refuses to work
// while it is above 0, because resizing replaces the buffer and would leave handed-out pointers
// dangling.
struct Block {
  std::unique_ptr<BYTE[]> bytes;
  SIZE_T size = 0;
  UINT lockCount = 0;
};

// One mutex guards both the map and the handle counter, so each exported function takes it before
// touching either.
struct Heap {
  std::mutex lock;
  std::unordered_map<uintptr_t, Block> blocks;
  // Handle values: distinct from any address the allocator gives, never reused.
  uintptr_t nextHandle = 0x20004;
};

Heap& H() {
  static Heap* heap = new Heap;  // blocks may be freed during static destruction
  return *heap;
}

// The block behind a handle, under the heap lock; null (and the last error
// set) for a handle that names none.
Block* Find(HGLOBAL hMem) {
  auto it = H().blocks.find(reinterpret_cast<uintptr_t>(hMem));
  if (it == H().blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &it->second;
}

// Null stands for a zero size, a size above the limit and a failed allocation alike. Callers that
// report a zero size differently must test for it first.
std::unique_ptr<BYTE[]> NewBytes(SIZE_T size, bool zero) {
  if (size == 0 || size > kMaxBlock) return nullptr;
  std::unique_ptr<BYTE[]> bytes(zero ? new (std::nothrow) BYTE[size]() : new (std::nothrow) BYTE[size]);
  return bytes;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size) {
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Allocated and zero-filled before the heap lock is taken, so a large request does not hold up
  // other threads.
  auto bytes = NewBytes(size, (flags & GMEM_ZEROINIT) != 0);
  if (!bytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(H().lock);
  const uintptr_t handle = H().nextHandle;
  // The counter only grows: the first handles are 0x20004, then 0x2000C.
  H().nextHandle += 8;
  H().blocks.emplace(handle, Block{std::move(bytes), size, 0});
  return reinterpret_cast<HGLOBAL>(handle);
}

LPVOID GlobalLock(HGLOBAL hMem) {
  std::lock_guard<std::mutex> guard(H().lock);
  Block* block = Find(hMem);
  if (!block) return nullptr;
  ++block->lockCount;
  return block->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  std::lock_guard<std::mutex> guard(H().lock);
  Block* block = Find(hMem);
  if (!block) return FALSE;
  if (block->lockCount == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // From 2 the count drops to 1 and the result is TRUE. From 1 it drops to 0 and the result is
  // FALSE, and only the last error separates that from an unlocked block.
  if (--block->lockCount > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  std::lock_guard<std::mutex> guard(H().lock);
  Block* block = Find(hMem);
  return block ? block->size : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T size, UINT flags) {
  std::lock_guard<std::mutex> guard(H().lock);
  Block* block = Find(hMem);
  if (!block) return nullptr;
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (block->lockCount > 0) {
    SetLastError(ERROR_LOCKED);
    return nullptr;
  }
  // The old buffer stays in place until the new one exists, so a failed resize leaves the block
  // unchanged.
  auto bytes = NewBytes(size, (flags & GMEM_ZEROINIT) != 0);
  if (!bytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Copies the smaller size: growing from 10 to 16 bytes copies 10 and leaves 6 new ones,
  // shrinking from 16 to 10 copies 10.
  std::memcpy(bytes.get(), block->bytes.get(), std::min(size, block->size));
  block->bytes = std::move(bytes);
  block->size = size;
  return hMem;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  // Must be declared before the guard, since locals are destroyed in reverse order.
  std::unique_ptr<BYTE[]> gone;  // released after the lock
  std::lock_guard<std::mutex> guard(H().lock);
  auto it = H().blocks.find(reinterpret_cast<uintptr_t>(hMem));
  if (it == H().blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  gone = std::move(it->second.bytes);
  H().blocks.erase(it);
  return nullptr;
}
