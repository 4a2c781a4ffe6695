/*
 * Checks the movable memory blocks behind HGLOBAL: a handle comes from GlobalAlloc, GlobalLock
 * turns it into a pointer, and resizing or reading the size goes through the handle again. Locks
 * are counted, and a block has to be fully unlocked before it can be resized.
 */
#include "kernel/GlobalMemory.h"
#include "kernel/Errors.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(GlobalMemory, ZeroInitAndLockCount) {
  HGLOBAL h = GlobalAlloc(GHND, 64);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 64u);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;
  std::memcpy(p, "block", 6);
  // A second lock gives the same bytes; the block stays locked until both are undone.
  EXPECT_EQ(GlobalLock(h), p);
  // TRUE means that a lock remains. The unlock that brings the count to 0 returns FALSE with
  // NO_ERROR, and one too many returns FALSE with ERROR_NOT_LOCKED, so only the last error
  // separates the two.
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "block");
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, HandleIsOpaqueForFixedBlocksToo) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(h, nullptr);
  void* p = GlobalLock(h);
  // Even a fixed block needs GlobalLock: its handle cannot be used as the address.
  EXPECT_NE(p, static_cast<void*>(h));
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(GlobalMemory, ReAllocKeepsHandleAndBytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(h, nullptr);
  std::memcpy(GlobalLock(h), "abcd", 4);
  // Not while locked: what the caller holds would point at freed memory.
  EXPECT_EQ(GlobalReAlloc(h, 100, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCKED));
  GlobalUnlock(h);
  // Growing from 4 to 8 bytes keeps "abcd", and GMEM_ZEROINIT clears the 4 new ones.
  EXPECT_EQ(GlobalReAlloc(h, 8, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 8u);
  auto* p = static_cast<const BYTE*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p, "abcd\0\0\0\0", 8), 0);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalReAlloc(h, 2, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalSize(h), 2u);
  EXPECT_EQ(std::memcmp(GlobalLock(h), "ab", 2), 0);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(GlobalMemory, FreedUnknownAndImpossibleBlocksFailCleanly) {
  HGLOBAL h = GlobalAlloc(GHND, 10);
  ASSERT_EQ(GlobalFree(h), nullptr);
  HGLOBAL stack = reinterpret_cast<HGLOBAL>(&h);  // an address, never a handle
  for (HGLOBAL bad : {h, stack}) {
    // Cleared so that the error checked next must come from GlobalLock.
    SetLastError(0);
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GlobalUnlock(bad));
    EXPECT_EQ(GlobalSize(bad), 0u);
    EXPECT_EQ(GlobalReAlloc(bad, 20, GHND), nullptr);
    // A failed free hands the handle back; nullptr means success.
    EXPECT_EQ(GlobalFree(bad), bad);
  }
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GlobalAlloc(GHND, 0), nullptr);
  EXPECT_EQ(GlobalAlloc(GHND, ~SIZE_T(0)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // A new block never takes a freed block's handle.
  HGLOBAL next = GlobalAlloc(GHND, 10);
  EXPECT_NE(next, h);
  GlobalFree(next);
}
