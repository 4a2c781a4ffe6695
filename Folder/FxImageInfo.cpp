/*
 * Keeps an image's flags and numbered texts and serves them through virtual accessors that a
 * derived kind can replace. The texts share one growing list: SetValue extends it, GetValue
 * answers copies, and GetSlotText points into the list itself. The series record is a counted
 * reference, and the destructor gives it up through SetSeriesInfo, under the same lock as any
 * replacement.
 */
#include "FxImageInfo.h"

#include "FxReference.h"
#include "GLConfig.h"
#include "GLImage.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CFxImageInfo, CGLBrand)

CFxImageInfo::CFxImageInfo() : CGLBrand(nullptr) {}

CFxImageInfo::~CFxImageInfo() { SetSeriesInfo(nullptr); }

CString CFxImageInfo::GetImageDate(int n) { return GetValue(n); }

void CFxImageInfo::SetValue(int n, const char* pszText) {
  if (n < 0) return;
  // Writing slot 8 of a list with 3 entries makes it 9 long, with slots 3 to 7 empty.
  m_arrValues.SetAtGrow(n, CString(pszText));
}

CString CFxImageInfo::GetValue(int n) {
  if (n < 0 || n >= m_arrValues.GetSize()) return CString();
  return m_arrValues[n];
}

int CFxImageInfo::GetRulerMode() { return m_nRulerMode; }

BOOL CFxImageInfo::BelowOverlayThreshold(const CRect& rect) {
  // The comparison is strict, so a side equal to the minimum is not below it.
  return std::min(rect.Width(), rect.Height()) < CGLConfig::Get().GetOverlayMinSize();
}

const char* CFxImageInfo::GetVendorModel() { return nullptr; }
int CFxImageInfo::GetIsScout() { return m_nIsScout; }
void CFxImageInfo::SetIsScout(int bScout) { m_nIsScout = bScout; }
int CFxImageInfo::GetIsUniq() { return GetIsScout(); }
void CFxImageInfo::SetIsUniq(int bUniq) { SetIsScout(bUniq); }
int CFxImageInfo::GetLossyCompressed() { return m_nLossyCompressed; }
void CFxImageInfo::SetLossyCompressed(int bLossy) { m_nLossyCompressed = bLossy; }
int CFxImageInfo::GetCompressionFactor() { return m_nCompressionFactor; }
void CFxImageInfo::SetCompressionFactor(int nFactor) { m_nCompressionFactor = nFactor; }
int CFxImageInfo::GetIsRealSizeEnabled() { return m_nIsRealSizeEnabled; }
void CFxImageInfo::SetIsRealSizeEnabled(int bEnabled) { m_nIsRealSizeEnabled = bEnabled; }

void CFxImageInfo::SetSeriesInfo(CFxSeriesInfo* pInfo) {
  Lock();
  FxExchangeReference(m_pSeriesInfo, pInfo);
  Unlock();
}

const char* CFxImageInfo::GetSlotText(int n) const {
  // The list is only as long as the highest slot written, so a slot past its end counts as never
  // set.
  if (n < 0 || n >= m_arrValues.GetSize()) return "";
  return m_arrValues[n];
}

// The indicator starts at -1, so 0 already counts as sorted.
CString CFxImageInfo::GetSortInfo() const { return m_nSortIndicator >= 0 ? " sorted by location" : ""; }
