// CFxFolder: a study put on screen: the study (referenced, the folder its
// owner) with the display script that arranges it. The viewer's desk
// creates a folder per shown study and deletes it.
// A folder owns its pages (CFxFrame, engine frame windows of panels) and
// knows the current one.
#pragma once

#include "FxStudy.h"
#include "GLData.h"

#include <vector>

class CFxFrame;
class CFxScript;

class AFX_EXT_CLASS CFxFolder : public CGLData {
  DECLARE_DYNAMIC(CFxFolder)

 public:
  CFxFolder(CFxStudy* pStudy, CFxScript* pScript);
  // Releases the study, then deletes every frame.
  ~CFxFolder() override;

  // --- CGLData operation replaced here ---
  // A folder passes no notices on.
  int Refresh(CGLData* pSender, int nCode, int nMode, CRect rect) override;

  // --- virtual operations added here (their order is fixed) ---
  // A new frame of this folder, appended and made current; the first
  // non-zero number given is kept.
  virtual CFxFrame* CreateFrame(int nNumber);
  // Takes every occurrence of the frame out of the list without deleting
  // it; the current frame is cleared when it was that frame.
  virtual void DeleteFrame(CFxFrame* pFrame);
  // References the study (the folder its owner), sets the folder's text
  // from the study's record (or the study's text) and releases the previous
  // study; null clears.
  virtual void SetStudy(CFxStudy* pStudy);
  // Frame i becomes current (GetFrame); an index out of range clears it.
  virtual void SetFrame(int nIndex);
  virtual void SetFrame(CFxFrame* pFrame);
  virtual CFxStudy* GetStudy();
  // Under the folder's lock: the study with a reference for the caller, or null.
  virtual CFxStudy* TakeStudy();
  // Index below 0: the current frame. Else frame i, which becomes current;
  // null when out of range.
  virtual CFxFrame* GetFrame(int nIndex);
  virtual void AddSeries(CFxSeries*) {}

  CFxScript* GetScript() const { return m_pScript; }
  void SetScript(CFxScript* pScript) { m_pScript = pScript; }
  int GetFrameCount() const { return static_cast<int>(m_arrFrames.size()); }
  // The first non-zero number given to CreateFrame, 0 before.
  int GetFirstFrameNumber() const { return m_nFirstNumber; }

 private:
  CFxStudy* m_pStudy = nullptr;
  CFxScript* m_pScript = nullptr;
  std::vector<CFxFrame*> m_arrFrames;  // owned
  CFxFrame* m_pFrame = nullptr;        // the current frame
  int m_nFirstNumber = 0;
};
