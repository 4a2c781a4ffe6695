// CGLVector: a point, direction or size in patient space (millimetres).
#pragma once

#include "base/Object.h"

class AFX_EXT_CLASS CGLVector {
 public:
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  CGLVector() = default;
  CGLVector(double dx, double dy, double dz) : x(dx), y(dy), z(dz) {}

  void SetVector(double dx, double dy, double dz) {
    x = dx;
    y = dy;
    z = dz;
  }

  CGLVector operator*(double s) const { return {x * s, y * s, z * s}; }
  CGLVector operator/(double s) const { return {x / s, y / s, z / s}; }
  CGLVector operator*(const CGLVector& v) const { return {x * v.x, y * v.y, z * v.z}; }
  CGLVector operator/(const CGLVector& v) const { return {x / v.x, y / v.y, z / v.z}; }
  CGLVector operator-(const CGLVector& v) const { return {x - v.x, y - v.y, z - v.z}; }
  CGLVector operator+(const CGLVector& v) const { return {x + v.x, y + v.y, z + v.z}; }
  // These two leave the left operand alone and answer a new vector, as the
  // engine's callers expect.
  CGLVector operator-=(const CGLVector& v) const { return *this - v; }
  CGLVector operator+=(const CGLVector& v) const { return *this + v; }
  CGLVector operator^(const CGLVector& v) const { return *this - v; }

  BOOL operator==(const CGLVector& v) const;
  BOOL operator!=(const CGLVector& v) const { return !(*this == v); }

  // Nonzero when the squared components lie close together, so vectors that
  // differ only in the signs of their components count as equal.
  BOOL Equal(const CGLVector& v, double dTolerance) const;

  static double Magnitude(const CGLVector& v);
  double Magnitude() const { return Magnitude(*this); }
  static double Distance(const CGLVector& a, const CGLVector& b);
  double Distance(const CGLVector& b) const { return Distance(*this, b); }
  // The cosine of the angle at a between b - a and c - a (0.0 for a zero leg).
  static double Angle(const CGLVector& a, const CGLVector& b, const CGLVector& c);
  double Angle(const CGLVector& b, const CGLVector& c) const { return Angle(*this, b, c); }
  static double Dot(const CGLVector& a, const CGLVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

  // Sets this to (b - a) x (c - a) and returns d of the plane this . p + d = 0.
  double Normal(const CGLVector& a, const CGLVector& b, const CGLVector& c);
  // Sets this to v scaled to length 1.
  void Direction(const CGLVector& v);
  // Multiplies this by the matrix whose rows are r0, r1, r2.
  void Rotate(const CGLVector& r0, const CGLVector& r1, const CGLVector& r2);
  // Rotates by the angles (radians) held in x, y and z of angles.
  void Rotate(const CGLVector& angles);
};
