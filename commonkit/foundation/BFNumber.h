// A boxed integer, real number or truth value.
#ifndef BASALT_BFNUMBER_H
#define BASALT_BFNUMBER_H

#include "BFObject.h"

// m_isReal tells which of the two fields holds the value, and the accessors convert from that one.
// intValue() drops the fraction, so 2.9 gives 2, while boolValue() tests the stored value itself,
// so 0.5 is true.
class BF_API BFNumber : public BFObject {
 public:
  static BFNumber* WithInt(long value);
  static BFNumber* WithDouble(double value);
  static BFNumber* WithBool(bool value);

  long intValue() const { return m_isReal ? static_cast<long>(m_real) : m_integer; }
  double doubleValue() const { return m_isReal ? m_real : static_cast<double>(m_integer); }
  bool boolValue() const { return m_isReal ? m_real != 0 : m_integer != 0; }

  BFString* description() const override;
  bool isEqual(const BFObject* other) const override;
  size_t hash() const override;

 private:
  BFNumber() = default;
  bool m_isReal = false;
  long m_integer = 0;
  double m_real = 0;
};

#endif
