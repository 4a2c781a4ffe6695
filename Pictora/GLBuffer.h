// CGLBuffer: the engine's typed pixel buffer.
//
// A box whose data block holds height rows of pitch bytes; a unit is 1, 2 or
// 3 bytes (16-bit units are machine-order words, two's complement unless the
// buffer is marked unsigned, as lookup tables index them; 3-byte units are
// colour pixels). Resampling weighs 16-bit units by that sign. The buffer knows its value range (what lookup tables and
// windowing use), the rescale slope and intercept (applied by the tools only),
// and the orientation state its rotations and flips have reached.
//
// Copying, stretching, stripping and appending hold the data of every buffer
// involved for the whole operation and never take the buffers' locks; every
// rectangle is clamped to the buffers before a pixel is touched.
#pragma once

#include "GLBox.h"

#include <atomic>

class CDC;
class CGLToken;

class AFX_EXT_CLASS CGLBuffer : public CGLBox {
  DECLARE_DYNAMIC(CGLBuffer)

 public:
  CGLBuffer();
  ~CGLBuffer() override = default;

  // --- CGLData operations replaced here ---
  // Sets the enabled flag; disabling a buffer nobody holds swaps its block out.
  BOOL Enable(BOOL bEnable = TRUE) override;
  // Pitch x height, in bytes.
  int GetSize() override;
  void* GetData() override;
  // A buffer never registered registers itself on its first Attach.
  int Attach(CGLData* pOwner = nullptr) override;
  // --- CGLBox operation replaced here ---
  CSize SetSize(int cx, int cy) override;

  // --- virtual operations added here (their order is fixed) ---

  // Renders the source rectangle through the table into dc at the
  // destination rectangle by way of a temporary bitmap.
  virtual int Draw(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken* pToken, int* pStop);
  // Widens lo and hi to the buffer's range, then SetRange(lo, hi).
  virtual double ExpandRange(double& dLow, double& dHigh);
  // Answers high - low.
  virtual double SetRange(double& dLow, double& dHigh);
  virtual double SetMaxValue(double dValue);
  virtual double SetMinValue(double dValue);
  virtual double SetAvrValue(double dValue);
  virtual double SetSlope(double dSlope);
  virtual double SetIntercept(double dIntercept);
  // 16-bit buffers only: every unit becomes unit + delta (+ 1 with bFlag),
  // modulo 65536.
  virtual int Shift(int nDelta, int bFlag);
  virtual CSize SetSize(int cx, int cy, int nBits);
  // The buffer list of a plain buffer is the buffer itself.
  virtual int DeleteBuffer(CGLBuffer* pBuffer);
  virtual int SearchBuffer(CGLBuffer* pBuffer);
  virtual CGLBuffer* GetBuffer(int nKind, int nIndex);
  virtual void SetBuffer(CGLBuffer* pBuffer);
  virtual int AddBuffer(CGLBuffer* pBuffer);
  virtual int GetStretchMode(int nMode, CRect rect);
  // The unit at the rectangle's top-left; w and h are cut to what lies
  // inside the buffer from there (both 0 and null when nothing does).
  virtual void* GetData(CRect rect, int& w, int& h);
  virtual void* GetData(CPoint point, int& w, int& h);
  // Clamps rect into the buffer and answers its top-left unit; null when
  // nothing of it lies inside the data.
  virtual void* GetData(CRect& rect);
  virtual void* GetData(CPoint point);
  // Null without a data block or outside the buffer.
  virtual void* GetData(int x, int y);
  // how: 1 turn clockwise, 2 half turn, 3 turn counter-clockwise, 4 mirror
  // left-right, 5 mirror top-bottom. Pixels, geometry and turn state follow.
  virtual int Rotate(int nHow, CGLVector v);
  // Copies (converting through the table) the source rectangle of this
  // buffer into the destination rectangle of pDst.
  virtual void Copy(CGLBuffer* pDst, CRect rectSrc, CRect rectDst, int nMode, CGLBuffer* pTable, int* pStop);
  // Copies one row or one column of pSrc into row nRow of this buffer.
  virtual void Strip(CGLBuffer* pSrc, CRect rect, int nRow, int* pStop);
  // Accumulates pSrc into this buffer (a running peak-weighted mean).
  virtual void Append(CGLBuffer* pSrc, int nFirst, int nSecond, int* pStop);
  // Resamples the source rectangle into pDst's destination rectangle; mode
  // AND 0xF: 0 copy, 4 bilinear, other nearest neighbour; 0x20 keeps aspect.
  virtual void Stretch(CGLBuffer* pDst, CRect rectSrc, CRect rectDst, int nMode, int* pStop);
  // Stretch, then convert through the table.
  virtual void Draft(CGLBuffer* pDst, CGLBuffer* pTable, CRect rectSrc, CRect rectDst, int nMode, CGLToken* pToken,
                     int* pStop);
  // Text with a one-pixel shadow in the complementary colour; the point
  // size is in tenths of a point, 0 keeps the context's font.
  virtual void DrawTextA(CDC* pDC, int x, int y, const char* pszText, COLORREF color, int nPointSize);

  using CGLData::SetSize;

  // Draw(dc, rect, rect) over the buffer's whole rectangle.
  int Draw(CDC* pDC);
  // Sets every byte of the data to c.
  void FillChar(int c);

  int GetPitch() const { return m_nPitch; }
  void SetPitch(int nPitch) { m_nPitch = nPitch; }
  int GetLength() const { return m_nLength; }
  void SetLength(int nLength) { m_nLength = nLength; }
  int GetBitsPerUnit() const { return m_nBitsPerUnit; }
  void SetBitsPerUnit(int nBits) { m_nBitsPerUnit = nBits; }
  int GetBytesPerUnit() const { return (m_nBitsPerUnit + 7) >> 3; }
  double GetMaxValue() const { return m_dMaxValue; }
  double GetMinValue() const { return m_dMinValue; }
  double GetAvrValue() const { return m_dAvrValue; }
  double GetRange() const { return m_dMaxValue - m_dMinValue; }
  double GetSlope() const { return m_dSlope; }
  double GetIntercept() const { return m_dIntercept; }
  int GetTurnState() const { return m_nTurnState; }
  // Nonzero (the default): 16-bit units are two's complement.
  int GetSigned() const { return m_bSigned; }
  void SetSigned(int bSigned) { m_bSigned = bSigned; }
  void SetTurnState(int nState) { m_nTurnState = nState; }

  // The 3D cursor's marker: nonzero value while it is shown at the point.
  double GetMarkerValue() const { return m_dMarkerValue; }
  CPoint GetMarkerPoint() const { return m_ptMarker; }
  void SetMarker(CPoint point, double dValue) {
    m_ptMarker = point;
    m_dMarkerValue = dValue;
  }
  void SetMarkerValue(double dValue) { m_dMarkerValue = dValue; }

 protected:
  // Rows of the data block that really exist: the height, cut to what the
  // block's recorded size holds.
  int GetDataRows();

 private:
  int m_nPitch = 0;
  int m_nLength = 0;
  int m_nBitsPerUnit = 8;
  int m_nTurnState = 0;
  int m_bSigned = 1;
  // The value range is read without the lock while a drawing thread builds
  // a table's entries from it.
  std::atomic<double> m_dMaxValue{0.0};
  std::atomic<double> m_dMinValue{0.0};
  double m_dAvrValue = 0.0;
  double m_dSlope = 0.0;
  double m_dIntercept = 0.0;
  double m_dMarkerValue = 0.0;
  CPoint m_ptMarker;
};
