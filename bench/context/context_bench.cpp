// What start-up pays for the application context: the whole construction,
// and the steps that dominate it.

#include <benchmark/benchmark.h>

#include "context/access_table.h"
#include "context/generate_app_context.h"
#include "context/manifests.h"

namespace {

// The whole context is built in each iteration, so this is the full start-up cost of the context.
void BM_GenerateAppContext(benchmark::State& state) {
  for (auto _ : state) {
    auto context = quillmoor::generate_app_context();
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_GenerateAppContext)->Unit(benchmark::kMillisecond);

void BM_BuildManifestMap(benchmark::State& state) {
  for (auto _ : state) {
    auto manifests = quillmoor::build_manifest_map();
    benchmark::DoNotOptimize(manifests);
  }
}
BENCHMARK(BM_BuildManifestMap)->Unit(benchmark::kMicrosecond);

void BM_BuildResolvedAccessTable(benchmark::State& state) {
  // The manifests are built once outside the timed loop and passed as const, so only building the
  // table from them is timed.
  const auto manifests = quillmoor::build_manifest_map();
  for (auto _ : state) {
    auto table = quillmoor::build_resolved_access_table(manifests);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_BuildResolvedAccessTable)->Unit(benchmark::kMicrosecond);

}  // namespace
