// Kernel objects behind HANDLE values.
//
// Every object that a HANDLE names (event, mutex, thread, process, file,
// find search, ...) derives from KernelObject and is held by shared
// ownership: the handle table holds one reference per open handle, and code
// that works on an object holds its own while it does, so CloseHandle on
// another thread never pulls an object from under a running wait.
// Handle values are never reused within a process.
#pragma once

#include "base/Types.h"
#include "kernel/Errors.h"

#include <memory>

namespace qor::kernel {

class KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  virtual ~KernelObject() = default;
  // Short type name for diagnostics ("Event", "Thread", "File", ...).
  virtual const char* TypeName() const = 0;
};

// Opens a new handle on the object and returns it.
HANDLE OpenHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null for a closed or unknown handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Pseudo handles, as GetCurrentProcess and GetCurrentThread give them.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

}  // namespace qor::kernel

// Closes one handle; the object lives on while other handles or users hold it.
BOOL CloseHandle(HANDLE hObject);
