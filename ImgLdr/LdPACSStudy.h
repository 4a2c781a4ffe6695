// CLdPACSStudy: the request that brings one study from the disc's study
// source into the data model.
//
// This build answers the paths on which no study is opened: without a study
// source (Init failed) the study's image list counts as unusable. Opening
// the study in the data model comes with the data model's study object.
#pragma once

#include "GLLoadItem.h"

class AFX_EXT_CLASS CLdPACSStudy : public CGLLoadItem {
 public:
  CLdPACSStudy(int nStudyID, int nParam, void* pOptions);

  // The whole load on the loader thread; the request deletes itself.
  int Process(CGLLoader* pLoader) override;

  int GetParam() const { return m_nParam; }

 private:
  int m_nParam;
};
