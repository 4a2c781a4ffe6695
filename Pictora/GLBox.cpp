/*
 * Converts between pixels and patient space for one rectangle and one plane. ScaleX and ScaleY
 * derive pixels per unit from the rectangle and the space vector, GetOrgFromXYZ, GetXYZFromOrg and
 * GetEdge build on them, and GetPlane supplies the corners that GetEdge intersects. The stored
 * width and height are kept apart from the rectangle, so SetSize updates both.
 */
#include "GLBox.h"

#include "GLTruncate.h"

#include <climits>
#include <cmath>

IMPLEMENT_DYNAMIC(CGLBox, CGLData)

namespace {

// The components of v along the box's three axes.
CGLVector ToAxes(const CGLVector& v, const CGLVector& cosX, const CGLVector& cosY, const CGLVector& cosZ) {
  return {CGLVector::Dot(cosX, v), CGLVector::Dot(cosY, v), CGLVector::Dot(cosZ, v)};
}

}  // namespace

CGLBox::CGLBox() : CGLData(-1) {}

void CGLBox::SetSpace(CGLVector v) { m_vSpace = v; }
void CGLBox::SetCosX(CGLVector v) { m_vCosX = v; }
void CGLBox::SetCosY(CGLVector v) { m_vCosY = v; }
void CGLBox::SetCosZ(CGLVector v) { m_vCosZ = v; }
void CGLBox::SetLocation(double dLocation) { m_dLocation = dLocation; }
int CGLBox::GetFrameMode() { return m_nFrameMode; }
int CGLBox::SetFrameMode(int nMode) {
  m_nFrameMode = nMode;
  return nMode;
}

int CGLBox::ChangeFrameMode(int nClear, int nSet) {
  int nOld = m_nFrameMode.load();
  int nNew = 0;
  // A failed exchange reloads nOld with the value another thread stored, so the next pass starts
  // from it and no concurrent change is lost. Mode 0x10F1 with clear 0xF and set 0x2 gives 0x10F2.
  do { nNew = (nOld & ~nClear) | nSet; } while (!m_nFrameMode.compare_exchange_weak(nOld, nNew));
  return nNew;
}
int& CGLBox::GetProcessMode() { return m_nProcessMode; }
int CGLBox::SetProcessMode(int nMode) { return m_nProcessMode = nMode; }
int CGLBox::GetFunction() { return m_nProcessMode & 0xFF; }
int CGLBox::SetFunction(int nFunction) { return m_nProcessMode = (m_nProcessMode & ~0xFF) | (nFunction & 0xFF); }
int CGLBox::GetCommand() { return static_cast<int>(static_cast<unsigned>(m_nProcessMode) & 0xFFFF0000u); }

// The command arrives already placed in the high 16 bits, the form GetCommand answers: 0x00050000
// sets command bits, a plain 5 clears them all. The low 16 bits are kept.
int CGLBox::SetCommand(int nCommand) {
  const unsigned nMode =
      (static_cast<unsigned>(nCommand) & 0xFFFF0000u) | (static_cast<unsigned>(m_nProcessMode) & 0xFFFFu);
  return m_nProcessMode = static_cast<int>(nMode);
}

CRect& CGLBox::GetRect() { return m_rect; }

CRect CGLBox::SetRect(CRect rect, CSize) {
  m_rect = rect;
  return m_rect;
}

CSize CGLBox::SetSize(int cx, int cy) {
  const CRect& rect = GetRect();
  SetRect(CRect(rect.left, rect.top, rect.left + cx, rect.top + cy), CSize(0, 0));
  m_nWidth = cx;
  m_nHeight = cy;
  return CSize(cx, cy);
}

int CGLBox::SetPos(int x, int y) {
  const CRect& rect = GetRect();
  // rect refers to the live rectangle, so the new one is complete before SetRect overwrites it.
  SetRect(CRect(x, y, x + rect.Width(), y + rect.Height()), CSize(0, 0));
  return 0;
}

int CGLBox::SetWidth(int nWidth) { return m_nWidth = nWidth; }
int CGLBox::SetHeight(int nHeight) { return m_nHeight = nHeight; }
int CGLBox::SetDepth(int nDepth) { return m_nDepth = nDepth; }
int CGLBox::Adjust(CRect& rect, CPoint point) { return Adjust(rect, GetRect(), point); }

double CGLBox::GetAspect() const { return m_nWidth ? static_cast<double>(m_nHeight) / m_nWidth : 0.0; }

// The order matters: left and top are settled first, a zero right or bottom then stands for the
// far bound, an inverted extent becomes one pixel, and the far bound is applied last. With bounds
// 0 to 100, a span of 150 to 200 therefore ends empty, as 100 to 100.
int CGLBox::Adjust(CRect& rect, CRect bounds, CPoint point) {
  bounds.OffsetRect(-point.x, -point.y);
  BOOL bChanged = FALSE;
  auto set = [&bChanged](LONG& nValue, LONG nNew) {
    nValue = nNew;
    bChanged = TRUE;
  };
  if (rect.left < bounds.left) set(rect.left, bounds.left);
  if (rect.left > bounds.right) set(rect.left, bounds.right);
  if (rect.top < bounds.top) set(rect.top, bounds.top);
  if (rect.top > bounds.bottom) set(rect.top, bounds.bottom);
  if (rect.right == 0) set(rect.right, bounds.right);
  if (rect.bottom == 0) set(rect.bottom, bounds.bottom);
  if (rect.right <= rect.left) set(rect.right, rect.left + 1);
  if (rect.bottom <= rect.top) set(rect.bottom, rect.top + 1);
  if (rect.right > bounds.right) set(rect.right, bounds.right);
  if (rect.bottom > bounds.bottom) set(rect.bottom, bounds.bottom);
  return bChanged ? 1 : 0;
}

int CGLBox::Adjust(CRect& rect, CRect bounds, CRect) { return Adjust(rect, bounds, bounds.TopLeft()); }

int CGLBox::Adjust(CRect& rect, CGLVector aspect) {
  if (rect.Width() == 0 || rect.Height() == 0 || aspect.x == 0.0 || aspect.y == 0.0) return 0;
  const double dRatio = aspect.y / aspect.x;
  const double w = rect.Width();
  const double h = rect.Height();
  if (h / w > dRatio) {
    // Too tall: half the excess comes off each end. A 100 x 200 rectangle with ratio 1 loses 50 at
    // the top and 50 at the bottom.
    const int d = Truncate(h - w * dRatio) >> 1;
    rect.top += d;
    rect.bottom -= d;
  } else {
    const int d = Truncate(w - h / dRatio) >> 1;
    rect.left += d;
    rect.right -= d;
  }
  return 1;
}

double CGLBox::ScaleX() { return m_vSpace.x != 0.0 ? GetRect().Width() / m_vSpace.x : 0.0; }

double CGLBox::ScaleY() { return m_vSpace.y != 0.0 ? GetRect().Height() / m_vSpace.y : 0.0; }

CPoint CGLBox::GetOrgFromXYZ(CGLVector p, CGLVector shift) {
  // The part of d along m_vCosZ is ignored, so a point off the plane gets the pixel of its
  // projection.
  const CGLVector d = p - (GetOrigin() + shift);
  const double u = CGLVector::Dot(m_vCosX, d);
  const double v = CGLVector::Dot(m_vCosY, d);
  return CPoint(Truncate(u * ScaleX()), Truncate(v * ScaleY()));
}

CGLVector CGLBox::GetXYZFromOrg(CPoint point) {
  const double kx = ScaleX();
  const double ky = ScaleY();
  const double u = kx != 0.0 ? point.x / kx : 0.0;
  const double v = ky != 0.0 ? point.y / ky : 0.0;
  return GetOrigin() + m_vCosX * u + m_vCosY * v;
}

void CGLBox::GetPlane(CGLVector& p0, CGLVector& p1, CGLVector& p2, CGLVector& p3) {
  const CGLVector& origin = GetOrigin();
  const CGLVector vRow = m_vCosX * m_vSpace.x;
  const CGLVector vColumn = m_vCosY * m_vSpace.y;
  p0 = origin;
  p1 = origin + vRow;
  p2 = origin + vColumn;
  p3 = origin + vRow + vColumn;
}

CRect CGLBox::GetEdge(CGLBox* pOther, CGLVector shift) {
  CRect result(0, 0, 0, 0);
  if (!pOther) return result;
  if (pOther->GetCosX().Equal(m_vCosX, 0.001) && pOther->GetCosY().Equal(m_vCosY, 0.001)) return result;

  CGLVector q[4];
  pOther->GetPlane(q[0], q[1], q[2], q[3]);
  // In this box's own axes z is the offset from its plane, so a side that crosses the plane
  // changes sign in z.
  const CGLVector t = ToAxes(GetOrigin() + shift, m_vCosX, m_vCosY, m_vCosZ);
  for (CGLVector& corner : q) corner = ToAxes(corner, m_vCosX, m_vCosY, m_vCosZ) - t;

  const double kx = ScaleX();
  const double ky = ScaleY();
  const int edges[4][2] = {{0, 1}, {0, 2}, {1, 3}, {3, 2}};
  int nFound = 0;
  CPoint points[2];
  for (const auto& edge : edges) {
    const CGLVector& a = q[edge[0]];
    const CGLVector& b = q[edge[1]];
    // Skipping sides with equal z also keeps the division below from dividing by zero; a positive
    // product means both ends lie on one side.
    if (nFound >= 2 || a.z == b.z || a.z * b.z > 0.0) continue;
    // Interpolates to z = 0: with a.z = 2 and b.z = -2 the factor is 2 / -4 = -0.5, which puts p
    // halfway.
    const CGLVector p = a - (b - a) * (a.z / (b.z - a.z));
    points[nFound++] = CPoint(Truncate(p.x * kx), Truncate(p.y * ky));
  }
  if (nFound > 0) {
    result.left = points[0].x;
    result.top = points[0].y;
  }
  if (nFound > 1) {
    result.right = points[1].x;
    result.bottom = points[1].y;
  }
  return result;
}

CGLVector CGLBox::GetOffset(CGLBox* pOther) {
  if (!pOther) return CGLVector();
  auto placed = [](CGLBox* pBox) {
    CGLVector v = pBox->GetOrigin();
    // TakeOwner hands over a reference, which Release gives back once the origin is read.
    if (CGLData* pOwner = pBox->TakeOwner()) {
      v = v + pOwner->GetOrigin();
      pOwner->Release();
    }
    return v;
  };
  return placed(this) - placed(pOther);
}
