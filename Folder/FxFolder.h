// CFxFolder: a study put on screen: the study (referenced, the folder its
// owner) with the display script that arranges it. The viewer's desk
// creates a folder per shown study and deletes it.
//
// The folder's pages (CFxFrame, engine frame windows of panels) come with
// the engine's frame and panel classes; until then a folder holds no frames.
#pragma once

#include "FxStudy.h"
#include "GLData.h"

class CFxScript;

class AFX_EXT_CLASS CFxFolder : public CGLData {
  DECLARE_DYNAMIC(CFxFolder)

 public:
  CFxFolder(CFxStudy* pStudy, CFxScript* pScript);
  // Releases the study.
  ~CFxFolder() override;

  // --- CGLData operation replaced here ---
  // A folder passes no notices on.
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override;

  // --- virtual operations added here ---
  // References the study (the folder its owner), sets the folder's text
  // from the study's record (or the study's text) and releases the previous
  // study; null clears.
  virtual void SetStudy(CFxStudy* pStudy);
  virtual CFxStudy* GetStudy();
  // Under the folder's lock: the study with a reference for the caller, or null.
  virtual CFxStudy* TakeStudy();
  virtual void AddSeries(CFxSeries*) {}

  CFxScript* GetScript() const { return m_pScript; }
  void SetScript(CFxScript* pScript) { m_pScript = pScript; }

 private:
  CFxStudy* m_pStudy = nullptr;
  CFxScript* m_pScript = nullptr;
};
