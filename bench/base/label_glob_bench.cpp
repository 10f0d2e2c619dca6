// Matching a label glob. A label is matched in time proportional to the
// pattern's length times the label's at worst; the adversarial case, n
// wildcards each before an "a" and a final "*b" against 2n letters "a",
// should stay under 50 ms at n = 1000 (4 KB of pattern and label).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "trellis/base/label_glob.h"

namespace {

trellis::LabelGlob compiled(const std::string& pattern) {
  auto glob = trellis::compile_label_glob(pattern);
  if (!glob) std::abort();
  return std::move(glob).value();
}

void BM_TypicalLabel(benchmark::State& state) {
  const trellis::LabelGlob glob = compiled("window-*-[0-9]");
  const std::string label = "window-settings-3";
  for (auto _ : state) benchmark::DoNotOptimize(glob.matches(label));
}
BENCHMARK(BM_TypicalLabel);

void BM_ManyWildcardsNearMiss(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string pattern;
  for (std::size_t i = 0; i < n; ++i) pattern += "*a";
  pattern += "*b";
  const trellis::LabelGlob glob = compiled(pattern);
  const std::string label(2 * n, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(glob.matches(label));
}
BENCHMARK(BM_ManyWildcardsNearMiss)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
