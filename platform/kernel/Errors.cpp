/*
 * Two translations meet here: errno values become system error codes through a switch, and codes
 * become English text through a fixed table. SystemErrorText and FormatMessage share the same
 * lookup, but the first reports a missing text as an empty string and the second as a failure with
 * a last error. A failed C library call usually enters through SetLastErrorFromErrno, and the code
 * it stores can later be passed to either text function.
 */
#include "kernel/Errors.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace qor::kernel {
namespace {

// Built on the first call, which C++ makes safe between threads, and not changed afterwards, so
// lookups need no lock. The values are string literals, so a pointer handed out stays valid for
// the life of the program. The texts carry no line end, because FormatMessage adds it.
const std::unordered_map<DWORD, const char*>& Texts() {
  static const std::unordered_map<DWORD, const char*> texts = {
      {0, "The operation completed successfully."},
      {1, "Incorrect function."},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {4, "The system cannot open the file."},
      {5, "Access is denied."},
      {6, "The handle is invalid."},
      {8, "Not enough memory resources are available to process this command."},
      {13, "The data is invalid."},
      {14, "Not enough memory resources are available to complete this operation."},
      {17, "The system cannot move the file to a different disk drive."},
      {18, "There are no more files."},
      {29, "The system cannot write to the specified device."},
      {30, "The system cannot read from the specified device."},
      {31, "A device attached to the system is not functioning."},
      {32, "The process cannot access the file because it is being used by another process."},
      {33, "The process cannot access the file because another process has locked a portion of the file."},
      {38, "Reached the end of the file."},
      {39, "The disk is full."},
      {50, "The request is not supported."},
      {80, "The file exists."},
      {87, "The parameter is incorrect."},
      {109, "The pipe has been ended."},
      {111, "The file name is too long."},
      {112, "There is not enough space on the disk."},
      {122, "The data area passed to a system call is too small."},
      {123, "The filename, directory name, or volume label syntax is incorrect."},
      {126, "The specified module could not be found."},
      {127, "The specified procedure could not be found."},
      {131, "An attempt was made to move the file pointer before the beginning of the file."},
      {145, "The directory is not empty."},
      {170, "The requested resource is in use."},
      {183, "Cannot create a file when that file already exists."},
      {203, "The system could not find the environment option that was entered."},
      {206, "The filename or extension is too long."},
      {234, "More data is available."},
      {258, "The wait operation timed out."},
      {259, "No more data is available."},
      {267, "The directory name is invalid."},
      {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
      {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
      {1400, "Invalid window handle."},
      {1460, "This operation returned because the timeout period expired."},
      // HRESULTs of the COM layer.
      {0x80004001u, "Not implemented"},
      {0x80004002u, "No such interface supported"},
      {0x80004003u, "Invalid pointer"},
      {0x80004004u, "Operation aborted"},
      {0x80004005u, "Unspecified error"},
      {0x8000FFFFu, "Catastrophic failure"},
      {0x80010108u, "The object invoked has disconnected from its clients."},
      {0x80020003u, "Member not found."},
      {0x80020005u, "Type mismatch."},
      {0x80020006u, "Unknown name."},
      {0x80020009u, "Exception occurred."},
      {0x8002000Eu, "Invalid number of parameters."},
      {0x80040110u, "Class does not support aggregation (or class object is remote)"},
      {0x80040154u, "Class not registered"},
      {0x800401F3u, "Invalid class string"},
      {0x80080005u, "Server execution failed"},
  };
  return texts;
}

// The whole code is tried first, so HRESULTs with an entry of their own win. Otherwise 0x80070005
// is cut to its low 16 bits, 5, and yields "Access is denied." Returns null when neither step
// finds a text.
const char* Lookup(DWORD code) {
  const auto& texts = Texts();
  auto it = texts.find(code);
  if (it != texts.end()) return it->second;
  // An HRESULT of the Win32 facility carries a system error code.
  if ((code & 0xFFFF0000u) == 0x80070000u) {
    it = texts.find(code & 0xFFFFu);
    if (it != texts.end()) return it->second;
  }
  return nullptr;
}

}  // namespace

std::string SystemErrorText(DWORD code) {
  const char* text = Lookup(code);
  // A std::string may not be built from a null pointer, so a missing text becomes "".
  return text ? text : "";
}

// Several errno values share one code, so the result cannot be turned back into the errno. A value
// not listed becomes ERROR_GEN_FAILURE, so a nonzero err does not come out as success.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so it is covered here, and a case of its
    // own would not compile.
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ELOOP: return ERROR_INVALID_NAME;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

// Callers should pass errno straight after the failing call, before another library call can
// overwrite it.
void SetLastErrorFromErrno(int err) { SetLastError(ErrorFromErrno(err)); }

}  // namespace qor::kernel

DWORD FormatMessage(DWORD dwFlags, LPCVOID /*lpSource*/, DWORD dwMessageId, DWORD /*dwLanguageId*/, LPSTR lpBuffer,
                    DWORD nSize, va_list* /*Arguments*/) {
  // The system table is the one source served, and the caller must own the buffer. The remaining
  // flags, such as FORMAT_MESSAGE_IGNORE_INSERTS and the line width bits, are accepted without
  // effect.
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) ||
      (dwFlags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) || !lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* text = qor::kernel::Lookup(dwMessageId);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  std::string message = std::string(text) + "\r\n";
  // The terminator needs room too: "Access is denied." has 17 characters, 19 with the line end, so
  // nSize must be at least 20 and 19 is returned. A short buffer is left untouched, not filled
  // with a cut text.
  if (message.size() + 1 > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpBuffer, message.c_str(), message.size() + 1);
  return static_cast<DWORD>(message.size());
}
