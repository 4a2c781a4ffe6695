/*
 * Copies the viewer's keys from the layered store into setting members and hands the user level
 * back for saving at the end. Init runs the base start-up, finds the monitors and reads the
 * loader's keys; Load then reads the viewer's keys group by group. Many keys sit under a node
 * named after the computer, the monitor type or the desktop's size, so EnumMonitors has to set
 * those monitor strings before Load runs. Where a member's own value is passed as the default, a
 * missing key leaves that member as it was.
 */
#include "QmConfig.h"

#include "GLGlobal.h"
#include "GLMonitor.h"
#include "gdi/Gdi.h"
#include "ui/Input.h"
#include "ui/System.h"

#include <cstring>

namespace {

int ReadScreenBits(HDC hDC) { return GetDeviceCaps(hDC, BITSPIXEL); }

// Numbers up to 63 name system colours (one without a colour gives black);
// a larger one is the colour itself.
COLORREF PairColor(long nValue) { return nValue <= 63 ? GetSysColor(int(nValue)) : COLORREF(nValue); }

}  // namespace

CQmConfig::CQmConfig() : m_pfnScreenBits(&ReadScreenBits) {
  // The member has no initializer of its own, so this loop gives each modality its starting
  // position of 1.
  for (int& nPosition : m_arrThumbPos) nPosition = 1;
  // The list starts empty; the second number makes its storage grow ten entries at a time.
  m_arrOtherApps.SetSize(0, 10);
  m_dAnnotScale = 10.0;
  // Stands only until EnumMonitors reads the real value from the desktop's device context.
  m_nLogPixelsY = 72;
}

CQmConfig::~CQmConfig() = default;

// The object is built on the first call and lives until the process ends, so callers must not
// delete the pointer.
CQmConfig* CQmConfig::Get() {
  static CQmConfig s_config;
  return &s_config;
}

void CQmConfig::Init() {
  CFxConfig::Init();
  // This sets the screen depth, the monitor type and the desktop's size text, which the key
  // lookups in Load depend on.
  EnumMonitors();
  CreatePalette(256, 0);
  const CString strComputer = GetComputerNameA();
  // The members' initial values serve as defaults: without a "Timeout" key the wait stays at
  // 60000.
  m_nLoaderTimeout = GetIndex("System`Loader", strComputer, "Timeout", m_nLoaderTimeout);
  m_strLoaderEntry = GetString("System`Loader", strComputer, "Entry", m_strLoaderEntry);
}

// The groups copy answers into members, so a key changed in the store later goes unnoticed until
// Load runs again. The last send destination differs, since its getter asks the store each time.
void CQmConfig::Load(const char* pszName) {
  CFxConfig::Load(pszName);
  LoadFolderKeys();
  LoadInputKeys();
  LoadMonitorKeys();
  LoadOrientations();
  LoadThumbPositions();
  LoadDesktopKeys();
  LoadAnnotationKeys();
  LoadCaptionColors();
  LoadOutputKeys();
}

// One size entry carries two colours, cx the first and cy the second, and each half is judged
// alone. The pair (18, 14) gives system colours 18 and 14, while (16777215, 1) gives white and
// system colour 1. A literal colour value from 0 to 63 therefore cannot be stored.
void CQmConfig::ReadColorPair(const char* pszNode, const char* pszSubnode, const char* pszEntry, CSize sizeDefault,
                              COLORREF& clrFirst, COLORREF& clrSecond) {
  const CSize size = GetSize(pszNode, pszSubnode, pszEntry, sizeDefault);
  clrFirst = PairColor(size.cx);
  clrSecond = PairColor(size.cy);
}

// Colours hang on the monitor type, "B&W" or "RGB", while sizes and fonts hang on the desktop's
// size, such as "1920x1080", so one store can serve different screens.
void CQmConfig::LoadFolderKeys() {
  const CString strType = GetMonitorType();
  const CString strScreen = GetMonitorInfoA();
  ReadColorPair("System`Folder", strType, "TextColor", CSize(18, 14), m_clrFolderText[0], m_clrFolderText[1]);
  ReadColorPair("System`Folder", strType, "BkgndColor", CSize(1, 16), m_clrFolderBkgnd[0], m_clrFolderBkgnd[1]);
  ReadColorPair("System`Folder", strType, "DrawColor", CSize(1, 1), m_clrFolderDraw[0], m_clrFolderDraw[1]);
  ReadColorPair("System`Tools", strType, "BkgndColor", CSize(16, 19), m_clrToolBkgrnd, m_clrToolOutput);
  // Both defaults lie above 63, so they are taken as colour values and not as system colour
  // indexes.
  ReadColorPair("System`Tools", strType, "DrawColor", CSize(16777216, 16777215), m_clrToolDark, m_clrToolLight);
  m_nToolScale = GetIndex("System`Tools", strScreen, "Scale", 150);
  m_sizeFolderHeader = GetSize("System`Folder", strScreen, "HeaderSize", CSize(56, 0));
  m_sizeFolderIcon = GetSize("System`Folder", strScreen, "IconSize", CSize(150, 150));
  // The defaults given in this group replace the members' initial values: without a key the height
  // becomes 150, not the 96 it was built with.
  m_nFolderHeight = GetIndex("System`Folder", strScreen, "Height", 150);
  m_nFolderFontSize = GetIndex("System`Folder", strScreen, "FontSize", 256);
  m_strFolderFontName = GetString("System`Folder", strScreen, "FontName", "");
  m_nThumbnailLargeFontSize = GetIndex("System`Series`Thumbnail`FontSize", strScreen, "Large", 200);
  m_nThumbnailSmallFontSize = GetIndex("System`Series`Thumbnail`FontSize", strScreen, "Small", 100);
  m_nToolFontSize = GetIndex("System`Tools", strScreen, "FontSize", 54);
  m_strToolFontName = GetString("System`Tools", strScreen, "FontName", "");
  m_nDefaultZoomMode = GetIndex("System`Tools", "Zoom", "Default", 0);
}

void CQmConfig::LoadInputKeys() {
  const CString strType = GetMonitorType();
  const CSize sizeMouse = GetSize("System", strType, "Mouse", CSize(100, 20));
  // The keys are whole numbers that are scaled to fractions here: the default (100, 20) gives a
  // step of 0.01 and an acceleration of 0.2.
  m_dMouseStepFactor = sizeMouse.cx * 0.0001;
  m_dMouseAccelFactor = sizeMouse.cy * 0.01;
  const CSize sizeWheel = GetSize("System", strType, "Wheel", CSize(100, 20));
  // The divisor must stay a floating-point number, since 100 / 12000 in integers would be 0. The
  // default gives about 0.00833, which times a standard wheel notch of 120 is 1.0.
  m_dWheelFactor = sizeWheel.cx / 12000.0;
  m_dWheelAccel = sizeWheel.cy * 0.01;
  m_nDoubleClickTimeout = GetIndex("System", strType, "MouseDoubleClickSpeed", 350);
}

void CQmConfig::LoadMonitorKeys() {
  const CString strComputer = GetComputerNameA();
  m_nUseDirectDraw = GetIndex("System`Monitor", strComputer, "DirectDraw", m_nUseDirectDraw, GetMonitorInfoA());
  m_nIsRealSizeEnabled = GetIndex("System`Monitor", strComputer, "RealSizeImagesEnabled", 0);
  m_fPixelToSizeRatio = float(GetNumber("System`Monitor", strComputer, "PixelToSizeRatio", 0.0));
  m_strWindowDirection = GetStringEx("System`Tools`Window/Level", "WindowMouseDirection", "RIGHT", 1);
  m_strLevelDirection = GetStringEx("System`Tools`Window/Level", "LevelMouseDirection", "UP", 1);
}

void CQmConfig::LoadDesktopKeys() {
  const CString strComputer = GetComputerNameA();
  const CString strScreen = GetMonitorInfoA();
  // Read here for the log's sake only; EnumMonitors reads both again.
  GetString("System`Monitor", strComputer, "Driver", "Screenwise.DLL");
  GetIndex("System`Monitor", strComputer, "Count", -1);
  m_nTraceLevel = GetIndex("System`Trace", strComputer, "Level", m_nTraceLevel);
  m_nMainMonitorIndex = GetIndex("System`Monitor", strComputer, "Main", 0, strScreen);
  m_rectToolButton = GetRect("System`Tools", nullptr, "Rect", CRect(0, 0, 220, 48), strScreen);
  // A missing "Mode" key reads as 1, so the flag is set unless the store says otherwise.
  m_bDesktopDisabled = GetIndex("System`Desktop", nullptr, "Mode", 1, strScreen);
  m_nCaptionHeight = GetIndex("System`Caption", nullptr, "Height", 32, strScreen);
  m_nCaptionFontSize = GetIndex("System`Caption", nullptr, "FontSize", 16, strScreen);
  m_strCaptionFontName = GetString("System`Caption", nullptr, "FontName", "", strScreen);
  m_nOverlayFontSize = GetIndex("System`Overlay", strScreen, "FontSize", 240);
  m_strOverlayFontName = GetString("System`Overlay", strScreen, "FontName", "");
}

void CQmConfig::LoadAnnotationKeys() {
  const CString strComputer = GetComputerNameA();
  const CString strScreen = GetMonitorInfoA();
  m_nAnnotFontSize = GetIndex("System`Annotation", strScreen, "FontSize", 240);
  m_nDoubleClickDelete = GetIndex("System`Annotation", strScreen, "DoubleClickDelete", 1);
  m_nShutterEnabled = GetIndex("System`Loader", nullptr, "ShutterEnabled", 0);
  m_bIsColorZU = GetIndex("System`Monitor", strComputer, "ColorZUEnabled", 1);
  // At 8 bits per pixel or fewer the flag is off whatever the key says. The depth comes from
  // EnumMonitors; before that it holds its initial 32.
  if (m_nScreenBits <= 8) m_bIsColorZU = 0;
  m_nCrossStudyLinking = GetIndex("System`Link", nullptr, "CrossStudy", 1);
  m_nMultiLinkMode = GetIndex("System`Link", nullptr, "Mode", 0);
  // The order is part of the meaning: the entry at index i belongs to kind i + 1, so moving a name
  // would give its setting to another kind.
  static const char* const kPersistEntries[] = {"AnnotPersistDistance", "AnnotPersistAngle",  "AnnotPersistRoi",
                                                "AnnotPersistEllipse",  "AnnotPersistArrow",  "AnnotPersistText",
                                                "AnnotPersistScale"};
  for (int nKind = 1; nKind <= 7; nKind++) {
    const int nValue = GetIndex("System`Annotation", nullptr, kPersistEntries[nKind - 1], 1);
    // The kind travels in the low bits and 0x1000 is added when it persists: kind 3 is passed as
    // 0x1003 when its key is nonzero and as 0x0003 when it is 0. A missing key counts as 1.
    SetAnnotPersistence(nKind | (nValue ? 0x1000 : 0));
  }
  m_strAnnotFontName = GetString("System`Annotation", strScreen, "FontName", "Times New Roman");
  // A rectangle entry serves as a colour: left, top and right are red, green and blue, and bottom
  // is not used. The default (255, 255, 0, 0) gives yellow. Each part is cut to its low byte, so
  // 256 would become 0.
  const CRect rectColor = GetRect("System`Annotation", nullptr, "AnnotColor", CRect(255, 255, 0, 0), strScreen);
  m_clrAnnot = RGB(rectColor.left & 0xFF, rectColor.top & 0xFF, rectColor.right & 0xFF);
  // The key is read as a whole number although the member is a double, so fractions cannot be
  // configured here.
  m_dAnnotScale = GetIndex("System`Annotation", nullptr, "AnnotScale", 10);
  m_nUseOriginalWLForCT = GetIndex("System", nullptr, "OriginalCTWindowLevel", 0);
  m_nAnnotLineThinness = GetIndex("System`Annotation", strScreen, "LineWidth", 1);
  m_nAnnotSelLineThinness = GetIndex("System`Annotation", strScreen, "SelectedLineWidth", 1);
  m_nAnnotPrintLineThinness = GetIndex("System`Annotation", strScreen, "PrintLineWidth", 4);
  m_nOverlayMinSize = GetIndex("System`Overlay", strScreen, "Size", 400);
  m_nMinFontSize = GetIndex("System`Overlay", strScreen, "Min", 100);
  m_nMaxFontSize = GetIndex("System`Overlay", strScreen, "Max", 200);
}

void CQmConfig::LoadCaptionColors() {
  const CString strType = GetMonitorType();
  ReadColorPair("System`Caption", strType, "TextColor", CSize(16777215, 1), m_clrCaptionText, m_clrCaptionBk);
  ReadColorPair("System`Caption", strType, "BkgndColor", CSize(0, 8421504), m_clrCaptionRect, m_clrCaptionRange);
  ReadColorPair("System`Caption", strType, "DrawColor", CSize(16777215, 4210752), m_clrCaptionIndex,
                m_clrCaptionCount);
  ReadColorPair("System`Caption", strType, "FlaggedAndViewedColor", CSize(255, 32512), m_clrCaptionFlagged,
                m_clrCaptionViewed);
  // Copies the colour just read from "DrawColor", so this has to stay behind that pair.
  m_clrActiveBorder = m_clrCaptionIndex;
}

void CQmConfig::LoadOutputKeys() {
  const CString strComputer = GetComputerNameA();
  m_nPaletteMode = GetIndex("System`Palette", nullptr, "Mode", 1, GetMonitorType());
  m_nSecurityLevel = GetIndex("System`Security", nullptr, "Level", m_nSecurityLevel);
  const CSize sizePalette = GetSize("System`Palette", nullptr, "Size", CSize(10, 236));
  // One size entry holds two unrelated numbers, the shift in cx and the range in cy; the cache
  // limits below are packed the same way.
  m_nPaletteShift = sizePalette.cx;
  m_nPaletteRange = sizePalette.cy;
  m_bCacheEnabled = GetIndex("System`Cache", strComputer, "Mode", 0);
  m_nCacheRate = GetIndex("System`Cache", strComputer, "Rate", m_nCacheRate);
  const CSize sizeCache = GetSize("System`Cache", strComputer, "Size", CSize(100000000, 200000000));
  m_nMinCacheSize = sizeCache.cx;
  m_nMaxCacheSize = sizeCache.cy;
  m_strSwapPath = GetString("System`Cache", nullptr, "Path", "C:\\");
  m_strPrintTempPath = GetString("System`Printing", nullptr, "PrintTempPath", "");
  m_nDesigner = GetIndex("System", nullptr, "Designer", 0);
  m_strReportAddin = GetString("System", nullptr, "ReportAddin", "");
  m_nReportCloseNotify = GetIndex("System", nullptr, "ReportCloseNotify", 0);
  m_strLastSendDestination = GetString("Serialize", nullptr, "LastSendDestination", "");
  m_nSendJobsRefreshTime = GetIndex("System", nullptr, "SendJobsRefreshTime", m_nSendJobsRefreshTime);
  m_nSendDisplayCompletedJobs = GetIndex("Serialize", nullptr, "SendDisplayCompletedJobs", m_nSendDisplayCompletedJobs);
  LoadLaunchApps();
  m_nStudyReportedNotify = GetIndex("System", nullptr, "EnableStudyReportedNotification", m_nStudyReportedNotify);
  m_nForceRefreshAfterLoad = GetIndex("System", nullptr, "ForceRefreshAfterLoad", m_nForceRefreshAfterLoad);
}

CString CQmConfig::GetLastSendDestination() {
  // The member is refreshed too, and a missing key gives the default named here, not the member's
  // earlier value.
  m_strLastSendDestination = GetString("Serialize", nullptr, "LastSendDestination", "");
  return m_strLastSendDestination;
}

int CQmConfig::SaveFile() {
  const int nLevel = m_List.GetUserLevel();
  // A negative level means that no user level is loaded, and nothing is written then; level 0 is a
  // valid one and is saved.
  return nLevel < 0 ? 0 : m_List.SaveFile(nLevel);
}

void CQmConfig::Close() {
  // Saving must come first, because closing the list empties the store that would be written.
  SaveFile();
  m_List.Close();
}

int CQmConfig::Login(const char* pszUser) {
  // Only a null pointer selects the configuration's user name; an empty string is passed on as it
  // is.
  const CString strUser = pszUser ? CString(pszUser) : GetUserNameA();
  CGLGlobal* pGlobal = CGLGlobal::Get();
  return pGlobal ? pGlobal->Login(strUser) : 0;
}

void CQmConfig::GetCursorMonitorRect(CRect& rect) {
  // Cleared first, so that each failure below leaves an empty rectangle.
  rect.SetRectEmpty();
  POINT point{};
  if (!::GetCursorPos(&point)) return;
  int nIndex = -1;
  CGLMonitor* pMonitor = nullptr;
  // The lookup takes a rectangle, so the cursor becomes one of a single pixel: (100, 50) gives
  // (100, 50, 101, 51). Right and bottom are exclusive, so equal corners would make it empty.
  if (CGLMonitor::Get(CRect(point.x, point.y, point.x + 1, point.y + 1), nIndex, pMonitor) && pMonitor)
    rect = pMonitor->GetRect();
}
