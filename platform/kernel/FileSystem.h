// Files, folders and folder listings with the system's calls.
//
// Every path goes through qor::kernel::ResolvePath (kernel/Path.h): `\` or
// `/`, components matched without regard to case. Failures set the calling
// thread's last error to a system error code (kernel/Errors.h).
//
// Share modes. A file handle names the accesses it has (read, write, delete)
// and the accesses it lets other handles have (FILE_SHARE_*). An open whose
// access another open handle does not share, or that refuses to share an
// access another handle already has, fails with ERROR_SHARING_VIOLATION, in
// this process and across processes. The rule is kept with open-file-
// description locks (F_OFD_SETLK) on bytes at the far end of the offset
// range, beyond any real data: each handle holds a shared lock on one byte
// per access it has and one byte per access it denies, and an open checks
// the bytes of the others while it holds an exclusive lock (flock) on the
// file that serialises opens. The locks go with the handle's descriptor, so
// a handle closed, or a process ended, frees them. DeleteFile and MoveFile
// respect handles that do not share delete. Programs that do not use these
// functions are not bound by the rule.
#pragma once

#include "base/Types.h"
#include "kernel/Errors.h"
#include "kernel/Handle.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

typedef struct tagSECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct tagOVERLAPPED OVERLAPPED, *LPOVERLAPPED;  // never used here; always null

typedef struct tagWIN32_FIND_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATA, WIN32_FIND_DATAA, *LPWIN32_FIND_DATA, *PWIN32_FIND_DATA;

// Opens or creates a file. dwDesiredAccess: GENERIC_READ, GENERIC_WRITE or
// 0 (attributes only: the handle can be asked for its size but neither
// reads, writes nor cuts the file, and passes every share mode; CREATE_ALWAYS
// of an existing file then fails with ERROR_ACCESS_DENIED).
// dwFlagsAndAttributes: FILE_ATTRIBUTE_READONLY makes a new file read-only;
// FILE_FLAG_WRITE_THROUGH writes every block through to the disc (O_DSYNC).
// CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with the last
// error ERROR_ALREADY_EXISTS; CREATE_NEW on one fails with
// ERROR_FILE_EXISTS. Only regular files open: a folder, a pipe, a socket or
// a device (also through a link) fails at once with ERROR_ACCESS_DENIED.
// The share check waits for other opens of the file only briefly: when one
// holds it longer, the open fails with ERROR_SHARING_VIOLATION.
// Returns INVALID_HANDLE_VALUE on failure; close with CloseHandle.
HANDLE CreateFile(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                  LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                  HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
// Moves the file pointer; lpDistanceToMoveHigh (optional) carries the high
// 32 bits of a 64-bit distance in and of the new position out. A position
// before the start fails with ERROR_NEGATIVE_SEEK.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod);
// The size's low 32 bits; the high ones in *lpFileSizeHigh when given.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
// Cuts or extends the file to the current file pointer.
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);

// Copies a file, its bytes and modification time; with bFailIfExists an
// existing target fails with ERROR_FILE_EXISTS. Both files are opened as
// CreateFile would (source shared for reading only), so a copy onto a file
// that another handle does not share fails with ERROR_SHARING_VIOLATION; a
// copy that fails part way removes what it wrote.
BOOL CopyFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
BOOL MoveFile(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL MoveFileEx(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
BOOL DeleteFile(LPCSTR lpFileName);
// Creates one folder (not its parents); an existing one fails with
// ERROR_ALREADY_EXISTS, a missing parent with ERROR_PATH_NOT_FOUND.
BOOL CreateDirectory(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectory(LPCSTR lpPathName);
DWORD GetFileAttributes(LPCSTR lpFileName);

// Current folder, as a path of this file system. Returns the length stored
// (without terminator), or the size needed (with it) when the buffer is too small.
DWORD GetCurrentDirectory(DWORD nBufferLength, LPSTR lpBuffer);
BOOL SetCurrentDirectory(LPCSTR lpPathName);
// Folder for temporary files ending with "/": TMP, TEMP, TMPDIR, else "/tmp/".
DWORD GetTempPath(DWORD nBufferLength, LPSTR lpBuffer);
// The absolute, resolved path of lpFileName; *lpFilePart (when given) points
// at its last component in the buffer.
DWORD GetFullPathName(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);
// Space of the file system that holds the folder, in bytes.
BOOL GetDiskFreeSpaceEx(LPCSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                        ULARGE_INTEGER* lpTotalNumberOfBytes, ULARGE_INTEGER* lpTotalNumberOfFreeBytes);

// Lists the entries of a folder whose names match the pattern of the last
// component (`*`, `?`, without regard to case). The listing holds "." and
// ".." first (when they match), then the other entries ordered by name
// without regard to case. No match gives ERROR_FILE_NOT_FOUND, a missing folder
// ERROR_PATH_NOT_FOUND; the end of the listing ERROR_NO_MORE_FILES. The
// listing is taken whole by FindFirstFile. Sizes, attributes and times are
// those of the entry a symbolic link points to. Pipes, sockets and devices
// carry FILE_ATTRIBUTE_DEVICE (size 0), links that lead nowhere
// FILE_ATTRIBUTE_REPARSE_POINT; only regular files carry
// FILE_ATTRIBUTE_ARCHIVE.
HANDLE FindFirstFile(LPCSTR lpFileName, LPWIN32_FIND_DATA lpFindFileData);
BOOL FindNextFile(HANDLE hFindFile, LPWIN32_FIND_DATA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

#define CreateFileA CreateFile
#define CopyFileA CopyFile
#define MoveFileA MoveFile
#define MoveFileExA MoveFileEx
#define DeleteFileA DeleteFile
#define CreateDirectoryA CreateDirectory
#define RemoveDirectoryA RemoveDirectory
#define GetFileAttributesA GetFileAttributes
#define GetCurrentDirectoryA GetCurrentDirectory
#define SetCurrentDirectoryA SetCurrentDirectory
#define GetTempPathA GetTempPath
#define GetFullPathNameA GetFullPathName
#define GetDiskFreeSpaceExA GetDiskFreeSpaceEx
#define FindFirstFileA FindFirstFile
#define FindNextFileA FindNextFile

namespace qor::kernel {

// 100-nanosecond intervals since 1 January 1601 for a time since the epoch;
// 0 for times before 1601, the largest FILETIME (2^63 - 1) for times past it.
FILETIME FileTimeFromUnix(int64_t seconds, long nanoseconds);

}  // namespace qor::kernel
