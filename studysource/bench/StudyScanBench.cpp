// Scan of a disc tree of 1,000 study folders, and the reading of every
// study's records through the queries.
#include <benchmark/benchmark.h>

#include "../tests/DiscTree.h"
#include "Underlay/QorBackendAbstraction.h"

namespace {

// Built at the first call and shared by both benchmarks, which fetch it before their timed loops,
// so writing the files is not measured. Four studies go to one patient: i = 5 gives
// Patient1/Study5 with study ID 1005, patient ID 5001 and MRN1.
const DiscTree& Disc() {
  static DiscTree* disc = [] {
    auto* d = new DiscTree;
    for (int i = 0; i < 1000; ++i)
      d->WriteRecordStudy("Patient" + std::to_string(i / 4) + "/Study" + std::to_string(i), 1000 + i, 5000 + i / 4,
                          "MRN" + std::to_string(i / 4), 40);
    return d;
  }();
  return *disc;
}

void BM_ScanThousandStudies(benchmark::State& state) {
  const DiscTree& disc = Disc();
  CQorBackendAbstraction source("bench", nullptr);
  CQorBIStudyInfoArray studies;
  for (auto _ : state) {
    // The scan empties the array before filling it, so using it again does not pile up records
    // from pass to pass.
    int n = source.ScanStudyFolders(disc.Root().c_str(), nullptr, studies);
    if (n != 1000) state.SkipWithError("wrong study count");
  }
}
BENCHMARK(BM_ScanThousandStudies)->Unit(benchmark::kMillisecond);

void BM_QueryEveryStudy(benchmark::State& state) {
  const DiscTree& disc = Disc();
  CQorBackendAbstraction source("bench", nullptr);
  CQorBackendAbstraction::setSession(disc.Root().c_str(), nullptr, nullptr);
  // Done ahead of the timed loop, which then measures the queries and the parsing of their texts.
  source.RefreshStudyList();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      CString study, patient, images;
      source.GetStudyInfo(1000 + i, study);
      source.GetPatientInfoForStudy(1000 + i, patient);
      source.GetStudyImageList(1000 + i, eImageListAll, images);
      CQorBIStudyInfo record;
      record.CreateIndirect(study);
      CQorBIImageInfoArray list;
      list.CreateIndirect(images);
      // Uses the parsed result, so that the compiler cannot drop the work as dead.
      benchmark::DoNotOptimize(list.GetSize());
    }
  }
}
BENCHMARK(BM_QueryEveryStudy)->Unit(benchmark::kMillisecond);

}  // namespace
