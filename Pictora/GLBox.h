// CGLBox: a data object with a place in two spaces at once, a rectangle of
// pixels and a plane in patient space.
//
// The space vector is the physical extent of the whole rectangle (width and
// height in patient units, slice thickness), not the spacing of one pixel;
// the scale factors are rectangle width / space.x and height / space.y
// pixels per unit. The origin (of the data object) is the patient point of
// pixel (0, 0). Pixel positions taken and returned here are relative to that
// pixel, not to the rectangle's corner. A box without extent (a fresh one)
// maps every point to pixel (0, 0) and every pixel to its origin.
#pragma once

#include "GLData.h"

#include <atomic>

class AFX_EXT_CLASS CGLBox : public CGLData {
  DECLARE_DYNAMIC(CGLBox)

 public:
  CGLBox();
  ~CGLBox() override = default;

  // --- virtual operations added here (their order is fixed) ---
  virtual void SetSpace(CGLVector v);
  virtual void SetCosX(CGLVector v);
  virtual void SetCosY(CGLVector v);
  virtual void SetCosZ(CGLVector v);
  virtual void SetLocation(double dLocation);
  virtual int GetFrameMode();
  virtual int SetFrameMode(int nMode);
  // Frame mode becomes (mode AND NOT clear) OR set; answers it.
  virtual int ChangeFrameMode(int nClear, int nSet);
  virtual int& GetProcessMode();
  virtual int SetProcessMode(int nMode);
  // Low 8 bits of the process mode.
  virtual int GetFunction();
  virtual int SetFunction(int nFunction);
  // High 16 bits of the process mode.
  virtual int GetCommand();
  virtual int SetCommand(int nCommand);
  // The two pixel points where other's plane crosses this one, as
  // (x1, y1, x2, y2); zeros when there is none or the planes are parallel.
  virtual CRect GetEdge(CGLBox* pOther, CGLVector shift);
  virtual CRect& GetRect();
  virtual CRect SetRect(CRect rect, CSize size);
  virtual CSize SetSize(int cx, int cy);
  virtual int SetPos(int x, int y);
  virtual int SetWidth(int nWidth);
  virtual int SetHeight(int nHeight);
  virtual int SetDepth(int nDepth);
  virtual int Adjust(CRect& rect, CPoint point);
  using CGLData::SetSize;

  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  int GetDepth() const { return m_nDepth; }
  // Height / width; 0.0 for a box without width.
  double GetAspect() const;
  CGLVector& GetSpace() { return m_vSpace; }
  CGLVector& GetCosX() { return m_vCosX; }
  CGLVector& GetCosY() { return m_vCosY; }
  CGLVector& GetCosZ() { return m_vCosZ; }
  double GetLocation() const { return m_dLocation; }
  int GetToolMask() const { return m_nToolMask; }
  void SetToolMask(int nMask) { m_nToolMask = nMask; }

  // Clamps rect into bounds moved by (-point.x, -point.y); nonzero when rect changed.
  static int Adjust(CRect& rect, CRect bounds, CPoint point);
  static int Adjust(CRect& rect, CRect bounds, CRect other);
  // Shrinks rect symmetrically to the aspect ratio aspect.y / aspect.x.
  static int Adjust(CRect& rect, CGLVector aspect);

  // Pixel position of patient point p with the origin moved by shift.
  CPoint GetOrgFromXYZ(CGLVector p, CGLVector shift);
  // Patient point of a pixel position.
  CGLVector GetXYZFromOrg(CPoint point);
  // Corners: origin, end of the first row, start of the last row, far corner.
  void GetPlane(CGLVector& p0, CGLVector& p1, CGLVector& p2, CGLVector& p3);
  // Patient vector from other to this box, each with its owner's origin added.
  CGLVector GetOffset(CGLBox* pOther);

 private:
  // Pixels per patient unit along x and y; 0 where the box has no extent.
  double ScaleX();
  double ScaleY();

  CRect m_rect;
  // Read by the drawing threads without a lock.
  std::atomic<int> m_nFrameMode{0x10F1};
  int m_nToolMask = 0;
  int m_nProcessMode = 0;
  CGLVector m_vSpace;
  CGLVector m_vCosX;
  CGLVector m_vCosY;
  CGLVector m_vCosZ;
  double m_dLocation = 0.0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nDepth = 1;
};
