// Writes a whole sample disc: a temporary folder beside the output folder is
// filled and then renamed to it, so that a failure leaves no partial disc.
#pragma once

#include <string>

#include "SdPlan.h"

namespace sampledisc {

// Name of the manifest that marks a folder as a disc of this program.
extern const char kSdManifestName[];

struct SdOptions {
  std::string sOutput;
  SdSize eSize = SdSize::Full;
  bool bForce = false;    // replace a disc this program wrote
  std::string sPrograms;  // folder whose files (and res/) go into Viewer/; empty: none
  unsigned nThreads = 0;  // 0: one per core
};

// Writes the disc; false with a reason naming the path in sError.
bool SdWriteDisc(const SdOptions& options, std::string& sError);

}  // namespace sampledisc
