// What the job windows keep of each listed job: the keys their sort compares,
// read from the server once per refresh, so that sorting asks the server
// nothing. Shared by the print and send job windows.
#pragma once

#include "base/String.h"

#include <map>

struct CJobRow {
  CString strDescription;
  long nStatus = 0;
  long nSubmitTime = 0;
  CString strSubmittedBy;
  long nPages = 0;
  long nImages = 0;
  long nImagesPerPage = 0;  // as reported
};

// Pages of a job: its images at the images per page (1 when below 1),
// rounded up; 0 for no images.
long JobPages(long nImages, long nImagesPerPage);

// Compares two rows by a column of the print (bPrint) or send window; a tie
// compares the submit times. Texts compare without regard to case.
int CompareJobRows(const CJobRow& a, const CJobRow& b, int nColumn, bool bPrint);

// A list of job rows keyed by the server's job number, which each list row
// carries as its item data.
using CJobRowMap = std::map<long, CJobRow>;

// The sort callback's data: the rows, the column, the direction and the kind
// of window.
struct CJobSortContext {
  const CJobRowMap* pRows;
  int nColumn;
  BOOL bAscending;
  bool bPrint;
};
int CALLBACK CompareJobItems(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

// The total line of a window: the string with %1 the count.
CString FormatJobCount(UINT nIDS, long nCount);
