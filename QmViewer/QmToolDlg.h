// CQmToolDlg: the base of the viewer's floating tool windows. Each window
// owns one tool kit, shows the kit's small window in a square at its left
// and hears from the kit by its notices (drag started, drag ended, values
// changed, reset) and by the cancel command. The desk makes the windows
// hidden, topmost and disabled, one per tool, and shows one at a time.
//
// Lifetime: deleting the object destroys the window and destroying the
// window deletes the object; either way the kit is deleted, the creator's
// back pointer cleared and the window's entry in the creator's list set to
// null. Main thread only.
#pragma once

#include "GLArray.h"
#include "GLToolKit.h"

#include "base/Collections.h"
#include "framework/Afx.h"
#include "framework/Dialog.h"

class CFxFrame;
class CFxStudy;
class CGLIcon;
class CGLImage;
class CGLMenu;
class CGLMonitor;
class CGLSeries;
class CGLToken;
class CGLToolBar;
class CGTToolKit;
class CQmDesk;
class CQmToolDlg;

typedef TGLArray<CQmToolDlg> CQmToolDlgArray;

// A control of a dialog seen through its wrapper class for the moment (a
// slider, a combo box): borrows the window, never destroys it.
template <class TControl>
class CQmDlgItem : public TControl {
 public:
  CQmDlgItem(const CWnd* pDialog, int nID) { this->m_hWnd = ::GetDlgItem(pDialog->GetSafeHwnd(), nID); }
  ~CQmDlgItem() { this->m_hWnd = nullptr; }
  CQmDlgItem(const CQmDlgItem&) = delete;
  CQmDlgItem& operator=(const CQmDlgItem&) = delete;
  explicit operator bool() const { return this->m_hWnd != nullptr; }
};

// A cell's current image, held (TakeImage adds a reference) until the holder
// goes.
class CQmTakenImage {
 public:
  explicit CQmTakenImage(CGLToken* pToken);
  ~CQmTakenImage();
  CQmTakenImage(const CQmTakenImage&) = delete;
  CQmTakenImage& operator=(const CQmTakenImage&) = delete;
  CGLImage* get() const { return m_pImage; }

 private:
  CGLImage* m_pImage;
};

class CQmToolDlg : public CDialog {
  DECLARE_DYNAMIC(CQmToolDlg)

 public:
  explicit CQmToolDlg(UINT nIDTemplate = 0, CWnd* pParentWnd = nullptr);
  ~CQmToolDlg() override;
  CQmToolDlg(const CQmToolDlg&) = delete;
  CQmToolDlg& operator=(const CQmToolDlg&) = delete;

  // --- virtual operations (their order is fixed) ---

  // Binds the kit to a token with a process mode.
  virtual void Attach(int& nCode, CGLToken* pToken);
  // Carries out a command code on a token (an image cell or a series). TRUE
  // asks the desk to place and show this window; FALSE means the command
  // was done directly.
  virtual BOOL InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon);
  // Fills the drop-down menu of a context-bar button for the series.
  virtual void CreateToolMenu(CGLToolBar* pBar, CGLIcon* pIcon, CGLSeries* pSeries);
  // The kit's token (series) for the given token or series; the kit's
  // current one for null.
  virtual CGLToken* GetToken(CGLToken* pToken);
  virtual CGLSeries* GetSeries(CGLToken* pToken);
  // The main window's current desk.
  virtual CQmDesk* GetDesk();
  // The desk's frame on the monitor under the screen point; null without
  // desk or monitor.
  virtual CFxFrame* GetFrameAt(int x, int y);
  // The kit's process mode (tool code in the high word, sub-function in
  // the low byte); 0 without kit.
  virtual int GetProcessMode();
  // A study of the desk's patient is closing.
  virtual void OnCloseStudy(CFxStudy* pStudy);
  virtual void DeleteKit();
  // The window's template id.
  virtual UINT GetDialogID();

  // --- plain operations ---

  // Keeps the list and the back pointer, makes the modeless window from the
  // template (GetDialogID's when 0), topmost and hidden.
  BOOL Create(CQmToolDlgArray* pOwnerList, CQmToolDlg** pBackPointer, UINT nIDTemplate);
  using CDialog::Create;
  // TRUE for a code without tool part (below 0x10000) and for a code whose
  // tool part is one of the window's.
  BOOL HasCommand(unsigned nCode) const;
  // The monitor under the screen point; (0, 0) stands for the cursor.
  CGLMonitor* GetMonitorAt(int x, int y);
  CGTToolKit* GetToolKit() const { return m_pKit; }

  // Members, in their fixed order.
  CQmToolDlg** m_pBackPointer = nullptr;
  CQmToolDlgArray* m_pOwnerList = nullptr;
  CPoint m_ptDragStart{0, 0};
  BOOL m_bDragging = FALSE;
  CGTToolKit* m_pKit = nullptr;
  CRect m_rcDragStart{0, 0, 0, 0};
  CGLMonitor* m_pMonitor = nullptr;
  CDWordArray m_aCodes;

 protected:
  // Hides the window after returning the desk to the select tool (the
  // "Close" button of several windows).
  void CloseToSelect();
  // Asks the configuration object to run the select tool.
  static void InvokeSelectTool();
  // The button's drop-down menu, made on the tool bar and given to the
  // button on first use, emptied for new items; null when it cannot be made.
  static CGLMenu* ToolMenu(CGLToolBar* pBar, CGLIcon* pIcon);
  // The process flags' bit 0 of the token: the tool applies to the series.
  static BOOL AppliesToSeries(CGLToken* pToken);

  BOOL OnInitDialog() override;
  void PostNcDestroy() override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void OnRButtonDown(UINT nFlags, CPoint point) override;
  void OnSize(UINT nType, int cx, int cy) override;
  LRESULT OnCtlColorButton(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void Detach();

  HBRUSH m_hButtonBrush = nullptr;
  bool m_bDetached = false;
};
