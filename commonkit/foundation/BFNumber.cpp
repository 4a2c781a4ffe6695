// A boxed integer, real number or truth value.
#include "BFNumber.h"

#include <functional>

#include "BFString.h"

// Each factory fills one of the two value fields and hands the new object's first reference to the
// autorelease pool. Equality and hash both use the double value, so WithInt(1), WithDouble(1.0)
// and WithBool(true) are equal and hash alike.
BFNumber* BFNumber::WithInt(long value) {
  auto* n = new BFNumber;
  n->m_integer = value;
  return BFAutoreleased(n);
}

BFNumber* BFNumber::WithDouble(double value) {
  auto* n = new BFNumber;
  n->m_isReal = true;
  n->m_real = value;
  return BFAutoreleased(n);
}

BFNumber* BFNumber::WithBool(bool value) { return WithInt(value ? 1 : 0); }

BFString* BFNumber::description() const {
  return m_isReal ? BFString::WithFormat("%g", m_real) : BFString::WithFormat("%ld", m_integer);
}

bool BFNumber::isEqual(const BFObject* other) const {
  auto* n = dynamic_cast<const BFNumber*>(other);
  return n && n->doubleValue() == doubleValue();
}

size_t BFNumber::hash() const { return std::hash<double>()(doubleValue()); }
