// CGTGlassKit: a magnifying glass over the bound cell while the mouse is
// held. The glass is a small square cell of its own (CGLGlass) drawn on top
// of the image, enlarged and filtered, with its own lookup table. A drag
// moves it (Shift: filter, Ctrl: window and level); the wheel zooms it
// (Ctrl), resizes it (Shift) or changes its filter (left button). Commands
// copy its table to the cell and level it from its own histogram.
#pragma once

#include "GTToolKit.h"

class CGLGlass;
class CGLToken;

class AFX_EXT_CLASS CGTGlassKit : public CGTToolKit {
  DECLARE_DYNAMIC(CGTGlassKit)

 public:
  // The cell takes the glass's table; the argument sets copy on release.
  static constexpr int CMD_COPY_TABLE = 0x13e0000;
  // The glass levels itself from its histogram; the argument keeps it so.
  static constexpr int CMD_AUTO_LEVEL = 0x13f0000;
  static constexpr double FILTER_MIN = -8.0;
  static constexpr double FILTER_MAX = 8.0;

  CGTGlassKit();
  ~CGTGlassKit() override;

  void Attach(int& nMode, CGLToken* pToken) override;
  // (filter factor, lower, upper): the glass takes the filter factor when
  // the range is valid.
  int SetValue(CGLVector value, int nIndex, CGLToken* pToken) override;
  // (filter factor, -8, 8); factor 0 without a glass.
  int GetValue(CGLVector& value, int nIndex, CGLToken* pToken) override;
  CString GetInfo(int nIndex) override;
  int Execute(int nCommand, int nArgument) override;
  // Shows the glass centred on the point (none on 8-bit images).
  int CaptureCursor(CPoint point, UINT nFlags) override;
  // Takes the glass away; the mouse returns to the glass's centre.
  void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) override;
  int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) override;

  CGLGlass* GetGlass() const { return m_pGlass; }
  int IsAutoLevel() const { return m_bAutoLevel; }
  int IsCopyOnRelease() const { return m_bCopyOnRelease; }

  // The glass's square for a cell rectangle and a point in it: factor % of
  // the cell's smaller side, centred on the point, pushed inside the cell,
  // at most half the cell on each side; empty when the cell is too small to
  // hold a glass.
  static CRect GlassRect(CRect cell, CPoint point, int nFactor);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  // The glass for cell c at rect: taken from c or made on first use.
  bool PrepareGlass(CGLToken* c, CRect rect);
  // Wheel: zoom (Ctrl), size (Shift), filter (left button).
  void WheelStep(CGLToken* c, CRect& rect, double dy, UINT nFlags);
  // Ctrl drag: window and level of the glass's table; false without pixels.
  bool LevelStep(CGLToken* c, double dx, double dy);
  void AutoLevel();
  // The glass's table follows the values under it (the auto-level flag).
  void FollowLevel();
  // Draws the union of the glass's old and new squares at once.
  void DrawUnion(CGLToken* c, CRect before);
  void DropGlassOutput();

  CGLGlass* m_pGlass = nullptr;
  int m_bAutoLevel = 0;
  int m_bCopyOnRelease = 0;
};
