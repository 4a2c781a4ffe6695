// One image to print (CPrintItem) or to send (CSendItem): its file, its
// BagID and, for printing, the window and rescale it is shown with.
#pragma once

#include "base/String.h"

class CPrintItem {
 public:
  CString m_strFilePath;
  int m_nBagID = 0;
  double m_dWindowWidth = 0.0;
  double m_dWindowCenter = 0.0;
  double m_dSlope = 0.0;
  double m_dIntercept = 0.0;

  // Takes the window of a cell's lookup table (its range bounds in stored
  // units) and the rescale of the image's pixel buffer. With a slope s other
  // than 0 the window is given in rescaled units: width |s| x (upper - lower),
  // centre s x (upper + lower) / 2 + intercept; with s = 0 the width is
  // upper - lower and the centre s x intercept + (upper + lower) / 2. A width
  // or centre whose integer part is 0 becomes 1.0. Without a pixel buffer
  // slope and intercept are 0.
  void SetWindow(double dLower, double dUpper, bool bHasBuffer, double dSlope, double dIntercept);
};

class CSendItem {
 public:
  CString m_strFilePath;
  int m_nBagID = 0;
};

// The two process-wide item lists that a print or a send job is built from,
// refilled from a frame (the desk's active one) each time a job is counted.
// Every count empties its list first; with bCollect it adds one item per
// counted image (an image without information or series record adds none).
// A null frame counts 0. Main thread only.
class CFxFrame;
class CFxStudy;
class CGLFrame;
class CGLImage;
class CGLPanel;
class CGLToken;

// Kinds of CollectPrintItems / CollectSendItems; any other value means the
// selected images.
enum { kItemsSelectedImages = 0, kItemsSelectedSeries = 1, kItemsStudy = 2, kItemsFlaggedImages = 3 };

// Images of every series of the frame's study.
int CountStudyImages(CFxFrame* pFrame, BOOL bCollect);
// Panels of the frame with at least one selected cell (frame mode bit 0x2000
// or 0x4000); collecting adds every image of such a panel's series.
int CountSelectedSeries(CFxFrame* pFrame, BOOL bCollect);
// Selected cells of the frame's panels; collecting adds each cell's image.
int CountSelectedImages(CFxFrame* pFrame, BOOL bCollect);
// Flagged images of every series of the frame's study.
int CountFlaggedImages(CFxFrame* pFrame, BOOL bCollect);
int CollectPrintItems(CFxFrame* pFrame, int nKind, BOOL bCollect);
int GetPrintItemCount();
CPrintItem* GetPrintItem(int nIndex);

int CountStudyImagesForSend(CFxFrame* pFrame, BOOL bCollect);
int CountSelectedSeriesForSend(CFxFrame* pFrame, BOOL bCollect);
int CountSelectedImagesForSend(CFxFrame* pFrame, BOOL bCollect);
int CountFlaggedImagesForSend(CFxFrame* pFrame, BOOL bCollect);
int CollectSendItems(CFxFrame* pFrame, int nKind, BOOL bCollect);
int GetSendItemCount();
CSendItem* GetSendItem(int nIndex);

// The counts above on a study and the panels of a frame given apart (the
// frame's own study is the one of its folder).
int CollectPrintItems(CGLFrame* pFrame, CFxStudy* pStudy, int nKind, BOOL bCollect);
int CollectSendItems(CGLFrame* pFrame, CFxStudy* pStudy, int nKind, BOOL bCollect);

// The cell of the panel's series that shows the image; null for none.
CGLToken* FindTokenOfImage(CGLImage* pImage, CGLPanel* pPanel);
// The first cell found, asking the frame's panels in order; null for none.
CGLToken* FindFrameTokenOfImage(CGLImage* pImage, CGLFrame* pFrame);
