/*
 * Reads the scanner model from the value slots instead of answering null.
 */
#include "FxMRInfo.h"

IMPLEMENT_DYNAMIC(CFxMRInfo, CFxImageInfo)

const char* CFxMRInfo::GetVendorModel() { return GetSlotText(FX_SLOT_MR_VENDOR_MODEL); }
