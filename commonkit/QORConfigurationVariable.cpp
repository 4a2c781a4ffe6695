// One entry of the configuration store.
#include "QORConfigurationVariable.h"

#include "foundation/BFArray.h"
#include "foundation/BFNumber.h"
#include "foundation/BFString.h"

namespace {

// Retains the new object before releasing the old one, so setting a member to the object it
// already holds cannot drop that object's last reference midway. Null on either side is skipped,
// which lets a setter fill an empty member or clear a full one.
template <typename T>
void Assign(T*& member, T* value) {
  if (value) value->retain();
  if (member) member->release();
  member = value;
}

}  // namespace

QORConfigurationVariable* QORConfigurationVariable::Create(BFString* name, BFNumber* permission, BFArray* values) {
  auto* variable = new QORConfigurationVariable;
  variable->setName(name);
  variable->setPermission(permission);
  variable->setValues(values);
  return variable;
}

QORConfigurationVariable* QORConfigurationVariable::variableWithName(BFString* name, BFNumber* permission,
                                                                     BFArray* values) {
  // The reference from Create passes to the autorelease pool, so a caller that keeps the variable
  // must retain it.
  return BFAutoreleased(Create(name, permission, values));
}

QORConfigurationVariable::~QORConfigurationVariable() {
  // Setting null makes Assign release the held object and retain nothing.
  setName(nullptr);
  setPermission(nullptr);
  setValues(nullptr);
}

BFString* QORConfigurationVariable::description() const {
  return BFString::WithFormat("'%@' %@ %@", m_myName, m_myPermission, m_myValues);
}

void QORConfigurationVariable::setValues(BFArray* values) { Assign(m_myValues, values); }
void QORConfigurationVariable::setPermission(BFNumber* permission) { Assign(m_myPermission, permission); }
void QORConfigurationVariable::setName(BFString* name) { Assign(m_myName, name); }
