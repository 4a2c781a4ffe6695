/*
 * Holds the vector arithmetic too long for the header: comparison, length, angle, plane normal and
 * rotation. Both Rotate overloads end in the same three dot products, the one taking angles
 * building its matrix rows first.
 */
#include "GLVector.h"

#include <cmath>

BOOL CGLVector::operator==(const CGLVector& v) const {
  // Neither less nor greater counts as same, so a NaN component matches any value.
  auto same = [](double a, double b) { return !(a < b) && !(a > b); };
  return same(x, v.x) && same(y, v.y) && same(z, v.z);
}

BOOL CGLVector::Equal(const CGLVector& v, double dTolerance) const {
  const double dx = v.x * v.x - x * x;
  const double dy = v.y * v.y - y * y;
  const double dz = v.z * v.z - z * z;
  // The sum grows with the fourth power of length: (1, 0, 0) against (2, 0, 0) gives 3 * 3 = 9.
  // The strict comparison makes a tolerance of 0 reject even identical vectors.
  return dx * dx + dy * dy + dz * dz < dTolerance;
}

double CGLVector::Magnitude(const CGLVector& v) { return std::sqrt(Dot(v, v)); }

double CGLVector::Distance(const CGLVector& a, const CGLVector& b) { return Magnitude(b - a); }

double CGLVector::Angle(const CGLVector& a, const CGLVector& b, const CGLVector& c) {
  const CGLVector u = b - a;
  const CGLVector w = c - a;
  const double dMu = Magnitude(u);
  const double dMw = Magnitude(w);
  if (dMu == 0.0 || dMw == 0.0) return 0.0;
  return Dot(u, w) / (dMu * dMw);
}

double CGLVector::Normal(const CGLVector& a, const CGLVector& b, const CGLVector& c) {
  const CGLVector u = b - a;
  const CGLVector w = c - a;
  SetVector(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
  // Reads a after this was overwritten, so a must not be this object.
  return -Dot(*this, a);
}

void CGLVector::Direction(const CGLVector& v) {
  // A zero vector has no direction: it stays zero instead of turning into NaN.
  const double dMagnitude = Magnitude(v);
  *this = dMagnitude == 0.0 ? CGLVector() : v / dMagnitude;
}

void CGLVector::Rotate(const CGLVector& r0, const CGLVector& r1, const CGLVector& r2) {
  const CGLVector v = *this;
  SetVector(Dot(r0, v), Dot(r1, v), Dot(r2, v));
}

void CGLVector::Rotate(const CGLVector& angles) {
  const double ca = std::cos(angles.x), sa = std::sin(angles.x);
  const double cb = std::cos(angles.y), sb = std::sin(angles.y);
  const double cc = std::cos(angles.z), sc = std::sin(angles.z);
  // The rows turn about the y axis by angles.y, then x by angles.z, then z by angles.x.
  const CGLVector r0(ca * cb + sa * sb * sc, sa * cc, sa * cb * sc - ca * sb);
  const CGLVector r1(ca * sb * sc - sa * cb, ca * cc, ca * cb * sc + sa * sb);
  const CGLVector r2(sb * cc, -sc, cb * cc);
  Rotate(r0, r1, r2);
}
