// Parses every input of urltestdata.json that parses, each with its base
// parsed each time (as BM_UrlTestData does), a given number of times inside
// one function, for an instruction count that does not depend on timing:
//
//   valgrind --tool=callgrind --toggle-collect='parse_test_data*' url_parse_count 10
//
// Instructions per URL = the collected count / (10 x the URL count printed).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trellis/url/url.h"
#include "url_test_cases.h"

// Outside the anonymous namespace, so that callgrind's --toggle-collect can
// name it; the sum of the hrefs' sizes keeps the parses from being dropped.
[[gnu::noinline]] std::size_t parse_test_data(const std::vector<UrlTestCase>& cases, int rounds) {
  std::size_t sum = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const UrlTestCase& c : cases) {
      if (c.base) {
        const auto base = trellis::url::parse_url(*c.base);
        if (base) {
          const auto url = trellis::url::parse_url(c.input, &base.value());
          if (url) sum += url.value().href().size();
        }
      } else {
        const auto url = trellis::url::parse_url(c.input);
        if (url) sum += url.value().href().size();
      }
    }
  }
  return sum;
}

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
  const std::vector<UrlTestCase> cases = valid_url_test_cases();
  if (cases.empty()) {
    std::fprintf(stderr, "urltestdata.json not found\n");
    return 1;
  }
  // One parse of each first, outside the count: ICU's one-time set-up.
  for (const UrlTestCase& c : cases) (void)trellis::url::parse_url(c.input);
  const std::size_t sum = parse_test_data(cases, rounds);
  std::printf("%zu URLs, %d rounds (href bytes %zu)\n", cases.size(), rounds, sum);
  return 0;
}
