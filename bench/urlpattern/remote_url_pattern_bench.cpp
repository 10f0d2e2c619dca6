// compile_url_pattern on each of the capability's remote URL patterns: what
// building the access table pays per remote grant (581 of them).
//
//   remote_url_pattern_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "context/capability.h"
#include "trellis/acl/remote_url_pattern.h"

namespace {

const std::vector<std::string>& remote_url_patterns() {
  static const std::vector<std::string> patterns =
      quillmoor::build_quill_capability().remote_url_patterns;
  return patterns;
}

// The argument is the pattern's position in the capability, from 0.
void BM_CompileRemoteUrlPattern(benchmark::State& state) {
  const std::string& text = remote_url_patterns().at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(text);
  for (auto _ : state) {
    auto origin = trellis::acl::compile_url_pattern(text);
    benchmark::DoNotOptimize(origin);
  }
}
BENCHMARK(BM_CompileRemoteUrlPattern)->DenseRange(0, 6);

}  // namespace

BENCHMARK_MAIN();
