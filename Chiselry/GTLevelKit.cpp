/*
 * Lets a mouse drag, a preset or a command change the value range of the bound cell's lookup
 * table, and draws that table over the histogram. Attach puts a private working table into the
 * cell and keeps the cell's own one for RestoreTable. ProcessData turns drag steps into StepTable,
 * Directions and ChangeLUT, or pans and zooms the cell. Two flags remember whether table or view
 * has moved, and ApplyToSeries clears them once it has passed the change on. In Draw,
 * DrawHistogram must run before DrawCurve, which reads the value range it stores.
 */
#include "GTLevelKit.h"

#include "GLConfig.h"
#include "GLImage.h"
#include "GLLUT.h"
#include "GLSeries.h"
#include "GLTokenArray.h"
#include "GLToken.h"
#include "GLWindow.h"
#include "framework/DC.h"
#include "framework/GdiObject.h"
#include "ui/Window.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_DYNAMIC(CGTLevelKit, CGTToolKit)

BEGIN_MESSAGE_MAP(CGTLevelKit, CGTToolKit)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {
// Buffer slots of a cell or image: pixels, lookup table and histogram.
constexpr int kBufPixels = 1, kBufTable = 4, kBufHist = 5;

// Display units of a stored value (slope 0: no rescale).
double ToDisplay(double dValue, CGLBuffer* pPixels) {
  // A missing buffer also means no rescale. With slope 2 and intercept -1000 a stored 500 displays
  // as 0; PresetRange does the reverse for typed values.
  if (!pPixels || pPixels->GetSlope() == 0.0) return dValue;
  return pPixels->GetSlope() * dValue + pPixels->GetIntercept();
}

// The value range a drag moves the table over: the histogram's, else the
// range of the pixels' bits.
void DragRange(CGLBuffer* pPixels, CGLBuffer* pHist, double& dLow, double& dHigh) {
  // 12 bits per unit give 0 to 4096. The pixel buffer is used unchecked, so the caller tests it
  // first, as ProcessData does.
  dLow = 0.0;
  dHigh = std::ldexp(1.0, pPixels->GetBitsPerUnit());
  if (pHist) {
    dLow = pHist->GetMinValue();
    dHigh = pHist->GetMaxValue();
  }
}
}  // namespace

CGTLevelKit::CGTLevelKit() {
  CGLConfig& config = CGLConfig::Get();
  // Directions compares with upper-case words, so both settings are raised once here.
  m_strWindowDirection = config.GetWindowDirection();
  m_strWindowDirection.MakeUpper();
  m_strLevelDirection = config.GetLevelDirection();
  m_strLevelDirection.MakeUpper();
}

CGTLevelKit::~CGTLevelKit() {
  // Gives back the references Attach took; either table may be null.
  if (m_pWorkLUT) m_pWorkLUT->Release();
  if (m_pCellLUT) m_pCellLUT->Release();
}

void CGTLevelKit::Attach(int& nMode, CGLToken* pToken) {
  if (pToken) pToken = pToken->GetToken(-1);
  // A cell that already shows the working table keeps both tables: taking
  // the working table for the cell's own would lose the one to restore.
  if (pToken && !(m_pWorkLUT && pToken->GetBuffer(kBufTable, -1) == m_pWorkLUT)) {
    auto* pCellLUT = dynamic_cast<CGLLUT*>(pToken->GetBuffer(kBufTable, -1));
    // The reference is taken before the old tables are released below: if this is the table
    // already held in m_pCellLUT, releasing first could destroy it.
    if (pCellLUT) pCellLUT->Attach();
    // The cell may have no table, in which case the working one is built from null and
    // RestoreTable later has nothing to hand back.
    auto* pWork = new CGLLUT(pCellLUT);
    pWork->Attach();
    if (m_pWorkLUT) m_pWorkLUT->Release();
    if (m_pCellLUT) m_pCellLUT->Release();
    m_pWorkLUT = pWork;
    m_pCellLUT = pCellLUT;
    pToken->SetBuffer(m_pWorkLUT);
  }
  CGLToolKit::Attach(nMode, pToken);
}

CString CGTLevelKit::GetInfo(int) { return CString(); }
void CGTLevelKit::DoubleClick(CPoint, UINT) {}

// ---------------------------------------------------------------------------
// Table movement

void CGTLevelKit::ChangeLUT(CGLLUT* pTable, double dLow, double dHigh, double a, double b) {
  if (!pTable) return;
  double dSpan = dHigh - dLow;
  // The extra 10 keeps a flat image adjustable: a span of 0 still moves the range by 0.2 per unit.
  // The sign of the span is kept.
  dSpan += dSpan >= 0.0 ? 10.0 : -10.0;
  const double dMin = pTable->GetMinValue(), dMax = pTable->GetMaxValue();
  // For a range of 0 to 4096 the span is 4106, so a = -1 and b = 1 lower the minimum and raise the
  // maximum by 82.12 each.
  double dNewMin = dSpan * a * 0.02 + dMin;
  double dNewMax = dSpan * b * 0.02 + dMax;
  // Narrowing to zero width is allowed, turning the table over is not (a
  // NaN fails the test as well).
  if ((dMax - dMin) * (dNewMax - dNewMin) >= 0.0) pTable->SetRange(dNewMin, dNewMax);
}

void CGTLevelKit::Directions(const CString& strWindow, const CString& strLevel, double dx, double dy, double& w,
                             double& l) {
  // Window and level take different axes: a horizontal window direction leaves the vertical axis
  // to the level, and the reverse. Screen y grows downwards, hence -dy for up.
  if (strWindow == "RIGHT") {
    w = dx;
    l = strLevel == "DOWN" ? dy : -dy;
  } else if (strWindow == "UP") {
    w = -dy;
    l = strLevel == "LEFT" ? -dx : dx;
  } else if (strWindow == "DOWN") {
    w = dy;
    l = strLevel == "LEFT" ? -dx : dx;
  } else {
    // LEFT, and also any word not matched above. The level has defaults too: up beside a
    // horizontal window, right beside a vertical one.
    w = -dx;
    l = strLevel == "DOWN" ? dy : -dy;
  }
}

void CGTLevelKit::StepTable(CGLToken* pCell, double dLow, double dHigh, double dx, double dy) {
  m_bTableChanged = 1;
  CGLConfig& config = CGLConfig::Get();
  double w = 0.0, l = 0.0;
  Directions(m_strWindowDirection, m_strLevelDirection, config.GetMouseDelta(int(dx)), config.GetMouseDelta(int(dy)),
             w, l);
  // The level moves both ends alike and the window moves them apart: w = 1, l = 0 gives -1 and 1,
  // while w = 0, l = 1 gives 1 and 1.
  ChangeLUT(m_pWorkLUT, dLow, dHigh, l - w, l + w);
  pCell->Refresh(nullptr, 0x100, -1, CRect());
}

int CGTLevelKit::ProcessData(int&, CGLToken* pToken, CPoint&, double dx, double dy, UINT nFlags) {
  CGLToken* pCell = pToken ? pToken->GetToken(-1) : nullptr;
  if (!pCell) return 0;
  CGLBuffer* pHist = pCell->GetBuffer(kBufHist, -1);
  CGLBuffer* pPixels = pCell->GetBuffer(kBufPixels, -1);
  // Pixels are required because DragRange falls back on their bit depth; a missing histogram is
  // fine.
  if (!pPixels) return 0;
  double dLow = 0.0, dHigh = 0.0;
  DragRange(pPixels, pHist, dLow, dHigh);
  if (m_pWorkLUT && !(nFlags & GT_FLAG_WHEEL)) {
    // Ctrl is tested first, so with both keys down the drag pans. Wheel steps change nothing here
    // and only refresh the kit.
    if (nFlags & MK_CONTROL) {
      // A fifth of the mouse distance, cut towards zero: 12 gives 2.
      pCell->Shift(int(dx * 0.2), int(dy * 0.2));
      m_bViewChanged = 1;
      pCell->Refresh(nullptr, 0x200, -1, CRect());
    } else if (nFlags & MK_SHIFT) {
      pCell->Zoom(dy * 0.002);
      m_bViewChanged = 1;
      pCell->Refresh(nullptr, 0x200, -1, CRect());
    } else {
      StepTable(pCell, dLow, dHigh, dx, dy);
    }
  }
  Refresh();
  return 1;
}

// ---------------------------------------------------------------------------
// Presets and values

void CGTLevelKit::PresetRange(CGLToken* pCell, int nKind, double& dLow, double& dHigh) {
  // The image taken here is released at the end, so each case must leave by break and not by
  // return. Where the image or a needed buffer is missing, low and high stay as the caller passed
  // them.
  CGLImage* pImage = pCell->TakeImage(-1.0, 0);
  if (!pImage) return;
  CGLBuffer* pPixels = pImage->GetBuffer(kBufPixels, -1);
  switch (nKind & 0xFF) {
    case 1:
      if (pPixels) {
        dLow = pPixels->GetMinValue();
        dHigh = pPixels->GetMaxValue();
      }
      break;
    case 2:
      if (CGLBuffer* pHist = pImage->GetBuffer(kBufHist, -1)) {
        dLow = pHist->GetMinValue();
        dHigh = pHist->GetMaxValue();
      }
      break;
    case 3:
      if (pPixels) {
        // Swapping the ends inverts the table: 0 to 4000 becomes 4000 to 0, and a second call
        // turns it back. The working table must exist, which SetValue checks.
        dLow = m_pWorkLUT->GetMaxValue();
        dHigh = m_pWorkLUT->GetMinValue();
      }
      break;
    default:
      if (pPixels && pPixels->GetSlope() != 0.0) {
        // Display units back to stored ones: with slope 2 and intercept -1000, a display value of
        // 0 becomes 500. With slope 0 the values count as stored ones already.
        dLow = (dLow - pPixels->GetIntercept()) / pPixels->GetSlope();
        dHigh = (dHigh - pPixels->GetIntercept()) / pPixels->GetSlope();
      }
      break;
  }
  pImage->Release();
}

int CGTLevelKit::SetValue(CGLVector value, int nKind, CGLToken* pToken) {
  // Marks the table for ApplyToSeries, which copies its range to the series only when this is set.
  m_bTableChanged = 1;
  CGLToken* pCell = GetToken(pToken);
  if (m_pWorkLUT) {
    if (!pCell) {
      Refresh();
      return 0;
    }
    double dLow = value.y, dHigh = value.z;
    PresetRange(pCell, nKind, dLow, dHigh);
    // A range that is not a number leaves the table as it is.
    if (std::isfinite(dLow) && std::isfinite(dHigh)) m_pWorkLUT->SetRange(dLow, dHigh);
  }
  if (pCell) pCell->Refresh(nullptr, 0x100, -1, CRect());
  Refresh();
  return 0;
}

int CGTLevelKit::GetValue(CGLVector& value, int, CGLToken* pToken) {
  CGLToken* pCell = GetToken(pToken);
  if (!m_pWorkLUT || !pCell) {
    // The answer without a table or cell has the same first component as a real one, so it is the
    // 0, 0 range that differs.
    value = CGLVector(255.0, 0.0, 0.0);
    return 0;
  }
  CGLBuffer* pPixels = pCell->GetBuffer(kBufPixels, -1);
  value = CGLVector(255.0, ToDisplay(m_pWorkLUT->GetMinValue(), pPixels), ToDisplay(m_pWorkLUT->GetMaxValue(), pPixels));
  return 0;
}

// ---------------------------------------------------------------------------
// The drag's drawing

int CGTLevelKit::CaptureCursor(CPoint point, UINT nFlags) {
  if (!CGLToolKit::CaptureCursor(point, nFlags)) return 0;
  if (CGLToken* pCell = m_pToken) {
    // Saved before the switch below, because ReleaseCursor puts this mode back when the drag ends.
    m_nSavedDrawMode = pCell->GetDrawMode();
    if (m_hWnd && ::IsWindowVisible(m_hWnd)) CGLConfig::Get().SetDrawMode(pCell, m_nProcessMode);
  }
  return 1;
}

void CGTLevelKit::ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) {
  if (CGLToken* pCell = m_pToken) {
    // The old mode returns only after a capture and with the kit's window visible, the condition
    // under which CaptureCursor switches it. This runs before the base release, while m_bCapture
    // and m_pToken still describe the drag.
    if (m_bCapture && m_hWnd && ::IsWindowVisible(m_hWnd)) pCell->SetDrawMode(m_nSavedDrawMode);
    pCell->Invalidate(0x400);
    pCell->Refresh(nullptr, 0x400, -1, CRect());
  }
  CGLToolKit::ReleaseCursor(point, nFlags, bReleaseCapture);
}

// ---------------------------------------------------------------------------
// Commands

void CGTLevelKit::ApplyToSeries() {
  CGLToken* pCell = GetToken(nullptr);
  CGLSeries* pSeries = pCell ? GetSeries(pCell) : nullptr;
  if (!pSeries) return;
  if (m_bTableChanged && m_pWorkLUT) {
    if (CGLTokenArray* pTokens = pSeries->GetTokens()) {
      const double dMin = m_pWorkLUT->GetMinValue(), dMax = m_pWorkLUT->GetMaxValue();
      for (int i = 0; i < pTokens->GetSize(); i++) {
        CGLToken* pEach = pTokens->GetToken(i);
        CGLBuffer* pTable = pEach ? pEach->GetBuffer(kBufTable, -1) : nullptr;
        if (!pTable) continue;
        // Only the range is handed over, so each cell keeps its own table object. The copies are
        // made anew in each turn, so every table starts from the same two numbers.
        double dLow = dMin, dHigh = dMax;
        pTable->SetRange(dLow, dHigh);
      }
    }
    m_bTableChanged = 0;
  }
  // Table and view are passed on separately: a drag that only panned leaves the series' tables
  // alone.
  if (m_bViewChanged) {
    pSeries->SetZoom(pCell->GetZoom(), 0);
    pSeries->SetShift(pCell->GetShift());
    m_bViewChanged = 0;
  }
  pSeries->Refresh(nullptr, 0x100, -1, CRect());
}

int CGTLevelKit::RestoreTable() {
  CGLToken* pCell = GetToken(nullptr);
  CGLWindow* pWindow = pCell ? pCell->GetWindow() : nullptr;
  // The window is needed to reach the series; without it nothing is restored and Execute reports
  // -1.
  if (!pWindow) return -1;
  // A cell that had no table of its own keeps the working one: handing it
  // none would drop its image.
  if (!m_pCellLUT) return 0;
  // The cell now shows its own table again, so a later Attach finds the working one gone and makes
  // a new copy.
  pCell->SetBuffer(m_pCellLUT);
  pCell->Refresh(nullptr, 0x100, -1, CRect());
  if (CGLSeries* pSeries = pWindow->GetSeries(-1)) {
    pSeries->SetBuffer(m_pCellLUT);
    pSeries->Refresh(nullptr, 0x100, -1, CRect());
  }
  return 0;
}

int CGTLevelKit::Execute(int nCommand, int) {
  switch (nCommand) {
    case CMD_APPLY_SERIES:
      if (IsChanged() || m_bTableChanged || m_bViewChanged) {
        ApplyToSeries();
        break;
      }
      [[fallthrough]];
    case CMD_APPLY_CELL:
      if (CGLToken* pCell = GetToken(nullptr); pCell && IsChanged() && m_pWorkLUT) pCell->SetBuffer(m_pWorkLUT);
      break;
    case CMD_RESTORE:
      if (RestoreTable() < 0) return -1;
      break;
    default: break;
  }
  Refresh();
  return 0;
}

// ---------------------------------------------------------------------------
// The pad: histogram and table curve

void CGTLevelKit::DrawHistogram(CDC* pDC, CGLToken* pCell, int w, int h) {
  CGLBuffer* pHist = pCell->GetBuffer(kBufHist, -1);
  if (!pHist) return;
  CGLHold hold(pHist);
  const auto* pBins = static_cast<const BYTE*>(pHist->GetData());
  // The smaller of the two counts keeps every bin index inside the data.
  const int nBins = std::min(pHist->GetWidth(), pHist->GetSize());
  if (!pBins || nBins <= 0) return;
  // Kept for DrawCurve, so that the curve and the columns share one horizontal scale.
  m_dHistLow = pHist->GetMinValue();
  m_dHistHigh = pHist->GetMaxValue();
  CPen pen(PS_SOLID, 1, CGLConfig::Get().GetToolOutputColor());
  CPen* pOld = pDC->SelectObject(&pen);
  const int nBase = h - 1;
  for (int i = 0; i < w; i++) {
    // Spreads the bins over the pad's width: with 256 bins and 200 columns, column 199 shows bin
    // 254. The 64-bit product cannot overflow.
    const int nBin = int(std::int64_t(i) * nBins / w);
    // A bin is a byte, so the rise stays below h: 255 on a pad 100 high gives 99.
    const int nRise = pBins[nBin] * h / 256;
    pDC->MoveTo(i, nBase);
    pDC->LineTo(i, nBase - nRise);
  }
  // The pen must leave the device context before its destructor deletes it.
  pDC->SelectObject(pOld);
}

void CGTLevelKit::DrawCurve(CDC* pDC, int w, int h) {
  CGLLUT* pTable = m_pWorkLUT;
  CGLConfig& config = CGLConfig::Get();
  const int nRange = config.GetPaletteRange(), nShift = config.GetPaletteShift();
  if (!pTable || nRange == 0) return;
  const double dLow = m_dHistLow, dHigh = m_dHistHigh;
  // Values per column: a histogram from 0 to 999 on 200 columns gives 5, and n below becomes 199,
  // which ends the curve in the last column.
  const double t = (dHigh - dLow + 1.0) / w;
  // Written as a negation so that NaN stops here too.
  if (!(t > 0.0)) return;
  const int n = int(std::min((dHigh - dLow) / t, double(w)));
  CGLHold hold(pTable);
  const auto* pEntries = static_cast<const BYTE*>(pTable->GetData());
  if (!pEntries || pTable->GetSize() < CGLLUT::TABLE_SIZE) return;
  // The mask keeps the index within 0 to 65535; a value of -1 reads entry 65535.
  auto Entry = [&](double dValue) { return int(pEntries[std::int64_t(dValue) & 0xFFFF]); };
  // An entry equal to nShift lies on the bottom row. With h = 100, range 255 and shift 0, entry
  // 128 lands on row 49.
  auto Height = [&](int e) { return h - 1 - (e - nShift) * h / nRange; };
  CPen pen(PS_SOLID, 2, config.GetToolLightColor());
  CPen* pOld = pDC->SelectObject(&pen);
  pDC->MoveTo(0, Height(Entry(dLow)));
  for (int i = 0; i < n; i++) pDC->LineTo(i + 1, Height(Entry(i * t + dLow)));
  pDC->SelectObject(pOld);
}

void CGTLevelKit::Draw(CDC* pDC) {
  CGLToken* pCell = GetToken(nullptr);
  if (!pCell) {
    CGTToolKit::Draw(pDC);
    return;
  }
  if (!pDC || !m_hWnd) return;
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  const int w = client.Width(), h = client.Height();
  // A pad of no size has nothing to show.
  if (w <= 0 || h <= 0) return;
  CDC memDC;
  if (!memDC.CreateCompatibleDC(pDC)) return;
  CBitmap bitmap;
  // Made from pDC, since a new memory context holds a monochrome bitmap and would yield another
  // one.
  if (!bitmap.CreateCompatibleBitmap(pDC, w, h)) return;
  CBitmap* pOld = memDC.SelectObject(&bitmap);
  memDC.FillSolidRect(0, 0, w, h, CGLConfig::Get().GetToolBkgrndColor());
  // The histogram comes first because it sets the curve's value range and must lie beneath it.
  DrawHistogram(&memDC, pCell, w, h);
  DrawCurve(&memDC, w, h);
  pDC->BitBlt(0, 0, w, h, &memDC, 0, 0, SRCCOPY);
  // The bitmap is selected out before its destructor runs, ahead of the memory context's.
  memDC.SelectObject(pOld);
}
