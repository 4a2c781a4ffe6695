// CTbControl: the managed toolbars of the host. Every bar registers itself
// in one process-wide registry by index, takes its images from one host
// bitmap scaled by a per-bar stretch value, its buttons from a host table
// (TBB_MAP) or a saved list of commands, and keeps its layout in the
// configuration under "System`ToolBar`<index>" and once more per display
// configuration under "System`ToolBar`<index>`<display>".
#pragma once

#include "TbBuilder.h"
#include "ToolBarEx.h"

#include "CfList.h"

#include <string>

// One button of a host table: command (0 or below: a separator), button style, text or null.
struct TBB_MAP_ENTRY {
  int nCommand;
  int nStyle;
  const char* pszText;
};
// A host's toolbar table, its entries ended by a command of 0.
struct TBB_MAP {
  const char* pszName;
  const TBB_MAP_ENTRY* pEntries;
};

// Ids of the library's commands and windows.
#define ID_TB_FIRST_TOOLBAR 59424  // window id of bar 0; bar n has 59424 + n
#define ID_TB_LAST_TOOLBAR 59647   // bar 223
#define ID_TB_MAKE_LARGER 59648
#define ID_TB_MAKE_SMALLER 59649
#define ID_TB_DEFAULT_SIZE 59650
#define ID_TB_CLONE 59651
#define ID_TB_REMOVE_BUTTON 59652
#define ID_TB_TEMPORARY 59392  // the temporary toolbar that reads the host's resource
#define ID_TB_QUIT 57665       // the host's exit command
#define TB_MAX_INDEX 223

// The bitmap resource with its key colours (cyan, magenta) replaced by the
// system colours of button text and button faces; null when missing or
// malformed. The caller owns it.
HBITMAP QorLoadSysColorBitmap(UINT nIDBitmap);

class CTbControl : public CToolBarEx {
  DECLARE_DYNAMIC(CTbControl)

 public:
  CTbControl();
  ~CTbControl() override;

  virtual const TBB_MAP* GetToolMap() { return nullptr; }
  virtual BOOL Build();
  virtual BOOL AddButton(int nPos, int nCommand, int nStyle, LPCSTR pszText);
  virtual BOOL SaveLayout(int nIndex);
  virtual BOOL LoadLayout(int nIndex);
  virtual CString GetName();
  virtual UINT GetBitmapID() { return 0; }
  virtual UINT GetToolBarID() { return 0; }

  // Registry and configuration.
  static BOOL CreateToolControl(CTbControl* pBar, CFrameWnd* pFrame, DWORD dwDockStyle, int nIndex);
  static CTbControl* CreateToolBar();
  static CTbBuilder* SetToolBarBuilder(CTbBuilder* pBuilder);
  static CTbBuilder* GetToolBarBuilder() { return m_pTbBuilder; }
  static void SetConfig(CCfList* pList, LPCSTR pszMonitorInfo);
  static BOOL SaveAll();
  static BOOL LoadUsersButtons(CFrameWnd* pFrame, const CStringArray& arrNodes);
  static int GetCount() { return int(m_tbArray.size()); }
  static CTbControl* GetItem(int nIndex);
  static int GetIndex(const CTbControl* pBar);
  static CTbControl* GetToolBar(UINT nID);

  // Context menu, icon sizes, cloning, customising.
  static int CreateMenu(CWnd* pParent, CPoint point, CTbControl* pBar, UINT nPreferencesCmd);
  static void ToolBarMenuFunctions(UINT nCommand);
  static void CloneToolBar(CTbControl* pSource);
  static class CTbCustomizeToolBars* CreateCustomizationPage(UINT nBitmapID, UINT nToolBarID, CFrameWnd* pFrame);
  static class CTbCustomizeDlg* Customize(UINT nBitmapID, UINT nToolBarID, CFrameWnd* pFrame);
  // The icon level of a stretch value under the installed factory.
  static float LevelOf(float fStretch);

  int GetItemCount();
  void SetName(LPCSTR pszName);
  int DeleteNodeEntries();
  CString GetButtonsInfo();
  void SetButtonsInfo(LPCSTR pszItems);
  BOOL RemoveButton(UINT nCommand);
  HBITMAP GetBitmap(float fStretch);
  using CToolBarEx::GetBitmap;
  BOOL ChangeToolBarSize(float fStretch);
  BOOL GetState(DWORD dwMask) const { return (m_dwState & dwMask) == dwMask; }
  void SetState(DWORD dwMask, BOOL bOn) { m_dwState = bOn ? (m_dwState | dwMask) : (m_dwState & ~dwMask); }
  float GetStretchValue() const { return m_fStretch; }
  CFrameWnd* GetFrame() const { return m_pFrame; }
  // The command ids of the host toolbar resource in order; empty when it cannot be read.
  std::vector<UINT> HostCommands();
  // The commands of a toolbar resource by image index, read through a
  // temporary toolbar (id 59392) under the parent; empty when it cannot be read.
  static std::vector<UINT> ReadToolBarCommands(UINT nToolBarID, CWnd* pParent);

  static constexpr DWORD STATE_USER = 2;

  static std::vector<CTbControl*> m_tbArray;
  static CTbBuilder* m_pTbBuilder;
  static CTbBuilder m_DefaultTbBuilder;
  static CCfList* m_pConfigList;
  static CString m_csMonitorInfo;
  static CTbControl* m_pLastRightClickToolbar;
  static CPoint m_pointLastRightClickPos;
  static int m_bRunningCustomizationPageFlag;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnMouseWheelStep(short zDelta);
  CString NodeName(int nIndex) const;
  // Gives each button whose command is in the host resource that command's image again.
  void ReassignImages();
  // A loaded stretch held within the factory's range, as the wheel holds it
  // (unchanged when the factory gives no range).
  static float HeldStretch(float fStretch);
  // A stored rectangle in the client coordinates of a window at `origin`
  // (screen), or a screen point, held within the virtual screen.
  static CRect WithinVirtualScreen(const CRect& rect, CPoint origin);
  static CPoint WithinVirtualScreen(CPoint point);
  // The largest icon or bitmap side GetBitmap makes.
  static constexpr int kMaxBitmapSide = 32767;

  CFrameWnd* m_pFrame = nullptr;
  DWORD m_dwState = 1;
  float m_fStretch = 1.0f;
  CString m_strName;
  std::string m_strMapName;  // the name a bar with a table reports once renamed
  BOOL m_bMapRenamed = FALSE;
};

extern const char kToolBarNode[];  // "System`ToolBar"
