// CFxFrame: one page of a folder, an engine frame window of panels. Each
// panel it adds carries its view settings (CFxPanelInfo) through the
// engine window's information pointer; a new series goes through the
// folder's display script, which makes the object to display and places
// it. The frame keeps the layout text of the protocol that arranged it,
// its series assignment (whose nodes it owns) and the list of series the
// script holds back until a panel is free (borrowed series).
//
// Its message table chains straight to the engine window's and lists the
// engine frame's handlers again.
#pragma once

#include "FxSeriesAssignment.h"
#include "GLArray.h"
#include "GLFrame.h"
#include "base/String.h"

class CFxFolder;
class CFxScript;
class CFxStudy;
class CGLIcon;
class CGLToken;

class AFX_EXT_CLASS CFxFrame : public CGLFrame {
  DECLARE_DYNAMIC(CFxFrame)

 public:
  // A frame without parent window; the folder is borrowed.
  explicit CFxFrame(CFxFolder* pFolder);
  ~CFxFrame() override;

  // --- engine frame operations replaced here ---
  // Adds the panel through the engine frame and gives it its settings
  // record: the one it already carries or a new default one. The panel, or
  // null when the engine frame refused it.
  CGLPanel* AddPanel(CGLPanel* pPanel, CRect rect) override;
  // Null yields null. With the folder's script: the script makes the object
  // to display (which may replace the series) and places it; that object is
  // returned. Without a script, or when the script kept the series, the
  // frame references the series for the caller and returns it. The result
  // always holds one reference for the caller.
  CGLSeries* AddSeries(CGLSeries* pSeries, CGLPanel* pPanel, int nType) override;

  // --- virtual operations added here ---
  // The engine's window overloads stay visible beside the one added here.
  using CGLWindow::InvokeToolKit;
  // Answers 1 and does nothing.
  virtual int InvokeToolKit(int nCommand, CGLToken* pToken, CGLIcon* pIcon);
  virtual CFxSeriesAssignment* GetSeriesAssignment();
  // Series (borrowed) the display script holds back until a panel is free.
  virtual CGLArray* GetDelayedPlacement();

  // --- plain operations ---
  // The folder's study or script; null without folder.
  CFxStudy* GetStudy() const;
  CFxScript* GetScript() const;
  CFxFolder* GetFolder() const { return m_pFolder; }
  void SetFolder(CFxFolder* pFolder) { m_pFolder = pFolder; }
  void SetLayoutInfo(const char* pszInfo) { m_strLayoutInfo = pszInfo ? pszInfo : ""; }
  const CString& GetLayoutInfo() const { return m_strLayoutInfo; }
  // A modal state disables the frame's window; leaving it enables it again.
  void BeginModalState();
  void EndModalState();

 protected:
  DECLARE_MESSAGE_MAP()

  CFxFolder* m_pFolder = nullptr;
  CString m_strLayoutInfo;
  CFxSeriesAssignment m_assignment;
  CGLArray m_arrDelayed;
};
