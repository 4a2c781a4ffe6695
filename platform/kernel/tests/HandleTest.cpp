/*
 * Checks that a handle is one shared owner of its object and a lookup another: closing ends the
 * handle at once, but the object dies with its last owner.
 */
#include "kernel/Handle.h"

#include <gtest/gtest.h>

namespace {
struct Probe : qor::kernel::KernelObject {
  explicit Probe(bool* destroyed) : m_pDestroyed(destroyed) {}
  ~Probe() override { *m_pDestroyed = true; }
  const char* TypeName() const override { return "Probe"; }
  // Points at the test's local flag, which must outlive the object because the destructor writes
  // through it.
  bool* m_pDestroyed;
};
}  // namespace

TEST(Handle, ObjectLivesWhileAUserHoldsItAfterClose) {
  bool destroyed = false;
  HANDLE h = qor::kernel::OpenHandle(std::make_shared<Probe>(&destroyed));
  auto held = qor::kernel::LookupHandleAs<Probe>(h);
  ASSERT_TRUE(held);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(qor::kernel::LookupHandle(h), nullptr);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  held.reset();
  EXPECT_TRUE(destroyed);
}

TEST(Handle, ValuesAreNotReused) {
  bool d1 = false, d2 = false;
  HANDLE a = qor::kernel::OpenHandle(std::make_shared<Probe>(&d1));
  CloseHandle(a);
  HANDLE b = qor::kernel::OpenHandle(std::make_shared<Probe>(&d2));
  // A reused value would let a stale handle reach a stranger's object.
  EXPECT_NE(a, b);
  CloseHandle(b);
}
