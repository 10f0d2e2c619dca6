// Parsing speed. "urltestdata": every input of urltestdata.json that parses,
// each with its base parsed each time, as a caller with a base URL in text
// would; the "time_per_url" counter is the time per input. "typical": one
// application URL alone.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "trellis/url/url.h"
#include "url_test_cases.h"

namespace {

using trellis::url::parse_url;

void BM_UrlTestData(benchmark::State& state) {
  const std::vector<UrlTestCase> cases = valid_url_test_cases();
  if (cases.empty()) {
    state.SkipWithError("urltestdata.json not found");
    return;
  }
  for (auto _ : state) {
    for (const UrlTestCase& c : cases) {
      if (c.base) {
        auto base = parse_url(*c.base);
        if (base) {
          auto url = parse_url(c.input, &base.value());
          benchmark::DoNotOptimize(url);
        }
        benchmark::DoNotOptimize(base);
      } else {
        auto url = parse_url(c.input);
        benchmark::DoNotOptimize(url);
      }
    }
  }
  state.counters["time_per_url"] = benchmark::Counter(
      static_cast<double>(cases.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["urls"] = static_cast<double>(cases.size());
}
BENCHMARK(BM_UrlTestData);

void BM_TypicalUrl(benchmark::State& state) {
  for (auto _ : state) {
    auto url = parse_url("https://app.quillmoor.example/board/12?x=1#y");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_TypicalUrl);

}  // namespace

BENCHMARK_MAIN();
