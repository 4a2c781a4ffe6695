// CMainTbBuilder and CMainTbControl: the viewer's toolbar factory and bar
// class. Every bar takes its images from bitmap 367 and the commands it may
// hold from toolbar 364; icons grow and shrink over the levels 2 to 15.
#pragma once

#include "TbBuilder.h"
#include "TbControl.h"

// The viewer's toolbar resources and the command of its preferences.
constexpr UINT kMainToolBarBitmap = 367;
constexpr UINT kMainToolBarId = 364;
constexpr UINT kPreferencesCommand = 32772;
// The patient-information control on the main bar and its pictures.
constexpr UINT kToolInfoControlId = 32805;
constexpr UINT kToolInfoBitmap = 246;
constexpr UINT kToolInfoHoverBitmap = 324;

class CMainTbControl : public CTbControl {
  DECLARE_DYNAMIC(CMainTbControl)

 public:
  CMainTbControl();
  UINT GetBitmapID() override { return kMainToolBarBitmap; }
  UINT GetToolBarID() override { return kMainToolBarId; }
};

class CMainTbBuilder : public CTbBuilder {
 public:
  CTbControl* CreateToolBar() override;
  void GetSizeRange(int& nLow, int& nHigh) override;
  float GetStep() override;
};
