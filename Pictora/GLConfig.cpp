/*
 * Holds the engine's settings and hands them out through getters. One CGLConfig is current at a
 * time: Set swaps the pointer that Get follows, and a built-in object takes over when none is
 * installed. Init writes the default values, and the getters mostly return the stored fields as
 * they stand. The keyed lookups at the end read no source and give back the caller's default.
 * Nothing here takes a lock, so a caller that changes or replaces the settings while other threads
 * read them has to arrange that itself.
 */
#include "GLConfig.h"

#include "GLGlobal.h"
#include "GLToolBar.h"
#include "gdi/Gdi.h"
#include "ui/Paint.h"
#include "ui/System.h"

#include <cmath>
#include <cstring>

#include "GLMonitor.h"
#include "ui/DirectDraw.h"

namespace {

// Index 0 to 29 is the position of a code in this table.
const char* const kModalities[30] = {"MR", "CT", "XA", "CR", "US", "NM", "SC", "AS", "RF", "BI",  //
                                     "CD", "CP", "CS", "DD", "DG", "DM", "EC", "ES", "FA", "FS",  //
                                     "LP", "LS", "MA", "MS", "PT", "RG", "ST", "TG", "HC", "OT"};

// Kernels for k = -8 to 8: negative k smooth, positive k sharpen, 0 keeps.
const GLFilterMatrix kFilters[17] = {
    {5, {{4, 4, 4, 0}, {4, 0, 4, 0}, {4, 4, 4, 0}}},           // -8
    {5, {{4, 4, 4, 0}, {4, 0, 4, 0}, {4, 4, 4, 0}}},           // -7
    {5, {{4, 4, 4, 0}, {4, 0, 4, 0}, {4, 4, 4, 0}}},           // -6
    {5, {{3, 4, 3, 0}, {4, 4, 4, 0}, {3, 4, 3, 0}}},           // -5
    {4, {{1, 2, 1, 0}, {2, 4, 2, 0}, {1, 2, 1, 0}}},           // -4
    {4, {{1, 1, 1, 0}, {1, 8, 1, 0}, {1, 1, 1, 0}}},           // -3
    {3, {{0, 1, 0, 0}, {1, 4, 1, 0}, {0, 1, 0, 0}}},           // -2
    {4, {{0, 1, 0, 0}, {1, 12, 1, 0}, {0, 1, 0, 0}}},          // -1
    {0, {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}}},           // 0
    {3, {{0, -1, 0, 0}, {-1, 12, -1, 0}, {0, -1, 0, 0}}},      // 1
    {2, {{0, -1, 0, 0}, {-1, 8, -1, 0}, {0, -1, 0, 0}}},       // 2
    {1, {{0, -1, 0, 0}, {-1, 6, -1, 0}, {0, -1, 0, 0}}},       // 3
    {0, {{0, -1, 0, 0}, {-1, 5, -1, 0}, {0, -1, 0, 0}}},       // 4
    {0, {{0, -2, 0, 0}, {-2, 9, -2, 0}, {0, -2, 0, 0}}},       // 5
    {0, {{-1, -1, -1, 0}, {-1, 9, -1, 0}, {-1, -1, -1, 0}}},   // 6
    {0, {{-1, -2, -1, 0}, {-2, 13, -2, 0}, {-1, -2, -1, 0}}},  // 7
    {0, {{-2, -2, -2, 0}, {-2, 17, -2, 0}, {-2, -2, -2, 0}}},  // 8
};

// The computer name and user name calls share one signature, so one helper serves both. nSize goes
// in as the buffer size, and a failed call gives an empty string instead of whatever the buffer
// holds.
CString ReadSystemName(BOOL (*pfnRead)(LPSTR, LPDWORD)) {
  char szName[16] = {};
  DWORD nSize = sizeof(szName);
  if (!pfnRead(szName, &nSize)) return CString();
  szName[sizeof(szName) - 1] = '\0';
  return CString(szName);
}

// Lives as long as the program, so Get has an object to return even when Set was never called.
CGLConfig g_DefaultConfig;

}  // namespace

// Initialised from a constant address, so it is already set when constructors of other global
// objects run. It does not own the object it points to.
CGLConfig* ConfigPtr = &g_DefaultConfig;

// Reads only the two system names. The defaults are written by Init, which is a separate call.
CGLConfig::CGLConfig()
    : m_strComputerName(ReadSystemName(&::GetComputerName)), m_strUserName(ReadSystemName(&::GetUserName)) {}

CGLConfig::~CGLConfig() {
  // The palette was made by CreatePalette and belongs to this object.
  if (m_hPalette) DeleteObject(m_hPalette);
}

// Null brings the built-in object back. Ownership does not move: the caller keeps pConfig alive
// while it is current, and gets the previous pointer back so that it can restore or free it. That
// pointer may be the built-in object, which must not be deleted.
CGLConfig* CGLConfig::Set(CGLConfig* pConfig) {
  CGLConfig* pPrevious = ConfigPtr;
  ConfigPtr = pConfig ? pConfig : &g_DefaultConfig;
  return pPrevious;
}

CGLConfig& CGLConfig::Get() { return *ConfigPtr; }

// Compares whole codes with case: "CT" gives 1 and "OT" gives 29, while "ct", an unlisted code or
// null gives -1. The result also indexes m_arrEnableImageFlip, so reordering the table moves those
// settings to other codes.
int CGLConfig::GetModalityIndex(const char* pszCode) {
  if (!pszCode) return -1;
  for (int i = 0; i < MODALITY_COUNT; i++) {
    if (strcmp(pszCode, kModalities[i]) == 0) return i;
  }
  return -1;
}

// Overwrites each field it lists, so values set earlier are lost and own settings belong after
// this call. The system colours are read once here; a later change of the Windows colours shows
// only after another Init. The palette handle and the computer and user names are left alone.
void CGLConfig::Init() {
  m_dMouseStepFactor = 0.01;
  m_dMouseAccelFactor = 0.2;
  // Windows reports one wheel notch as 120 units, so a notch becomes 1.0 in GetWheelDelta.
  m_dWheelFactor = 1.0 / 120.0;
  m_dWheelAccel = 0.2;
  m_nDoubleClickTimeout = 350;
  m_strWindowDirection = "RIGHT";
  m_strLevelDirection = "UP";
  m_bAnnotationEnabled = 1;
  m_bCacheEnabled = 1;
  m_bDesktopDisabled = 1;
  m_bAlwaysOnTop = 0;
  m_bRightClickMenuEnabled = 0;
  // The process and double-click modes use the values of the tool codes in GLCommand.h: 0x30000
  // equals GL_CMD_LEVEL, and 0x80000 below equals GL_CMD_TILE.
  m_nDefaultProcessMode = 0x30000;
  m_nLeftDoubleClickMode = 0;
  m_nRightDoubleClickMode = 0x80000;
  m_nMultiLinkMode = 0;
  const COLORREF clrDesktop = GetSysColor(COLOR_DESKTOP);
  const COLORREF clrShadow = GetSysColor(COLOR_BTNSHADOW);
  m_clrActiveBorder = 0xFFFFFF;
  m_clrNormalBorder = clrDesktop;
  m_clrResizeBorder = 0x404040;
  m_clrSelectBorder = 0x808080;
  m_clrPanelBkgnd = 0;
  m_clrFrameBkgnd = 0;
  m_clrMainWndBkgnd = clrDesktop;
  m_clrMainWndActive = clrShadow;
  m_bEnableLogMemoryStatus = 0;
  m_clrToolBkgrnd = clrDesktop;
  m_clrToolOutput = 0;
  m_clrToolLight = 0xFFFFFF;
  m_clrToolDark = 0;
  // A COLORREF is laid out as 0x00BBGGRR, so this is red 10, green 50, blue 90, a dark blue. For
  // the same reason 0x0000FF below is pure red.
  m_clrViewBkgnd = 0x5A320A;
  m_clrToolBarBkgnd = clrShadow;
  m_clrCaptionBk = 0x404040;
  m_clrCaptionText = 0xFFFFFF;
  m_clrCaptionRect = 0;
  m_clrCaptionRange = 0x808080;
  m_clrCaptionCount = clrDesktop;
  m_clrCaptionIndex = 0xFFFFFF;
  m_clrCaptionFlagged = 0x0000FF;
  m_clrCaptionViewed = 0x007F00;
  // Together with the shift of 10, the grey ramp takes entries 10 to 245 of a 256-entry palette.
  // That leaves ten entries free at each end, where Windows keeps its static colours.
  m_nPaletteRange = 236;
  m_nPaletteShift = 10;
  m_nButtonShift = 2;
  m_nButtonWidth = 2;
  m_nToolWindowDelta = 256;
  m_nRegionFrameWidth = 4;
  m_nCaptionHeight = 32;
  m_nCaptionFontSize = 16;
  m_strCaptionFontName = "";
  m_nOverlayFontSize = 20;
  m_nAnnotFontSize = 20;
  m_nDoubleClickDelete = 0;
  m_nShutterEnabled = 0;
  m_nOverlayMinSize = 400;
  m_nMaxFontSize = 200;
  m_nMinFontSize = 20;
  m_nAnnotLineThinness = 1;
  m_nAnnotPrintLineThinness = 1;
  m_nAnnotSelLineThinness = 1;
  m_strOverlayFontName = "";
  m_strAnnotFontName = "";
  m_strOutputFontName = "";
  m_rectMenuButton = CRect(2, 2, 64, 64);
  m_rectToolButton = CRect(1, 1, 50, 50);
  m_rectToolWindowPos = CRect(0, 0, 256, 128);
  m_rectIcon = CRect(0, 0, 128, 128);
  m_strMonitorInfo = "";
  m_strMonitorType = "";
  m_dMonitorSizeFactor = 1.0;
  m_nMainMonitorIndex = 0;
  m_nUseDirectDraw = 0;
  m_nIsRealSizeEnabled = 0;
  m_fPixelToSizeRatio = 0.0f;
  // GetEnableImageFlip answers 2 for unknown codes as well, so after Init listed and unlisted
  // codes behave alike.
  for (int& nFlip : m_arrEnableImageFlip) nFlip = 2;
  m_nTraceLevel = 1;
  m_nMinCacheSize = 100000000;
  m_nMaxCacheSize = 200000000;
  m_nCacheRate = 20;
  m_strSwapPath = "C:\\";
  m_nGlassFactor = 20;
  m_dGlassZoomFactor = 0.0;
  m_nGlassMaxFactor = 50;
  m_nGlassMinFactor = 10;
  m_nShowCrossRefLine = 2;
  m_bAnnotRoiShowMinMax = 1;
  m_bAnnotRoiShowStdDev = 1;
  m_bAnnotRoiShowNumPixels = 1;
  m_bIsColorZU = 0;
}

// Reads nothing, so the values already in the fields stay in force.
void CGLConfig::Load(const char*) {}
void CGLConfig::Close() {}

// The base bar: five disabled bitmap buttons (style 3200: a bitmap centred
// vertically) that the cell under the cursor enables.
int CGLConfig::CreateToolBar(CGLToolBar* pToolBar, CPoint, UINT&) {
  // A null bar is accepted and still answers 1.
  if (pToolBar)
    for (int nCommand : {0x30000, 0x10000, 0x60000, 0x40000, 0xA0000}) pToolBar->AddItem(nCommand, 0, 3200);
  return 1;
}
int CGLConfig::CreateToolMenu(CGLToolBar*, CPoint, UINT&) { return 1; }
int CGLConfig::InvokeToolKit(int, CGLToken*, CGLIcon*) { return 0; }
int CGLConfig::Execute(int, int, CPoint, UINT) { return 0; }

double CGLConfig::GetMouseStepFactor() { return m_dMouseStepFactor; }
double CGLConfig::GetMouseAccelFactor() { return m_dMouseAccelFactor; }

// Scales a wheel movement and speeds up anything beyond one notch. With the defaults, 120 gives
// 1.0 and is returned as it is, while 240 gives v = 2 and 2 + (4 - 2) * 0.2 = 2.4. The added term
// is zero at v = 1, so the result has no jump where the acceleration starts.
double CGLConfig::GetWheelDelta(int nDelta) {
  const double v = nDelta * m_dWheelFactor;
  if (v <= 1.0) return v;
  return v + (v * v - v) * m_dWheelAccel;
}

// Strictly linear: with the default step factor, 50 units give 0.5. The acceleration factor is
// left to the caller.
double CGLConfig::GetMouseDelta(int nDelta) { return nDelta * GetMouseStepFactor(); }
int CGLConfig::GetDoubleClickTimeout() { return m_nDoubleClickTimeout; }
CString CGLConfig::GetWindowDirection() { return m_strWindowDirection; }
CString CGLConfig::GetLevelDirection() { return m_strLevelDirection; }
int CGLConfig::IsAnnotationEnabled() { return m_bAnnotationEnabled; }
void CGLConfig::EnableAnnotation(int bEnable) { m_bAnnotationEnabled = bEnable; }
int CGLConfig::IsCacheEnabled() { return m_bCacheEnabled; }
int CGLConfig::IsDesktopDisabled() { return m_bDesktopDisabled; }
int CGLConfig::IsAlwaysOnTop() { return m_bAlwaysOnTop; }
int CGLConfig::IsRightClickMenuEnabled() { return m_bRightClickMenuEnabled; }
int CGLConfig::GetDefaultProcessMode() { return m_nDefaultProcessMode; }
int CGLConfig::GetLeftDoubleClickMode() { return m_nLeftDoubleClickMode; }
int CGLConfig::GetRightDoubleClickMode() { return m_nRightDoubleClickMode; }
int CGLConfig::GetMultiLinkMode() { return m_nMultiLinkMode; }
COLORREF CGLConfig::GetActiveFrameColor() { return m_clrActiveFrame; }
COLORREF CGLConfig::GetNormalFrameColor() { return m_clrNormalFrame; }
COLORREF CGLConfig::GetResizeFrameColor() { return m_clrResizeFrame; }
COLORREF CGLConfig::GetSelectFrameColor() { return m_clrSelectFrame; }
COLORREF CGLConfig::GetActiveBorderColor() { return m_clrActiveBorder; }
COLORREF CGLConfig::GetNormalBorderColor() { return m_clrNormalBorder; }
COLORREF CGLConfig::GetResizeBorderColor() { return m_clrResizeBorder; }
COLORREF CGLConfig::GetSelectBorderColor() { return m_clrSelectBorder; }
COLORREF CGLConfig::GetPanelBkgndColor() { return m_clrPanelBkgnd; }
COLORREF CGLConfig::GetFrameBkgndColor() { return m_clrFrameBkgnd; }
COLORREF CGLConfig::GetMainWndBkgndColor() { return m_clrMainWndBkgnd; }
COLORREF CGLConfig::GetMainWndActiveColor() { return m_clrMainWndActive; }
BYTE CGLConfig::GetEnableLogMemoryStatus() { return m_bEnableLogMemoryStatus; }
COLORREF CGLConfig::GetToolBkgrndColor() { return m_clrToolBkgrnd; }
COLORREF CGLConfig::GetToolOutputColor() { return m_clrToolOutput; }
COLORREF CGLConfig::GetToolLightColor() { return m_clrToolLight; }
COLORREF CGLConfig::GetToolDarkColor() { return m_clrToolDark; }
COLORREF CGLConfig::GetViewBkgndColor() { return m_clrViewBkgnd; }
COLORREF CGLConfig::GetToolBarBkgndColor() { return m_clrToolBarBkgnd; }
COLORREF CGLConfig::GetCaptionBkColor() { return m_clrCaptionBk; }
COLORREF CGLConfig::GetCaptionTextColor() { return m_clrCaptionText; }
COLORREF CGLConfig::GetCaptionRectColor() { return m_clrCaptionRect; }
COLORREF CGLConfig::GetCaptionRangeColor() { return m_clrCaptionRange; }
COLORREF CGLConfig::GetCaptionCountColor() { return m_clrCaptionCount; }
COLORREF CGLConfig::GetCaptionIndexColor() { return m_clrCaptionIndex; }
COLORREF CGLConfig::GetCaptionFlaggedColor() { return m_clrCaptionFlagged; }
COLORREF CGLConfig::GetCaptionViewedColor() { return m_clrCaptionViewed; }
HPALETTE CGLConfig::GetPalette() { return m_hPalette; }

// Builds a palette that keeps the system's colours at the ends and puts a grey ramp between them.
// Each way out before the swap at the end returns the palette held so far, so a failure or an
// unsuitable display leaves the existing one in use. The screen DC is released on each path that
// obtained it.
HPALETTE CGLConfig::CreatePalette(int nCount, int nMode) {
  // The limit of 256 matches an 8-bit system palette and also keeps the grey value below within a
  // BYTE.
  if ((nMode != 0 && nMode != 2) || nCount <= 0 || nCount > 256) return m_hPalette;
  HDC hScreen = GetDC(nullptr);
  if (!hScreen) return m_hPalette;
  // Only a display that maps colours through a static system palette gets
  // the engine's grey ramp.
  if (!(GetDeviceCaps(hScreen, RASTERCAPS) & RC_PALETTE)) {
    ReleaseDC(nullptr, hScreen);
    return m_hPalette;
  }
  // LOGPALETTE already contains one entry, so the block holds one more than nCount. The vector
  // frees it on each return.
  std::vector<BYTE> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(nCount));
  auto* pLog = reinterpret_cast<LOGPALETTE*>(block.data());
  pLog->palVersion = 0x300;
  pLog->palNumEntries = static_cast<WORD>(nCount);
  PALETTEENTRY* pEntries = pLog->palPalEntry;
  // PC_NOCOLLAPSE asks Windows to give an entry its own place in the system palette instead of
  // matching it to an equal colour. Without it, these identical black entries could all be merged
  // into one.
  for (int i = 0; i < nCount; i++) pEntries[i] = PALETTEENTRY{0, 0, 0, PC_NOCOLLAPSE};
  HPALETTE hPalette = ::CreatePalette(pLog);
  if (!hPalette) {
    ReleaseDC(nullptr, hScreen);
    return m_hPalette;
  }
  // The palette has to be selected and realised before the system entries are read, so that the
  // read shows the state with this palette in place.
  HPALETTE hOld = SelectPalette(hScreen, hPalette, FALSE);
  RealizePalette(hScreen);
  GetSystemPaletteEntries(hScreen, 0, static_cast<UINT>(nCount), pEntries);
  const int nShift = GetPaletteShift();
  const int nRange = GetPaletteRange();
  // The second condition stops the ramp at the palette's end. With 256 entries, shift 10 and range
  // 236, entry 10 gets grey 0 and entry 245 gets grey 235; with 100 entries the ramp ends at entry
  // 99 with grey 89.
  for (int i = 0; i < nRange && nShift + i < nCount; i++) {
    const BYTE nGrey = static_cast<BYTE>(i);
    pEntries[nShift + i] = PALETTEENTRY{nGrey, nGrey, nGrey, PC_NOCOLLAPSE};
  }
  SetPaletteEntries(hPalette, 0, static_cast<UINT>(nCount), pEntries);
  // The old palette is selected back before the DC is released, so the new one is no longer tied
  // to the screen DC.
  SelectPalette(hScreen, hOld, FALSE);
  ReleaseDC(nullptr, hScreen);
  // The former palette is deleted only now that its successor is complete. Handles obtained
  // earlier from GetPalette become invalid here and have to be fetched again.
  if (m_hPalette) DeleteObject(m_hPalette);
  m_hPalette = hPalette;
  return m_hPalette;
}

int CGLConfig::GetPaletteRange() { return m_nPaletteRange; }
int CGLConfig::GetPaletteShift() { return m_nPaletteShift; }
int CGLConfig::GetButtonShift() { return m_nButtonShift; }
int CGLConfig::GetButtonWidth() { return m_nButtonWidth; }
int CGLConfig::GetToolWindowDelta() { return m_nToolWindowDelta; }
int CGLConfig::GetRegionFrameWidth() { return m_nRegionFrameWidth; }
int CGLConfig::GetCaptionHeight() { return m_nCaptionHeight; }
int CGLConfig::GetCaptionFontSize() { return m_nCaptionFontSize; }
CString CGLConfig::GetCaptionFontName() { return m_strCaptionFontName; }
int CGLConfig::GetOverlayFontSize() { return m_nOverlayFontSize; }
int CGLConfig::GetAnnotFontSize() { return m_nAnnotFontSize; }
int CGLConfig::GetDoubleClickDelete() { return m_nDoubleClickDelete; }
int CGLConfig::GetShutterEnabled() { return m_nShutterEnabled; }
void CGLConfig::SetAnnotFontSize(int nSize) { m_nAnnotFontSize = nSize; }
int CGLConfig::GetOverlayMinSize() { return m_nOverlayMinSize; }
int CGLConfig::GetMaxFontSize() { return m_nMaxFontSize; }
int CGLConfig::GetMinFontSize() { return m_nMinFontSize; }
int CGLConfig::GetAnnotLineThinness() { return m_nAnnotLineThinness; }
int CGLConfig::GetAnnotPrintLineThinness() { return m_nAnnotPrintLineThinness; }
int CGLConfig::GetAnnotSelLineThinness() { return m_nAnnotSelLineThinness; }
CString CGLConfig::GetOverlayFontName() { return m_strOverlayFontName; }
CString CGLConfig::GetAnnotFontName() { return m_strAnnotFontName; }
CString CGLConfig::GetOutputFontName() { return m_strOutputFontName; }
CRect CGLConfig::GetMenuButtonRect() { return m_rectMenuButton; }
CRect CGLConfig::GetToolButtonRect() { return m_rectToolButton; }
CRect CGLConfig::GetToolWindowPos() { return m_rectToolWindowPos; }
CRect CGLConfig::GetIconRect() { return m_rectIcon; }

// Falls back to the origin when there is no global object yet or it has no monitor with that
// number.
CPoint CGLConfig::GetMenuPos(int nMonitor) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  if (CGLMonitor* pMonitor = pGlobal ? pGlobal->GetMonitor(nMonitor) : nullptr) return pMonitor->GetRect().TopLeft();
  return CPoint(0, 0);
}

int CGLConfig::GetMenuMode(int nMonitor) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  if (CGLMonitor* pMonitor = pGlobal ? pGlobal->GetMonitor(nMonitor) : nullptr) {
    const CRect& rect = pMonitor->GetRect();
    // The comparison is strict, so a square monitor gets 65 like an upright one. The 0 below is
    // returned only when no monitor was found.
    return rect.Width() > rect.Height() ? 129 : 65;
  }
  return 0;
}

double CGLConfig::GetAnnotScale() { return m_dAnnotScale; }
void CGLConfig::SetAnnotScale(double dScale) { m_dAnnotScale = dScale; }
COLORREF CGLConfig::GetAnnotColor() { return m_clrAnnot; }
int CGLConfig::GetUseOriginalWLForCT() { return m_nUseOriginalWLForCT; }
void CGLConfig::SetAnnotColor(COLORREF color) { m_clrAnnot = color; }

// Packs a switch number and its new state into one value: bit 0x1000 is the state and the
// remaining bits are the index. So 0x1003 turns switch 3 on and plain 3 turns it off, provided
// that index exists.
void CGLConfig::SetAnnotPersistence(int nValue) {
  const int nIndex = nValue & ~0x1000;
  // Indexes outside the switches are ignored.
  if (nIndex < 0 || nIndex >= ANNOT_PERSISTENCE_COUNT) return;
  m_arrAnnotPersistence[nIndex] = (nValue & 0x1000) ? 1 : 0;
}

int CGLConfig::GetAnnotPersistence(int nIndex) {
  // An index outside the switches reads as off, in line with the setter, which ignores it.
  if (nIndex < 0 || nIndex >= ANNOT_PERSISTENCE_COUNT) return 0;
  return m_arrAnnotPersistence[nIndex];
}

void CGLConfig::SetCrossStudyLinking(int bLink) { m_nCrossStudyLinking = bLink; }
int CGLConfig::GetCrossStudyLinking() { return m_nCrossStudyLinking; }
HCURSOR CGLConfig::GetToolCursor(int) { return nullptr; }
// Null stands for no picture. The rectangle stays as the caller passed it, here and in the three
// lookups below, so it should hold a usable value before the call.
HBITMAP CGLConfig::GetToolBitmap(int, CRect&) { return nullptr; }
HICON CGLConfig::GetToolIcon(int, CRect&) { return nullptr; }
HBITMAP CGLConfig::GetMenuBitmap(int, CRect&) { return nullptr; }
HICON CGLConfig::GetMenuIcon(int, CRect&) { return nullptr; }
// GetMonitorInfo, GetComputerName and GetUserName are macros in the Windows headers that gain an A
// in an ANSI build. These methods carry the suffix, so calls written without it still reach them.
// SetUserName has no such macro and stays plain.
CString CGLConfig::GetMonitorInfoA() { return m_strMonitorInfo; }
CString CGLConfig::GetMonitorType() { return m_strMonitorType; }
namespace {

// One monitor object per display device, handed to the registry, which owns it.
BOOL CALLBACK AddDeviceMonitor(GUID*, LPSTR pszDescription, LPSTR, LPVOID) {
  // The monitor is created only when there is a registry to own it; otherwise the device is passed
  // over and nothing is allocated.
  if (CGLGlobal* pGlobal = CGLGlobal::Get()) pGlobal->AddMonitor(new CGLMonitor(0, pszDescription));
  return TRUE;  // always go on with the next device
}

}  // namespace

// The enumeration calls back before it returns, so the monitors are registered when this method
// ends. CGLGlobal has to exist first, and each call creates new monitor objects.
void CGLConfig::EnumMonitors() { DirectDrawEnumerate(AddDeviceMonitor, nullptr); }
double CGLConfig::GetMonitorSizeFactor() { return m_dMonitorSizeFactor; }
int CGLConfig::GetMainMonitorIndex() { return m_nMainMonitorIndex; }
CGLToolKit* CGLConfig::GetToolKit(CGLRegion*, int) { return nullptr; }
int CGLConfig::UseDirectDraw() { return m_nUseDirectDraw; }
int CGLConfig::GetIsRealSizeEnabled() { return m_nIsRealSizeEnabled; }
float CGLConfig::GetPixelToSizeRatio() { return m_fPixelToSizeRatio; }

int CGLConfig::GetEnableImageFlip(const char* pszModality) {
  const int nIndex = GetModalityIndex(pszModality);
  // Covers a null code too, since GetModalityIndex answers -1 for it.
  return nIndex < 0 ? 2 : m_arrEnableImageFlip[nIndex];
}

int CGLConfig::GetTraceLevel() { return m_nTraceLevel; }
int CGLConfig::GetMinCacheSize() { return m_nMinCacheSize; }
int CGLConfig::GetMaxCacheSize() { return m_nMaxCacheSize; }
int CGLConfig::GetCacheRate() { return m_nCacheRate; }
CString CGLConfig::GetSwapPath() { return m_strSwapPath; }
CString CGLConfig::GetComputerNameA() { return m_strComputerName; }
CString CGLConfig::GetUserNameA() { return m_strUserName; }
// Replaces the name read at construction, for this object only; null clears it.
void CGLConfig::SetComputerNameA(const char* pszName) { m_strComputerName = pszName ? pszName : ""; }
void CGLConfig::SetUserName(const char* pszName) { m_strUserName = pszName ? pszName : ""; }
void CGLConfig::Login() {}

const GLFilterMatrix* CGLConfig::GetFilterMatrix(double dFactor) {
  // NaN and factors far outside the table take the identity kernel; the
  // comparison runs before any conversion to an integer.
  if (!(dFactor > -9.0 && dFactor < 9.0)) return &kFilters[8];
  const int k = static_cast<int>(std::trunc(dFactor));
  // The range test above limits k to -8 to 8, so the index stays within 0 to 16.
  return &kFilters[k + 8];
}

int CGLConfig::GetGlassFactor() { return m_nGlassFactor; }
// Stored as given; the limits from GetGlassMinFactor and GetGlassMaxFactor are not applied here.
void CGLConfig::SetGlassFactor(int nFactor) { m_nGlassFactor = nFactor; }
double CGLConfig::GetGlassZoomFactor() { return m_dGlassZoomFactor; }
void CGLConfig::SetGlassZoomFactor(double dFactor) { m_dGlassZoomFactor = dFactor; }
int CGLConfig::GetGlassMaxFactor() { return m_nGlassMaxFactor; }
int CGLConfig::GetGlassMinFactor() { return m_nGlassMinFactor; }
int CGLConfig::SetDrawMode(CGLToken*, int) { return 0; }

// The lookup arguments are not used, so the default that the caller passes is the effective
// setting. A null default becomes an empty string.
CString CGLConfig::GetString(const char*, const char*, const char*, const char* pszDefault, const char*) {
  return CString(pszDefault ? pszDefault : "");
}
// This and the three lookups below follow the same rule and return the default unchanged.
int CGLConfig::GetIndex(const char*, const char*, const char*, int nDefault, const char*) { return nDefault; }
double CGLConfig::GetNumber(const char*, const char*, const char*, double dDefault, const char*) { return dDefault; }
CSize CGLConfig::GetSize(const char*, const char*, const char*, CSize sizeDefault, const char*) { return sizeDefault; }
CRect CGLConfig::GetRect(const char*, const char*, const char*, CRect rectDefault, const char*) { return rectDefault; }
int CGLConfig::GetActiveFrameMode() { return 0x40000; }
int CGLConfig::GetSendEnabled() { return 1; }
void CGLConfig::SetShowCrossRefLine(int nMode) { m_nShowCrossRefLine = nMode; }
// Reduces any nonzero value to 1, so callers may compare the result with 1.
int CGLConfig::GetIs3dToolEnabled() { return m_bIs3dToolEnabled ? 1 : 0; }
