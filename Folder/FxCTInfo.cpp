/*
 * Answers the vendor and model query from one of the text slots.
 */
#include "FxCTInfo.h"

const char* CFxCTInfo::GetVendorModel() { return GetSlotText(FX_SLOT_CT_VENDOR_MODEL); }
