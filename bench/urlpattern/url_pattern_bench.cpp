// URL patterns: compiling the service's two typical patterns and a pattern
// with a class over every code point, and testing the typical ones against a
// mix of addresses, with and without the address's parse.
//
//   url_pattern_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "trellis/base/panic.h"
#include "trellis/url/pattern/code_point_set.h"
#include "trellis/url/pattern/url_pattern.h"
#include "trellis/url/url.h"

namespace {

using trellis::url::UrlPattern;

constexpr const char* kWildcardHostPattern = "https://*.quillmoor.example";
constexpr const char* kLocalApiPattern = "http://localhost:3000/api/*";

// 1,000 addresses from a fixed seed: hosts below the service's domain and
// elsewhere, both schemes, ports, API paths and others, queries, fragments.
const std::vector<std::string>& addresses() {
  static const std::vector<std::string> list = [] {
    const char* schemes[] = {"https", "http"};
    const char* hosts[] = {"www.quillmoor.example",  "dev.quillmoor.example",
                           "qa.quillmoor.example",   "a.b.quillmoor.example",
                           "quillmoor.example",      "evilquillmoor.example",
                           "localhost",              "127.0.0.1",
                           "example.com",            "cdn.example.org"};
    const char* ports[] = {"", "", "", ":3000", ":443", ":8443", ":80"};
    const char* paths[] = {"/",           "/api/",           "/api/v1/boards/42", "/api",
                           "/board/7",    "/static/app.js",  "/api/v1/cards?x",   "/login"};
    const char* queries[] = {"", "", "?q=1", "?view=all&sort=asc"};
    const char* fragments[] = {"", "", "#top", "#card-12"};
    std::uint32_t state = 0x2545F491u;
    const auto next = [&state](std::uint32_t bound) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % bound;
    };
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
      std::string address = schemes[next(2)];
      address += "://";
      address += hosts[next(10)];
      address += ports[next(7)];
      address += paths[next(8)];
      address += queries[next(4)];
      address += fragments[next(4)];
      out.push_back(std::move(address));
    }
    return out;
  }();
  return list;
}

void compile(benchmark::State& state, const char* text) {
  for (auto _ : state) {
    auto pattern = UrlPattern::create(text);
    benchmark::DoNotOptimize(pattern);
  }
}
BENCHMARK_CAPTURE(compile, wildcard_host, kWildcardHostPattern);
BENCHMARK_CAPTURE(compile, local_api, kLocalApiPattern);

// A class over every code point, with and without ignoreCase: the case fold
// of a class should cost about as much as the class itself.
void compile_full_class(benchmark::State& state, bool ignore_case) {
  const trellis::url::UrlPatternOptions options{.ignore_case = ignore_case};
  for (auto _ : state) {
    auto pattern = UrlPattern::create(R"(https://example.com/([\0-\u{10FFFF}]))", std::nullopt,
                                      options);
    if (!pattern) trellis::panic("the class pattern does not compile");
    benchmark::DoNotOptimize(pattern);
  }
}
BENCHMARK_CAPTURE(compile_full_class, case_sensitive, false);
BENCHMARK_CAPTURE(compile_full_class, ignore_case, true);

// The fold of that class alone, without the regular expression that RE2
// then compiles from its 1,500 ranges.
void case_fold_full_class(benchmark::State& state) {
  const trellis::url::CodePointSet all = trellis::url::CodePointSet::all();
  for (auto _ : state) {
    auto folded = all.case_folded();
    benchmark::DoNotOptimize(folded);
  }
}
BENCHMARK(case_fold_full_class);

// One iteration tests one address, its parse included.
void test_address_text(benchmark::State& state, const char* text) {
  const UrlPattern pattern = trellis::unwrap(UrlPattern::create(text));
  const auto& list = addresses();
  std::size_t index = 0;
  std::size_t matches = 0;
  for (auto _ : state) {
    matches += pattern.test(list[index]);
    if (++index == list.size()) index = 0;
  }
  benchmark::DoNotOptimize(matches);
}
BENCHMARK_CAPTURE(test_address_text, wildcard_host, kWildcardHostPattern);
BENCHMARK_CAPTURE(test_address_text, local_api, kLocalApiPattern);

// The same against addresses parsed beforehand: the matching alone.
void test_parsed_url(benchmark::State& state, const char* text) {
  const UrlPattern pattern = trellis::unwrap(UrlPattern::create(text));
  std::vector<trellis::url::Url> urls;
  for (const std::string& address : addresses()) {
    urls.push_back(trellis::unwrap(trellis::url::parse_url(address)));
  }
  std::size_t index = 0;
  std::size_t matches = 0;
  for (auto _ : state) {
    matches += pattern.test(urls[index]);
    if (++index == urls.size()) index = 0;
  }
  benchmark::DoNotOptimize(matches);
}
BENCHMARK_CAPTURE(test_parsed_url, wildcard_host, kWildcardHostPattern);
BENCHMARK_CAPTURE(test_parsed_url, local_api, kLocalApiPattern);

// The parse alone, for comparison.
void parse_address_text(benchmark::State& state) {
  const auto& list = addresses();
  std::size_t index = 0;
  for (auto _ : state) {
    auto url = trellis::url::parse_url(list[index]);
    benchmark::DoNotOptimize(url);
    if (++index == list.size()) index = 0;
  }
}
BENCHMARK(parse_address_text);

}  // namespace

BENCHMARK_MAIN();
