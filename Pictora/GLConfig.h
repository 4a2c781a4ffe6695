// CGLConfig: where the engine asks for its settings and for the
// application's behaviour (tool bars, tool kits, cursors, menus).
//
// The base holds plain members that Init fills with fixed defaults; the data
// model's and the viewer's configurations derive from it, fill the members
// from the configuration store and override slots. The order of the virtual
// operations is the contract with those overrides. No lock: members are
// written at start-up on the main thread and read from every thread later.
#pragma once

#include "base/Base.h"
#include "kernel/SystemInfo.h"  // names the A-suffixed getters as the platform does

// Gives the engine one object to ask for its settings: callers reach it through the static Get and
// then call its methods, so a derived configuration made current with Set changes the answers
// without the callers changing. Most settings go through virtual getters, which an override may
// compute afresh. The accessors written inline in the class are not virtual and read the members
// directly, so a derived class can influence them only by writing those members. The tool and menu
// operations use the types declared here through pointers only, so their definitions are not
// needed.
class CGLToolBar;
class CGLToken;
class CGLIcon;
class CGLRegion;
class CGLToolKit;

// A 3 x 3 convolution kernel as the convolution reads it: the shift, then
// three rows of four weights (the fourth of each row is 0). The weights sum
// to 2 to the power of the shift.
struct GLFilterMatrix {
  // The right shift that undoes the gain of the weights. With a shift of 4 the weights sum to 16,
  // so a flat area of value 100 adds up to 1600, and 1600 >> 4 is 100 again.
  short nShift;
  // Each row takes 8 bytes because of its zero fourth weight, so one row can be read as four
  // shorts. The rows start at byte offsets 2, 10 and 18 because the shift comes first, so code
  // that reads them must not assume 8- or 16-byte alignment.
  short nWeight[3][4];
};

// Callers compile the inline accessors into their own code, so member offsets are part of the
// contract just as the virtual slots are. Adding, removing or moving a member means rebuilding
// every library that uses or derives from this class.
class AFX_EXT_CLASS CGLConfig {
 public:
  // While this constructor runs, a virtual call resolves to the version in CGLConfig and not to an
  // override. A derived Init can therefore take effect only when it is called after the derived
  // object is built.
  CGLConfig();
  // A copy would carry the same m_hPalette handle as its source, and copying a derived
  // configuration through this type would cut it down to the base part.
  CGLConfig(const CGLConfig&) = delete;
  CGLConfig& operator=(const CGLConfig&) = delete;

  // Makes pConfig current; answers the previous one.
  static CGLConfig* Set(CGLConfig* pConfig);
  // Answers a reference, so callers such as CGLData::Register use it without a null test. Call it
  // afresh for each use: a reference kept across a Set still names the earlier object.
  static CGLConfig& Get();
  // 0 to 29 for a known two-letter modality code (exact match), else -1.
  static int GetModalityIndex(const char* pszCode);

  int GetShowCrossRefLine() const { return m_nShowCrossRefLine; }
  // Mode 3 includes what mode 2 shows. Mode 2 gives 1 here and 0 in DisplayExtraCrossRefLine, mode
  // 3 gives 1 in both, and any other value gives 0 in both.
  int DisplayCrtCrossRefLine() const { return m_nShowCrossRefLine == 2 || m_nShowCrossRefLine == 3; }
  int DisplayExtraCrossRefLine() const { return m_nShowCrossRefLine == 3; }
  int GetAnnotRoiShowMinMax() const { return m_bAnnotRoiShowMinMax; }
  // A bare store: the value is kept as passed, not reduced to 0 or 1, and nothing is told of the
  // change. Test the getter for non-zero instead of comparing it with 1.
  void SetAnnotRoiShowMinMax(int bShow) { m_bAnnotRoiShowMinMax = bShow; }
  int GetAnnotRoiShowStdDev() const { return m_bAnnotRoiShowStdDev; }
  void SetAnnotRoiShowStdDev(int bShow) { m_bAnnotRoiShowStdDev = bShow; }
  int GetAnnotRoiShowNumPixels() const { return m_bAnnotRoiShowNumPixels; }
  void SetAnnotRoiShowNumPixels(int bShow) { m_bAnnotRoiShowNumPixels = bShow; }
  // There is no public setter here, unlike for m_bIsColorZU, so the value has to come from this
  // class or a derived one.
  int GetIsNMToolEnabled() const { return m_bIsNMToolEnabled; }
  int GetIsColorZU() const { return m_bIsColorZU; }
  void SetIsColorZU(int bColor) { m_bIsColorZU = bColor; }

  // --- virtual operations (their order is fixed for derived libraries) ---

  virtual ~CGLConfig();
  // Sets every default.
  virtual void Init();
  virtual void Load(const char* pszName);
  virtual void Close();
  // nFlags is a reference, so an override can hand changed flags back, and the caller must pass a
  // variable. Execute takes its flags by value and cannot do so.
  virtual int CreateToolBar(CGLToolBar* pToolBar, CPoint point, UINT& nFlags);
  virtual int CreateToolMenu(CGLToolBar* pToolBar, CPoint point, UINT& nFlags);
  virtual int InvokeToolKit(int nCommand, CGLToken* pToken, CGLIcon* pIcon);
  virtual int Execute(int nCommand, int nValue, CPoint point, UINT nFlags);
  virtual double GetMouseStepFactor();
  virtual double GetMouseAccelFactor();
  // One wheel notch (120) gives 1.0; faster turns accelerate.
  virtual double GetWheelDelta(int nDelta);
  virtual double GetMouseDelta(int nDelta);
  virtual int GetDoubleClickTimeout();
  virtual CString GetWindowDirection();
  virtual CString GetLevelDirection();
  virtual int IsAnnotationEnabled();
  // The setter and IsAnnotationEnabled are separate slots. An override that keeps the state
  // anywhere but in m_bAnnotationEnabled has to replace both, or readers go on seeing the old
  // value.
  virtual void EnableAnnotation(int bEnable);
  virtual int IsCacheEnabled();
  virtual int IsDesktopDisabled();
  virtual int IsAlwaysOnTop();
  virtual int IsRightClickMenuEnabled();
  virtual int GetDefaultProcessMode();
  virtual int GetLeftDoubleClickMode();
  virtual int GetRightDoubleClickMode();
  virtual int GetMultiLinkMode();
  // A COLORREF holds its bytes as 0x00BBGGRR, with red lowest: RGB(255, 128, 0) is 0x000080FF.
  // Colours written as RRGGBB need red and blue exchanged first.
  virtual COLORREF GetActiveFrameColor();
  virtual COLORREF GetNormalFrameColor();
  virtual COLORREF GetResizeFrameColor();
  virtual COLORREF GetSelectFrameColor();
  virtual COLORREF GetActiveBorderColor();
  virtual COLORREF GetNormalBorderColor();
  virtual COLORREF GetResizeBorderColor();
  virtual COLORREF GetSelectBorderColor();
  virtual COLORREF GetPanelBkgndColor();
  virtual COLORREF GetFrameBkgndColor();
  virtual COLORREF GetMainWndBkgndColor();
  virtual COLORREF GetMainWndActiveColor();
  virtual BYTE GetEnableLogMemoryStatus();
  virtual COLORREF GetToolBkgrndColor();
  virtual COLORREF GetToolOutputColor();
  virtual COLORREF GetToolLightColor();
  virtual COLORREF GetToolDarkColor();
  virtual COLORREF GetViewBkgndColor();
  virtual COLORREF GetToolBarBkgndColor();
  virtual COLORREF GetCaptionBkColor();
  virtual COLORREF GetCaptionTextColor();
  virtual COLORREF GetCaptionRectColor();
  virtual COLORREF GetCaptionRangeColor();
  virtual COLORREF GetCaptionCountColor();
  virtual COLORREF GetCaptionIndexColor();
  virtual COLORREF GetCaptionFlaggedColor();
  virtual COLORREF GetCaptionViewedColor();
  virtual HPALETTE GetPalette();
  virtual HPALETTE CreatePalette(int nCount, int nMode);
  virtual int GetPaletteRange();
  virtual int GetPaletteShift();
  virtual int GetButtonShift();
  virtual int GetButtonWidth();
  virtual int GetToolWindowDelta();
  virtual int GetRegionFrameWidth();
  virtual int GetCaptionHeight();
  virtual int GetCaptionFontSize();
  virtual CString GetCaptionFontName();
  virtual int GetOverlayFontSize();
  virtual int GetAnnotFontSize();
  virtual int GetDoubleClickDelete();
  virtual int GetShutterEnabled();
  virtual void SetAnnotFontSize(int nSize);
  virtual int GetOverlayMinSize();
  virtual int GetMaxFontSize();
  virtual int GetMinFontSize();
  virtual int GetAnnotLineThinness();
  virtual int GetAnnotPrintLineThinness();
  virtual int GetAnnotSelLineThinness();
  virtual CString GetOverlayFontName();
  virtual CString GetAnnotFontName();
  virtual CString GetOutputFontName();
  virtual CRect GetMenuButtonRect();
  virtual CRect GetToolButtonRect();
  virtual CRect GetToolWindowPos();
  virtual CRect GetIconRect();
  virtual CPoint GetMenuPos(int nMonitor);
  virtual int GetMenuMode(int nMonitor);
  virtual double GetAnnotScale();
  virtual void SetAnnotScale(double dScale);
  virtual COLORREF GetAnnotColor();
  virtual int GetUseOriginalWLForCT();
  virtual void SetAnnotColor(COLORREF color);
  virtual void SetAnnotPersistence(int nValue);
  // The array behind this has ANNOT_PERSISTENCE_COUNT slots, so 0 to 7 are the indexes that have
  // one.
  virtual int GetAnnotPersistence(int nIndex);
  virtual void SetCrossStudyLinking(int bLink);
  virtual int GetCrossStudyLinking();
  virtual HCURSOR GetToolCursor(int nCommand);
  virtual HBITMAP GetToolBitmap(int nCommand, CRect& rect);
  virtual HICON GetToolIcon(int nCommand, CRect& rect);
  virtual HBITMAP GetMenuBitmap(int nCommand, CRect& rect);
  virtual HICON GetMenuIcon(int nCommand, CRect& rect);
  // Overrides must spell the name as the compiler sees it here, or they add a new function instead
  // of filling this slot. Inside the class this name also hides the platform function, which then
  // has to be called with a leading ::.
  virtual CString GetMonitorInfoA();
  virtual CString GetMonitorType();
  virtual void EnumMonitors();
  virtual double GetMonitorSizeFactor();
  virtual int GetMainMonitorIndex();
  virtual CGLToolKit* GetToolKit(CGLRegion* pRegion, int nCommand);
  virtual int UseDirectDraw();
  virtual int GetIsRealSizeEnabled();
  virtual float GetPixelToSizeRatio();
  virtual int GetEnableImageFlip(const char* pszModality);
  // CGLData::Register reads this on each call: above 2 it records a call stack in the object, and
  // above 3 it also logs a time-out on the registry lock. Level 3 therefore records stacks but
  // logs no such time-out.
  virtual int GetTraceLevel();
  virtual int GetMinCacheSize();
  virtual int GetMaxCacheSize();
  virtual int GetCacheRate();
  virtual CString GetSwapPath();
  virtual CString GetComputerNameA();
  virtual CString GetUserNameA();
  virtual void SetComputerNameA(const char* pszName);
  virtual void SetUserName(const char* pszName);
  virtual void Login();
  virtual const GLFilterMatrix* GetFilterMatrix(double dFactor);
  virtual int GetGlassFactor();
  virtual void SetGlassFactor(int nFactor);
  virtual double GetGlassZoomFactor();
  virtual void SetGlassZoomFactor(double dFactor);
  virtual int GetGlassMaxFactor();
  virtual int GetGlassMinFactor();
  virtual int SetDrawMode(CGLToken* pToken, int nMode);
  // This and the four readers after it share one way of naming an entry, and each takes a default
  // of the kind it answers. They are independent slots, so overriding one leaves the other four as
  // they were.
  virtual CString GetString(const char* pszNode, const char* pszSubnode, const char* pszEntry, const char* pszDefault,
                            const char* pszQualifier);
  virtual int GetIndex(const char* pszNode, const char* pszSubnode, const char* pszEntry, int nDefault,
                       const char* pszQualifier);
  virtual double GetNumber(const char* pszNode, const char* pszSubnode, const char* pszEntry, double dDefault,
                           const char* pszQualifier);
  virtual CSize GetSize(const char* pszNode, const char* pszSubnode, const char* pszEntry, CSize sizeDefault,
                        const char* pszQualifier);
  virtual CRect GetRect(const char* pszNode, const char* pszSubnode, const char* pszEntry, CRect rectDefault,
                        const char* pszQualifier);
  virtual int GetActiveFrameMode();
  virtual int GetSendEnabled();
  // An override must still write m_nShowCrossRefLine, because the inline cross-reference accessors
  // read that member and would otherwise keep answering for the old mode.
  virtual void SetShowCrossRefLine(int nMode);
  virtual int GetIs3dToolEnabled();

  // Vertical logical pixels per inch of the display; mark drawing reads it.
  int m_nLogPixelsY = 0;

 protected:
  static constexpr int ANNOT_PERSISTENCE_COUNT = 8;
  // Must stay one above the highest index GetModalityIndex can answer, 29 + 1 = 30. A new modality
  // code needs both raised together.
  static constexpr int MODALITY_COUNT = 30;

  // The zeros from here on only give each member a defined value before Init runs; they are not
  // the working defaults.
  double m_dMouseStepFactor = 0.0;
  double m_dMouseAccelFactor = 0.0;
  double m_dWheelFactor = 0.0;
  double m_dWheelAccel = 0.0;
  int m_nDoubleClickTimeout = 0;
  CString m_strWindowDirection;
  CString m_strLevelDirection;
  int m_bAnnotationEnabled = 0;
  int m_bCacheEnabled = 0;
  int m_bDesktopDisabled = 0;
  int m_bAlwaysOnTop = 0;
  int m_bRightClickMenuEnabled = 0;
  int m_nDefaultProcessMode = 0;
  int m_nLeftDoubleClickMode = 0;
  int m_nRightDoubleClickMode = 0;
  int m_nMultiLinkMode = 0;
  COLORREF m_clrActiveFrame = 0;
  COLORREF m_clrNormalFrame = 0;
  COLORREF m_clrResizeFrame = 0;
  COLORREF m_clrSelectFrame = 0;
  COLORREF m_clrActiveBorder = 0;
  COLORREF m_clrNormalBorder = 0;
  COLORREF m_clrResizeBorder = 0;
  COLORREF m_clrSelectBorder = 0;
  COLORREF m_clrPanelBkgnd = 0;
  COLORREF m_clrFrameBkgnd = 0;
  COLORREF m_clrMainWndBkgnd = 0;
  COLORREF m_clrMainWndActive = 0;
  BYTE m_bEnableLogMemoryStatus = 0;
  COLORREF m_clrToolBkgrnd = 0;
  COLORREF m_clrToolOutput = 0;
  COLORREF m_clrToolLight = 0;
  COLORREF m_clrToolDark = 0;
  COLORREF m_clrViewBkgnd = 0;
  COLORREF m_clrToolBarBkgnd = 0;
  COLORREF m_clrCaptionBk = 0;
  COLORREF m_clrCaptionText = 0;
  COLORREF m_clrCaptionRect = 0;
  COLORREF m_clrCaptionRange = 0;
  COLORREF m_clrCaptionCount = 0;
  COLORREF m_clrCaptionIndex = 0;
  COLORREF m_clrCaptionFlagged = 0;
  COLORREF m_clrCaptionViewed = 0;
  // A plain GDI handle: destroying this object does not by itself delete the palette.
  HPALETTE m_hPalette = nullptr;
  int m_nPaletteRange = 0;
  int m_nPaletteShift = 0;
  int m_nButtonShift = 0;
  int m_nButtonWidth = 0;
  int m_nToolWindowDelta = 0;
  int m_nRegionFrameWidth = 0;
  int m_nCaptionHeight = 0;
  int m_nCaptionFontSize = 0;
  CString m_strCaptionFontName;
  int m_nOverlayFontSize = 0;
  int m_nAnnotFontSize = 0;
  int m_nDoubleClickDelete = 0;
  int m_nShutterEnabled = 0;
  int m_nOverlayMinSize = 0;
  int m_nMaxFontSize = 0;
  int m_nMinFontSize = 0;
  int m_nAnnotLineThinness = 0;
  int m_nAnnotPrintLineThinness = 0;
  int m_nAnnotSelLineThinness = 0;
  CString m_strOverlayFontName;
  CString m_strAnnotFontName;
  CString m_strOutputFontName;
  CRect m_rectMenuButton;
  CRect m_rectToolButton;
  CRect m_rectToolWindowPos;
  CRect m_rectIcon;
  double m_dAnnotScale = 0.0;
  COLORREF m_clrAnnot = 0;
  int m_nUseOriginalWLForCT = 0;
  int m_arrAnnotPersistence[ANNOT_PERSISTENCE_COUNT] = {};
  int m_nCrossStudyLinking = 0;
  CString m_strMonitorInfo;
  CString m_strMonitorType;
  double m_dMonitorSizeFactor = 0.0;
  int m_nMainMonitorIndex = 0;
  int m_nUseDirectDraw = 0;
  int m_nIsRealSizeEnabled = 0;
  float m_fPixelToSizeRatio = 0.0f;
  // One slot per modality index. GetModalityIndex answers -1 for an unknown code, so its result
  // must be checked before it is used as an index here.
  int m_arrEnableImageFlip[MODALITY_COUNT] = {};
  int m_nTraceLevel = 0;
  int m_nMinCacheSize = 0;
  int m_nMaxCacheSize = 0;
  int m_nCacheRate = 0;
  CString m_strSwapPath;
  CString m_strComputerName;
  CString m_strUserName;
  int m_nGlassFactor = 0;
  double m_dGlassZoomFactor = 0.0;
  int m_nGlassMaxFactor = 0;
  int m_nGlassMinFactor = 0;
  int m_nShowCrossRefLine = 0;
  int m_bAnnotRoiShowMinMax = 0;
  int m_bAnnotRoiShowStdDev = 0;
  int m_bAnnotRoiShowNumPixels = 0;
  int m_bIsColorZU = 0;
  int m_bIs3dToolEnabled = 0;
  int m_bIsNMToolEnabled = 0;
};

// The current configuration (a default instance until the application sets
// its own).
extern AFX_EXT_CLASS CGLConfig* ConfigPtr;
