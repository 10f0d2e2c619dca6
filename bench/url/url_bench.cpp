// Parsing speed. "urltestdata": every input of urltestdata.json that parses,
// each with its base parsed each time, as a caller with a base URL in text
// would; the "time_per_url" counter is the time per input. "typical": one
// application URL alone.

#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "trellis/url/url.h"

namespace {

using trellis::url::parse_url;

struct Case {
  std::string input;
  std::optional<std::string> base;
};

std::vector<Case> valid_cases() {
  std::ifstream in(std::string(URL_TEST_DATA) + "/urltestdata.json");
  const nlohmann::json data = nlohmann::json::parse(in, nullptr, false);
  std::vector<Case> cases;
  if (!data.is_array()) return cases;
  for (const nlohmann::json& entry : data) {
    if (!entry.is_object() || entry.value("failure", false)) continue;
    Case c{entry.at("input").get<std::string>(), std::nullopt};
    if (!entry.at("base").is_null()) c.base = entry.at("base").get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

void BM_UrlTestData(benchmark::State& state) {
  const std::vector<Case> cases = valid_cases();
  if (cases.empty()) {
    state.SkipWithError("urltestdata.json not found");
    return;
  }
  for (auto _ : state) {
    for (const Case& c : cases) {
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
