// CObject, the root of the framework's classes, with run-time class
// information: class name, size, base class, kind tests and creation by name.
// Also the debugging macros ASSERT, VERIFY, ASSERT_VALID and TRACE.
#pragma once

#include "base/Types.h"

class CObject;

// Exported classes need no decoration on this platform.
#define AFX_EXT_CLASS
#define AFX_CLASS_EXPORT
#define AFX_API_EXPORT
#define DEBUG_NEW new

struct CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;                   // 0xFFFF for classes that are not serialised
  CObject* (*m_pfnCreateObject)();  // null when the class cannot be created by name
  const CRuntimeClass* m_pBaseClass;

  // A new object of this class, or null when it has no creation function.
  CObject* CreateObject() const;
  // TRUE when this class is pBaseClass or derives from it.
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

  // The registered class of that name (exact, case-sensitive), or null.
  // Classes register themselves when their module is loaded and leave the
  // registry when it is unloaded.
  static CRuntimeClass* FromName(const char* lpszClassName);
  static CObject* CreateObject(const char* lpszClassName);
};

namespace qor::base {
// Registers a run-time class for FromName while it lives (one per
// IMPLEMENT_DYNAMIC or IMPLEMENT_DYNCREATE).
class ClassRegistration {
 public:
  explicit ClassRegistration(const CRuntimeClass* pClass);
  ~ClassRegistration();
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;

 private:
  const CRuntimeClass* m_pClass;
};

// Failed assertions go to this hook (the default writes file, line and the
// expression to standard error and carries on). Answers the previous hook.
using AssertHook = void (*)(const char* file, int line, const char* expression);
AssertHook SetAssertHook(AssertHook hook);
void AssertFailed(const char* file, int line, const char* expression);
}  // namespace qor::base

// Debug trace output: written to standard error when the environment variable
// QOR_TRACE is set, dropped otherwise.
void AfxTrace(const char* lpszFormat, ...) __attribute__((format(printf, 1, 2)));

#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

#define DECLARE_DYNAMIC(class_name)             \
 public:                                        \
  static const CRuntimeClass class##class_name; \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define QOR_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, pfnNew)                                           \
  const CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)), 0xFFFF, \
                                                       pfnNew, RUNTIME_CLASS(base_class_name)};                   \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }                        \
  static const qor::base::ClassRegistration qor_classRegistration_##class_name(RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) QOR_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)         \
  CObject* class_name::CreateObject() { return new class_name; } \
  QOR_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, class_name::CreateObject)

class CObject {
 public:
  static const CRuntimeClass classCObject;

  virtual ~CObject() = default;
  virtual CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  BOOL IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }
  // Checks the object's invariants in debug builds; the default checks nothing.
  virtual void AssertValid() const {}

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#ifdef NDEBUG
#define ASSERT(f) ((void)0)
#define VERIFY(f) ((void)(f))
#define ASSERT_VALID(pOb) ((void)0)
#define ASSERT_KINDOF(class_name, object) ((void)0)
#else
#define ASSERT(f) ((f) ? (void)0 : qor::base::AssertFailed(__FILE__, __LINE__, #f))
#define VERIFY(f) ASSERT(f)
#define ASSERT_VALID(pOb)                                                    \
  do {                                                                       \
    if ((pOb) == nullptr) qor::base::AssertFailed(__FILE__, __LINE__, #pOb); \
    else (pOb)->AssertValid();                                               \
  } while (0)
#define ASSERT_KINDOF(class_name, object) ASSERT((object)->IsKindOf(RUNTIME_CLASS(class_name)))
#endif
#define TRACE AfxTrace
#define TRACE0(sz) AfxTrace("%s", sz)
