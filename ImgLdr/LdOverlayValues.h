// The texts that the overlay draws in the corners of a CT or MR image's cell,
// read from the data set into numbered value slots of the image information.
#pragma once

#include "Tagmill.h"

class CFxImageInfo;

void SetCTOverlayValues(DCM_OBJECT* pDataSet, CFxImageInfo* pInfo);
void SetMROverlayValues(DCM_OBJECT* pDataSet, CFxImageInfo* pInfo);
