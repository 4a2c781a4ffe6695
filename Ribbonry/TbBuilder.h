// CTbBuilder: the toolbar factory a host installs (CTbControl::SetToolBarBuilder):
// which bar class the library creates and how far icons may grow or shrink.
#pragma once

class CTbControl;

class CTbBuilder {
 public:
  CTbBuilder() = default;
  CTbBuilder(const CTbBuilder&) {}
  CTbBuilder& operator=(const CTbBuilder&) { return *this; }
  virtual ~CTbBuilder() = default;

  // A new bar (the caller owns it).
  virtual CTbControl* CreateToolBar();
  // The icon level range; the base gives 0 and 0 (no sizing).
  virtual void GetSizeRange(int& nLow, int& nHigh);
  // The stretch step of one icon level.
  virtual float GetStep();
};
