// Windows-style scalar types, handles and helper macros used throughout the
// system's code. Sizes follow the 32-bit design where the data depend on it
// (DWORD and LONG are 32 bits) and the machine where pointers travel
// (WPARAM, LPARAM, LRESULT and the *_PTR types are pointer-sized).
#pragma once

#include <cstddef>
#include <cstdint>

// An int, so any nonzero value counts as true; test it directly instead of comparing it with TRUE.
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef unsigned char BYTE;
typedef unsigned short WORD;
// Fixed-width base types, because long is 64 bits wide on many 64-bit Unix systems.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
// Text is made of 8-bit units throughout, so the T and non-T pointer types below are the same
// types and cannot be overloaded against each other.
typedef char TCHAR;
typedef float FLOAT;
typedef double DOUBLE;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORDLONG;
typedef uint64_t DWORD64;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int32_t INT32;
typedef uint32_t UINT32;

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;

// Wide enough to carry a pointer through a message parameter; storing one in a DWORD or LONG would
// lose its upper half on a 64-bit machine.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef int* LPINT;
typedef UINT* LPUINT;

// Leaves the literal narrow, in keeping with TCHAR being char.
#define _T(x) x
#define TEXT(x) x
#define CALLBACK
#define WINAPI
#define APIENTRY
#ifndef CONST
#define CONST const
#endif

// Handles are opaque pointers of distinct types.
#define QOR_DECLARE_HANDLE(name) \
  struct name##__;               \
  typedef struct name##__* name
// As a void pointer it accepts the distinct handle types below without a cast, while those types
// do not convert to one another.
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
QOR_DECLARE_HANDLE(HWND);
QOR_DECLARE_HANDLE(HINSTANCE);
QOR_DECLARE_HANDLE(HDC);
QOR_DECLARE_HANDLE(HBITMAP);
QOR_DECLARE_HANDLE(HBRUSH);
QOR_DECLARE_HANDLE(HPEN);
QOR_DECLARE_HANDLE(HFONT);
QOR_DECLARE_HANDLE(HRGN);
QOR_DECLARE_HANDLE(HPALETTE);
QOR_DECLARE_HANDLE(HICON);
QOR_DECLARE_HANDLE(HMENU);
QOR_DECLARE_HANDLE(HACCEL);
QOR_DECLARE_HANDLE(HMONITOR);
QOR_DECLARE_HANDLE(HKEY);
// A type separate from HGLOBAL, which is a plain HANDLE.
QOR_DECLARE_HANDLE(HGLOBAL_);
QOR_DECLARE_HANDLE(HHOOK);
QOR_DECLARE_HANDLE(HRSRC);
// The same type as HINSTANCE, so the two are interchangeable; likewise HCURSOR and HICON.
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
// Untyped, so bitmaps, brushes, pens and fonts can be passed without a cast; converting back needs
// one.
typedef void* HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;

// Differs from null, so a null check alone does not detect it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

typedef DWORD COLORREF;
// Red occupies the lowest byte: RGB(1, 2, 3) is 0x00030201. Components are cut to 8 bits, so 256
// becomes 0.
#define RGB(r, g, b)                                                                                \
  (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>(c))
#define GetGValue(c) (static_cast<BYTE>((static_cast<DWORD>(c)) >> 8))
#define GetBValue(c) (static_cast<BYTE>((static_cast<DWORD>(c)) >> 16))

#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The first argument is the low half: MAKELONG(0x5678, 0x1234) is 0x12345678. Casting to WORD
// first keeps a negative low half from spilling into the high one.
#define MAKELONG(a, b) \
  (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(a))) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Takes bits 16 to 31 only, so the upper half of a 64-bit value is ignored.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// The step through DWORD clears the upper 32 bits. MAKELONG(0, 0x8000) is negative, and widening
// it directly would fill them with ones.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
// The cast to short restores the sign, so 0xFFFF reads as -1; plain LOWORD would give 65535 for a
// coordinate left of the origin.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

#ifndef MAX_PATH
#define MAX_PATH 260
#endif
#define INFINITE 0xFFFFFFFFu

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT, *PPOINT;
typedef const POINT* LPCPOINT;
typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *LPSIZE, *PSIZE;
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT, *PRECT;
typedef const RECT* LPCRECT;
typedef struct tagPOINTS {
  SHORT x;
  SHORT y;
} POINTS;

// The halves overlay QuadPart with the low part first, which matches its value on little-endian
// machines. The sign lives in HighPart.
typedef union tagLARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;
typedef union tagULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER;

// Locales are named by number; the system asks only for the user's default.
typedef DWORD LCID;
typedef WORD LANGID;
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LANG_USER_DEFAULT 0x0400
#define LANG_SYSTEM_DEFAULT 0x0800

// Automation date: days since 30 December 1899 with the time of day as fraction.
typedef double DATE;

// One 64-bit count split in two, combined as high * 2^32 + low. The struct is only aligned for
// 32-bit members, so join the halves by arithmetic, not by casting its address.
typedef struct tagFILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;
typedef struct tagSYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

// Last error of the calling thread (kept per thread, as the system expects).
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
