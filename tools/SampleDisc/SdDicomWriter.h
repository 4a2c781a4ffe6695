// DICOM files of the sample disc, encoded by GDCM.
#pragma once

#include <string>

#include "SdPlan.h"

namespace sampledisc {

// Encodes one image file of the plan into sBytes (a Part 10 file in the
// series' transfer syntax). False with a reason in sError when GDCM refuses.
bool SdEncodeDicom(const SdDisc& disc, const SdStudy& study, const SdSeries& series, const SdImage& image,
                   std::string& sBytes, std::string& sError);

// Settings of GDCM that every encoding shares; called once before any
// encoding, on one thread.
void SdPrepareDicomEncoding();

}  // namespace sampledisc
