// CGTLevelKit: window and level of the bound cell. A drag moves the cell's
// working lookup table (a private copy the kit hands the cell on attach) over
// the image's value range; Ctrl pans and Shift zooms the cell instead;
// presets set the range; commands hand the result to the series or give the
// cell its own table back. The kit's window shows the histogram with the
// table's curve over it.
#pragma once

#include "GTToolKit.h"

class CGLLUT;

class AFX_EXT_CLASS CGTLevelKit : public CGTToolKit {
  DECLARE_DYNAMIC(CGTLevelKit)

 public:
  static constexpr int CMD_APPLY_CELL = 0x1050000;
  static constexpr int CMD_APPLY_SERIES = 0x1070000;
  static constexpr int CMD_RESTORE = 0x1100000;

  CGTLevelKit();
  ~CGTLevelKit() override;

  void Attach(int& nMode, CGLToken* pToken) override;
  void Draw(CDC* pDC) override;
  // Presets: kind 1 the pixels' range, 2 the histogram's, 3 inverts the
  // table, any other (low, high) = (v.y, v.z) in display units.
  int SetValue(CGLVector value, int nKind, CGLToken* pToken) override;
  // (255, low, high) of the working table in display units.
  int GetValue(CGLVector& value, int nIndex, CGLToken* pToken) override;
  int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) override;
  int CaptureCursor(CPoint point, UINT nFlags) override;
  void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) override;
  int Execute(int nCommand, int nArgument) override;
  CString GetInfo(int nIndex) override;
  void DoubleClick(CPoint point, UINT nFlags) override;

  // Moves table's range by a and b hundredths of twice the span (high - low
  // enlarged by 10); a range that would turn over is left as it was.
  static void ChangeLUT(CGLLUT* pTable, double dLow, double dHigh, double a, double b);

  // The window (w) and level (l) changes of a mouse step for the directions.
  static void Directions(const CString& strWindow, const CString& strLevel, double dx, double dy, double& w,
                         double& l);

  CGLLUT* GetWorkingTable() const { return m_pWorkLUT; }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  // The window and level step of a plain drag.
  void StepTable(CGLToken* pCell, double dLow, double dHigh, double dx, double dy);
  // The preset's range in stored units (low, high in and out).
  void PresetRange(CGLToken* pCell, int nKind, double& dLow, double& dHigh);
  void ApplyToSeries();
  int RestoreTable();
  // The pad's pictures: histogram columns and the table's curve.
  void DrawHistogram(CDC* pDC, CGLToken* pCell, int w, int h);
  void DrawCurve(CDC* pDC, int w, int h);

  CGLLUT* m_pWorkLUT = nullptr;
  CGLLUT* m_pCellLUT = nullptr;
  double m_dHistLow = 0.0;
  double m_dHistHigh = 0.0;
  int m_bTableChanged = 0;
  int m_bViewChanged = 0;
  CString m_strWindowDirection;
  CString m_strLevelDirection;
};
