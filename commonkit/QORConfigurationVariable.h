// One entry of the configuration store: the name as the file spells it, the
// privilege level and the values.
#ifndef BASALT_QORCONFIGURATIONVARIABLE_H
#define BASALT_QORCONFIGURATIONVARIABLE_H

#include "BasaltExport.h"
#include "foundation/BFObject.h"

class BFArray;
class BFNumber;
class BFString;

class BASALT_API QORConfigurationVariable : public BFObject {
 public:
  // Autoreleased.
  static QORConfigurationVariable* variableWithName(BFString* name, BFNumber* permission, BFArray* values);
  // A new variable owned by the caller; any of the three may be null.
  static QORConfigurationVariable* Create(BFString* name, BFNumber* permission, BFArray* values);

  // "'name' permission values".
  BFString* description() const override;
  BFArray* values() const { return m_myValues; }
  BFNumber* permission() const { return m_myPermission; }
  BFString* name() const { return m_myName; }
  // Each setter retains the new object and releases the old one.
  void setValues(BFArray* values);
  void setPermission(BFNumber* permission);
  void setName(BFString* name);

 protected:
  ~QORConfigurationVariable() override;

 private:
  QORConfigurationVariable() = default;
  BFString* m_myName = nullptr;
  BFNumber* m_myPermission = nullptr;
  BFArray* m_myValues = nullptr;
};

#endif
