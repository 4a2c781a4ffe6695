// CGLPanel: the engine window that shows one series.
//
// Panels are children of a frame (CGLFrame), which creates, places and owns
// them; a panel is the only engine window with a drawing thread of its own
// (CGLPanelProcess), which drains its draw queue. The panel shows its series
// as its window region, builds a series when images are added to an empty
// panel, scales the series' layout with its size, turns a left-button drag
// into a drag of its series through its frame and a right-button drag into
// a capture by the current tool kit, keeps a tile grid for the tools that
// lay out images, and hosts two outside tool controls: the 3D volume tool
// (control id 5545, driven through IDispatch) and the nuclear-medicine tool
// (control id 5548, INMTool).
#pragma once

#include "GLWindow.h"

#include "com/Com.h"
#include "framework/Automation.h"

class CGLFrame;
class CGLImage;

// The nuclear-medicine tool's interface; the panel only creates and keeps
// it, the viewer hands it the patient's data.
struct INMTool : IDispatch {
  // The patient with its studies, series and files, as one VARIANT.
  virtual HRESULT SetPatientData(VARIANT data) = 0;
};
extern const IID IID_INMTool;
extern const CLSID CLSID_NMTool;
extern const CLSID CLSID_Qor3DTool;

// Posted by a panel to itself when the NM tool reports its end.
#define WM_GLCLOSECONTROL (WM_USER + 101)
// Sent to a panel with the result of saving a 3D tool snapshot (wParam the status).
#define WM_GL3DSNAPSHOTSAVED (WM_USER + 102)
// Sent to the main window: nonzero while a study is still loading.
#ifndef WM_ISSTUDYLOADING
#define WM_ISSTUDYLOADING (WM_USER + 32)
#endif

enum { GL_3DTOOL_CONTROL_ID = 5545, GL_NMTOOL_CONTROL_ID = 5548 };

class AFX_EXT_CLASS CGLPanel : public CGLWindow {
  DECLARE_DYNAMIC(CGLPanel)

 public:
  CGLPanel(CGLFrame* pFrame, int nValue, int bInWindow);
  ~CGLPanel() override;

  // --- overridden window operations ---

  // The shown series; the index is not used.
  CGLRegion* GetRegion(int nIndex) override;
  using CGLWindow::GetRegion;
  // The shown series when it uses the same image list as pSeries, else null.
  CGLSeries* GetSeries(CGLSeries* pSeries) override;
  // The window region when it is a series; the argument is not used.
  CGLSeries* GetSeries(int nIndex) override;
  CGLSeries* GetSeries(CPoint point) override;
  void Hide() override;
  void Resize(int cx, int cy) override;
  BOOL Create(CWnd* pParent, CRect rect) override;
  int ProcessData(int& nCommand, CGLRegion* pRegion, CPoint& point, double dx, double dy, UINT nFlags) override;
  int InvokeToolKit(int& nCommand, CGLIcon* pIcon) override;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // Adds the image to the shown series (made when there is none); the
  // series' result, -1 when no series could be made.
  virtual int AddImage(CGLImage* pImage);
  // AddImage of a new image sharing the source's buffers.
  virtual int CopyImage(CGLImage* pImage);
  virtual void SetSeries(CGLSeries* pSeries);

  // --- plain operations ---

  // Tile grid for the layout tools, each count clamped to 1..16.
  void SetLayout(CSize grid);
  CSize GetLayout() const { return CSize(m_nTileCols, m_nTileRows); }
  INMTool* GetNMTool() const { return m_pNMTool; }
  int IsInWindow() const { return m_bInWindow; }
  CRect GetPresetOrgRect() const { return m_rectPresetOrg; }
  void SetPresetOrgRect(CRect rect) { m_rectPresetOrg = rect; }
  CGLFrame* GetFrame() const;

  // Hosted tools.
  void Start3DTool();
  LRESULT StartNMTool();
  IDispatch* Get3DTool() const { return m_p3DTool; }
  CWnd* Get3DToolWnd() { return &m_wnd3DTool; }
  CWnd* GetNMToolWnd() { return &m_wndNMTool; }
  // Tool events.
  void OnQuit3DTool();
  void OnQuitNMTool();
  void OnSaveSnapshot(short* pBuffer, long a, long b, short c);

 protected:
  void OnSize(UINT nType, int cx, int cy) override;
  void OnDestroy() override;
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
  LRESULT OnCloseControl(WPARAM wParam, LPARAM lParam);
  LRESULT On3DSnapshotSaveFinished(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
  DECLARE_EVENTSINK_MAP()

  // Releases the NM tool interface and destroys its window.
  void CloseNMTool();

  CRect m_rectPresetOrg;
  CWnd m_wnd3DTool;
  IDispatch* m_p3DTool = nullptr;
  int m_bInWindow;
  INMTool* m_pNMTool = nullptr;
  CWnd m_wndNMTool;
  int m_nTileCols = 1;
  int m_nTileRows = 1;
};
