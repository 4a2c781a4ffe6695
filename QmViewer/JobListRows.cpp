/*
 * Sorts job rows and formats the job count. CompareJobItems turns the list's item data into rows,
 * lets CompareJobRows order them and applies the direction.
 */
#include "JobListRows.h"

#include "framework/FormatMessage.h"

long JobPages(long nImages, long nImagesPerPage) {
  if (nImagesPerPage < 1) nImagesPerPage = 1;
  if (nImages <= 0) return 0;
  // 8 images at 4 per page give 7 / 4 + 1 = 2 pages, and 9 give 8 / 4 + 1 = 3.
  return (nImages - 1) / nImagesPerPage + 1;
}

namespace {

template <class T>
int Order(T a, T b) {
  // Comparing avoids the overflow that subtracting could cause.
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int CompareJobRows(const CJobRow& a, const CJobRow& b, int nColumn, bool bPrint) {
  int result = 0;
  switch (nColumn) {
    case 0: result = a.strDescription.CompareNoCase(b.strDescription); break;
    case 1: result = Order(a.nStatus, b.nStatus); break;
    case 3: if (bPrint) result = a.strSubmittedBy.CompareNoCase(b.strSubmittedBy); break;
    case 4: if (bPrint) result = Order(a.nPages, b.nPages); break;
    case 5: if (bPrint) result = Order(a.nImages, b.nImages); break;
    case 6: if (bPrint) result = Order(a.nImagesPerPage, b.nImagesPerPage); break;
    // Column 2, and columns above 1 in the send window, fall through to the submit time.
    default: break;
  }
  if (result == 0) result = Order(a.nSubmitTime, b.nSubmitTime);
  return result;
}

int CALLBACK CompareJobItems(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort) {
  const auto& context = *reinterpret_cast<const CJobSortContext*>(lParamSort);
  const auto a = context.pRows->find(long(lParam1));
  const auto b = context.pRows->find(long(lParam2));
  // A job number without a row compares as equal.
  if (a == context.pRows->end() || b == context.pRows->end()) return 0;
  const int result = CompareJobRows(a->second, b->second, context.nColumn, context.bPrint);
  // Descending order reverses the submit time tie-break too.
  return context.bAscending ? result : -result;
}

CString FormatJobCount(UINT nIDS, long nCount) {
  CString format;
  format.LoadString(nIDS);
  // The argument's type must match the insert's format in the string.
  if (format.Find("!ld!") >= 0) return qor::framework::FormatInserts(format, nCount);
  return qor::framework::FormatInserts(format, int(nCount));
}
