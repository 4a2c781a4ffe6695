// CFxScript: the base of a display script (hanging protocol), which decides
// how the series of a folder are laid out in the panels of its frames. A
// frame hands a new series to its folder's script: CreateSeries makes the
// object to display, PlaceSeries puts it into its panel. The viewer's
// display protocol implements the four operations.
#pragma once

#include "base/Object.h"
#include "base/String.h"

class CGLPanel;
class CGLSeries;
class CFxFrame;

class AFX_EXT_CLASS CFxScript : public CObject {
 public:
  CFxScript() = default;
  ~CFxScript() override = default;

  // --- virtual operations (their order is fixed for derived libraries) ---
  // Places a newly created displayed series into its panel of the frame;
  // nonzero on success, else 0 with the error set.
  virtual BOOL PlaceSeries(int& nError, CGLPanel* pPanel, CGLSeries* pSeries, CFxFrame* pFrame) = 0;
  // Links two displayed series to each other.
  virtual BOOL LinkSeries(int& nError, CGLSeries* pFirst, CGLSeries* pSecond) = 0;
  // Creates the displayed series for a panel in place of the one given.
  virtual BOOL CreateSeries(int& nError, CGLPanel* pPanel, CGLSeries*& pSeries, int nUnused, int nType) = 0;
  // Applies a panel's stored settings (type, layout, zoom, rotation, offset,
  // window) to the panel and its series.
  virtual BOOL ApplyPanelSettings(int& nError, CGLPanel* pPanel, CGLSeries* pSeries, const char* pszNode,
                                  const char* pszSymbol, BOOL bReread, int nType) = 0;

  const CString& GetName() const { return m_strName; }
  int GetReadOnly() const { return m_nReadOnly; }
  void SetReadOnly(int nReadOnly) { m_nReadOnly = nReadOnly; }

  // Code 0 answers 1 and changes nothing. Any other code is logged with the
  // script's name, stored in nError, and 0 is answered: a failing operation
  // ends with return SetError(nError, code).
  BOOL SetError(int& nError, int nCode);

 protected:
  CString m_strName = "DEFAULT PROTOCOL";
  int m_nReadOnly = 0;
};
