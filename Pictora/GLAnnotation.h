// CGLAnnotation: the annotation layer of an image cell, a bitmap that owns
// the list of the cell's marks.
//
// The annotation tool changes the list on the main thread under the
// annotation's lock; the panel's drawing thread draws under the list's lock.
// TakeMark never holds both locks at once.
#pragma once

#include "GLBitmap.h"

class CRgn;
class CGLMark;
class CGLMarkArray;

class AFX_EXT_CLASS CGLAnnotation : public CGLBitmap {
  DECLARE_DYNAMIC(CGLAnnotation)

 public:
  // pSource is not used.
  explicit CGLAnnotation(CGLAnnotation* pSource = nullptr);
  // Drops the list (SetMarks(null)).
  ~CGLAnnotation() override;

  // Does nothing.
  int Create(int nType, int nSize, void* pData) override;
  using CGLBitmap::Create;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // Does nothing.
  virtual void Clear();
  // Borrowed; null until the first mark is added.
  virtual CGLMarkArray* GetMarks();
  // Makes the list on first use; answers the slot, -1 when refused.
  virtual int AddMark(CGLMark* pMark);
  // Takes a reference on the new list before giving back the old one.
  virtual void SetMarks(CGLMarkArray* pMarks);
  // The mark with a reference for the caller, or null.
  virtual CGLMark* TakeMark(int nIndex);
  // Clears the slot; the other marks keep their indexes.
  virtual void RemoveMark(int nIndex);
  // Draws every mark (mode | 0x20000) with the annotation's edit flag.
  virtual void Draw(CDC* pDC, CRgn* pRegion, CRect from, CRect to, CGLBuffer* pBuffer, int nMode, int* pReserved);
  using CGLBitmap::Draw;

  // 1 when the list holds the mark (by identity).
  int FindMark(CGLMark* pMark);

  int GetNumPersonalMarks() const { return m_nPersonalMarks; }
  void SetNumPersonalMarks(int nCount) { m_nPersonalMarks = nCount; }
  void IncNumPersonalMarks() { m_nPersonalMarks++; }
  int IsUserCalibrated() const { return m_bUserCalibrated; }
  void SetUserCalibration(int bCalibrated) { m_bUserCalibrated = bCalibrated; }
  void SetEditAnnot(int bEdit) { m_bEditAnnot = bEdit; }

 private:
  CGLMarkArray* m_pMarks = nullptr;
  int m_nPersonalMarks = 0;
  int m_bUserCalibrated = 0;
  int m_bEditAnnot = 0;
};
