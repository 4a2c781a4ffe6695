/*
 * Provides runtime class information for CObject and its descendants. Descriptors linked by base
 * pointers answer IsKindOf, while a shared registry finds them by name. A ClassRegistration enters
 * its descriptor when built and removes it when destroyed; FromName searches that list, and
 * creation by name uses what it finds. The assert hook and trace output are separate from the
 * registry.
 */
#include "base/Object.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The mutex guards the list; take it for every read or change.
struct ClassRegistry {
  std::mutex mutex;
  std::vector<const CRuntimeClass*> classes;
};

// Built on first use so that registrations from static initialisers of any
// module find it ready.
ClassRegistry& Registry() {
  static ClassRegistry* registry = new ClassRegistry;  // never destroyed: modules may unload late
  return *registry;
}

void DefaultAssert(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "Assertion failed: %s, %s(%d)\n", expression, file, line);
}

std::atomic<qor::base::AssertHook> g_assertHook{DefaultAssert};

}  // namespace

// The root has no base class, which ends the walk in IsDerivedFrom, and no creation function.
const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

// A class without a creation function answers null.
CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  if (!pBaseClass) return FALSE;
  for (const CRuntimeClass* p = this; p; p = p->m_pBaseClass) {
    // Compare by name too: a class seen through two modules is one class.
    if (p == pBaseClass || std::strcmp(p->m_lpszClassName, pBaseClass->m_lpszClassName) == 0) return TRUE;
  }
  return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(const char* lpszClassName) {
  if (!lpszClassName) return nullptr;
  // The root is answered directly, so it needs no registration.
  if (std::strcmp(lpszClassName, "CObject") == 0) return RUNTIME_CLASS(CObject);
  ClassRegistry& reg = Registry();
  std::lock_guard lock(reg.mutex);
  // The latest registration wins, as a reloaded module registers again.
  for (auto it = reg.classes.rbegin(); it != reg.classes.rend(); ++it) {
    if (std::strcmp((*it)->m_lpszClassName, lpszClassName) == 0) return const_cast<CRuntimeClass*>(*it);
  }
  return nullptr;
}

CObject* CRuntimeClass::CreateObject(const char* lpszClassName) {
  const CRuntimeClass* pClass = FromName(lpszClassName);
  return pClass ? pClass->CreateObject() : nullptr;
}

namespace qor::base {

ClassRegistration::ClassRegistration(const CRuntimeClass* pClass) : m_pClass(pClass) {
  ClassRegistry& reg = Registry();
  std::lock_guard lock(reg.mutex);
  reg.classes.push_back(pClass);
}

ClassRegistration::~ClassRegistration() {
  ClassRegistry& reg = Registry();
  std::lock_guard lock(reg.mutex);
  // Searches from the back to remove the newest entry for this descriptor, leaving earlier
  // duplicates.
  const auto it = std::find(reg.classes.rbegin(), reg.classes.rend(), m_pClass);
  // A reverse iterator's base() lies one element further on, so it is advanced first: for the
  // entry at index 2, next(it).base() points at index 2.
  if (it != reg.classes.rend()) reg.classes.erase(std::next(it).base());
}

// Null restores the default, so AssertFailed always has a hook to call. The previous hook is
// returned, so a caller can put it back.
AssertHook SetAssertHook(AssertHook hook) { return g_assertHook.exchange(hook ? hook : DefaultAssert); }

void AssertFailed(const char* file, int line, const char* expression) { g_assertHook.load()(file, line, expression); }

}  // namespace qor::base

void AfxTrace(const char* lpszFormat, ...) {
  // Read once, on the first call; later changes to the variable have no effect. Being set is
  // enough, whatever its value.
  static const bool enabled = std::getenv("QOR_TRACE") != nullptr;
  if (!enabled || !lpszFormat) return;
  va_list args;
  va_start(args, lpszFormat);
  std::vfprintf(stderr, lpszFormat, args);
  va_end(args);
}
