/*
 * Forces turn state, zoom, desktop rectangle, series type and node text into a usable form before
 * storing them.
 */
#include "FxPanelInfo.h"

#include <algorithm>

void CFxPanelInfo::SetTurnState(int nState) { m_nTurnState = std::clamp(nState, 0, 7); }

void CFxPanelInfo::SetZoom(int nZoom) { m_nZoom = std::clamp(nZoom, 25, 6000); }

void CFxPanelInfo::SetGlbRect(const CRect& rect) {
  // Each edge is clamped separately: a left of -50 becomes 0 while the right stays, so the width
  // shrinks.
  auto clamp = [](LONG n) { return std::clamp<LONG>(n, 0, 1000000); };
  m_rectGlb = CRect(clamp(rect.left), clamp(rect.top), clamp(rect.right), clamp(rect.bottom));
}

void CFxPanelInfo::SetSeriesType(int nType) {
  m_nSeriesType = (nType == SERIES_TILED || nType == SERIES_STACK) ? nType : SERIES_STACK;
}

void CFxPanelInfo::SetSeriesNode(const char* pszNode) {
  m_strSeriesNode = pszNode ? pszNode : "";
  m_strSeriesNode.Trim();
}
