// CFxImageInfo: what the data model knows of one image, attached to the
// engine image as its brand buffer (kind 7): file name, image number, date,
// direction labels, scout and cine flags, compression, the link to its
// series record and a list of numbered texts (value slots) that the loader
// and the series grouping write and the overlay draws.
//
// The loader creates the kind that fits the file's modality: CFxCRInfo,
// CFxCTInfo, CFxMRInfo, CFxNMInfo, CFxUSInfo, or the plain information.
// Only CFxMRInfo has a run-time class of its own.
//
// The loader thread fills an information before its image joins a study;
// afterwards the series grouping and the panels' drawing threads read it.
// Only SetSeriesInfo takes the information's lock.
#pragma once

#include "FxModality.h"
#include "FxSeriesInfo.h"
#include "GLBrand.h"
#include "base/Collections.h"
#include "base/DateTime.h"
#include "base/Geometry.h"
#include "base/String.h"

#include <vector>

class CDC;
class CGLImage;
class CGLToken;

// The value slots that the loader, the series grouping and the overlay
// agree on. CT overlay values use slots 9 to 32, MR values 9 to 42.
enum FxValueSlot {
  FX_SLOT_SUBSEQUENCE = 3,  // the sub-series key (for MR images the echo label)
  FX_SLOT_VISUAL_ID = 4,    // the series' label
  FX_SLOT_EXAM_DATE = 5,    // "%d-%b-%Y %I:%M%p"
  FX_SLOT_EXAM_TIME = 6,    // "%I:%M%p"
  FX_SLOT_SERIES_DESCRIPTION = 7,
  FX_SLOT_SERIES_NUMBER = 8,  // the series number read from the file
  FX_SLOT_CT_VENDOR_MODEL = 21,
  FX_SLOT_MR_VENDOR_MODEL = 31,
};

class AFX_EXT_CLASS CFxImageInfo : public CGLBrand {
  DECLARE_DYNAMIC(CFxImageInfo)

 public:
  CFxImageInfo();
  // Releases the series record.
  ~CFxImageInfo() override;

  // --- CGLBuffer operation replaced here ---
  // The cell's overlay text, drawn into dc in rectDst (the token's current
  // image's number, date, modality, accession, series texts and orientation
  // labels as the configuration asks); pTable is the displayed table, whose
  // window the kinds show. Nothing without an image. Answers 0.
  int Draw(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken* pToken, int* pStop) override;
  using CGLBuffer::Draw;

  // --- virtual operations added here (their order is fixed) ---
  // The length ruler at the right edge of the cell (1-2-5 lengths, 0.8 of
  // the shown height at most); nothing without an image, pixel buffer or a
  // usable scale.
  virtual void OutScale(CDC* pDC, CRect rectSrc, CRect rectCell, CGLToken* pToken);
  // Draws one shadowed text line at point, kept inside rect, then SkipLine;
  // point.x never changes.
  virtual void OutText(CDC* pDC, CRect rect, CPoint& point, const char* pszText);
  // Advances point.y by the text's height: downward in the upper half of
  // rect, upward in the lower half (kept inside rect).
  virtual void SkipLine(CDC* pDC, CRect rect, CPoint& point, const char* pszText);
  // A copy of value slot n.
  virtual CString GetImageDate(int n);
  // Stores the text at position n, growing the list with empty texts; a
  // negative position stores nothing. A null text stores the empty text.
  virtual void SetValue(int n, const char* pszText);
  // The text at position n; empty for a negative position or one past the
  // end.
  virtual CString GetValue(int n);
  virtual int GetRulerMode();
  // True when the smaller side of the rectangle is below the engine's
  // minimum overlay size.
  virtual BOOL BelowOverlayThreshold(const CRect& rect);
  // The scanner model's text, or null for kinds that have none.
  virtual const char* GetVendorModel();
  virtual int GetIsScout();
  virtual void SetIsScout(int bScout);
  // The same flag as IsScout.
  virtual int GetIsUniq();
  virtual void SetIsUniq(int bUniq);
  virtual int GetLossyCompressed();
  virtual void SetLossyCompressed(int bLossy);
  virtual int GetCompressionFactor();
  virtual void SetCompressionFactor(int nFactor);
  virtual int GetIsRealSizeEnabled();
  virtual void SetIsRealSizeEnabled(int bEnabled);

  int GetImageNumber() const { return m_nImageNumber; }
  void SetImageNumber(int nNumber) { m_nImageNumber = nNumber; }
  const CString& GetColDir() const { return m_strColDir; }
  void SetColDir(const char* pszText) { m_strColDir = pszText; }
  const CString& GetRowDir() const { return m_strRowDir; }
  void SetRowDir(const char* pszText) { m_strRowDir = pszText; }
  const COleDateTime& GetImageDate() const { return m_ImageDate; }
  void SetImageDate(const COleDateTime& date) { m_ImageDate = date; }
  CFxModality& GetModality() { return m_Modality; }
  CFxSeriesInfo* GetSeriesInfo() const { return m_pSeriesInfo; }
  // Under the information's lock: references the new record, then releases
  // the previous one; null clears.
  void SetSeriesInfo(CFxSeriesInfo* pInfo);
  const CString& GetFileName() const { return m_strFileName; }
  void SetFileName(const char* pszText) { m_strFileName = pszText; }
  const CString& GetAccession() const { return m_strAccession; }
  void SetAccession(const char* pszText) { m_strAccession = pszText; }
  int GetNeedRotation() const { return m_nNeedRotation; }
  // 1 or 2 asks the study to turn the image once its load has finished.
  void SetNeedRotation(int nRotation) { m_nNeedRotation = nRotation; }
  int GetCine() const { return m_nCine; }
  void SetCine(int bCine) { m_nCine = bCine; }
  // " sorted by location" when the image was sorted by its position, else
  // the empty text.
  CString GetSortInfo() const;
  int GetValueCount() const { return m_arrValues.GetSize(); }

 protected:
  // The slots of the CT and MR value columns.
  struct ValueColumns {
    int nSmall;                       // the one value of a small cell, bottom left
    std::vector<int> arrBottomRight;  // upward, after the window text
    std::vector<int> arrBottomLeft;   // upward
    std::vector<int> arrTopRight;     // downward
  };
  // RowDir and ColDir at the edges the turn state (0 to 7) gives.
  void DrawOrientation(CDC* pDC, const CRect& rect, int nTurnState);
  // "W:%d L:%d" (with " HU" when bUnits and the pixels are rescaled or
  // absent) from the table's window; FALSE without a table.
  static BOOL FormatWindowText(CGLImage* pImage, CGLBuffer* pTable, BOOL bUnits, CString& strText);
  // What CT and MR draw after the plain overlay.
  int DrawValueColumns(CDC* pDC, CRect rectSrc, CRect rectDst, CGLBuffer* pTable, CGLToken* pToken,
                       const ValueColumns& columns);
  // The stored text of slot n, valid until the slots change; "" for a slot
  // never set.
  const char* GetSlotText(int n) const;

  int m_nRulerMode = 1;
  int m_nSortIndicator = -1;
  int m_nImageNumber = 0;
  CString m_strColDir;
  CString m_strRowDir;
  COleDateTime m_ImageDate;
  CFxModality m_Modality;
  CFxSeriesInfo* m_pSeriesInfo = nullptr;
  CString m_strFileName;
  CStringArray m_arrValues;
  int m_nIsScout = 0;
  int m_nLossyCompressed = 0;
  int m_nCompressionFactor = 1;
  CString m_strAccession;
  int m_nIsRealSizeEnabled = 0;
  int m_nNeedRotation = 0;
  int m_nCine = 0;
};
