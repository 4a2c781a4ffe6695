// CLdPACSStudy: the request that brings one study from the disc's study
// source into the data model. It fetches the study, patient and image-list
// records, converts them into the data model's information records inside
// a folder and asks the main window to open the folder (WM_CREATEFOLDER;
// the study of the answer comes with one reference, which the loader drops).
//
// Every path on which no study is opened is handled here: a study or
// patient record that does not convert, an unusable image list (also
// without a study source), and a main window that opens no study. When
// the main window does open one, the image requests into it come with the
// data model's study object; until then the load ends with the study's end
// marker.
#pragma once

#include "GLLoadItem.h"
#include "base/String.h"

#include <vector>

class CFxPatientInfo;
class CFxStudy;
class CFxSeriesInfo;
class CFxStudyInfo;
class CQorBISeriesInfo;

class AFX_EXT_CLASS CLdPACSStudy : public CGLLoadItem {
 public:
  CLdPACSStudy(int nStudyID, int nParam, void* pOptions);

  // The whole load on the loader thread; the request deletes itself.
  int Process(CGLLoader* pLoader) override;

  int GetParam() const { return m_nParam; }

 private:
  int m_nParam;
};

// A file of a study to load and its load flags (LD_FLAG_*).
struct CLdStudyFile {
  CString strPath;
  int nFlags;
};

// Queues a study's image requests and then its end marker, on the loader
// thread. Only the first is queued at once, the rest once it is committed:
// the first image comes as soon as its own file is decoded, and the images
// reach the study in file order.
AFX_EXT_CLASS void QueueStudyFiles(CGLLoader* pLoader, CFxStudy* pStudy, std::vector<CLdStudyFile> arrFiles, int nID);

// Record conversions: 1 converted, 0 not (null or invalid record).
int ConvertStudyRecord(CFxStudyInfo* pInfo, CString* pText);
int ConvertSeriesRecord(CFxSeriesInfo* pInfo, CQorBISeriesInfo* pRecord);
// The patient's listed studies are fetched from the study source (none
// without one), filtered by status and sorted by exam date.
int ConvertPatientRecord(CFxPatientInfo* pInfo, CString* pText);
