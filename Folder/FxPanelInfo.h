// CFxPanelInfo: the view settings of one panel of a frame (rotation, zoom,
// shift, place on the desktop, window, series type, the configuration node
// of the series' settings and the placement symbols). The frame attaches it
// to the panel through the engine window's information pointer.
#pragma once

#include "GLData.h"
#include "base/Collections.h"
#include "base/Geometry.h"
#include "base/String.h"

class AFX_EXT_CLASS CFxPanelInfo : public CGLData {
 public:
  // Series types.
  enum { SERIES_TILED = 11, SERIES_STACK = 12 };

  CFxPanelInfo() = default;
  ~CFxPanelInfo() override = default;

  // Clamped to 0..7.
  void SetTurnState(int nState);
  int GetTurnState() const { return m_nTurnState; }
  // Clamped to 25..6000 (per cent).
  void SetZoom(int nZoom);
  int GetZoom() const { return m_nZoom; }
  void SetShift(CPoint point) { m_ptShift = point; }
  CPoint GetShift() const { return m_ptShift; }
  // Each coordinate clamped to 0..1000000.
  void SetGlbRect(const CRect& rect);
  CRect GetGlbRect() const { return m_rectGlb; }
  void SetMinValue(int nValue) { m_nMinValue = nValue; }
  int GetMinValue() const { return m_nMinValue; }
  void SetMaxValue(int nValue) { m_nMaxValue = nValue; }
  int GetMaxValue() const { return m_nMaxValue; }
  // SERIES_TILED or SERIES_STACK; any other value becomes SERIES_STACK.
  void SetSeriesType(int nType);
  int GetSeriesType() const { return m_nSeriesType; }
  void SetDescriptionInstanceNo(int nNo) { m_nDescriptionInstanceNo = nNo; }
  int GetDescriptionInstanceNo() const { return m_nDescriptionInstanceNo; }
  // Trimmed on both sides.
  void SetSeriesNode(const char* pszNode);
  const CString& GetSeriesNode() const { return m_strSeriesNode; }
  // Replaces the placements by a copy of the list.
  void SetPlacements(const CStringArray& arrPlacements) { m_arrPlacements.Copy(arrPlacements); }
  const CStringArray& GetPlacements() const { return m_arrPlacements; }
  // Null empties the symbol.
  void SetSymbol(const char* pszSymbol) { m_strSymbol = pszSymbol ? pszSymbol : ""; }
  const CString& GetSymbol() const { return m_strSymbol; }
  // Kept for callers that hand the series' information; the panel keeps
  // nothing of it.
  void SetSeriesInfo(const char*) {}

 private:
  int m_nTurnState = 0;
  int m_nZoom = 100;
  CPoint m_ptShift{0, 0};
  CRect m_rectGlb{0, 0, 0, 0};
  int m_nMinValue = 0;
  int m_nMaxValue = 0;
  int m_nSeriesType = SERIES_STACK;
  // A new panel has no series description instance yet.
  int m_nDescriptionInstanceNo = -1;
  CString m_strSeriesNode;
  CStringArray m_arrPlacements;
  CString m_strSymbol;
};
