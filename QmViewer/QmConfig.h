// CQmConfig: the viewer's configuration object, the one that the engine and
// the data model ask for every setting once it is made current with
// CGLConfig::Set. It reads the viewer's keys of the layered configuration
// into the engine's setting fields and members of its own, binds the image
// loader and the display driver by name, answers the engine's questions about
// tool bitmaps, cursors and draw modes, keeps the launch-application list and
// saves the user's level of the configuration at exit.
//
// Everything here runs on the main thread; the store is shared with the
// loader thread, which fills it while it starts and logs the user in.
#pragma once

#include "FxConfig.h"

#include <vector>

class CGLLoader;

// One program that the viewer can start (the launch-application table).
struct CQmLaunchApp {
  CString strLaunchPath;
  CString strLaunchArguments;
  CString strDescription;
  CStringArray arrAllowedRoles;
};

class CQmConfig : public CFxConfig {
 public:
  static constexpr int MODALITY_COUNT = 30;
  static constexpr int THUMB_POS_COUNT = 5;

  CQmConfig();
  ~CQmConfig() override;

  static CQmConfig* Get();

  // --- CGLConfig operations replaced here (in the base's slot order) ---
  // The data model's Init, the monitors, the palette, the loader's time-out
  // and entry name.
  void Init() override;
  // The data model's Load, then every key of the viewer.
  void Load(const char* pszName) override;
  // Saves the user level, then empties the store.
  void Close() override;
  // The engine's tool requests go to the current patient's desk.
  int CreateToolBar(CGLToolBar* pToolBar, CPoint point, UINT& nFlags) override;
  int CreateToolMenu(CGLToolBar* pToolBar, CPoint point, UINT& nFlags) override;
  int InvokeToolKit(int nCommand, CGLToken* pToken, CGLIcon* pIcon) override;
  CGLToolKit* GetToolKit(CGLRegion* pRegion, int nCommand) override;
  HCURSOR GetToolCursor(int nCommand) override;
  // The slot's form: the bitmap of the tool group, rect set to its size.
  HBITMAP GetToolBitmap(int nCommand, CRect& rect) override;
  // The engine's monitors from the display driver, else one per display.
  void EnumMonitors() override;
  int SetDrawMode(CGLToken* pToken, int nCommand) override;

  // --- operations added behind the data model's ---
  // Binds the image loader by library and entry name and registers it with
  // the engine; null when it is missing (a box, then the quit message with
  // -1) or gives no loader. Waits for the loader's start-up up to the loader
  // time-out.
  virtual CGLLoader* AttachLoader(const char* pszLibrary, const char* pszEntry);
  // Writes the user level back to its file; 0 when none was loaded.
  virtual int SaveFile();
  // Logs the user in with every loader (null: the configuration's user name),
  // which loads the user level.
  virtual int Login(const char* pszUser);
  using CGLConfig::Login;

  // The tool group's bitmap: the large set without a rectangle or with one
  // at least 32 by 32, else the small set. A given rectangle is cleared and,
  // with a bitmap, set to (0, 0, edge, edge). Null for a group without one.
  HBITMAP GetToolBitmap(UINT nCommand, CRect* pRect);
  // The rectangle of the monitor under the mouse cursor; empty when none.
  static void GetCursorMonitorRect(CRect& rect);

  // --- series-strip positions ---
  // 1 (BAR_TOP) for an unknown modality code.
  int GetThumbPos(const char* pszModality) const;
  // Stores and writes the position of a known modality; an unknown code or
  // a position outside 0 to 4 changes nothing.
  void SetThumbPos(const char* pszModality, int nPosition);

  // --- launch-application list ---
  void ParseAppNames(const char* pszText);
  static void SplitText(const char* pszText, CStringArray& arrParts, char chSeparator);
  void LoadLaunchApp(const char* pszName);
  // The path's file name (after its last "\\" or "/") before its first ".".
  static CString GetFileTitle(const char* pszPath);
  const CStringArray& GetOtherApps() const { return m_arrOtherApps; }
  const std::vector<CQmLaunchApp>& GetLaunchApps() const { return m_arrLaunchApps; }

  // --- the viewer's settings ---
  // Index 0 or 1 of the pair.
  COLORREF GetFolderTextColor(int nIndex) const { return m_clrFolderText[nIndex & 1]; }
  COLORREF GetFolderBkgndColor(int nIndex) const { return m_clrFolderBkgnd[nIndex & 1]; }
  COLORREF GetFolderDrawColor(int nIndex) const { return m_clrFolderDraw[nIndex & 1]; }
  CSize GetFolderHeaderSize() const { return m_sizeFolderHeader; }
  int GetFolderHeight() const { return m_nFolderHeight; }
  CSize GetFolderIconSize() const { return m_sizeFolderIcon; }
  int GetFolderFontSize() const { return m_nFolderFontSize; }
  int GetToolFontSize() const { return m_nToolFontSize; }
  int GetToolScale() const { return m_nToolScale; }
  int GetSecurityLevel() const { return m_nSecurityLevel; }
  int GetLoaderTimeout() const { return m_nLoaderTimeout; }
  int GetThumbnailLargeFontSize() const { return m_nThumbnailLargeFontSize; }
  int GetThumbnailSmallFontSize() const { return m_nThumbnailSmallFontSize; }
  int GetDefaultZoomMode() const { return m_nDefaultZoomMode; }
  const CString& GetLoaderName() const { return m_strLoaderName; }
  const CString& GetLoaderEntry() const { return m_strLoaderEntry; }
  const CString& GetFolderFontName() const { return m_strFolderFontName; }
  const CString& GetToolFontName() const { return m_strToolFontName; }
  const CString& GetPrintTempPath() const { return m_strPrintTempPath; }
  int GetDesigner() const { return m_nDesigner; }
  const CString& GetReportAddin() const { return m_strReportAddin; }
  int GetReportCloseNotify() const { return m_nReportCloseNotify; }
  // Read again from the store: the send window stores the destination it used.
  CString GetLastSendDestination();
  int GetSendJobsRefreshTime() const { return m_nSendJobsRefreshTime; }
  int GetSendDisplayCompletedJobs() const { return m_nSendDisplayCompletedJobs; }
  int GetStudyReportedNotify() const { return m_nStudyReportedNotify; }
  int GetForceRefreshAfterLoad() const { return m_nForceRefreshAfterLoad; }
  // The engine's palette mode ("System`Palette" "Mode").
  int GetPaletteMode() const { return m_nPaletteMode; }

 protected:
  // Reads the screen's bits per pixel from a device context (tests play
  // another screen through it).
  int (*m_pfnScreenBits)(HDC hDC);

  COLORREF m_clrFolderText[2] = {};
  COLORREF m_clrFolderBkgnd[2] = {};
  COLORREF m_clrFolderDraw[2] = {};
  CSize m_sizeFolderHeader{56, 200};
  int m_nFolderHeight = 96;
  CSize m_sizeFolderIcon{96, 72};
  int m_nFolderFontSize = 48;
  int m_nToolFontSize = 54;
  int m_nToolScale = 100;
  int m_nSecurityLevel = 0;
  int m_nLoaderTimeout = 60000;
  int m_nThumbnailLargeFontSize = 0;
  int m_nThumbnailSmallFontSize = 0;
  int m_nDefaultZoomMode = 0;
  CString m_strLoaderName{"Fetchling.dll"};
  CString m_strLoaderEntry{"CreateDataLoader"};
  CString m_strFolderFontName;
  CString m_strToolFontName;
  CString m_strPrintTempPath;
  int m_nDesigner = 0;
  CString m_strReportAddin;
  int m_arrThumbPos[MODALITY_COUNT];
  int m_nReportCloseNotify = 0;
  CString m_strLastSendDestination;
  int m_nSendJobsRefreshTime = 30000;
  int m_nSendDisplayCompletedJobs = 0;
  CStringArray m_arrOtherApps;
  std::vector<CQmLaunchApp> m_arrLaunchApps;
  int m_nStudyReportedNotify = 0;
  int m_nForceRefreshAfterLoad = 0;
  int m_nPaletteMode = 0;
  int m_nScreenBits = 32;

 private:
  // Load's groups of keys, in their order.
  void LoadFolderKeys();
  void LoadInputKeys();
  void LoadMonitorKeys();
  void LoadOrientations();
  void LoadThumbPositions();
  void LoadDesktopKeys();
  void LoadAnnotationKeys();
  void LoadCaptionColors();
  void LoadOutputKeys();
  void LoadLaunchApps();
  // A colour pair: numbers 0 to 63 are system colour indexes.
  void ReadColorPair(const char* pszNode, const char* pszSubnode, const char* pszEntry, CSize sizeDefault,
                     COLORREF& clrFirst, COLORREF& clrSecond);
  // EnumMonitors' steps.
  struct DisplayDriver;
  struct DisplayBoard {
    CString strName;
    int nType = 0;
    DWORD dwOffset = 0;
    int nCount = 0;
    CSize size;  // of one monitor
  };
  void ApplyMonitorKeys(DisplayDriver& driver, DisplayBoard& board);
  void AddBoardMonitors(const DisplayDriver& driver, HDC hDC, const DisplayBoard& board);
  void AddWindowsMonitors();
};
