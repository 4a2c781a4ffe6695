// Phantoms of the sample disc: a body for CT, a head for MR, a chest for CR
// and a sector for US, drawn from closed forms so that any plane through the
// body or the head shows the same anatomy. Noise comes from each image's seed
// and the pixel's index alone.
#pragma once

#include <cstdint>
#include <vector>

#include "SdPlan.h"

namespace sampledisc {

// Pixel data of one image as its file stores it before compression:
// little-endian samples, row by row, RGB interleaved, frames one after
// another. The marked chest carries overlay 6002 in bit 14 of its samples.
std::vector<uint8_t> SdRenderImage(const SdSeries& series, const SdImage& image);

// Whether the overlay of group 0x6000 or 0x6002 of the marked chest covers
// the pixel (row, column); false for other groups.
bool SdChestOverlay(const SdSeries& series, int nGroup, int nRow, int nColumn);

// Tissue values in the patient's coordinates (mm): Hounsfield units of the
// body, and the head's spin-echo signal for a repetition and an echo time.
double SdBodyHu(double x, double y, double z);
double SdHeadSignal(double x, double y, double z, double dTR, double dTE);

// MR timing of a series' image: repetition and echo time (ms).
void SdMrTiming(const SdSeries& series, const SdImage& image, double& dTR, double& dTE);

}  // namespace sampledisc
