/*
 * Checks the runtime class records behind CObject, the exceptions built on them, and the assertion
 * hook. Two small classes declared here, one creatable by name and one not, supply a chain of
 * depth two below CObject for the type and lookup tests. Registrations and the hook are shared by
 * the process, so the tests that add their own take them out again.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/FrameworkException.h"
#include "base/Object.h"

namespace {

// Has a class record but no creator, so it can be found by name yet not created.
class CTestShape : public CObject {
  DECLARE_DYNAMIC(CTestShape)
};
class CTestCircle : public CTestShape {
  DECLARE_DYNCREATE(CTestCircle)

 public:
  // The value 3 lets the creation test see that the constructor ran.
  int m_nRadius = 3;
};

}  // namespace

// The second argument names the direct base, which IsKindOf follows upwards. It has to match the
// C++ base class.
IMPLEMENT_DYNAMIC(CTestShape, CObject)
IMPLEMENT_DYNCREATE(CTestCircle, CTestShape)

namespace {

TEST(RuntimeClassTest, KindsFollowTheClassChain) {
  CTestCircle circle;
  CTestShape shape;
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CTestCircle)));
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CTestShape)));
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(shape.IsKindOf(RUNTIME_CLASS(CTestCircle)));
  EXPECT_FALSE(shape.IsKindOf(nullptr));
  // Going through a base pointer shows that the record comes from the object itself and not from
  // the pointer's type.
  const CObject* asObject = &circle;
  EXPECT_STREQ("CTestCircle", asObject->GetRuntimeClass()->m_lpszClassName);
  EXPECT_EQ(static_cast<int>(sizeof(CTestCircle)), asObject->GetRuntimeClass()->m_nObjectSize);
  EXPECT_TRUE(RUNTIME_CLASS(CTestCircle)->IsDerivedFrom(RUNTIME_CLASS(CTestShape)));
  EXPECT_FALSE(RUNTIME_CLASS(CTestShape)->IsDerivedFrom(RUNTIME_CLASS(CTestCircle)));
}

TEST(RuntimeClassTest, CreationByName) {
  // The caller owns the object that CreateObject returns.
  std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("CTestCircle"));
  ASSERT_NE(nullptr, made);
  // Must hold before the static_cast below, which checks nothing by itself.
  ASSERT_TRUE(made->IsKindOf(RUNTIME_CLASS(CTestCircle)));
  EXPECT_EQ(3, static_cast<CTestCircle*>(made.get())->m_nRadius);
  EXPECT_EQ(RUNTIME_CLASS(CTestShape), CRuntimeClass::FromName("CTestShape"));
  // Known but not creatable, unknown, and names that differ in case.
  EXPECT_EQ(nullptr, CRuntimeClass::CreateObject("CTestShape"));
  EXPECT_EQ(nullptr, CRuntimeClass::CreateObject("CNoSuchClass"));
  EXPECT_EQ(nullptr, CRuntimeClass::FromName("ctestcircle"));
  EXPECT_EQ(nullptr, CRuntimeClass::FromName(nullptr));
}

TEST(RuntimeClassTest, RegistrationEndsWithItsOwner) {
  // The record is static and so outlives its registration. FromName hands back this very address,
  // not a copy.
  static const CRuntimeClass transient = {"CTransientForTest", 8, 0xFFFF, nullptr, RUNTIME_CLASS(CObject)};
  {
    // The registration lasts as long as reg: leaving the block removes the name.
    qor::base::ClassRegistration reg(&transient);
    EXPECT_EQ(&transient, CRuntimeClass::FromName("CTransientForTest"));
  }
  EXPECT_EQ(nullptr, CRuntimeClass::FromName("CTransientForTest"));
}

TEST(FrameworkExceptionTest, ThrownPointersCarryTheirMessage) {
  char text[8] = "garbage";
  try {
    AfxThrowMemoryException();
  } catch (CException* e) {
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CMemoryException)));
    EXPECT_TRUE(e->GetErrorMessage(text, sizeof text));
    // Eight bytes hold seven characters and the terminator.
    EXPECT_STREQ("Out of ", text);  // cut to the buffer
    e->Delete();
  }
  // Lives on the stack, so Delete must not free it. FALSE tells it so.
  CException plain(FALSE);
  UINT help = 5;
  // Without a message the call fails, but it still empties the text and zeroes the help id instead
  // of leaving old values.
  EXPECT_FALSE(plain.GetErrorMessage(text, sizeof text, &help));
  EXPECT_STREQ("", text);
  EXPECT_EQ(0u, help);
  plain.Delete();  // not auto-deleting: stays alive
  EXPECT_FALSE(plain.m_bAutoDelete);
}

int g_asserts = 0;
void CountAssert(const char*, int, const char*) { ++g_asserts; }

TEST(AssertTest, FailedAssertionsReachTheHook) {
  // The previous hook is kept and put back at the end, so that later failures do not end up in
  // this counter.
  const auto previous = qor::base::SetAssertHook(CountAssert);
  int calls = 0;
  VERIFY(++calls == 1);
  EXPECT_EQ(1, calls);  // VERIFY always evaluates
#ifndef NDEBUG
  // calls is 1 here, so this fails on purpose. A count of exactly 1 also shows that the VERIFY
  // that held did not reach the hook.
  ASSERT(calls == 2);
  EXPECT_EQ(1, g_asserts);
#endif
  qor::base::SetAssertHook(previous);
}

}  // namespace
