/*
 * Turns the image date into text for the two slots that show it.
 */
#include "FxCRInfo.h"

CString CFxCRInfo::GetImageDate(int n) {
  switch (n) {
    case FX_SLOT_EXAM_DATE: return m_ImageDate.Format("%d-%b-%Y %I:%M%p");
    case FX_SLOT_EXAM_TIME: return m_ImageDate.Format("%I:%M%p");
    default: return CString();
  }
}
