// MakeSampleDisc: writes a sample patient disc (study records, DICOM files of
// four studies, reports, the disc's pages) into a folder.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "SampleDisc/SdDiscWriter.h"

namespace {

const char kUsage[] =
    "Usage: MakeSampleDisc --output DIR [--size full|small] [--force] [--programs DIR]\n"
    "  --output DIR     folder to write the disc into (missing or empty)\n"
    "  --size SIZE      full (default) or small\n"
    "  --force          replace a disc that MakeSampleDisc wrote before\n"
    "  --programs DIR   link (else copy) every file of DIR and of DIR/res into Viewer/\n";

int Usage(const char* pszProblem) {
  std::fprintf(stderr, "MakeSampleDisc: %s\n%s", pszProblem, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  sampledisc::SdOptions options;
  bool bOutput = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--force") {
      options.bForce = true;
      continue;
    }
    if (arg != "--output" && arg != "--size" && arg != "--programs") return Usage(("unknown option " + arg).c_str());
    if (i + 1 >= argc) return Usage((arg + " needs a value").c_str());
    const std::string value = argv[++i];
    if (arg == "--output") {
      if (value.empty()) return Usage("--output needs a value");
      options.sOutput = value;
      bOutput = true;
    } else if (arg == "--programs") {
      if (value.empty()) return Usage("--programs needs a value");
      options.sPrograms = value;
    } else if (value == "full") {
      options.eSize = sampledisc::SdSize::Full;
    } else if (value == "small") {
      options.eSize = sampledisc::SdSize::Small;
    } else {
      return Usage(("unknown size " + value).c_str());
    }
  }
  if (!bOutput) return Usage("--output is required");

  // A file-size limit then fails a write with an error the program reports,
  // instead of ending it with the folder half written.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string sError;
  if (!sampledisc::SdWriteDisc(options, sError)) {
    std::fprintf(stderr, "MakeSampleDisc: %s\n", sError.c_str());
    return 1;
  }
  return 0;
}
