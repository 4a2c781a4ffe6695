// CGLGlass: the magnifier, a small square cell that floats over an image
// cell (its owner) and shows the part of the owner's image under it,
// enlarged, through its own copy of the owner's lookup table and its own
// sharpening filter. While attached it is sub-region 0 of its owner, so that
// the owner's drawing pass draws the glass first and leaves its area alone.
// The magnifier tool creates it, gives it an owner and moves it with SetPos.
#pragma once

#include "GLToken.h"

class AFX_EXT_CLASS CGLGlass : public CGLToken {
  DECLARE_DYNAMIC(CGLGlass)

 public:
  explicit CGLGlass(CGLWindow* pWindow = nullptr);
  // Detaches from the owner first.
  ~CGLGlass() override;

  // --- operations replaced here ---

  // Moves the glass's source across the owner's shown part as the glass
  // moves across the owner's output rectangle; the geometry becomes rect.
  CRect SetRect(CRect rect, CSize size) override;
  // Places the glass at (x, y), held inside the owner's output rectangle
  // less the filter's rim.
  int SetPos(int x, int y) override;
  // Follows the owner to new pixel data or a new image.
  void ChangeBuffer(CGLBuffer* pBuffer) override;
  // Filters (not colour data) and stretches; the monitor maps the stretched
  // buffer through the table while blitting.
  int Pipeline(CDC* pDC, CRect& rectOrg, CRect& rectOut, CGLBuffer*& pBuffer, CGLBuffer*& pTable, int& nFlags,
               int* pAbort) override;
  void SetImage(CGLImage* pImage, CGLToken* pToken) override;
  using CGLRegion::DrawFrame;
  using CGLToken::SetImage;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // Attaches to an owner cell (null: only detaches from the previous one).
  virtual void SetOwner(CGLData* pOwner);
  // A one-pixel black outline one pixel inside rect, clipped to the region.
  virtual int DrawFrame(CDC* pDC, CRgn* pRgn, CRect rect, int* pAbort);
  virtual double GetFilterFactor();
  virtual void SetFilterFactor(double dFactor);
};
