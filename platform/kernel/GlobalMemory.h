// Global memory blocks: the movable memory that the clipboard carries and
// that packed DIBs live in.
//
// An HGLOBAL is an opaque handle, never the block's address, whatever flags
// made it: the bytes are reached through GlobalLock. Handles are never reused
// within a process, so a freed or unknown handle fails cleanly (a null
// pointer, a size of 0, FALSE) with ERROR_INVALID_HANDLE as the last error.
// Every function may be called from any thread.
#pragma once

#include "base/Types.h"
#include "kernel/Errors.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// A new block of dwBytes (at least 1), zero-filled with GMEM_ZEROINIT; null
// when the size is 0 or the memory cannot be had.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// The block's first byte; each call adds one to the block's lock count.
LPVOID GlobalLock(HGLOBAL hMem);
// Takes one from the lock count: TRUE while the block stays locked, FALSE
// when the count reaches 0 (last error NO_ERROR) or the block was not locked
// (ERROR_NOT_LOCKED).
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
// Resizes the block and keeps its handle; new bytes are zero with
// GMEM_ZEROINIT. A locked block is not resized (its pointers would go
// stale): null with ERROR_LOCKED.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// Frees the block whatever its lock count: null on success, the handle
// itself when it names no block.
HGLOBAL GlobalFree(HGLOBAL hMem);
